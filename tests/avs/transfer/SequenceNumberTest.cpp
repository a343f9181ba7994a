#include "avs/transfer/SequenceNumber.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(SequenceNumberTest, NewerAcrossTheWrapAndAtHalfTheCircle) {
  struct {
    std::uint16_t musA;
    std::uint16_t musB;
    bool mbNewer;
  } const cases[] = {
      {1, 0, true},
      {0, 1, false},
      {7, 7, false},
      {0, 65535, true},  // the wrap: 0 follows 65535
      {65535, 0, false},
      {5, 65534, true},
      {32767, 0, true},  // the furthest ahead that is still ahead
      {32769, 0, false},  // ... one more is behind
      {0x8000, 0, true},  // exactly half: the larger one counts as newer
      {0, 0x8000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.musA << " vs " << c.musB);
    EXPECT_EQ(avs::IsNewerSequence(c.musA, c.musB), c.mbNewer);
    if (c.musA != c.musB) {
      EXPECT_NE(avs::IsNewerSequence(c.musB, c.musA), c.mbNewer);
    }
  }
  EXPECT_EQ(avs::OlderSequence(65535, 0), 65535);
  EXPECT_EQ(avs::OlderSequence(0, 65535), 65535);
  EXPECT_EQ(avs::OlderSequence(10, 12), 10);
  EXPECT_EQ(avs::SequenceDistance(65534, 1), 3);
}

}  // namespace

/*
 * Tests CTimeStamp as a repeat filter for received packs, timed by a CFakeClock that moves only
 * when a test advances it. Receive turns an SDatagram into a CRecvPack through PlainFrame and
 * UnpackFrame, so each test sets the source address, port, sequence, user id and body that the
 * filter sees. Check returns 1 for a pack it takes as new and -1 for one it drops. A repeat is
 * accepted again only once 49,000 ms or more have passed since its last sighting, and every
 * sighting, even a dropped one, restarts that wait.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "omgSDK/RoomKernel/base/pack/CRecvPack.h"
#include "omgSDK/RoomKernel/base/pack/CTimeStamp.h"
#include "tests/omgSDK/TransportFakes.h"

namespace {

struct SDatagram {
  std::string mstrAddress = "127.0.0.1";
  std::uint16_t musPort = 8007;
  std::uint16_t musSeq = 1000;
  std::uint64_t muiUserId = 12345;
  std::string mstrBody = std::string("\x5E\x02", 2) + "user info";
};

// Uses EXPECT_EQ, not ASSERT_EQ, because gtest's ASSERT macros work only in functions returning
// void; a failed unpack is reported and the pack is still returned.
CRecvPack Receive(const SDatagram& aDatagram) {
  CRecvPack pack(aDatagram.mstrAddress.c_str(), aDatagram.musPort);
  const std::vector<char> frame =
      PlainFrame(aDatagram.mstrBody, aDatagram.musSeq, 1, aDatagram.muiUserId);
  EXPECT_EQ(
      pack.UnpackFrame(frame.data(), static_cast<std::uint16_t>(frame.size()), nullptr, false), 1);
  return pack;
}

TEST(TimeStampTest, ARepeatIsDroppedUntilTheWindowHasPassed) {
  const struct {
    std::int64_t miRepeatAfterMs;
    int miExpected;
  } cases[] = {
      {0, -1},     {47'000, -1}, {48'999, -1},  // 48 whole seconds: not more than the window
      {49'000, 1}, {120'000, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.miRepeatAfterMs);
    // A fresh clock and filter for each case, so no case sees a sighting left by the one before
    // it.
    CFakeClock clock;
    CTimeStamp filter(&clock);
    const CRecvPack pack = Receive(SDatagram{});
    EXPECT_EQ(filter.Check(&pack), 1);
    clock.Advance(c.miRepeatAfterMs);
    EXPECT_EQ(filter.Check(&pack), c.miExpected);
  }
}

TEST(TimeStampTest, EachRepeatRefreshesTheSighting) {
  CFakeClock clock;
  CTimeStamp filter(&clock);
  const CRecvPack pack = Receive(SDatagram{});
  EXPECT_EQ(filter.Check(&pack), 1);
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    // Four repeats 30 s apart are all dropped, although the last comes 120 s after the first
    // sighting, because no single gap exceeds the window.
    clock.Advance(30'000);
    EXPECT_EQ(filter.Check(&pack), -1);
  }
  // Accepted again once it stays away longer than the window, and then new.
  clock.Advance(49'000);
  EXPECT_EQ(filter.Check(&pack), 1);
  EXPECT_EQ(filter.Check(&pack), -1);
}

TEST(TimeStampTest, DatagramsThatDifferInAnyComparedFieldAreBothAccepted) {
  const struct {
    const char* mName;
    std::function<void(SDatagram&)> mChange;
  } cases[] = {
      {"user id", [](SDatagram& d) { d.muiUserId += 1; }},
      {"sequence in the same bucket", [](SDatagram& d) { d.musSeq += 1; }},
      {"sequence in another bucket", [](SDatagram& d) { d.musSeq += 8; }},
      {"source address", [](SDatagram& d) { d.mstrAddress = "127.0.0.2"; }},
      {"source port", [](SDatagram& d) { d.musPort += 1; }},
      {"body length", [](SDatagram& d) { d.mstrBody += "!"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    CFakeClock clock;
    CTimeStamp filter(&clock);
    SDatagram changed;
    c.mChange(changed);
    const CRecvPack first = Receive(SDatagram{});
    const CRecvPack second = Receive(changed);
    EXPECT_EQ(filter.Check(&first), 1);
    EXPECT_EQ(filter.Check(&second), 1);
    // These last two checks show that the filter recorded the two packs separately: each is now
    // dropped as its own repeat.
    EXPECT_EQ(filter.Check(&first), -1);
    EXPECT_EQ(filter.Check(&second), -1);
  }
}

TEST(TimeStampTest, BodyContentIsNotComparedAndNoPackIsARepeat) {
  CFakeClock clock;
  CTimeStamp filter(&clock);
  SDatagram other;
  other.mstrBody[5] ^= 0x20;  // same length, other bytes
  const CRecvPack first = Receive(SDatagram{});
  const CRecvPack second = Receive(other);
  EXPECT_EQ(filter.Check(&first), 1);
  EXPECT_EQ(filter.Check(&second), -1);
  // A null pack is refused with -1, the same answer a repeat gets.
  EXPECT_EQ(filter.Check(nullptr), -1);
}

}  // namespace

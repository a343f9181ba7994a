#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RoomKernel/FrameReceiver.h"
#include "RoomKernel/base/pack/NetPack.h"
#include "testbed/RoomFrameCodec.h"

namespace {

using testbed::Bytes;

Bytes Body(std::size_t auiLength, std::uint8_t aucSeed) {
  Bytes body(auiLength);
  for (std::size_t i = 0; i < auiLength; ++i) body[i] = static_cast<std::uint8_t>(aucSeed + i * 13);
  return body;
}

std::vector<Bytes> Drain(CFrameReceiver& aReceiver) {
  std::vector<Bytes> bodies;
  std::vector<char> body;
  while (aReceiver.PopBody(&body)) bodies.emplace_back(body.begin(), body.end());
  return bodies;
}

CFrameReceiver::EResult Feed(CFrameReceiver& aReceiver, const Bytes& aBytes) {
  return aReceiver.Append(reinterpret_cast<const char*>(aBytes.data()),
                          static_cast<int>(aBytes.size()));
}

// Frames come from the testbed's own codec, so the receiver and the room
// codec are checked against an independent writer.
class FrameReceiverTest : public ::testing::Test {
 protected:
  FrameReceiverTest() {
    mBodies = {Body(3, 1), Body(2558, 2), Body(0, 3), Body(100, 4)};
    std::uint16_t sequence = 40;
    for (const Bytes& body : mBodies) {
      const Bytes frame = mCodec.BuildFrame(body, sequence++);
      mStream.insert(mStream.end(), frame.begin(), frame.end());
    }
  }

  testbed::RoomFrameCodec mCodec;
  CNetPackCRS mPack;
  CFrameReceiver mReceiver{&mPack};
  std::vector<Bytes> mBodies;
  Bytes mStream;
};

TEST_F(FrameReceiverTest, DeliversEachFrameOnceWhateverTheChunking) {
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{13}, std::size_t{14},
                            std::size_t{1000}, mStream.size()}) {
    SCOPED_TRACE(chunk);
    mReceiver.Clear();
    for (std::size_t offset = 0; offset < mStream.size(); offset += chunk) {
      const std::size_t end = std::min(offset + chunk, mStream.size());
      ASSERT_EQ(Feed(mReceiver, Bytes(mStream.begin() + offset, mStream.begin() + end)),
                CFrameReceiver::EResult::kOk);
    }
    EXPECT_EQ(Drain(mReceiver), mBodies);
    EXPECT_EQ(mReceiver.CachedBytes(), 0);
  }
}

TEST_F(FrameReceiverTest, AFrameSplitAnywhereWaitsForItsLastByte) {
  const Bytes frame = mCodec.BuildFrame(Body(20, 9), 1);
  for (std::size_t split = 1; split < frame.size(); ++split) {
    SCOPED_TRACE(split);
    mReceiver.Clear();
    ASSERT_EQ(Feed(mReceiver, Bytes(frame.begin(), frame.begin() + split)),
              CFrameReceiver::EResult::kOk);
    EXPECT_EQ(mReceiver.PendingBodies(), 0u);
    ASSERT_EQ(Feed(mReceiver, Bytes(frame.begin() + split, frame.end())),
              CFrameReceiver::EResult::kOk);
    EXPECT_EQ(Drain(mReceiver), std::vector<Bytes>{Body(20, 9)});
  }
}

TEST_F(FrameReceiverTest, FramesBeforeABrokenOneAreKeptAndTheBreakIsReported) {
  Bytes stream = mCodec.BuildFrame(Body(5, 1), 0);
  Bytes broken = mCodec.BuildFrame(Body(5, 2), 1);
  broken[0] = 0x7F;  // head
  stream.insert(stream.end(), broken.begin(), broken.end());

  EXPECT_EQ(Feed(mReceiver, stream), CFrameReceiver::EResult::kBadFrame);
  EXPECT_EQ(mReceiver.LastCodecResult(), kNetPackBadHead);
  EXPECT_EQ(Drain(mReceiver), std::vector<Bytes>{Body(5, 1)});
}

// A frame that announces more than any frame may carry is refused from its
// head alone, before a byte of the rest arrives.
TEST_F(FrameReceiverTest, AnOversizeAnnouncementIsRefusedAtOnce) {
  // clang-format off
  const Bytes head = {
      0x01, 0x02, 0x03,  // head
      0x08, 0x0A,        // n = 2568, one block more than the largest cipher
      0x01,              // flag
      0x00, 0x00,        // sequence
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // the first cipher bytes
  };
  // clang-format on
  EXPECT_EQ(Feed(mReceiver, head), CFrameReceiver::EResult::kBadFrame);
  EXPECT_EQ(mReceiver.LastCodecResult(), kNetPackOversize);
}

// A codec that keeps asking for more must not make the receiver write past
// its cache: once the cache is full the stream is declared broken.
class NeverCompletePack final : public CNetPack {
 public:
  int Pack(const char*, int, char*, int*) override { return kNetPackTooLong; }
  int Unpack(const char*, int, char*, int*, int*) override { return kNetPackIncomplete; }
};

TEST(FrameReceiverLimitTest, AFullCacheWithoutAFrameIsBrokenNotOverrun) {
  NeverCompletePack pack;
  CFrameReceiver receiver(&pack);
  const Bytes chunk(CFrameReceiver::kCacheSize - 1, 0x55);
  ASSERT_EQ(Feed(receiver, chunk), CFrameReceiver::EResult::kOk);
  EXPECT_EQ(receiver.FreeSpace(), 1);
  EXPECT_EQ(Feed(receiver, Bytes{0x55}), CFrameReceiver::EResult::kFrameTooLarge);
  EXPECT_EQ(receiver.FreeSpace(), 0);
  // Further input is refused without being copied anywhere.
  EXPECT_EQ(Feed(receiver, Bytes(100, 0x55)), CFrameReceiver::EResult::kFrameTooLarge);
  EXPECT_EQ(receiver.CachedBytes(), CFrameReceiver::kCacheSize);
}

}  // namespace

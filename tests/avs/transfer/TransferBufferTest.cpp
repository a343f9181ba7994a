// A stream's ring on its own: what a receive stream takes, refuses and asks
// to have repaired, scan by scan, and what a send stream sends again; the
// repair request against bytes written by hand.
#include "avs/transfer/TransferBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "avs/rtp/RtpFormat.h"
#include "avs/rtp/RtpPacket.h"
#include "avs/transfer/RepairFormat.h"
#include "testbed/Harness.h"
#include "tests/avs/transfer/RecordingSender.h"

// ThreadSanitizer's runtime defines operator new itself, and a program that
// defines it too does not link; there the allocations go uncounted.
#if defined(__SANITIZE_THREAD__)
#define QV_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef QV_COUNT_ALLOCATIONS
#define QV_COUNT_ALLOCATIONS 1
#endif

// Every allocation of this test program, so a test can tell that a path
// allocates nothing. Every form of plain new and delete is replaced: one
// left to the runtime (the standard library's temporary buffers use the
// nothrow new) would pair its allocation with our free, which a sanitizer
// rightly reports as a mismatch.
namespace {
std::atomic<std::size_t> gAllocations{0};
}  // namespace

#if QV_COUNT_ALLOCATIONS
namespace {
void* Allocate(std::size_t auiSize) noexcept {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(auiSize == 0 ? 1 : auiSize);
}
}  // namespace

void* operator new(std::size_t auiSize) {
  if (void* block = Allocate(auiSize)) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t auiSize, const std::nothrow_t&) noexcept { return Allocate(auiSize); }
void* operator new[](std::size_t auiSize) { return operator new(auiSize); }
void* operator new[](std::size_t auiSize, const std::nothrow_t&) noexcept { return Allocate(auiSize); }
// The deletes free what the news above took from malloc. Where a container's
// new and delete are both inlined into a test, GCC 12 pairs that free with
// the operator new that made the block, not the malloc within it, and calls
// the pair a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* apBlock) noexcept { std::free(apBlock); }
void operator delete(void* apBlock, std::size_t) noexcept { std::free(apBlock); }
void operator delete(void* apBlock, const std::nothrow_t&) noexcept { std::free(apBlock); }
void operator delete[](void* apBlock) noexcept { std::free(apBlock); }
void operator delete[](void* apBlock, std::size_t) noexcept { std::free(apBlock); }
void operator delete[](void* apBlock, const std::nothrow_t&) noexcept { std::free(apBlock); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace {

using transfertest::Bytes;
using transfertest::RecordingSender;
using Sequences = std::vector<std::uint16_t>;

constexpr std::uint32_t kSsrc = 0x0A0B0C0D;

avs::CRtpPacket Media(std::uint16_t ausSequence, std::uint32_t auiTimestamp,
                      std::uint8_t aucPayloadType = 29) {
  avs::CRtpPacket packet(4);
  packet.SetPayloadType(aucPayloadType);
  packet.SetSsrc(kSsrc);
  packet.SetSequenceNumber(ausSequence);
  packet.SetTimestamp(auiTimestamp);
  packet.Payload()[0] = static_cast<std::uint8_t>(ausSequence);
  return packet;
}

// Timestamps 20 ms apart that keep rising across the sequence wrap, for
// sequence numbers from 60000 on.
std::uint32_t TimestampOf(std::uint16_t ausSequence) {
  return 1000 + static_cast<std::uint16_t>(ausSequence - 60000) * 20u;
}

// The sequence number a recorded repair request asks for, read by hand.
std::uint16_t Requested(const Bytes& aRequest) {
  return static_cast<std::uint16_t>(aRequest[16] | aRequest[17] << 8);
}

TEST(RepairRequestTest, GoldenBytesBothWays) {
  // clang-format off
  const Bytes expected = {
      0x80,                    // version 2
      0x69,                    // payload type 105
      0x00, 0x00,              // sequence number 0
      0x00, 0x00, 0x00, 0x00,  // timestamp 0
      0x44, 0x33, 0x22, 0x11,  // SSRC
      0x44, 0x33, 0x22, 0x11,  // SSRC again
      0xEF, 0xBE,              // the missing packet's sequence number
      0x00, 0x00,
  };
  // clang-format on
  const auto built = avs::repair::BuildRequest(0x11223344, 0xBEEF);
  EXPECT_EQ(Bytes(built.begin(), built.end()), expected);

  avs::CRtpPacket packet;
  ASSERT_TRUE(packet.Parse(expected));
  const auto request = avs::repair::ReadRequest(packet);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->muiSsrc, 0x11223344u);
  EXPECT_EQ(request->musSequence, 0xBEEF);

  for (const int payloadLength : {0, 6, 7, 9, 10}) {
    SCOPED_TRACE(payloadLength);
    Bytes other(expected.begin(), expected.begin() + 12);
    other.resize(12 + static_cast<std::size_t>(payloadLength), 0x11);
    ASSERT_TRUE(packet.Parse(other));
    EXPECT_FALSE(avs::repair::ReadRequest(packet).has_value());
  }
}

TEST(TransferBufferTest, RingSizesArePowersOfTwoFrom16To4096) {
  testbed::FakeClock clock;
  RecordingSender sender(clock);
  struct {
    int miSize;
    bool mbOpens;
  } const cases[] = {{0, false},   {8, false},   {16, true},   {100, false}, {128, true},
                     {255, false}, {256, true},  {512, true},  {1024, true}, {4096, true},
                     {8192, false}, {-256, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.miSize);
    avs::CRTPTransferBuffer buffer;
    EXPECT_EQ(buffer.Open(c.miSize, &sender), c.mbOpens);
    EXPECT_EQ(buffer.GetKind(), c.mbOpens ? 0 : 255);
  }
}

// Packets arrive in the receive loop's packet, whose room is larger than any
// payload. A slot takes the size of the packets it keeps: once the ring has
// gone round, storing one must not replace the slot's buffer, on either
// side of the stream.
TEST(TransferBufferTest, StoringReceivedPacketsAllocatesNothingOnceTheRingHasGoneRound) {
  if (!QV_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under ThreadSanitizer";
  testbed::FakeClock clock;
  RecordingSender sender(clock);
  avs::CRTPTransferBuffer received;
  avs::CRTPTransferBuffer sent;
  ASSERT_TRUE(received.Open(256, &sender));
  ASSERT_TRUE(sent.Open(256, &sender));
  received.SetSsrc(kSsrc);
  avs::CRtpPacket packet(avs::rtp::kReceivePayloadCapacity);
  packet.SetSsrc(kSsrc);
  packet.SetPayloadType(29);
  std::size_t before = gAllocations.load();
  for (std::uint16_t sequence = 0; sequence < 856; ++sequence) {
    if (sequence == 256) {
      EXPECT_LE(gAllocations.load() - before, 512u) << "one buffer a slot, sized to its packet";
      before = gAllocations.load();
    }
    packet.SetSequenceNumber(sequence);
    packet.SetTimestamp(1000u + sequence);
    ASSERT_TRUE(packet.SetPayloadLength(sequence % 2 == 0 ? 1200 : 80));
    ASSERT_TRUE(received.Accept(packet));
    ASSERT_TRUE(sent.Store(packet));
  }
  EXPECT_EQ(gAllocations.load() - before, 0u);
}

class RecvStreamTest : public ::testing::Test {
 protected:
  RecvStreamTest() { Open(256); }

  void Open(int aiRingSize) {
    mBuffer.Close();
    ASSERT_TRUE(mBuffer.Open(aiRingSize, &mSender));
    mBuffer.SetSsrc(kSsrc);
    mBuffer.SetKind(1);
    mBuffer.SetPeer({7, "127.0.0.9", 5004, 1});
  }
  void Offer(const Sequences& aSequences) {
    for (const std::uint16_t sequence : aSequences) {
      EXPECT_TRUE(mBuffer.Accept(Media(sequence, TimestampOf(sequence)))) << sequence;
    }
  }
  // One scan; what it asked for, in the order asked.
  Sequences Scan() {
    mSender.mSent.clear();
    mBuffer.ScanForLosses();
    Sequences requested;
    for (const auto& sent : mSender.mSent) {
      EXPECT_EQ(sent.mBytes.size(), 20u);
      EXPECT_EQ(sent.mstrAddress, "127.0.0.9");
      EXPECT_EQ(sent.musPort, 5004);
      EXPECT_EQ(sent.mucDirect, 1);
      requested.push_back(Requested(sent.mBytes));
    }
    return requested;
  }

  testbed::FakeClock mClock;
  RecordingSender mSender{mClock};
  avs::CRTPTransferBuffer mBuffer;
};

TEST_F(RecvStreamTest, AHoleIsAskedForFiveTimesEverySecondScan) {
  Offer({10, 11, 13});
  const std::vector<Sequences> expected = {{12}, {}, {12}, {}, {12}, {}, {12}, {}, {12}, {}, {}, {}};
  for (std::size_t scan = 0; scan < expected.size(); ++scan) {
    SCOPED_TRACE(scan + 1);
    EXPECT_EQ(Scan(), expected[scan]);
  }
}

TEST_F(RecvStreamTest, ARepairFillsTheHoleWithoutMovingTheWindow) {
  Offer({10, 11, 13, 14, 16});
  EXPECT_EQ(Scan(), (Sequences{15, 12})) << "newest first";
  EXPECT_EQ(mBuffer.WindowSize(), 7);
  EXPECT_TRUE(mBuffer.Accept(Media(12, TimestampOf(12))));
  EXPECT_EQ(mBuffer.WindowSize(), 7);
  EXPECT_FALSE(mBuffer.Accept(Media(12, TimestampOf(12)))) << "a repair that comes twice";
  EXPECT_EQ(Scan(), Sequences{});
  EXPECT_EQ(Scan(), (Sequences{15})) << "only the hole still open";
}

TEST_F(RecvStreamTest, DuplicatesAreRefused) {
  Offer({10});
  EXPECT_FALSE(mBuffer.Accept(Media(10, TimestampOf(10)))) << "the first packet again";
  Offer({11});
  EXPECT_FALSE(mBuffer.Accept(Media(11, TimestampOf(11))));
  EXPECT_FALSE(mBuffer.Accept(Media(10, TimestampOf(10)))) << "an older one again";
}

TEST_F(RecvStreamTest, TheSequenceNumbersWrapFrom65535To0) {
  Offer({65532, 65533, 65535, 0, 2, 3, 4, 5});
  EXPECT_EQ(Scan(), (Sequences{1, 65534}));
  const int window = mBuffer.WindowSize();
  EXPECT_EQ(window, 10);
  // A late packet from before the wrap fills its hole; the window stays.
  EXPECT_TRUE(mBuffer.Accept(Media(65534, TimestampOf(65534))));
  EXPECT_EQ(mBuffer.WindowSize(), window);
  Offer({6});
  EXPECT_EQ(mBuffer.WindowSize(), window + 1);
  EXPECT_EQ(Scan(), Sequences{});
  EXPECT_EQ(Scan(), (Sequences{1})) << "65534 is no longer asked for";
}

TEST_F(RecvStreamTest, TheWindowHoldsAtMostFiveSlotsLessThanTheRing) {
  for (const int size : {16, 256}) {
    SCOPED_TRACE(size);
    Open(size);
    for (std::uint16_t sequence = 60000; sequence != 1000; ++sequence) {
      ASSERT_TRUE(mBuffer.Accept(Media(sequence, TimestampOf(sequence)))) << sequence;
      ASSERT_LE(mBuffer.WindowSize(), size - 5);
    }
    EXPECT_EQ(mBuffer.WindowSize(), size - 5);
    EXPECT_EQ(Scan(), Sequences{});
  }
}

TEST_F(RecvStreamTest, PacketsBeyondTheWindowNeitherBreakItNorAreAskedFor) {
  Offer({10, 11});
  // 300 ahead: more than the 251 slots the window holds. Everything
  // between is beyond repair, so the window starts afresh.
  EXPECT_TRUE(mBuffer.Accept(Media(311, TimestampOf(311))));
  EXPECT_EQ(mBuffer.WindowSize(), 1);
  EXPECT_EQ(Scan(), Sequences{});
  Offer({313});
  EXPECT_EQ(Scan(), (Sequences{312}));
  // Late packets, with the newest one's timestamp so that only their
  // distance counts. 251 behind the newest or more: older than the window
  // can hold, and the slot may belong to a newer packet. 250 behind: kept.
  const std::uint32_t newest = TimestampOf(313);
  EXPECT_FALSE(mBuffer.Accept(Media(53, newest)));
  EXPECT_FALSE(mBuffer.Accept(Media(62, newest)));
  EXPECT_TRUE(mBuffer.Accept(Media(63, newest)));
}

TEST_F(RecvStreamTest, PacketsMoreThanThreeSecondsOlderThanTheNewestAreRefused) {
  struct {
    const char* mpCase;
    std::uint32_t muiNewest;
    std::uint16_t musSequence;  // of the second packet; the first is 100
    std::uint32_t muiTimestamp;
    bool mbAccepted;
  } const cases[] = {
      {"3000 ms older", 10000, 99, 7000, true},
      {"3001 ms older", 10000, 99, 6999, false},
      {"3000 ms older, across 2^32", 0x00000100, 99, 0xFFFFF548, true},
      {"3001 ms older, across 2^32", 0x00000100, 99, 0xFFFFF547, false},
      {"newer, just past 2^32", 0xFFFFFF00, 101, 0x00000200, true},
      {"a newer packet with an old timestamp", 10000, 101, 5000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpCase);
    Open(256);
    ASSERT_TRUE(mBuffer.Accept(Media(100, c.muiNewest)));
    EXPECT_EQ(mBuffer.Accept(Media(c.musSequence, c.muiTimestamp)), c.mbAccepted);
  }
}

TEST_F(RecvStreamTest, AStreamGoesOnAcrossTheTimestampWrap) {
  // 20 ms apart from 1024 ms before 2^32: packet 51 is the first after the
  // wrap, packet 199 the last (timestamp 2956). 10 and 60 come late.
  const auto timestamp = [](std::uint16_t ausSequence) {
    return 0xFFFFFC00u + ausSequence * 20u;
  };
  for (std::uint16_t sequence = 0; sequence < 200; ++sequence) {
    if (sequence == 10 || sequence == 60) continue;
    ASSERT_TRUE(mBuffer.Accept(Media(sequence, timestamp(sequence)))) << sequence;
  }
  EXPECT_FALSE(mBuffer.Accept(Media(10, timestamp(10)))) << "3780 ms older, from before the wrap";
  EXPECT_TRUE(mBuffer.Accept(Media(60, timestamp(60)))) << "2780 ms older";
}

TEST_F(RecvStreamTest, APeerWithoutPortIsNeverAsked) {
  mBuffer.SetPeer({7, "127.0.0.9", 0, 0});
  Offer({1, 3});
  EXPECT_EQ(Scan(), Sequences{});
  EXPECT_TRUE(mSender.mSent.empty());
}

TEST(SendStreamTest, ResendsWhatItStillKeeps) {
  testbed::FakeClock clock;
  RecordingSender sender(clock);
  avs::CRTPTransferBuffer buffer;
  EXPECT_FALSE(buffer.Resend(1, "127.0.0.2", 9, 0)) << "closed";
  ASSERT_TRUE(buffer.Open(128, &sender));
  EXPECT_FALSE(buffer.Resend(0, "127.0.0.2", 9, 0)) << "nothing kept yet";
  // 136 packets, across the wrap: the ring keeps the last 128 (65508 … 99).
  for (std::uint16_t sequence = 65500; sequence != 100; ++sequence) {
    ASSERT_TRUE(buffer.Store(Media(sequence, sequence)));
  }
  struct {
    std::uint16_t musSequence;
    bool mbResent;
  } const cases[] = {{99, true}, {50, true}, {0, true}, {65535, true}, {65508, true},
                     {65507, false}, {65500, false}, {100, false}, {200, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.musSequence);
    sender.mSent.clear();
    EXPECT_EQ(buffer.Resend(c.musSequence, "127.0.0.2", 9, 1), c.mbResent);
    ASSERT_EQ(sender.mSent.size(), c.mbResent ? 1u : 0u);
    if (!c.mbResent) continue;
    const avs::CRtpPacket original = Media(c.musSequence, c.musSequence);
    EXPECT_EQ(sender.mSent[0].mBytes, Bytes(original.Data(), original.Data() + original.Size()));
    EXPECT_EQ(sender.mSent[0].mstrAddress, "127.0.0.2");
    EXPECT_EQ(sender.mSent[0].musPort, 9);
    EXPECT_EQ(sender.mSent[0].mucDirect, 1);
  }
}

}  // namespace

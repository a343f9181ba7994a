/*
 * Tests a receive channel that stores RTP-style packets into a ring and hands out whole frames on
 * ReadFrame. It covers sequence ordering, gaps and loss counts, ring size and delays by kind and
 * picture width, and which kinds and payload types open. It also covers audio timing against a
 * playout record that is shared with video (mPlayout), video waiting for that audio, dropping late
 * buffered audio, oversized frames, reception statistics, and storing and reading on two threads.
 * Each case builds a channel through the fixture, moves the fake clock mClock by hand and reads
 * through the Read helper.
 */
#include "avs/channel/RecvChannel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "avs/channel/AudioOutputDevice.h"
#include "avs/channel/VideoOutputDevice.h"
#include "tests/avs/channel/ChannelTestSupport.h"

namespace {

using namespace channeltest;
using avs::CRecvChannel;

// Base timestamp for packets whose timing does not matter; CaughtUpVideo puts the latest audio far
// past it, so such frames are due at once.
constexpr std::uint32_t kTimestamp = 1000;

// Outcome of one ReadFrame call; across these tests the result is 1 for a frame, 0 for nothing
// due, -1 for a skipped hole or broken frame and 2 for a late video frame.
struct SRead {
  std::int32_t result = 0;
  std::vector<std::uint16_t> sequences;
  bool marker = false;
};

// Reads into a 4096-byte buffer and cuts it to the length ReadFrame reports before SequencesOf
// parses it; cases expecting an empty frame on results 0 and -1 rely on that length being 0.
SRead Read(CRecvChannel& aChannel) {
  Bytes buffer(4096);
  std::int32_t length = -1;
  SRead read;
  read.result = aChannel.ReadFrame(buffer.data(), static_cast<std::int32_t>(buffer.size()),
                                   &length, &read.marker);
  buffer.resize(static_cast<std::size_t>(length));
  read.sequences = SequencesOf(buffer);
  return read;
}

// ChannelFixture supplies the clock, playout record, log, environment and the Make, Packet and
// parameter helpers used throughout.
class RecvChannelTest : public ::testing::Test, protected ChannelFixture {
 protected:
  // A video channel whose room session's audio has played far ahead, so
  // every frame is due as soon as it is whole: the ring's own rules show.
  std::unique_ptr<CRecvChannel> CaughtUpVideo() {
    // The latest audio timestamp is set far beyond any timestamp stored here, stamped with the
    // current tick, so video is never held back by audio.
    mPlayout.SetLatest({0x70000000, Now()});
    return Make(kVideo, VideoParam());
  }
};

// One step of a scripted stream: store a packet (and whether the ring took
// it), or read and expect a result with the frame's sequence numbers.
struct SStep {
  // True for a StorePacket step, false for a ReadFrame step.
  bool store;
  std::uint16_t sequence;
  // Extension profile given to Packet: kNoExtension is a one-packet frame, N on a first packet
  // announces N packets, 0 marks a following packet; S(20, 2), S(21, 0) reads back as {20, 21}.
  int profile;
  // Expected StorePacket return value; only store steps use it.
  bool stored;
  // Expected ReadFrame result and frame sequences; only read steps use them.
  std::int32_t result;
  std::vector<std::uint16_t> frame;
};
// Defaults to a one-packet frame that the ring accepts.
SStep S(std::uint16_t ausSequence, int aiProfile = kNoExtension, bool abStored = true) {
  return {true, ausSequence, aiProfile, abStored, 0, {}};
}
// The default empty frame fits results 0 and -1, which carry no packets.
SStep R(std::int32_t aiResult, std::vector<std::uint16_t> aFrame = {}) {
  return {false, 0, 0, false, aiResult, std::move(aFrame)};
}

TEST_F(RecvChannelTest, TheRingOrdersFramesPassesGapsAndCountsWhatWasLost) {
  struct SCase {
    const char* name;
    std::vector<SStep> steps;
    std::uint64_t lost;
  };
  // In the orphan case, 11 is a following packet whose first (10) never came: one read skips the
  // hole at 10, a second skips the orphan 11, giving 2 lost. In the 29-ahead case, 101 to 128 are
  // missing, so one skip accounts for 28 losses.
  const SCase cases[] = {
      {"10, 12, 11 are read in order",
       {S(10), S(12), S(11), R(1, {10}), R(1, {11}), R(1, {12}), R(0)}, 0},
      {"11 never comes: one skip, then 12", {S(10), S(12), R(1, {10}), R(-1), R(1, {12}), R(0)}, 1},
      {"a frame of two packets", {S(20, 2), S(21, 0), R(1, {20, 21})}, 0},
      {"first packet of a frame lost: the hole, then the orphan",
       {S(9), R(1, {9}), S(11, 0), S(12), R(-1), R(-1), R(1, {12})}, 2},
      {"an orphan first of all", {S(31, 0), S(32), R(-1), R(1, {32})}, 1},
      {"a frame due while incomplete goes; its late part is an orphan",
       {S(40, 3), S(41, 0), R(-1), S(42, 0), R(-1), S(43), R(1, {43})}, 1},
      {"a hole inside a frame", {S(50, 3), S(52, 0), S(53), R(-1), R(1, {53})}, 1},
      {"a negative packet count is a broken frame, not a stall",
       {S(60, 0x8000), S(61), R(-1), R(1, {61})}, 1},
      {"the packet just played, once more, is dropped",
       {S(70), R(1, {70}), S(70, kNoExtension, false), R(0)}, 0},
      {"a repeat of a pending packet replaces it", {S(80), S(81), S(80), R(1, {80}), R(1, {81}), R(0)}, 0},
      {"30 ahead is dropped while packets wait, taken once the ring is empty",
       {S(90), S(120, kNoExtension, false), R(1, {90}), R(0), S(120), R(1, {120})}, 0},
      {"29 ahead of the packet just played leaves 28 holes",
       {S(100), R(1, {100}), S(129), R(-1), R(1, {129})}, 28},
      {"older than what waits is dropped",
       {S(200), S(201), S(150, kNoExtension, false), R(1, {200}), R(1, {201}), R(0)}, 0},
      {"across the wrap", {S(65534), S(0), S(65535), R(1, {65534}), R(1, {65535}), R(1, {0})}, 0},
  };
  // Each case gets a fresh channel, so its loss total starts at zero.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto channel = CaughtUpVideo();
    ASSERT_NE(channel, nullptr);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "step " << i);
      const SStep& step = c.steps[i];
      if (step.store) {
        // Frames 40 ms apart, so an empty ring right after a read is not late.
        const std::uint32_t timestamp = kTimestamp + 40u * step.sequence;
        EXPECT_EQ(channel->StorePacket(Packet(step.sequence, timestamp, step.profile)), step.stored);
      } else {
        const SRead read = Read(*channel);
        EXPECT_EQ(read.result, step.result);
        EXPECT_EQ(read.sequences, step.frame);
      }
    }
    // Counts packets lost over the whole case, so it covers holes, orphans and frames dropped as
    // broken.
    EXPECT_EQ(channel->Statistics().LostTotal(), c.lost);
  }
}

TEST_F(RecvChannelTest, AFullRingTakesNoMore) {
  // Every packet shares one timestamp; the loop stops at the first packet the ring refuses.
  auto channel = CaughtUpVideo();
  ASSERT_NE(channel, nullptr);
  std::uint16_t sequence = 0;
  while (channel->StorePacket(Packet(sequence, kTimestamp))) ++sequence;
  // Two slots always stay free: a full ring never looks empty, and the
  // slot behind the writer keeps the packet a late one is placed against.
  EXPECT_EQ(sequence, CRecvChannel::kRingSize - 2);
  // Reading frame 0 frees a slot, so the refused sequence is now stored.
  EXPECT_EQ(Read(*channel).sequences, (std::vector<std::uint16_t>{0}));
  EXPECT_TRUE(channel->StorePacket(Packet(sequence, kTimestamp)));
}

TEST_F(RecvChannelTest, RingSizesAndDelaysFollowTheKindAndThePictureWidth) {
  struct SCase {
    const char* name;
    std::uint8_t kind;
    STRU_RECV_CHANNEL_PARAM param;
    int ring;
    std::int32_t delay;
    std::int32_t maxDelay;
  };
  // In every row the maximum delay is three times delay 1. Width above 200 doubles the video ring
  // from 300 to 600, a negative width counts by its absolute value, and audio keeps 300 whatever
  // its delay.
  const SCase cases[] = {
      {"video 352 wide", kVideo, VideoParam(352, 288), 600, 1400, 4200},
      {"video 176 wide", kVideo, VideoParam(176, 144), 300, 1400, 4200},
      {"video 200 wide is not wider than 200", kVideo, VideoParam(200, 150), 300, 1400, 4200},
      {"a negative width counts by its size", kVideo, VideoParam(-352, 288), 600, 1400, 4200},
      {"audio, low delay", kAudio, AudioParam(200), 300, 200, 600},
      {"audio", kAudio, AudioParam(1200), 300, 1200, 3600},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto channel = Make(c.kind, c.param);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->RingSize(), c.ring);
    EXPECT_EQ(channel->DelayMs(), c.delay);
    EXPECT_EQ(channel->MaxDelayMs(), c.maxDelay);
  }
}

TEST_F(RecvChannelTest, OnlyTheKnownKindsAndPayloadTypesOpen) {
  STRU_RECV_CHANNEL_PARAM opus = AudioParam();
  opus.mbyPayloadType = avs::rtp::kPayloadTypeOpus;
  STRU_RECV_CHANNEL_PARAM vp8 = VideoParam();
  vp8.mbyPayloadType = avs::rtp::kPayloadTypeVp8;
  // Builds a fresh channel, id 1 on the shared playout record, for each check, so one refusal does
  // not affect the next.
  const auto opens = [&](std::uint8_t aucKind, const STRU_RECV_CHANNEL_PARAM& aParam) {
    avs::CRecvChannel channel(mEnv, 1, mPlayout);
    return channel.Open(aucKind, aParam);
  };
  EXPECT_FALSE(opens(kAudio, opus));
  EXPECT_FALSE(opens(kVideo, vp8));
  EXPECT_FALSE(opens(2, AudioParam()));
  EXPECT_FALSE(opens(kVideo, VideoParam(4000, 4000)));  // no stream is that large
  EXPECT_TRUE(opens(kAudio, AudioParam()));

  // The older H.264 type opens, but its codec never does, so it never starts.
  STRU_RECV_CHANNEL_PARAM old = VideoParam();
  // Open accepts this type; the lines below show that Start then fails, no output device exists
  // and StorePacket refuses packets.
  old.mbyPayloadType = avs::rtp::kPayloadTypeH264Old;
  avs::CRecvChannel channel(mEnv, 1, mPlayout);
  ASSERT_TRUE(channel.Open(kVideo, old));
  EXPECT_FALSE(channel.Start());
  EXPECT_EQ(channel.OutputDevice(), nullptr);
  EXPECT_FALSE(channel.StorePacket(Packet(1, kTimestamp)));
}

TEST_F(RecvChannelTest, TheFirstAudioFrameIsHeldForDelayOneAfterItArrives) {
  for (const std::uint32_t delay : {200u, 1200u}) {
    SCOPED_TRACE(delay);
    auto channel = Make(kAudio, AudioParam(delay));
    ASSERT_NE(channel, nullptr);
    // Without this step, the wait could seem to run from the channel's creation instead of the
    // packet's arrival.
    mClock.Advance(5000);  // the wait runs from the packet's arrival
    channel->StorePacket(Packet(1, 77));
    // One millisecond short of delay 1, the frame is held; at exactly delay 1 it goes.
    mClock.Advance(delay - 1);
    EXPECT_EQ(Read(*channel).result, 0);
    mClock.Advance(1);
    EXPECT_EQ(Read(*channel).result, 1);
  }
}

TEST_F(RecvChannelTest, LaterAudioFollowsItsTimestampsFromTheFirstFrame) {
  // The second frame is `offset` ms after the first; `elapsed` ms have
  // passed since the first was read. Delay 1 is 200, so delay 2 is 600.
  struct SCase {
    std::uint32_t offset;
    std::uint32_t elapsed;
    std::int32_t result;
  };
  // The second frame is due at the first read's tick plus offset, and its earliness is offset
  // minus elapsed. For offset 40, it is held at 15 ms early and goes at 14. For offset 1000, it
  // goes at once when more than 600 ms early, is held at exactly 600, and goes again at 14 ms
  // early (elapsed 986).
  const SCase cases[] = {
      {40, 25, 0},      // 15 ms early is still too early
      {40, 26, 1},      // 14 ms early goes
      {40, 500, 1},     // late goes at once
      {1000, 0, 1},     // more than delay 2 early: the schedule is abandoned
      {1000, 399, 1},   // 601 ms early
      {1000, 400, 0},   // exactly delay 2 early waits
      {1000, 986, 1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", elapsed " << c.elapsed);
    auto channel = Make(kAudio, AudioParam(200));
    ASSERT_NE(channel, nullptr);
    // Both packets arrive at the same tick, so the first read waits the full delay 1 of 200 ms.
    channel->StorePacket(Packet(1, 5000));
    channel->StorePacket(Packet(2, 5000 + c.offset));
    mClock.Advance(200);
    ASSERT_EQ(Read(*channel).sequences, (std::vector<std::uint16_t>{1}));
    // Reading the first frame sets the schedule's origin to its timestamp and the read tick, and
    // later frames are timed from there.
    EXPECT_EQ(mPlayout.Base().muiTimestamp, 5000u);
    EXPECT_EQ(mPlayout.Base().muiTick, Now());
    mClock.Advance(c.elapsed);
    EXPECT_EQ(Read(*channel).result, c.result);
  }
}

TEST_F(RecvChannelTest, AMarkedAudioFrameStartsATalkSpurtAndWaitsDelayOne) {
  auto channel = Make(kAudio, AudioParam(200));
  ASSERT_NE(channel, nullptr);
  channel->StorePacket(Packet(1, 5000));
  // The last argument sets the marker, which starts a talk spurt: this frame waits 200 ms after
  // the previous read, although its timestamp is only 40 later.
  channel->StorePacket(Packet(2, 5040, kNoExtension, true));
  mClock.Advance(200);
  ASSERT_EQ(Read(*channel).result, 1);
  mClock.Advance(199);
  EXPECT_EQ(Read(*channel).result, 0);
  mClock.Advance(1);
  const SRead read = Read(*channel);
  EXPECT_EQ(read.result, 1);
  EXPECT_TRUE(read.marker);
  // The record's latest entry moves to the spurt's timestamp while its base stays at the first
  // frame's.
  EXPECT_EQ(mPlayout.Latest().muiTimestamp, 5040u);
  EXPECT_EQ(mPlayout.Base().muiTimestamp, 5000u);  // the schedule's origin stays
}

TEST_F(RecvChannelTest, VideoWaitsForTheAudioOfItsRoomSession) {
  constexpr std::uint32_t kAudioAt = 10000;
  struct SCase {
    const char* name;
    bool audio;              // whether audio has played yet
    std::uint32_t ahead;     // of the frame over the audio played last
    std::uint32_t audioAge;  // ms since that audio was read
    std::uint32_t waited;    // ms since the frame arrived at the empty ring
    std::uint32_t buffered;  // ms of video behind it; 0: none
    std::int32_t result;
  };
  // With audio, the frame is held back by how far its timestamp is ahead of the audio, minus that
  // audio's age: 40 ahead with 10 ms age is 30, which is too early, while 11 ms age gives 29,
  // which goes. At 20 ahead, the frame goes after 11 ms of waiting or with delay 1 of video behind
  // it. Without audio, it waits delay 1 of 1400 ms, or until 1400 ms of video is buffered.
  const SCase cases[] = {
      {"not ahead of the audio", true, 0, 0, 0, 0, 1},
      {"20 ms ahead, 10 ms waited", true, 20, 0, 10, 0, 0},
      {"20 ms ahead, 11 ms waited", true, 20, 0, 11, 0, 1},
      {"20 ms ahead, delay 1 of video behind it", true, 20, 0, 0, 1400, 1},
      {"20 ms ahead, just short of delay 1 behind it", true, 20, 0, 0, 1399, 0},
      {"30 ms ahead is too early", true, 40, 10, 11, 0, 0},
      {"29 ms ahead goes", true, 40, 11, 11, 0, 1},
      {"far ahead and waited 2/5 of the interval: late", true, 300, 0, 40, 0, 2},
      {"far ahead, a little less", true, 300, 0, 39, 0, 0},
      {"far ahead, buffering does not help", true, 300, 0, 0, 5000, 0},
      {"no audio: waits delay 1", false, 0, 0, 1400, 0, 1},
      {"no audio: before that the frame is late", false, 0, 0, 1399, 0, 2},
      {"no audio: or delay 1 of video buffered", false, 0, 0, 0, 1400, 1},
      {"no audio, nothing buffered", false, 0, 0, 0, 0, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto channel = Make(kVideo, VideoParam());
    ASSERT_NE(channel, nullptr);
    // Moving the clock first keeps Now() minus the audio age above zero when audio is stamped
    // below.
    mClock.Advance(10000);
    channel->StorePacket(Packet(1, kAudioAt + c.ahead));
    // The second packet's timestamp lies `buffered` ms after the first's, which is how much video
    // waits behind it.
    if (c.buffered != 0) channel->StorePacket(Packet(2, kAudioAt + c.ahead + c.buffered));
    mClock.Advance(c.waited);
    if (c.audio) mPlayout.SetLatest({kAudioAt, Now() - c.audioAge});
    EXPECT_EQ(Read(*channel).result, c.result);
    // The playout record belongs to the fixture and outlives each channel, so the next case must
    // start with no audio played.
    mPlayout.Reset();
  }
}

TEST_F(RecvChannelTest, AVideoStreamWithNothingDueReportsItsFrameLate) {
  auto channel = CaughtUpVideo();
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(Read(*channel).result, 0);  // nothing ever read: never late
  mClock.Advance(1000);
  EXPECT_EQ(Read(*channel).result, 0);
  channel->StorePacket(Packet(1, 5000));
  channel->StorePacket(Packet(2, 5040));
  // Reading both frames leaves an empty ring, with the last read frame 40 ms after the one before.
  ASSERT_EQ(Read(*channel).result, 1);
  ASSERT_EQ(Read(*channel).result, 1);
  // Frames 40 ms apart: late after half of that.
  mClock.Advance(19);
  EXPECT_EQ(Read(*channel).result, 0);
  mClock.Advance(1);
  // Twenty ms with nothing due is half the 40 ms frame spacing, so the frame is reported late (2).
  EXPECT_EQ(Read(*channel).result, 2);
}

TEST_F(RecvChannelTest, BufferedAudioBeyondDelayTwoIsDroppedOnEveryHundredthPacket) {
  // After 99 frames played on time with two more waiting, `added` frames
  // `spacing` ms apart pile up. Delay 1 is 200, so delay 2 is 600 ms, and
  // 600 / 30 = 20 packets.
  struct SCase {
    const char* name;
    int added;
    std::uint32_t spacing;
    std::uint64_t delivered;
  };
  const SCase cases[] = {
      {"32 packets over 1240 ms: 20 frames go", 30, 40, 119},
      {"12 packets over 1040 ms stay", 10, 100, 99},
      {"32 packets over 340 ms stay", 30, 10, 99},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto channel = Make(kAudio, AudioParam(200));
    ASSERT_NE(channel, nullptr);
    constexpr int kQueued = 2;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 5000;
    // Three frames are stored 40 ms apart; the first is read after delay 1, leaving two waiting.
    for (int i = 0; i <= kQueued; ++i) channel->StorePacket(Packet(sequence++, timestamp + 40 * i));
    std::uint32_t next = timestamp + 40 * (kQueued + 1);
    mClock.Advance(200);
    ASSERT_EQ(Read(*channel).result, 1);
    // Each turn stores one frame, advances 40 ms and reads one, so two frames keep waiting until
    // 99 have been delivered.
    while (channel->DeliveredCount() < 99) {
      channel->StorePacket(Packet(sequence++, next));
      next += 40;
      mClock.Advance(40);
      ASSERT_EQ(Read(*channel).result, 1);
    }
    for (int i = 0; i < c.added; ++i) {
      // `next` already points 40 past the last stored frame, so the first added frame lands
      // exactly `spacing` after it.
      next += c.spacing - 40 * (i == 0);
      channel->StorePacket(Packet(sequence++, next));
    }
    mClock.Advance(5000);
    // The channel has delivered 99 frames, so the next packet is the 100th, where dropping
    // applies. In case one, 32 packets over 1240 ms exceed delay 2 (600 ms), so 20 frames go and
    // the count reaches 119. The other two cases fail either the span or the packet count, so
    // nothing is dropped.
    channel->DropLateAudio();
    EXPECT_EQ(channel->DeliveredCount(), c.delivered);
    // Only on every 100th packet: not on the 119th.
    channel->DropLateAudio();
    EXPECT_EQ(channel->DeliveredCount(), c.delivered);
  }
}

TEST_F(RecvChannelTest, AnOversizedFrameIsDroppedWithItsLine) {
  auto channel = CaughtUpVideo();
  ASSERT_NE(channel, nullptr);
  // A two-packet frame; judging by the logged lengths, each packet carries 2 payload bytes, so the
  // second no longer fits in the 3-byte buffer.
  channel->StorePacket(Packet(1, kTimestamp, 2));
  channel->StorePacket(Packet(2, kTimestamp, 0));
  std::uint8_t buffer[3];
  std::int32_t length = 0;
  bool marker = false;
  // The whole frame is dropped: no length is reported, one packet counts as lost and the log line
  // names both lengths.
  EXPECT_EQ(channel->ReadFrame(buffer, sizeof buffer, &length, &marker), -1);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(channel->Statistics().LostTotal(), 1u);
  EXPECT_EQ(mLog.CountContaining(
                "CRecvChannel::ReadFrame:存储空间不够!auBuffLen = 3,auReadLen =2,PayloadSize=2."),
            1u);
}

TEST_F(RecvChannelTest, ReceptionStatisticsFollowEveryStoredPacket) {
  auto channel = CaughtUpVideo();
  ASSERT_NE(channel, nullptr);
  // Sequence 65535 followed by 1 wraps the 16-bit counter once, so the extended highest sequence
  // is 0x10000 + 2.
  channel->StorePacket(Packet(65535, 1000));
  mClock.Advance(40);
  channel->StorePacket(Packet(1, 1040));  // 0 is lost
  mClock.Advance(72);
  // Arrivals 40 then 72 ms apart against timestamps 40 apart give transit differences of 0 and 32.
  // The RFC 3550 estimate J += (|D| - J) / 16 turns 32 into a jitter of 2.
  channel->StorePacket(Packet(2, 1080));  // 32 ms late
  EXPECT_EQ(channel->Statistics().ExtendedHighestSequence(), 0x10002u);
  EXPECT_EQ(channel->Statistics().Jitter(), 2);
  // The three reads deliver 65535, skip the hole at 0 and deliver 1, so the period holds 2 frames
  // read and 1 lost.
  Read(*channel);
  Read(*channel);
  Read(*channel);
  EXPECT_EQ(channel->Statistics().ReadInPeriod(), 2u);
  EXPECT_EQ(channel->Statistics().LostInPeriod(), 1u);
}

// The receive thread stores while the device's thread reads: run by hand
// under ThreadSanitizer to check the ring's hand-over.
TEST_F(RecvChannelTest, StoringAndReadingOnTwoThreadsKeepTheStreamInOrder) {
  // All frames share one timestamp and video is caught up, so ordering alone decides what the
  // reader gets.
  auto channel = CaughtUpVideo();
  ASSERT_NE(channel, nullptr);
  constexpr int kFrames = 3000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::uint16_t sequence = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
      // Frames cycle through 1, 2 and 3 packets, so 3000 frames take 6000 sequences and never wrap
      // the 16-bit counter, which keeps the increasing-order check below valid.
      const int packets = frame % 3 + 1;
      for (int i = 0; i < packets; ++i) {
        const int profile = packets == 1 ? kNoExtension : (i == 0 ? packets : 0);
        channel->StorePacket(Packet(sequence++, kTimestamp, profile));
      }
      // Yielding now and then gives the reader turns when both threads share a core.
      if (frame % 64 == 0) std::this_thread::yield();
    }
    done.store(true);
  });
  std::vector<std::uint16_t> firsts;
  std::uint64_t frames = 0;
  for (;;) {
    // `done` is read before the read itself, so a result other than 1 or -1 after the writer
    // finished means every stored packet has been consumed.
    const bool writerDone = done.load();
    const SRead read = Read(*channel);
    if (read.result == 1) {
      ++frames;
      firsts.push_back(read.sequences.front());
    } else if (read.result != -1 && writerDone) {
      break;  // nothing left to read or skip
    }
  }
  writer.join();
  for (std::size_t i = 1; i < firsts.size(); ++i) ASSERT_LT(firsts[i - 1], firsts[i]);
  EXPECT_GT(frames, 0u);
  // A full ring refuses packets and broken frames are skipped, so fewer frames than were written
  // may arrive, but never more.
  EXPECT_LE(frames, static_cast<std::uint64_t>(kFrames));
}

}  // namespace

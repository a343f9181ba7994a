/*
 * Tests the view's video state: which kind of showing it picks (waiting, picture, noSpeaker,
 * notReceived) from the switches and the mic, how pictures put into its frame slot reach the main
 * thread as a task on a hand-driven loop, and how a two-second timer turns a picture back into
 * waiting. The fixture owns the loop, the switches the state reads through a callback, and a
 * redraw counter the state bumps. SetUp gives the state a mic with speaker 10001 and drains the
 * loop, so each test starts waiting with zero redraws. Time moves only when a test advances the
 * loop.
 */
#include "ui/core/video/QVShowVideoState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "client/platform/ManualMainLoop.h"
#include "tests/ui/support/MicFixtures.h"

namespace qv::ui {
namespace {

using namespace std::chrono_literals;
using Type = ShowVideoType;
using testing::micWithSpeaker;

// Every byte of a width x height RGB picture set to value; 176 x 144 gives 76032 bytes.
std::vector<std::uint8_t> plain(int width, int height, std::uint8_t value) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, value);
}

class QVShowVideoStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.reInitDrawValuesWithMicInfoItem(micWithSpeaker(10001));
    // The set-up may queue work; running it before zeroing redraws makes every count in the tests
    // start from the first picture.
    loop.runPending();
    redraws = 0;
  }
  // One picture from the engine's side, then what it queued.
  void feed(std::uint8_t value = 200) {
    const auto frame = plain(176, 144, value);
    // The size goes height first, the reverse of plain; runPending then delivers whatever the
    // picture queued.
    state.setImageBuffer(frame, 144, 176);
    loop.runPending();
  }
  std::uint8_t storedFill() const {
    VideoPicture out;
    // Fails the test if the slot holds no buffer; the first byte stands for the whole plain
    // picture.
    EXPECT_TRUE(state.frameSlot()->copyPicture(out));
    return out.rgb.empty() ? 0 : out.rgb.front();
  }

  ManualMainLoop loop;
  VideoSwitches switches;
  int redraws = 0;
  // Declared last so loop, switches and redraws exist before the callbacks capture this; the
  // switches lambda returns a copy, so later changes are read at the next update.
  QVShowVideoState state{loop, [this] { return switches; }, [this] { ++redraws; }};
};

TEST_F(QVShowVideoStateTest, SetUpWaitsOverABlackPictureOfTheStartSize) {
  EXPECT_EQ(state.showVideoType(), Type::waiting);
  VideoPicture start;
  ASSERT_TRUE(state.frameSlot()->copyPicture(start));
  EXPECT_EQ(start.width, 176);
  EXPECT_EQ(start.height, 144);
  EXPECT_EQ(start.rgb, plain(176, 144, 0));
  // presentationOf maps a type to how it is drawn: waiting spins over a hidden picture.
  EXPECT_EQ(presentationOf(Type::waiting).spinning, true);
  EXPECT_EQ(presentationOf(Type::waiting).showPicture, false);
}

TEST_F(QVShowVideoStateTest, APictureShowsUntilTwoSecondsPassWithoutAnother) {
  feed();
  EXPECT_EQ(state.showVideoType(), Type::picture);
  EXPECT_EQ(redraws, 1);
  // Another picture 1.5 s later starts the two seconds again.
  loop.advance(1500ms);
  feed();
  // A timer due at exactly two seconds has not fired 1 ns before it.
  loop.advance(2s - 1ns);
  EXPECT_EQ(state.showVideoType(), Type::picture);
  loop.advance(1ns);
  EXPECT_EQ(state.showVideoType(), Type::waiting);
  loop.runPending();
  // One redraw for each of the two pictures and one for the fall back to waiting.
  EXPECT_EQ(redraws, 3);
  // The spinner, not the picture.
  EXPECT_FALSE(presentationOf(state.showVideoType()).showPicture);
}

TEST_F(QVShowVideoStateTest, ABurstOfPicturesQueuesOneTask) {
  const auto frame = plain(176, 144, 1);
  for (int i = 0; i < 10; ++i) state.setImageBuffer(frame, 144, 176);
  // Ten pictures before the loop runs leave one pending task, so a burst costs one redraw.
  EXPECT_EQ(loop.runPending(), 1);
  EXPECT_EQ(redraws, 1);
}

// The types that only updateShowVideoType leaves: a picture is kept for later
// but not shown, and the timer does not move them.
TEST_F(QVShowVideoStateTest, TwoAndFourKeepTheirTypeThroughPicturesAndTheTimer) {
  struct Case {
    const char* what;
    bool receiveVideo;
    std::int64_t speaker;
    Type expected;
  };
  const Case cases[] = {
      {"nobody speaks", true, 0, Type::noSpeaker},
      {"video switched off", false, 10001, Type::notReceived},
  };
  // Each case checks that a stored picture, five seconds of timer and endPlayAction all leave the
  // type as updateShowVideoType set it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    switches.receiveVideo = c.receiveVideo;
    state.setMicInfoItem(micWithSpeaker(c.speaker));
    state.updateShowVideoType();
    ASSERT_EQ(state.showVideoType(), c.expected);
    feed(77);
    EXPECT_EQ(state.showVideoType(), c.expected);
    // Fill 77 shows the picture was kept in the slot although not shown.
    EXPECT_EQ(storedFill(), 77);
    EXPECT_FALSE(presentationOf(state.showVideoType()).showPicture);
    EXPECT_FALSE(presentationOf(state.showVideoType()).spinning);
    loop.advance(5s);
    EXPECT_EQ(state.showVideoType(), c.expected);
    state.endPlayAction();
    EXPECT_EQ(state.showVideoType(), c.expected);
  }
  // Back to a watched speaker: waiting, then the next picture shows.
  switches.receiveVideo = true;
  state.setMicInfoItem(micWithSpeaker(10001));
  state.updateShowVideoType();
  EXPECT_EQ(state.showVideoType(), Type::waiting);
  feed();
  EXPECT_EQ(state.showVideoType(), Type::picture);
}

TEST_F(QVShowVideoStateTest, UpdateShowVideoTypeReadsTheSwitchesAndTheMic) {
  struct Case {
    const char* what;
    bool receiveVideo;
    bool roomHasVideo;
    bool localVideoOpen;
    std::int64_t speaker;  // 0: the placeholder
    bool micOpen;
    Type expected;
  };
  // The switches outrank the speaker: with receiving off, an empty mic still gives notReceived
  // rather than noSpeaker.
  const Case cases[] = {
      {"video receiving off, a speaker on the mic", false, true, true, 10001, true, Type::notReceived},
      {"video receiving off, nobody on the mic", false, true, true, 0, true, Type::notReceived},
      {"the room has no video", true, false, true, 10001, true, Type::notReceived},
      {"this mic's video switched off", true, true, false, 10001, true, Type::notReceived},
      {"the placeholder speaker", true, true, true, 0, true, Type::noSpeaker},
      {"a system sender as speaker", true, true, true, 8001, true, Type::noSpeaker},
      {"a closed mic", true, true, true, 10001, false, Type::noSpeaker},
      {"a speaker being watched", true, true, true, 10001, true, Type::waiting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from picture shows that updateShowVideoType sets the type outright rather than only
    // moving it on from waiting.
    state.setShowVideoType(Type::picture);
    // Fields not named keep their defaults.
    switches = {.receiveVideo = c.receiveVideo, .roomHasVideo = c.roomHasVideo};
    auto mic = micWithSpeaker(c.speaker, c.micOpen);
    mic->setLocalVideoOpenState(c.localVideoOpen);
    state.setMicInfoItem(mic);
    state.updateShowVideoType();
    EXPECT_EQ(state.showVideoType(), c.expected);
  }
  // A view that was never given a mic receives nothing.
  QVShowVideoState fresh(loop, [] { return VideoSwitches{}; }, {});
  fresh.updateShowVideoType();
  EXPECT_EQ(fresh.showVideoType(), Type::notReceived);
}

TEST_F(QVShowVideoStateTest, ADroppedPictureChangesNothing) {
  const auto frame = plain(176, 144, 1);
  // Height 0, then a span of only 100 bytes: both are dropped, so nothing is queued and the slot
  // keeps its black start picture.
  state.setImageBuffer(frame, 0, 176);
  state.setImageBuffer(std::span(frame).first(100), 144, 176);
  EXPECT_EQ(loop.runPending(), 0);
  EXPECT_EQ(state.showVideoType(), Type::waiting);
  EXPECT_EQ(storedFill(), 0);
}

TEST_F(QVShowVideoStateTest, WhatIsQueuedDiesWithTheState) {
  std::shared_ptr<QVVideoFrameSlot> slot;
  {
    QVShowVideoState gone(loop, {}, [this] { ++redraws; });
    gone.reInitDrawValuesWithMicInfoItem(micWithSpeaker(10001));
    // The slot is shared, so this pointer keeps it alive after the state is destroyed.
    slot = gone.frameSlot();
    const auto frame = plain(176, 144, 1);
    gone.setImageBuffer(frame, 144, 176);
  }
  // A deliverer that kept the slot still copies into it, telling no one.
  const auto frame = plain(176, 144, 2);
  EXPECT_EQ(slot->put(frame, 176, 144), QVVideoFrameSlot::Put::stored);
  loop.runPending();
  loop.advance(5s);
  // Neither the task queued before destruction, nor the later put, nor the timer reaches the gone
  // state's redraw callback.
  EXPECT_EQ(redraws, 0);
}

// Pictures from an engine thread while the main thread sets the view up for
// new mic lists, updates its type, frees the picture, and finally lets the
// view go while pictures still come. Run under ThreadSanitizer too.
TEST(QVShowVideoStateThreadsTest, PicturesFromAThreadWhileTheViewIsSetUpAndGoes) {
  ManualMainLoop loop;
  std::atomic<int> redraws{0};
  auto state = std::make_unique<QVShowVideoState>(loop, [] { return VideoSwitches{}; }, [&] { ++redraws; });
  state->reInitDrawValuesWithMicInfoItem(micWithSpeaker(10001));
  std::shared_ptr<QVVideoFrameSlot> slot = state->frameSlot();
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread engine([&] {
    const auto small = plain(176, 144, 3);
    const auto large = plain(352, 288, 4);
    // Once told to stop, a last hundred pictures: they reach a slot whose
    // view has gone.
    int last = 100;
    // While stop is false the || short-circuits and last is untouched; once stop is set, exactly
    // 100 more pictures go out.
    for (int i = 0; !stop.load() || last-- > 0; ++i) {
      if (i % 2 == 0) {
        slot->put(small, 176, 144);
      } else {
        slot->put(large, 352, 288);
      }
      sent.fetch_add(1);
    }
  });
  for (int round = 0; round < 200; ++round) {
    const int target = sent.load() + 2;
    // Waits until the engine has sent two more pictures, running main-loop work meanwhile; false
    // means it gave up.
    ASSERT_TRUE(loop.runUntil([&] { return sent.load() >= target; }));
    // The different moduli mix set-ups, updates, frees and timer steps across the rounds.
    if (round % 7 == 0) state->reInitDrawValuesWithMicInfoItem(micWithSpeaker(10001 + round));
    if (round % 11 == 0) state->updateShowVideoType();
    if (round % 13 == 0) state->clearImageBuffer();
    if (round % 3 == 0) loop.advance(1s);
  }
  // At least one picture has gone through to a redraw before the state goes.
  ASSERT_TRUE(loop.runUntil([&] { return redraws.load() > 0; }));
  // The state goes while pictures still arrive; the last runPending must find nothing that touches
  // it.
  state.reset();
  stop.store(true);
  engine.join();
  loop.runPending();
}

}  // namespace
}  // namespace qv::ui

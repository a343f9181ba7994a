/*
 * Tests the frame slot that holds the latest RGB picture between a delivering thread and a reader.
 * allocate sets up a black picture of a start size; put checks the size against the bytes and
 * kMaxVideoFrameSide before copying in and calling the arrival handler; release frees the buffer;
 * copyPicture and readPicture take the picture out. A generation number moves whenever a copy
 * would give something different. The thread tests check that a copy is never torn and that
 * generation() answers while put holds the slot.
 */
#include "ui/core/video/QVVideoFrameSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qv::ui {
namespace {

using Put = QVVideoFrameSlot::Put;

// A picture whose every byte is `value`.
std::vector<std::uint8_t> plain(int width, int height, std::uint8_t value) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, value);
}

class QVVideoFrameSlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    slot.allocate(176, 144);
    // Every arrival count below includes this handler's calls.
    slot.setArrivalHandler([this] { ++arrivals; });
  }
  VideoPicture picture() const {
    VideoPicture out;
    EXPECT_TRUE(slot.copyPicture(out));
    return out;
  }

  QVVideoFrameSlot slot;
  int arrivals = 0;
};

TEST_F(QVVideoFrameSlotTest, SetUpGivesABlackPictureOfTheStartSize) {
  const VideoPicture start = picture();
  EXPECT_EQ(start.width, 176);
  EXPECT_EQ(start.height, 144);
  EXPECT_EQ(start.rgb, plain(176, 144, 0));
}

TEST_F(QVVideoFrameSlotTest, APictureOfANewSizeReplacesTheBufferAndExtraBytesAreIgnored) {
  auto first = plain(4, 2, 7);
  EXPECT_EQ(slot.put(first, 4, 2), Put::stored);
  EXPECT_EQ(picture().rgb, first);

  auto second = plain(161, 3, 9);
  second.push_back(1);  // one byte beyond the picture
  // 161 x 3 x 3 is 1449 bytes; the 1450th is left out of the stored picture.
  EXPECT_EQ(slot.put(second, 161, 3), Put::stored);
  const VideoPicture kept = picture();
  EXPECT_EQ(kept.width, 161);
  EXPECT_EQ(kept.height, 3);
  EXPECT_EQ(kept.rgb, plain(161, 3, 9));
  EXPECT_EQ(arrivals, 2);
}

TEST_F(QVVideoFrameSlotTest, HostileSizesAreDroppedBeforeAnythingChanges) {
  const auto good = plain(8, 8, 5);
  ASSERT_EQ(slot.put(good, 8, 8), Put::stored);
  ASSERT_EQ(arrivals, 1);
  // Big enough for every size below that a view could take.
  const std::vector<std::uint8_t> bytes(2048 * 1088 * 3 + 16, 1);
  struct Case {
    const char* what;
    std::size_t length;
    int width;
    int height;
  };
  const Case cases[] = {
      {"no bytes", 0, 8, 8},
      {"zero width", bytes.size(), 0, 144},
      {"zero height", bytes.size(), 176, 0},
      {"negative width", bytes.size(), -176, 144},
      {"negative height", bytes.size(), 176, -144},
      {"both negative", bytes.size(), -176, -144},
      {"one byte short", 176 * 144 * 3 - 1, 176, 144},
      {"a side above the bound", bytes.size(), kMaxVideoFrameSide + 1, 1},
      {"the other side above it", bytes.size(), 1, kMaxVideoFrameSide + 1},
      {"too many pixels", bytes.size(), 2048, 1088},
      {"sizes that overflow", bytes.size(), INT_MAX, INT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case passes only the first length bytes.
    EXPECT_EQ(slot.put(std::span(bytes.data(), c.length), c.width, c.height), Put::dropped);
    const VideoPicture kept = picture();
    EXPECT_EQ(kept.width, 8);
    EXPECT_EQ(kept.rgb, good);
  }
  // No dropped picture called the arrival handler.
  EXPECT_EQ(arrivals, 1);
  // The largest picture allowed is taken.
  const auto widest = plain(kMaxVideoFrameSide, 2, 3);
  // A side equal to kMaxVideoFrameSide is still allowed.
  EXPECT_EQ(slot.put(widest, kMaxVideoFrameSide, 2), Put::stored);
}

TEST_F(QVVideoFrameSlotTest, WithoutABufferPicturesAreAnnouncedButNotKept) {
  slot.release();
  VideoPicture out;
  EXPECT_FALSE(slot.copyPicture(out));
  // noBuffer still calls the handler: arrivals goes from 0 to 1.
  EXPECT_EQ(slot.put(plain(2, 2, 1), 2, 2), Put::noBuffer);
  EXPECT_FALSE(slot.copyPicture(out));
  std::uint64_t generation = 0;
  bool read = false;
  EXPECT_FALSE(slot.readPicture([&](const VideoPicture&) { read = true; }, generation));
  EXPECT_FALSE(read);
  EXPECT_EQ(arrivals, 1);

  // An empty handler is allowed; the stored put below calls no one.
  slot.setArrivalHandler({});
  slot.allocate(176, 144);
  EXPECT_EQ(slot.put(plain(2, 2, 1), 2, 2), Put::stored);
  EXPECT_EQ(arrivals, 1);
}

TEST_F(QVVideoFrameSlotTest, TheGenerationMovesExactlyWhenACopyWouldGiveSomethingElse) {
  VideoPicture out;
  std::uint64_t copied = 0;
  // The second argument receives the generation of the picture copied.
  ASSERT_TRUE(slot.copyPicture(out, copied));
  EXPECT_EQ(copied, slot.generation());

  struct Step {
    const char* what;
    std::function<void()> act;
    bool moves;
  };
  const auto frame = plain(4, 2, 7);
  // Every stored put moves the generation, even of the same bytes, as do release and allocate;
  // drops, copies, reads and puts with no buffer do not.
  const Step steps[] = {
      {"a picture stored", [&] { slot.put(frame, 4, 2); }, true},
      {"the same bytes again", [&] { slot.put(frame, 4, 2); }, true},
      {"a dropped picture", [&] { slot.put(frame, 0, 2); }, false},
      {"a copy out", [&] { slot.copyPicture(out); }, false},
      {"a read in place", [&] { slot.readPicture([](const VideoPicture&) {}, copied); }, false},
      {"released", [&] { slot.release(); }, true},
      {"a picture with no buffer", [&] { slot.put(frame, 4, 2); }, false},
      {"set up again", [&] { slot.allocate(176, 144); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const std::uint64_t before = slot.generation();
    step.act();
    EXPECT_EQ(slot.generation() != before, step.moves);
  }
  // A copy reports the generation of what it copied, with or without a
  // buffer.
  slot.release();
  // Even when it returns false, the generation is reported.
  EXPECT_FALSE(slot.copyPicture(out, copied));
  EXPECT_EQ(copied, slot.generation());
}

// Pictures of changing sizes from one thread while another sets the slot up,
// frees it and reads it back: every picture read is whole, of one size and
// one fill. Run under ThreadSanitizer too.
TEST(QVVideoFrameSlotThreadsTest, APictureIsNeverReadTornWhileSizesChange) {
  QVVideoFrameSlot slot;
  slot.allocate(176, 144);
  std::atomic<int> arrivals{0};
  slot.setArrivalHandler([&] { arrivals.fetch_add(1, std::memory_order_relaxed); });
  std::atomic<bool> stop{false};
  // The fill encodes the size, so a torn copy shows up.
  auto fillOf = [](int width) { return static_cast<std::uint8_t>(width); };
  std::thread engine([&] {
    const int widths[] = {176, 161, 352, 32};
    for (int i = 0; !stop.load(); ++i) {
      const int width = widths[i % 4];
      // Heights 88, 80, 176 and 16: each put changes the size.
      const int height = width / 2;
      const auto frame = plain(width, height, fillOf(width));
      slot.put(frame, width, height);
    }
  });
  int checked = 0;
  // At least 1000 rounds, and on until 100 pictures have arrived.
  for (int round = 0; round < 1000 || arrivals.load() < 100; ++round) {
    VideoPicture out;
    if (slot.copyPicture(out)) {
      // The bytes match the size reported with them.
      ASSERT_EQ(out.rgb.size(), static_cast<std::size_t>(out.width) * out.height * 3);
      const std::uint8_t fill = out.rgb.front();
      ASSERT_TRUE(fill == 0 || fill == fillOf(out.width)) << out.width;
      for (std::uint8_t byte : out.rgb) ASSERT_EQ(byte, fill);
      ++checked;
    }
    // Frees every 50 rounds and sets up again 10 rounds later, so copies fail in between.
    if (round % 50 == 0) slot.release();
    if (round % 50 == 10) slot.allocate(176, 144);
  }
  stop.store(true);
  engine.join();
  EXPECT_GT(checked, 0);
}

TEST(QVVideoFrameSlotThreadsTest, TheGenerationIsReadWhileAnEngineThreadHoldsTheSlot) {
  // The arrival handler runs under the slot's lock, as a long copy does: the
  // view's question must not wait for either.
  QVVideoFrameSlot slot;
  slot.allocate(4, 2);
  const std::uint64_t before = slot.generation();
  std::mutex lock;
  std::condition_variable changed;
  std::optional<std::uint64_t> seen;
  bool answeredMeanwhile = false;
  std::thread view;
  slot.setArrivalHandler([&] {
    // If generation() took the slot's lock, this thread would block until put returned and the
    // wait below would time out.
    view = std::thread([&] {
      const std::uint64_t generation = slot.generation();
      std::lock_guard guard(lock);
      seen = generation;
      changed.notify_all();
    });
    std::unique_lock guard(lock);
    // Bounded only so that a lock taken by the reader fails the test instead
    // of hanging it.
    answeredMeanwhile = changed.wait_for(guard, std::chrono::seconds(10), [&] { return seen.has_value(); });
  });
  EXPECT_EQ(slot.put(plain(4, 2, 5), 4, 2), Put::stored);
  view.join();
  EXPECT_TRUE(answeredMeanwhile);
  ASSERT_TRUE(seen.has_value());
  // While the handler runs, the generation already counts the picture just stored.
  EXPECT_EQ(*seen, before + 1);
}

}  // namespace
}  // namespace qv::ui

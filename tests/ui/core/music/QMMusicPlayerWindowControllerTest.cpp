/*
 * Covers the music window's text helpers and its controller over a real QVMusicPlayer that decodes
 * on its own thread and is driven through the fixture's manual loop. remainingTimeText and
 * musicDisplayName are pure and are checked by table. The controller's player callbacks may come
 * from any thread and are only applied when the loop runs. QMMuiscPlayCell steps a three-frame
 * status animation on a timer while its file plays, and stops it when paused, shown another file
 * or destroyed.
 */
#include "ui/core/music/QMMusicPlayerWindowController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/client/support/WavFile.h"
#include "tests/ui/support/QuietWindowServices.h"
#include "tests/ui/support/RecordingSheets.h"
#include "tests/ui/support/ViewUitilyFixture.h"

namespace qv::ui {
namespace {

TEST(MusicTextTest, RemainingTime) {
  // Fields are not zero-padded, hours appear only from 3600 seconds on, and negatives show as
  // -0:0. For 3725: 1 hour, 2 minutes and 5 seconds gives -1:2:5.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {125, "-2:5"}, {3725, "-1:2:5"}, {59, "-0:59"}, {3600, "-1:0:0"},
      {0, "-0:0"},   {3599, "-59:59"}, {36000, "-10:0:0"}, {-4, "-0:0"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(remainingTimeText(seconds), text) << seconds;
}

TEST(MusicTextTest, DisplayName) {
  // Only file addresses are percent-decoded, and they lose any query and fragment. A plain path
  // keeps %25 as it is, and a trailing slash is ignored.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/u/Music/song.mp3", "song.mp3"},
      // A plain path keeps its percent signs.
      {"/home/u/100%25 mix.wav", "100%25 mix.wav"},
      {"file:///home/u/%E6%AD%8C%20one.mp3", "歌 one.mp3"},
      {"file:///home/u/a%2Fb.mp3", "a/b.mp3"},
      {"file:///home/u/%3Cb%3Ebold%3C%2Fb%3E.mp3", "<b>bold</b>.mp3"},
      {"file:///home/u/x.mp3?y=1#z", "x.mp3"},
      {"/home/u/Albums/", "Albums"},
      {"song.wav", "song.wav"},
  };
  for (const auto& [entry, name] : cases) EXPECT_EQ(musicDisplayName(entry), name) << entry;
}

struct RecordingMusicView final : IMusicPlayerWindowView {
  void setCurrentPlayName(const std::string& text) override { name = text; }
  void setCurrentPlayTime(const std::string& text) override { time = text; }
  void setPlayStatusImage(const std::string& image) override { play = image; }
  void setMuteImage(const std::string& image) override { mute = image; }
  void reloadData() override { ++reloads; }
  std::string name, time, play, mute;
  int reloads = 0;
};

struct RecordingCellView final : IMusicPlayCellView {
  void setNameText(const std::string& text) override { name = text; }
  void setStatusImage(const std::string& image) override { images.push_back(image); }
  std::string name;
  std::vector<std::string> images;
};

// The music player over the manual loop, decoding in real time on its own
// thread, with three generated minute-long tracks in its list (none ends
// while a test runs).
class MusicWindowLogicTest : public testing::ViewUitilyFixture {
 protected:
  MusicWindowLogicTest() {
    for (const char* name : {"one.wav", "two.wav", "three.wav"}) {
      const auto file = dir.path() / name;
      // 8000 samples a second, mono, 2 bytes a sample, so 8000 * 2 * 60 bytes of silence last 60
      // seconds.
      qv::testing::writeWav(file, {8000, 1, 16}, std::vector<std::uint8_t>(8000 * 2 * 60, 0));
      tracks.push_back(file.string());
    }
    player->addPlayerMuiscWithList(tracks);
  }
  std::unique_ptr<QMMusicPlayerWindowController> makeWindow() {
    return std::make_unique<QMMusicPlayerWindowController>(
        sheets, testing::quietWindowServices(loop, *uitily, *viewUitily), view, *player);
  }

  std::unique_ptr<QVMusicPlayer> player =
      std::make_unique<QVMusicPlayer>(loop, *uitily, QVMusicPlayer::Options{.pacing = true, .decodeOnCallingThread = false});
  std::vector<std::string> tracks;
  testing::RecordingSheets sheets;
  RecordingMusicView view;
};

TEST_F(MusicWindowLogicTest, CallsFromAnotherThreadWaitForTheMainLoop) {
  auto window = makeWindow();
  std::thread player([&] {
    // These run on a second thread. Nothing shows until the loop runs its pending work.
    window->OnMusicPlayRemainTimeChange(125);
    window->OnMusicPlayerErrorResult(101);
    // Index 1 is the second track, so the name shows two.wav and the button shows pause.
    window->OnMusicStartPlay(1);
  });
  player.join();
  EXPECT_EQ(view.time, "");
  EXPECT_TRUE(sheets.sheets.empty());
  loop.runPending();
  EXPECT_EQ(view.time, "-2:5");
  EXPECT_EQ(sheets.tipTexts(), std::vector<std::string>{"不存在的音频文件！"});
  EXPECT_EQ(view.name, "正在播放：two.wav");
  EXPECT_EQ(view.play, "Btn_muisc_pause");

  // A call queued for a window that closed reaches nothing.
  std::thread late([&] { window->OnMusicPlayerErrorResult(100); });
  late.join();
  // The window goes before the queued error runs, and the error must then reach nothing.
  window.reset();
  loop.runPending();
  EXPECT_EQ(sheets.tipTexts().size(), 1U);
}

TEST_F(MusicWindowLogicTest, ARowAnimatesWhilePlayingStandsStillPausedAndStopsWhenReusedOrGone) {
  RecordingCellView cellView;
  auto cell = std::make_unique<QMMuiscPlayCell>(loop, *player, cellView);
  cell->setObjectValue(tracks[0]);
  EXPECT_EQ(cellView.name, "one.wav");
  // A row whose file is not playing gets an empty status image once.
  EXPECT_EQ(cellView.images, std::vector<std::string>{""}) << "nothing plays";

  ASSERT_TRUE(player->switchPlayIndex(0));
  cellView.images.clear();
  cell->setObjectValue(tracks[0]);
  EXPECT_TRUE(cell->isStartPlayImage());
  for (int step = 0; step < 4; ++step) loop.advance(QMMuiscPlayCell::kStepInterval);
  // Four steps give five images: the first frame when shown, then one per step, cycling through
  // three frames.
  EXPECT_EQ(cellView.images, (std::vector<std::string>{"Icon_muisc_play_status0", "Icon_muisc_play_status1",
                                                       "Icon_muisc_play_status2", "Icon_muisc_play_status0",
                                                       "Icon_muisc_play_status1"}));
  // Shown again while it animates: still one step every 0.3 s.
  cellView.images.clear();
  // Showing the row again while it animates must not start a second timer, so one interval adds
  // one step after the image shown.
  cell->setObjectValue(tracks[0]);
  loop.advance(QMMuiscPlayCell::kStepInterval);
  EXPECT_EQ(cellView.images.size(), 2U);

  player->switchPauseMuisc();
  cellView.images.clear();
  cell->setObjectValue(tracks[0]);
  EXPECT_FALSE(cell->isStartPlayImage());
  loop.advance(QMMuiscPlayCell::kStepInterval * 3);
  // Paused: only the still frame at the current index is set, and no steps follow.
  EXPECT_EQ(cellView.images, std::vector<std::string>{"Icon_muisc_play_status" +
                                                      std::to_string(cell->currentPlayImageStatusIndex())});

  player->switchPauseMuisc();
  cell->setObjectValue(tracks[0]);
  ASSERT_TRUE(cell->isStartPlayImage());
  // The row shows another file: the animation stops and the image clears.
  cellView.images.clear();
  cell->setObjectValue(tracks[2]);
  loop.advance(QMMuiscPlayCell::kStepInterval * 3);
  EXPECT_EQ(cellView.images, std::vector<std::string>{""});
  EXPECT_FALSE(cell->isStartPlayImage());

  // A row that goes while it animates leaves no step behind.
  cell->setObjectValue(tracks[0]);
  // The cell is destroyed while its timer runs, and the following advance must not touch it.
  cell.reset();
  loop.advance(QMMuiscPlayCell::kStepInterval * 3);
  player->stopPlayMuisc();
}

TEST_F(MusicWindowLogicTest, TheRowsButtonsPlayAndRemoveItsFile) {
  auto window = makeWindow();
  RecordingCellView cellView;
  QMMuiscPlayCell cell(loop, *player, cellView);
  cell.setObjectValue(tracks[1]);
  // The play request is queued, and the loop must run before the player reports playing index 1.
  cell.switchPlayMuisc();
  loop.runPending();
  EXPECT_TRUE(player->startPlayerMusicStatu());
  EXPECT_EQ(player->lastPlayerIndex(), 1U);
  const int reloads = view.reloads;
  // Removing the playing row's file shrinks the player's list, and the window reloads. Asking for
  // a row past the end gives nullopt.
  cell.removePlayItemMuisc();
  loop.runPending();
  EXPECT_EQ(player->playerUrlLiset(), (std::vector<std::string>{tracks[0], tracks[2]}));
  EXPECT_EQ(window->numberOfRows(), 2U);
  EXPECT_GT(view.reloads, reloads);
  EXPECT_EQ(window->objectValue(1), tracks[2]);
  EXPECT_EQ(window->objectValue(2), std::nullopt);
  player->stopPlayMuisc();
}

}  // namespace
}  // namespace qv::ui

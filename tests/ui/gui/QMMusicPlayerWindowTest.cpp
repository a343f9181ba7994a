// The music window on the display over the music player, which decodes
// generated WAV files in real time on its own thread and reports through
// Qt's event loop.
#include "ui/qt/QMMusicPlayerWindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FaceGuiFixture.h"
#include "GuiTestSupport.h"
#include "client/services/media/QVMusicPlayer.h"
#include "tests/client/support/WavFile.h"
#include "tests/ui/support/QuietWindowServices.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/AppSetup.h"

namespace qv::ui {
namespace {

using testing::kWaitMs;

// What the media manager hears of the music's gain.
struct RecordingGain final : QVMusicPlayerDelegate {
  void OnMusicPlayVolumeChange(float value) override { gains.push_back(value); }
  std::vector<float> gains;
};

class QMMusicPlayerWindowTest : public testing::ViewUitilyGuiFixture {
 protected:
  QMMusicPlayerWindowTest() {
    // Minute-long silent tracks: none ends while a test runs.
    for (const char* name : {"one.wav", "two.wav", "three.wav"}) tracks.push_back(wav(name, {8000, 1, 16}));
    player.setDelegate(&gain);
  }
  ~QMMusicPlayerWindowTest() override {
    window.reset();
    player.stopPlayMuisc();
  }

  std::string wav(const std::string& name, const qv::testing::WavFormat& format) {
    const auto file = dir.path() / name;
    const std::size_t bytes = static_cast<std::size_t>(format.sampleRate * format.channels * format.bitsPerSample / 8) * 60;
    qv::testing::writeWav(file, format, std::vector<std::uint8_t>(bytes, 0));
    return file.string();
  }
  void open(const std::vector<std::string>& list) {
    player.addPlayerMuiscWithList(list);
    window = std::make_unique<QMMusicPlayerWindow>(testing::quietWindowServices(loop, *uitily, *viewUitily), player);
    window->move(240, 200);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), kWaitMs));
  }

  template <typename T = QWidget>
  T* find(const char* name) {
    return window->findChild<T*>(QString::fromLatin1(name));
  }
  QString label(const char* name) { return find<QLabel>(name)->text(); }
  QString image(const char* button) { return find<QPushButton>(button)->property("imageName").toString(); }
  QString rowImage(int row) {
    return window->row(row)->findChild<QLabel*>(QStringLiteral("playStatusImageView"))->property("imageName").toString();
  }
  bool waitFor(const std::function<bool()>& done) { return testing::waitFor(done, kWaitMs); }
  QString takeTip() { return testing::takeTip(window.get()); }
  void doubleClickList(QPoint at) {
    QTest::mouseDClick(window->tableView()->viewport(), Qt::LeftButton, {}, at);
  }

  QVMusicPlayer player{loop, *uitily, QVMusicPlayer::Options{.pacing = true, .decodeOnCallingThread = false}};
  RecordingGain gain;
  std::vector<std::string> tracks;
  std::unique_ptr<QMMusicPlayerWindow> window;
};

TEST_F(QMMusicPlayerWindowTest, ThePlayersThreadsDriveTheLabelsAndButtons) {
  const std::string deep = wav("deep.wav", {8000, 1, 24});
  open({tracks[0], deep, (dir.path() / "gone.wav").string()});
  EXPECT_EQ(label("currentPlayNameLabel"), QStringLiteral("正在播放："));
  EXPECT_EQ(image("playStatuButton"), QStringLiteral("Btn_muisc_play"));

  // Start: the decoding thread takes the format, and the window hears it
  // through the main loop.
  testing::click(find("playStatuButton"));
  ASSERT_TRUE(waitFor([&] { return label("currentPlayNameLabel") == QStringLiteral("正在播放：one.wav"); }));
  EXPECT_EQ(image("playStatuButton"), QStringLiteral("Btn_muisc_pause"));

  // The capture thread reads the music and reports the remaining time once a
  // second has played.
  std::atomic<bool> stop{false};
  std::thread capture([&] {
    while (!stop) {
      player.readSourceBufferLock();
      player.readSourceBuffer();
      player.readSourceBufferUnLock();
      std::this_thread::yield();
    }
  });
  const bool timed = waitFor([&] { return label("currentPlayTimeLabel") == QStringLiteral("-0:59"); });
  // A call straight from a thread of the player's.
  std::thread([&] { window->controller().OnMusicPlayRemainTimeChange(3725); }).join();
  const bool queued = waitFor([&] { return label("currentPlayTimeLabel") == QStringLiteral("-1:2:5"); });
  stop = true;
  capture.join();
  EXPECT_TRUE(timed) << label("currentPlayTimeLabel").toStdString();
  EXPECT_TRUE(queued);
  // However long the file's name, the time shows whole.
  window->setCurrentPlayName("正在播放：" + std::string(200, 'x') + ".wav");
  window->controller().OnMusicPlayRemainTimeChange(35999);
  QApplication::processEvents();
  auto* time = find<QLabel>("currentPlayTimeLabel");
  EXPECT_EQ(time->text(), QStringLiteral("-9:59:59"));
  EXPECT_GE(time->contentsRect().width(), time->fontMetrics().horizontalAdvance(time->text()));
  EXPECT_LE(window->width(), 400) << "the name does not widen the window";
  testing::saveScreenshot(window.get(), QStringLiteral("music-window-playing"));

  // Pause and resume.
  testing::click(find("playStatuButton"));
  EXPECT_EQ(image("playStatuButton"), QStringLiteral("Btn_muisc_play"));
  EXPECT_TRUE(player.isPause());
  testing::click(find("playStatuButton"));
  EXPECT_EQ(image("playStatuButton"), QStringLiteral("Btn_muisc_pause"));

  // A sample format the music cannot use: the end, then its tip.
  window->tableView()->setCurrentRow(1);
  doubleClickList(window->tableView()->visualItemRect(window->tableView()->item(1)).center());
  EXPECT_EQ(takeTip(), QStringLiteral("不支持的音频格式！"));
  EXPECT_EQ(label("currentPlayNameLabel"), QStringLiteral("正在播放："));
  EXPECT_EQ(image("playStatuButton"), QStringLiteral("Btn_muisc_play"));

  // A file that is not there.
  window->tableView()->setCurrentRow(2);
  doubleClickList(window->tableView()->visualItemRect(window->tableView()->item(2)).center());
  EXPECT_EQ(takeTip(), QStringLiteral("不存在的音频文件！"));
}

TEST_F(QMMusicPlayerWindowTest, MuteTogglesAndTheSliderUnmutes) {
  open(tracks);
  testing::click(find("playStatuButton"));
  ASSERT_TRUE(waitFor([&] { return player.startPlayerMusicStatu(); }));
  gain.gains.clear();

  testing::click(find("muteButton"));
  EXPECT_EQ(image("muteButton"), QStringLiteral("Btn_room_play_volume_close.png"));
  EXPECT_TRUE(window->controller().isMute());
  testing::click(find("muteButton"));
  EXPECT_EQ(image("muteButton"), QStringLiteral("Btn_room_play_volume.png"));
  EXPECT_EQ(gain.gains, (std::vector<float>{0.0f, player.volume()}));

  testing::click(find("muteButton"));
  gain.gains.clear();
  auto* slider = find<QSlider>("volumeSlider");
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_End);
  EXPECT_FLOAT_EQ(player.volume(), 1.0f);
  EXPECT_FALSE(window->controller().isMute());
  EXPECT_EQ(image("muteButton"), QStringLiteral("Btn_room_play_volume.png"));
  // The new volume, and the mute lifted at it.
  EXPECT_EQ(gain.gains, (std::vector<float>{1.0f, 1.0f}));
  QTest::keyClick(slider, Qt::Key_PageDown);
  EXPECT_FLOAT_EQ(player.volume(), 0.9f);
  EXPECT_EQ(gain.gains.size(), 3U) << "not muted: the volume only";
}

TEST_F(QMMusicPlayerWindowTest, TheAddSheetTakesAFolderAndTwoFiles) {
  open({});
  const std::filesystem::path picks = dir.path() / "picks";
  std::filesystem::create_directories(picks / "专辑");
  for (const char* name : {"a 1.wav", "b%25.wav"}) std::filesystem::copy_file(tracks[0], picks / name);

  testing::click(find("addPlayItemButton"));
  MusicFileSheet* sheet = window->addPlayItemSheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(waitFor([&] { return sheet->isVisible(); }));
  EXPECT_TRUE(sheet->isModal());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  // It starts in the user's music folder (the home folder when there is
  // none), never in whatever folder the program was started from.
  EXPECT_EQ(sheet->directory().absolutePath(), userFolder(QStandardPaths::MusicLocation));
  sheet->setDirectory(QString::fromStdString(picks.string()));
  auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  // Keys go to the field only once the sheet holds the keyboard focus, as a
  // user's would. Typed into a sheet not yet active (a loaded display), the
  // dialog takes the names its list picked up as they came, the folder of
  // the opening quote among them, in place of the typed text.
  ASSERT_TRUE(testing::activateAndWait(sheet));
  name->setFocus();
  ASSERT_TRUE(waitFor([&] { return name->hasFocus(); }));
  // Typed as an input method delivers text, character by character.
  for (const QChar c : QStringLiteral("\"专辑\" \"a 1.wav\" \"b%25.wav\"")) {
    QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
  testing::saveScreenshot(sheet, QStringLiteral("music-add-sheet"));
  QPushButton* openButton = sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
  ASSERT_TRUE(openButton->isEnabled());
  QTest::mouseClick(openButton, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return window->addPlayItemSheet() == nullptr; }));

  const std::vector<std::string> expected = {(picks / "专辑").string(), (picks / "a 1.wav").string(),
                                             (picks / "b%25.wav").string()};
  EXPECT_EQ(player.playerUrlLiset(), expected);
  ASSERT_EQ(window->tableView()->count(), 3);
  std::vector<QString> names;
  for (int row = 0; row < 3; ++row) {
    names.push_back(window->row(row)->findChild<QLabel*>(QStringLiteral("nameTextField"))->text());
  }
  EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("专辑"), QStringLiteral("a 1.wav"), QStringLiteral("b%25.wav")}));

  // A cancelled sheet adds nothing.
  testing::click(find("addPlayItemButton"));
  ASSERT_TRUE(waitFor([&] { return window->addPlayItemSheet() != nullptr && window->addPlayItemSheet()->isVisible(); }));
  window->addPlayItemSheet()->reject();
  ASSERT_TRUE(waitFor([&] { return window->addPlayItemSheet() == nullptr; }));
  EXPECT_EQ(player.playerUrlLiset().size(), 3U);
}

TEST_F(QMMusicPlayerWindowTest, ADoubleClickWithNoRowChosenPlaysTheRememberedEntry) {
  player.addPlayerMuiscWithList(tracks);
  player.switchPlayIndex(1);
  player.stopPlayMuisc();
  open({});
  EXPECT_EQ(window->controller().currentSelectedPlay(), 1U);
  // Below the rows.
  const QRect last = window->tableView()->visualItemRect(window->tableView()->item(2));
  doubleClickList(QPoint(last.center().x(), last.bottom() + 20));
  EXPECT_TRUE(player.startPlayerMusicStatu());
  EXPECT_EQ(player.lastPlayerIndex(), 1U);
  ASSERT_TRUE(waitFor([&] { return label("currentPlayNameLabel") == QStringLiteral("正在播放：two.wav"); }));

  // A row the user picks is the next one played.
  testing::click(window->tableView()->viewport(), window->tableView()->visualItemRect(window->tableView()->item(2)).center());
  EXPECT_EQ(window->controller().currentSelectedPlay(), 2U);
  doubleClickList(window->tableView()->visualItemRect(window->tableView()->item(2)).center());
  EXPECT_EQ(player.lastPlayerIndex(), 2U);
}

// Blue pixels in the row's status image: the bars of the picture shown.
int statusPixels(QMMuiscPlayCellView* row) {
  const QImage shot = row->findChild<QLabel*>(QStringLiteral("playStatusImageView"))->grab().toImage();
  int count = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      const QColor colour = shot.pixelColor(x, y);
      count += colour.blue() > 150 && colour.red() < 120;
    }
  }
  return count;
}

TEST_F(QMMusicPlayerWindowTest, APlayingRowAnimatesAPausedRowStandsAndAReusedRowStops) {
  open(tracks);
  testing::click(window->row(1)->findChild<QPushButton*>(QStringLiteral("playButton")));
  ASSERT_TRUE(waitFor([&] { return player.startPlayerMusicStatu() && player.lastPlayerIndex() == 1; }));
  ASSERT_TRUE(waitFor([&] { return window->row(1)->cell().isStartPlayImage(); }));
  // Every picture of the animation shows in turn.
  std::set<QString> seen;
  EXPECT_TRUE(waitFor([&] {
    seen.insert(rowImage(1));
    return seen.size() == 3;
  })) << seen.size();
  EXPECT_EQ(seen, (std::set<QString>{QStringLiteral("Icon_muisc_play_status0"), QStringLiteral("Icon_muisc_play_status1"),
                                     QStringLiteral("Icon_muisc_play_status2")}));
  EXPECT_GT(statusPixels(window->row(1)), 20);
  EXPECT_EQ(rowImage(0), QString());
  EXPECT_EQ(statusPixels(window->row(0)), 0);
  testing::saveScreenshot(window.get(), QStringLiteral("music-window-row-playing"));

  // Paused: one picture, standing.
  testing::click(find("playStatuButton"));
  ASSERT_TRUE(player.isPause());
  EXPECT_FALSE(window->row(1)->cell().isStartPlayImage());
  const QString still = rowImage(1);
  EXPECT_TRUE(still.startsWith(QStringLiteral("Icon_muisc_play_status")));
  EXPECT_GT(statusPixels(window->row(1)), 20);
  testing::click(find("playStatuButton"));
  ASSERT_TRUE(window->row(1)->cell().isStartPlayImage());

  // The first entry goes: the playing file moves up to row 0, and row 1's
  // view, reused for the third file, stops and clears.
  QMMuiscPlayCellView* reused = window->row(1);
  testing::click(window->row(0)->findChild<QPushButton*>(QStringLiteral("removeButton")));
  ASSERT_TRUE(waitFor([&] { return window->tableView()->count() == 2; }));
  ASSERT_EQ(window->row(1), reused);
  EXPECT_FALSE(reused->cell().isStartPlayImage());
  EXPECT_EQ(rowImage(1), QString());
  EXPECT_EQ(statusPixels(reused), 0);
  EXPECT_TRUE(window->row(0)->cell().isStartPlayImage());
  EXPECT_EQ(player.lastPlayerIndex(), 0U);
  EXPECT_EQ(player.playerUrlLiset(), (std::vector<std::string>{tracks[1], tracks[2]}));
}

TEST_F(QMMusicPlayerWindowTest, TheSharedWindowOpensAsAChildAndOutlivesItsParent) {
  const BaseWindowServices services = testing::quietWindowServices(loop, *uitily, *viewUitily);
  QMMusicPlayerWindow* shared = QMMusicPlayerWindow::sharedMusicPlayerWindow(services, player);
  EXPECT_EQ(QMMusicPlayerWindow::sharedMusicPlayerWindow(services, player), shared);

  auto room = std::make_unique<QWidget>();
  room->setObjectName(QStringLiteral("roomWindow"));
  room->resize(500, 400);
  room->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(room.get(), kWaitMs));
  shared->openAsChildOf(room.get());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(shared, kWaitMs));
  EXPECT_EQ(shared->parentWidget(), room.get());
  EXPECT_TRUE(shared->isWindow());
  EXPECT_EQ(shared->windowType(), Qt::Tool);

  shared->closeAsChild();
  EXPECT_FALSE(shared->isVisible());
  EXPECT_EQ(shared->parentWidget(), nullptr);
  room.reset();
  EXPECT_EQ(QMMusicPlayerWindow::sharedMusicPlayerWindow(services, player), shared);

  // A parent that goes while the window is its child takes it along; the
  // next call makes another.
  room = std::make_unique<QWidget>();
  shared->openAsChildOf(room.get());
  room.reset();
  QMMusicPlayerWindow* again = QMMusicPlayerWindow::sharedMusicPlayerWindow(services, player);
  ASSERT_NE(again, nullptr);
  again->openAsChildOf(nullptr);
  EXPECT_TRUE(again->isVisible());
  QMMusicPlayerWindow::releaseSharedMusicPlayerWindow();
}

}  // namespace
}  // namespace qv::ui

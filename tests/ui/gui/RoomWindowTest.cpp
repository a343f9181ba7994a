// The room window on a real display, in a fixture room, with the managers'
// callbacks called as the managers would call them: the outlets and the
// title, the one- and three-mic layouts, frames from an engine thread in
// their view, the switches, manager buttons, volumes and modes clicked, the
// split limits dragged, and a close while frames keep coming.
#include "ui/qt/RoomWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GuiTestSupport.h"
#include "ViewUitilyGuiFixture.h"
#include "client/model/QVSession.h"
#include "client/model/QVSettingsKeys.h"
#include "tests/ui/support/QuietWindowServices.h"
#include "tests/ui/support/RoomWindowFixture.h"
#include "ui/qt/ChatWebView.h"
#include "ui/qt/video/QVShowVideoView.h"

namespace qv::ui {
namespace {

using testing::kWaitMs;
using testing::saveScreenshot;
using C = QMRoomWindowController;

// Speaker ids: kSelf matches self's id, and the others are placed on mics by the mics() helper.
constexpr std::int64_t kSelf = 100;
constexpr std::int64_t kMing = 200;
constexpr std::int64_t kBob = 300;

template <typename T>
T* child(QObject* parent, const QString& name) {
  T* found = parent->findChild<T*>(name);
  EXPECT_NE(found, nullptr) << name.toStdString();
  return found;
}

// Tests compare the image name a control was last given, kept in its "imageName" property, rather
// than pixels.
QString imageOf(QWidget* button) { return button->property("imageName").toString(); }

// Counts a widget's paint events.
struct PaintCounter final : QObject {
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

// Fixture with user 100 at power 6 in room 8800 with video open, video switching enabled and a
// stored room volume of 0.5. A plain named QWidget goes into the music seam, so tests can check
// its visibility and parent.
class RoomWindowTest : public testing::ViewUitilyGuiFixture {
 protected:
  RoomWindowTest() {
    session = std::make_unique<QVSession>(QVSessionEnvironment{&loop, &notifications, uitily.get(), {}});
    self = std::make_shared<QVCurrentUserItem>(*session);
    self->setID(kSelf);
    self->setName("自己");
    self->setPower(6);
    room = std::make_shared<QVCurrentRoomItem>(session.get());
    room->setID(8800);
    room->setName("夜话");
    room->setOpenVideo(true);
    self->setCurrentRoomItem(room);
    session->setCurrentUserItem(self);
    uitily->setUserSwitchViedoIndex(true);
    // This stored 0.5 is why the volume slider starts at 50.
    uitily->userDefaults().setDouble(keys::kRoomVolume, 0.5);
    music.setObjectName(QStringLiteral("musicPlayerWindow"));
  }
  ~RoomWindowTest() override {
    controller.reset();
    session->setCurrentUserItem(nullptr);
  }

  // Tests call this themselves, so each one can adjust the fixture first. It builds the
  // controller, shows its window and waits until the window is exposed.
  RoomWindow* open() {
    RoomWindowEnvironment environment;
    environment.session = session.get();
    environment.services = &services;
    RoomWindowController::Seams seams;
    seams.musicWindow = [this] { return &music; };
    controller = std::make_unique<RoomWindowController>(
        testing::quietWindowServices(loop, *uitily, *viewUitily), std::move(environment), std::move(seams));
    RoomWindow* window = controller->widget();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, kWaitMs));
    return window;
  }

  // The room's mics, announced as the room manager announces them.
  void mics(int entries, const std::vector<std::int64_t>& speakers = {}) {
    // The tests pass 2 for a one-mic room and 4 for a three-mic room.
    testing::setMics(*room, session.get(), entries, speakers);
    services.roomDelegate->OnMicList(0);
    services.roomDelegate->OnSpeakerList();
  }

  // A plain frame of `colour` from an engine thread, through the media
  // manager's hand-over.
  void sendFrame(int index, QColor colour) {
    // One 176 by 144 frame: 25344 pixels at three bytes each, 76032 bytes in all.
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 176 * 144; ++i) {
      rgb.push_back(static_cast<std::uint8_t>(colour.red()));
      rgb.push_back(static_cast<std::uint8_t>(colour.green()));
      rgb.push_back(static_cast<std::uint8_t>(colour.blue()));
    }
    // Delivery runs off the GUI thread. The join keeps rgb, captured by reference, alive until
    // delivery returns.
    std::thread engine([&] { services.deliverFrame(rgb, 176, 144, index); });
    engine.join();
  }

  static bool shows(QVShowVideoView* view, QColor colour) {
    // False unless the view is in picture mode with its GL view visible, so an empty or hidden
    // view never passes.
    if (view->showVideoType() != ShowVideoType::picture || !view->openGlView()->isVisible()) return false;
    const QImage grab = view->grabPicture();
    // Compares only the centre pixel, allowing up to 11 per channel. For example, 45,118,215 still
    // counts as 40,120,220.
    const QColor centre = grab.pixelColor(grab.width() / 2, grab.height() / 2);
    return std::abs(centre.red() - colour.red()) < 12 && std::abs(centre.green() - colour.green()) < 12 &&
           std::abs(centre.blue() - colour.blue()) < 12;
  }

  std::unique_ptr<QVSession> session;
  std::shared_ptr<QVCurrentUserItem> self;
  std::shared_ptr<QVCurrentRoomItem> room;
  testing::RecordingRoomServices services;
  QWidget music;
  std::unique_ptr<RoomWindowController> controller;
};

TEST_F(RoomWindowTest, TheOutletsAreNamedAndAOneMicRoomShowsItsMicInTheMiddleForGood) {
  RoomWindow* window = open();
  // The title is the room name followed by its id in brackets.
  EXPECT_EQ(window->windowTitle(), QStringLiteral("夜话 (8800)"));
  // Opening the window registers the controller as the media delegate.
  EXPECT_EQ(services.mediaDelegate(), &controller->controller());
  // Each of the three mic slots has ten outlets with suffixes 1 to 3. Their close tags run 1000 to
  // 1002, and their audio tags run 1 to 3.
  for (int n = 1; n <= 3; ++n) {
    for (const char* outlet : {"showVideoView", "handleView", "spearkerImageView", "speakerNameField",
                               "micStateButton", "micAudioStateButton", "networkStateButton", "takeMicButton",
                               "backMicButton", "closeMicButton"}) {
      child<QWidget>(window, QString::fromLatin1(outlet) + QString::number(n));
    }
    EXPECT_EQ(child<QWidget>(window, QStringLiteral("closeMicButton%1").arg(n))->property("tag").toInt(), 999 + n);
    EXPECT_EQ(child<QWidget>(window, QStringLiteral("micAudioStateButton%1").arg(n))->property("tag").toInt(), n);
  }
  for (const char* outlet :
       {"networkStateButton", "recvTotalNum", "recvTotalNum6", "appleMicButton", "microphoneVolumeSlider",
        "microphoneMuteButton", "volumeSlider", "soundMuteButton", "photoImageView", "iconImageView",
        "nameTextField", "userMoodTextField", "balanceTextField", "hermitButton", "saveRoomButton", "topicWebView",
        "publicChatWebView", "privateChateWebView", "loudspearkWebView", "userListTypeSeg", "userSearchField",
        "userListTableView", "mainSplitView", "splitView1", "testView"}) {
    child<QWidget>(window, QString::fromLatin1(outlet));
  }
  EXPECT_EQ(window->mainSplitView()->sizes().front(), 218);

  // A click on the background takes the keyboard from every control.
  auto* mood = child<QWidget>(window, QStringLiteral("userMoodTextField"));
  // The window is activated first so the focus request takes effect; focus arrives asynchronously,
  // hence the wait.
  window->activateWindow();
  mood->setFocus();
  ASSERT_TRUE(testing::waitFor([&] { return mood->hasFocus(); }, kWaitMs));
  QTest::mouseClick(child<QWidget>(window, QStringLiteral("testView")), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_FALSE(mood->hasFocus());

  // Slot 2's geometry is recorded before any mics are announced, to serve as "the middle".
  const QRect middle = window->mic(2).video->geometry();
  const QRect middleTake = window->mic(2).take->geometry();
  // With one mic, slot 1 moves into slot 2's place and the other slots hide.
  mics(2, {kMing});
  EXPECT_EQ(window->mic(1).video->geometry(), middle);
  EXPECT_EQ(window->mic(1).take->geometry(), middleTake);
  EXPECT_TRUE(window->mic(1).video->isVisible());
  EXPECT_EQ(window->mic(1).speakerName->text(), QStringLiteral("麦1的人"));
  for (int n : {2, 3}) {
    EXPECT_FALSE(window->mic(n).video->isVisible()) << n;
    EXPECT_FALSE(window->mic(n).close->isVisible()) << n;
  }
  // The room then announces three mics: the layout stays.
  mics(4, {kMing, kBob});
  // After the three-mic announcement, slot 1 keeps the middle place and slots 2 and 3 stay hidden.
  EXPECT_EQ(window->mic(1).video->geometry(), middle);
  EXPECT_FALSE(window->mic(2).video->isVisible());
  EXPECT_FALSE(window->mic(3).networkState->isVisible());
  saveScreenshot(window, QStringLiteral("room-one-mic"));
}

TEST_F(RoomWindowTest, FramesFromAnEngineThreadReachTheirMicAndAreDroppedWhenSwitchedOff) {
  RoomWindow* window = open();
  // Three speakers, so all three slots are visible.
  mics(4, {kMing, kBob, 0});
  EXPECT_TRUE(window->mic(3).video->isVisible());
  sendFrame(2, Qt::green);
  // The frame is shown later on the GUI thread, so the test polls until the green centre appears.
  ASSERT_TRUE(testing::waitFor([&] { return shows(window->mic(2).video, Qt::green); }, kWaitMs));
  EXPECT_NE(window->mic(1).video->showVideoType(), ShowVideoType::picture);

  // "switchVedio" off: the views go dark and frames are dropped.
  uitily->setUserSwitchViedoIndex(false);
  // Turning the switch off alone is not enough; the views change only when the manage-mic-state
  // notice arrives.
  services.roomDelegate->OnManageMicStateNotify(true);
  EXPECT_EQ(window->mic(2).video->showVideoType(), ShowVideoType::notReceived);
  sendFrame(1, Qt::red);
  VideoPicture picture;
  window->mic(1).video->frameSlot()->copyPicture(picture);
  // A dropped red frame leaves mic 1's slot without 255 as its first red byte.
  EXPECT_NE(picture.rgb.front(), 255);
}

TEST_F(RoomWindowTest, SpeakingWithoutADeviceSaysWhatIsMissingAndTheOwnMicShowsIt) {
  RoomWindow* window = open();
  // Self is on mic 1 and kBob on mic 2; starting to speak leaves the own slot waiting for a
  // picture.
  mics(4, {kSelf, kBob});
  services.onMic = true;
  services.roomDelegate->OnBeginSpeak(1);
  EXPECT_EQ(window->mic(1).video->showVideoType(), ShowVideoType::waiting);

  // No camera: the user is heard, and the own mic stops waiting for a
  // picture; the others' mics are as they were.
  services.mediaDelegate()->OnCaptureDevicesMissing({.camera = false, .microphone = true});
  EXPECT_EQ(testing::takeTip(window), QString::fromUtf8(QMRoomWindowController::kNoCameraText));
  EXPECT_EQ(window->mic(1).video->showVideoType(), ShowVideoType::notReceived);
  EXPECT_EQ(window->mic(2).video->showVideoType(), ShowVideoType::waiting);
  EXPECT_TRUE(services.calls.empty()) << "the user goes on speaking";
  testing::saveScreenshot(window, QStringLiteral("room-window-no-camera"));
  // Stopping speaking puts the own slot back to waiting.
  services.roomDelegate->OnStopSpeak();
  EXPECT_EQ(window->mic(1).video->showVideoType(), ShowVideoType::waiting);

  // No microphone (with or without a camera): the mic is given back and the
  // button offers to apply again.
  struct Case {
    QVCaptureMedia::Devices opened;
    const char* tip;
  };
  // Both cases lack a microphone. Each must give its own tip, exactly one stopSpeak call, and the
  // apply image back on the button.
  for (const Case& c : {Case{{.camera = true, .microphone = false}, QMRoomWindowController::kNoMicrophoneText},
                        Case{{.camera = false, .microphone = false}, QMRoomWindowController::kNoDevicesText}}) {
    SCOPED_TRACE(c.tip);
    // Cleared per case so each sees only its own calls.
    services.calls.clear();
    services.roomDelegate->OnBeginSpeak(1);
    // While speaking, the button shows the un-apply image until the device report arrives.
    EXPECT_EQ(window->findChild<QPushButton*>(QStringLiteral("appleMicButton"))->property("imageName").toString(),
              QString::fromLatin1(QMRoomWindowController::kUnApplyImage));
    services.mediaDelegate()->OnCaptureDevicesMissing(c.opened);
    EXPECT_EQ(testing::takeTip(window), QString::fromUtf8(c.tip));
    EXPECT_EQ(services.calls, std::vector<std::string>{"stopSpeak"});
    EXPECT_EQ(window->findChild<QPushButton*>(QStringLiteral("appleMicButton"))->property("imageName").toString(),
              QString::fromLatin1(QMRoomWindowController::kApplyImage));
  }
}

TEST_F(RoomWindowTest, AtItsMinimumSizeBothChatLogsStayUsableAndTheWindowFitsTheScreen) {
  RoomWindow* window = open();
  mics(4, {kMing, kBob});
  // Per dimension, the larger of the size hint and the set minimum.
  const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
  window->resize(minimum);
  // On a real display the resize lands asynchronously; the extra event pass then lets the layouts
  // settle.
  ASSERT_TRUE(testing::waitFor([&] { return window->size() == minimum; }, kWaitMs));
  QApplication::processEvents();
  // Both logs keep lines to read, the public one the larger share.
  QWidget* publicLog = window->chatView(ChatDocumentKind::kPublic);
  QWidget* privateLog = window->chatView(ChatDocumentKind::kPrivate);
  EXPECT_TRUE(publicLog->isVisible());
  EXPECT_TRUE(privateLog->isVisible());
  EXPECT_GE(publicLog->height(), 90);
  EXPECT_GE(privateLog->height(), RoomWindow::kPrivateChatMinimumHeight);
  EXPECT_GE(publicLog->height() + privateLog->height(), RoomWindow::kChatLogsMinimumHeight - 10);
  EXPECT_GT(publicLog->width(), 300);
  // The minimum size must fit the screen's available area in both dimensions.
  const QRect available = window->screen()->availableGeometry();
  EXPECT_LE(minimum.height(), available.height());
  EXPECT_LE(minimum.width(), available.width());
  testing::saveScreenshot(window, QStringLiteral("room-window-minimum"));
}

TEST_F(RoomWindowTest, ClickedSwitchesButtonsVolumesAndModesReachTheManagers) {
  RoomWindow* window = open();
  mics(4, {kMing, kBob});
  QPushButton* video2 = window->mic(2).videoSwitch;
  QTest::mouseClick(video2, Qt::LeftButton);
  EXPECT_EQ(imageOf(video2), QStringLiteral("Btn_home_video_close.png"));
  QTest::mouseClick(window->mic(3).audioSwitch, Qt::LeftButton);
  EXPECT_EQ(imageOf(window->mic(3).audioSwitch), QStringLiteral("Btn_home_volume_close"));
  // Powers: a manager (6) over a user (0) may take and send back on every
  // mic, and close mics 2 and 3 only.
  ASSERT_TRUE(window->mic(1).take->isEnabled());
  EXPECT_FALSE(window->mic(1).close->isEnabled());
  QTest::mouseClick(window->mic(1).take, Qt::LeftButton);
  QTest::mouseClick(window->mic(2).back, Qt::LeftButton);
  QTest::mouseClick(window->mic(2).close, Qt::LeftButton);
  // The calls come in click order. Taking mic 1 sends the own id 100, sending mic 2 back sends its
  // speaker 300, and closing mic 2 sends ManageMicState 1 2 0.
  EXPECT_EQ(services.takeCalls(), (std::vector<std::string>{"closeVideo 2", "closeAudio 3", "manageMic 100 1 1",
                                                            "manageMic 300 2 2", "ManageMicState 1 2 0"}));

  // With answer 1, closing mic 3 raises a tip sheet, which its default button dismisses.
  services.manageMicStateAnswer = 1;
  QTest::mouseClick(window->mic(3).close, Qt::LeftButton);
  AlertSheet* tip = testing::waitForSheet(window, QStringLiteral("tipView"));
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->alert().informativeText, "你没有此权限！");
  EXPECT_TRUE(testing::pressSheetButton(tip, QStringLiteral("defaultButton")));

  // Volumes: mute, then the slider un-mutes with its new value.
  auto* volume = child<QSlider>(window, QStringLiteral("volumeSlider"));
  auto* mute = child<QPushButton>(window, QStringLiteral("soundMuteButton"));
  // 50 comes from the stored 0.5 times 100.
  EXPECT_EQ(volume->value(), 50);
  services.gains.clear();
  QTest::mouseClick(mute, Qt::LeftButton);
  EXPECT_EQ(imageOf(mute), QStringLiteral("Btn_room_play_volume_close.png"));
  volume->setFocus();
  QTest::keyClick(volume, Qt::Key_PageUp);
  EXPECT_EQ(imageOf(mute), QStringLiteral("Btn_room_play_volume.png"));
  EXPECT_FALSE(controller->controller().isMute());
  const float raised = static_cast<float>(volume->value()) / 100.0F;
  EXPECT_GT(raised, 0.5F);
  // Muting sends gain 0. Page Up then sends the raised value twice, and the mute button shows the
  // unmuted image again.
  EXPECT_EQ(services.gains, (std::vector<float>{0.0F, raised, raised}));
  // The new volume is also stored as the room default.
  EXPECT_NEAR(*uitily->userDefaults().doubleForKey(keys::kRoomVolume), raised, 1e-6);

  // Modes: singing while speaking shows the music window above the room.
  services.roomDelegate->OnBeginSpeak(1);
  EXPECT_EQ(imageOf(child<QWidget>(window, QStringLiteral("appleMicButton"))), QStringLiteral("Btn_unApply_mic"));
  auto* modes = child<QComboBox>(window, QStringLiteral("speakerTypePopUpButton"));
  // Index 1 is chat; Up moves to index 0, and speakerType reports 0.
  EXPECT_EQ(modes->currentIndex(), 1);
  modes->setFocus();
  QTest::keyClick(modes, Qt::Key_Up);
  EXPECT_EQ(controller->controller().speakerType(), 0);
  ASSERT_TRUE(testing::waitFor([&] { return music.isVisible(); }, kWaitMs));
  EXPECT_EQ(music.parentWidget(), window);
  QTest::keyClick(modes, Qt::Key_Down);
  EXPECT_FALSE(music.isVisible());
  EXPECT_EQ(music.parentWidget(), nullptr);
  // Mic 3's close from earlier is recorded first, then both mode changes.
  EXPECT_EQ(services.takeCalls(), (std::vector<std::string>{"ManageMicState 1 3 0", "setSpeakerType 0",
                                                            "setSpeakerType 1"}));
}

TEST_F(RoomWindowTest, AnIndicatorToldItsPictureAgainIsNeitherReloadedNorRepainted) {
  // The network state comes with every statistics report, mostly unchanged.
  RoomWindow* window = open();
  auto* network = child<QPushButton>(window, QStringLiteral("networkStateButton"));
  // Installed before the first image, so the first paint is counted.
  PaintCounter counter(network);
  window->setNetworkImage(0, "Icon_network5.png");
  ASSERT_TRUE(testing::waitFor([&] { return counter.paints > 0; }, kWaitMs));
  // The icon's cache key shows whether the icon is reloaded.
  const qint64 shown = network->icon().cacheKey();

  // Three rounds drain the posted events and paints left by the first image before the counter is
  // reset.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  counter.paints = 0;
  // Setting the same name again must cause no paint and keep the cache key.
  window->setNetworkImage(0, "Icon_network5.png");
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(counter.paints, 0);
  EXPECT_EQ(network->icon().cacheKey(), shown);

  // A new name changes the property at once, loads a new icon and triggers a repaint.
  window->setNetworkImage(0, "Icon_network2.png");
  EXPECT_EQ(imageOf(network), QStringLiteral("Icon_network2.png"));
  EXPECT_NE(network->icon().cacheKey(), shown);
  EXPECT_TRUE(testing::waitFor([&] { return counter.paints > 0; }, kWaitMs));
}

TEST_F(RoomWindowTest, TheLeaveButtonClosesTheWindowAsTheTitleBarDoes) {
  RoomWindow* window = open();
  int userCloses = 0;
  // The handler calls closeRoomView, so the hidden window and the cleared delegate below come from
  // that call.
  window->setUserCloseHandler([&] {
    ++userCloses;
    controller->closeRoomView();
  });
  QTest::mouseClick(child<QPushButton>(window, QStringLiteral("leaveRoomButton")), Qt::LeftButton);
  EXPECT_EQ(userCloses, 1);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(services.roomDelegate, nullptr);
}

TEST_F(RoomWindowTest, DividersAreHeldWithinTheirLimits) {
  RoomWindow* window = open();
  struct Case {
    QSplitter* split;
    int expectedMinimum;
    int expectedMaximum;
  };
  // The main divider is held at 188 both ways; splitView1's first pane stays within 30 to 278.
  const Case cases[] = {{window->mainSplitView(), 188, 188}, {window->splitView1(), 30, 278}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.split->objectName().toStdString());
    // Handle 1 lies between the first and second panes.
    QWidget* handle = c.split->handle(1);
    const bool across = c.split->orientation() == Qt::Horizontal;
    for (const auto& [target, expected] : {std::pair{10, c.expectedMinimum}, std::pair{600, c.expectedMaximum}}) {
      const QPoint start = handle->rect().center();
      const int now = c.split->sizes().front();
      // The drag distance is the target minus the current size. For example, 10 minus 218 gives a
      // drag of -208 along x for a horizontal splitter.
      const QPoint step = across ? QPoint(target - now, 0) : QPoint(0, target - now);
      QTest::mousePress(handle, Qt::LeftButton, {}, start);
      QTest::mouseMove(handle, start + step);
      QTest::mouseRelease(handle, Qt::LeftButton, {}, start + step);
      EXPECT_EQ(c.split->sizes().front(), expected);
    }
  }
}

TEST_F(RoomWindowTest, APopulatedRoomClosesCleanlyWhileFramesKeepComing) {
  RoomWindow* window = open();
  mics(4, {kMing, kBob, 0});
  services.roomDelegate->OnNetworkLostRateWithMicIndex(-1);
  // Called on the controller directly rather than through the recorded services.
  controller->controller().OnRecvTotalNum({{0, 1234}});
  services.roomDelegate->OnApplyMicRs(1);
  sendFrame(1, QColor(220, 120, 40));
  sendFrame(2, QColor(40, 120, 220));
  ASSERT_TRUE(testing::waitFor([&] { return shows(window->mic(2).video, QColor(40, 120, 220)); }, kWaitMs));
  ASSERT_TRUE(testing::waitFor([&] { return shows(window->mic(1).video, QColor(220, 120, 40)); }, kWaitMs));
  EXPECT_EQ(child<QLabel>(window, QStringLiteral("recvTotalNum"))->text(), QStringLiteral("总数：1234"));
  saveScreenshot(window, QStringLiteral("room-populated"));

  // An engine thread keeps sending while the window closes.
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::vector<std::uint8_t> rgb(176 * 144 * 3, 90);
  std::thread engine([&] {
    while (!stop.load()) {
      // Frames go to mics 1 to 3 in turn: counts 0, 1, 2, 3 go to mics 1, 2, 3, 1.
      services.deliverFrame(rgb, 176, 144, 1 + sent.fetch_add(1) % 3);
    }
  });
  // More than 50 frames are sent before the close, so the close happens mid-stream.
  ASSERT_TRUE(testing::waitFor([&] { return sent.load() > 50; }, kWaitMs));
  // Closing clears both delegates and hides the window while frames are still arriving.
  controller->closeRoomView();
  EXPECT_EQ(services.mediaDelegate(), nullptr);
  EXPECT_EQ(services.roomDelegate, nullptr);
  EXPECT_FALSE(window->isVisible());
  const int atClose = sent.load();
  // Another 50 frames are delivered after the close, with no delegate set.
  ASSERT_TRUE(testing::waitFor([&] { return sent.load() > atClose + 50; }, kWaitMs));
  // The controller is destroyed while the thread still sends. The thread is stopped and joined
  // before rgb and services go out of scope.
  controller.reset();
  stop = true;
  engine.join();
}

}  // namespace
}  // namespace qv::ui

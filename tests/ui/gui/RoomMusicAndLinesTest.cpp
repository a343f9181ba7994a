// The room window with the real music window and line chooser in its
// seams: the speaking modes with music show the shared music window as the
// room window's child and the chat mode closes it; the network button opens
// the line chooser over the room window, which hears the room's news
// through the room window.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "ViewUitilyGuiFixture.h"
#include "client/model/QVAVSInfoItem.h"
#include "client/model/QVSession.h"
#include "client/services/media/QVMusicPlayer.h"
#include "tests/ui/support/QuietWindowServices.h"
#include "tests/ui/support/RoomWindowFixture.h"
#include "ui/qt/QMMusicPlayerWindow.h"
#include "ui/qt/QMSwitchAvsWindow.h"
#include "ui/qt/RoomWindow.h"

namespace qv::ui {
namespace {

using testing::kWaitMs;

// Fixture that builds a session where user 100 is current in room 8800, which offers two lines
// with telecom selected. It then opens the room window with the process-wide music window and a
// real line chooser wired into the controller's seams.
class RoomMusicAndLinesTest : public testing::ViewUitilyGuiFixture {
 protected:
  RoomMusicAndLinesTest() {
    // The session must exist first, because the user and room items are both constructed against
    // it.
    session = std::make_unique<QVSession>(QVSessionEnvironment{&loop, &notifications, uitily.get(), {}});
    self = std::make_shared<QVCurrentUserItem>(*session);
    self->setID(100);
    self->setName("自己");
    room = std::make_shared<QVCurrentRoomItem>(session.get());
    room->setID(8800);
    room->setName("夜话");
    room->setAvsInfoList({telecom, unicom});
    // The chooser checks the room's selected line, which is why row 0 starts checked in the line
    // test.
    room->setSelectedAvsInfoItem(telecom);
    // The room is attached to the user before the user is made current, so the session's current
    // room resolves through self.
    self->setCurrentRoomItem(room);
    session->setCurrentUserItem(self);

    // Kept as a member because the controller and every line chooser made by the seam both take
    // it.
    base = testing::quietWindowServices(loop, *uitily, *viewUitily);
    RoomWindowEnvironment environment;
    environment.session = session.get();
    environment.services = &services;
    RoomWindowController::Seams seams;
    // Hands the controller the shared window, so the controller and the test's sharedMusic() reach
    // one object.
    seams.musicWindow = [this] { return sharedMusic(); };
    // Each chooser is parented to the room window it is given, which is why lines() can find it
    // under the controller's widget.
    seams.makeSwitchAvsWindow = [this](QWidget* roomWindow) -> std::unique_ptr<ISwitchAvsWindow> {
      SwitchAvsEnvironment lines;
      // Reads the session's room at call time, so changes made later to the room item are seen.
      lines.currentRoom = [this] { return session->currentRoomItem(); };
      // Only counts switch queries; the line test expects exactly one.
      lines.switchAvsQuery = [this] { ++switchQueries; };
      return std::make_unique<QMSwitchAvsWindow>(roomWindow, base, std::move(lines));
    };
    controller = std::make_unique<RoomWindowController>(base, std::move(environment), std::move(seams));
    controller->widget()->show();
    // googletest fatal assertions cannot be used in a constructor, so a window that never appears
    // is only recorded as a failure here.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->widget(), kWaitMs));
  }
  // The controller goes first, then the shared music window is released, and the current user is
  // cleared last.
  ~RoomMusicAndLinesTest() override {
    controller.reset();
    QMMusicPlayerWindow::releaseSharedMusicPlayerWindow();
    session->setCurrentUserItem(nullptr);
  }

  // Finds the music window only while it is parented under the room window, so this gives null in
  // chat mode.
  QMMusicPlayerWindow* music() const { return controller->widget()->findChild<QMMusicPlayerWindow*>(); }
  QWidget* lines() const {
    // Looked up by object name, so this is null until the network button first creates the
    // chooser.
    return controller->widget()->findChild<QWidget*>(QStringLiteral("QMSwitchAvsWindowController"));
  }
  QRadioButton* line(int row) const {
    // Rows are named avsRow0, avsRow1 and so on; a row past the end of the list gives null.
    return lines()->findChild<QRadioButton*>(QStringLiteral("avsRow%1").arg(row));
  }

  // The first test relies on this static accessor handing back the same pointer on every call.
  QMMusicPlayerWindow* sharedMusic() { return QMMusicPlayerWindow::sharedMusicPlayerWindow(base, player); }

  BaseWindowServices base;
  std::shared_ptr<QVAVSInfoItem> telecom = QVAVSInfoItem::initWithName("电信一线", 0x0A000001, 5000);
  std::shared_ptr<QVAVSInfoItem> unicom = QVAVSInfoItem::initWithName("联通二线", 0x0A000002, 5002);
  std::unique_ptr<QVSession> session;
  std::shared_ptr<QVCurrentUserItem> self;
  std::shared_ptr<QVCurrentRoomItem> room;
  testing::RecordingRoomServices services;
  // Bound to the fixture's loop, with pacing on and decoding off the calling thread.
  QVMusicPlayer player{loop, *uitily, QVMusicPlayer::Options{.pacing = true, .decodeOnCallingThread = false}};
  int switchQueries = 0;
  std::unique_ptr<RoomWindowController> controller;
};

// The user speaks on mic 1 of a two-entry room, then uses the keyboard to step the mode box from
// chat to sing, back to chat, and on to play music. Each step checks where the shared music window
// lives.
TEST_F(RoomMusicAndLinesTest, SpeakingModesWithMusicShowTheMusicWindowAsAChildAndChatClosesIt) {
  RoomWindow* window = controller->widget();
  // The mic list and the start of speaking arrive through the room delegate, as the room manager
  // would send them, before any mode is chosen.
  testing::setMics(*room, session.get(), 2);
  services.roomDelegate->OnMicList(0);
  services.roomDelegate->OnBeginSpeak(1);
  auto* modes = window->findChild<QComboBox*>(QStringLiteral("speakerTypePopUpButton"));
  ASSERT_NE(modes, nullptr);
  ASSERT_EQ(modes->currentIndex(), QMRoomWindowController::kModeChat);
  EXPECT_EQ(music(), nullptr);

  // The user steps through the modes with the keyboard.
  struct Step {
    Qt::Key key;
    int mode;
    bool open;
  };
  // The expected modes imply the box order sing, chat, play music: Up from chat gives sing, then
  // two Downs give chat and then play music.
  const std::vector<Step> steps = {{Qt::Key_Up, QMRoomWindowController::kModeSing, true},
                                   {Qt::Key_Down, QMRoomWindowController::kModeChat, false},
                                   {Qt::Key_Down, QMRoomWindowController::kModePlayMusic, true}};
  QMMusicPlayerWindow* shown = nullptr;
  modes->setFocus();
  for (const auto& [key, mode, open] : steps) {
    SCOPED_TRACE(mode);
    QTest::keyClick(modes, key);
    EXPECT_EQ(controller->controller().speakerType(), mode);
    // After the first step, this call must not make a new window; the comparison with shown checks
    // that.
    QMMusicPlayerWindow* shared = sharedMusic();
    if (shown != nullptr) {
      EXPECT_EQ(shared, shown) << "one window for the process";
    }
    shown = shared;
    if (open) {
      // In a music mode, the window must appear as a tool window parented to the room window.
      ASSERT_TRUE(QTest::qWaitForWindowExposed(shared, kWaitMs));
      EXPECT_EQ(shared->parentWidget(), window);
      EXPECT_EQ(shared->windowType(), Qt::Tool);
    } else {
      // Chat mode both hides the window and detaches it from the room window.
      EXPECT_FALSE(shared->isVisible());
      EXPECT_EQ(shared->parentWidget(), nullptr);
    }
  }
  testing::saveScreenshot(shown, QStringLiteral("room-music-window"));

  // The room window goes; the shared music window stays for the next room.
  controller.reset();
  // Destroying the controller ends the room window, but the accessor still returns the same hidden
  // window.
  EXPECT_EQ(sharedMusic(), shown);
  EXPECT_FALSE(shown->isVisible());
}

// Opens the chooser with the network button, then updates one line's delay, switches lines,
// replaces the list and lets a switch fail.
TEST_F(RoomMusicAndLinesTest, TheNetworkButtonOpensTheLineChooserWhichHearsTheRoomsNews) {
  RoomWindow* window = controller->widget();
  EXPECT_EQ(lines(), nullptr);
  QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("switchAvsButton")), Qt::LeftButton);
  // Opening the chooser makes one call to the room services, asking for the delays of every line.
  EXPECT_EQ(services.takeCalls(), std::vector<std::string>{"getAllAvsNetDelay"});
  ASSERT_NE(lines(), nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(lines(), kWaitMs));
  EXPECT_EQ(lines()->windowType(), Qt::Tool);
  EXPECT_TRUE(line(0)->isChecked());

  // A measured delay, as the room manager reports it.
  unicom->setRoundTripTime(37);
  services.roomDelegate->OnCalcTRR(unicom);
  EXPECT_EQ(line(1)->text(), QStringLiteral("  联通二线       延迟37毫秒"));

  // A switch, and the media manager's join answer through the room window.
  line(1)->click();
  // Choosing row 1 and pressing switch runs the query seam once and moves the room's selection to
  // unicom straight away.
  QTest::mouseClick(lines()->findChild<QPushButton*>(QStringLiteral("switchButton")), Qt::LeftButton);
  EXPECT_EQ(switchQueries, 1);
  EXPECT_EQ(room->selectedAvsInfoItem(), unicom);
  // The join answer reaches the media delegate held by the room window's controller, and is passed
  // on to the chooser as a tip.
  services.mediaDelegate()->OnConnMediaServerDone();
  EXPECT_EQ(testing::takeTip(lines()), QStringLiteral("切换成功"));

  // A new list from the room server.
  room->setAvsInfoList({unicom});
  services.roomDelegate->OnAVSChangedType();
  EXPECT_EQ(line(1), nullptr);
  EXPECT_EQ(line(0)->text(), QStringLiteral("  联通二线       延迟37毫秒"));
  EXPECT_TRUE(line(0)->isChecked());

  // A switch that ends with no server joined lets go of the list.
  room->setSelectedAvsInfoItem(telecom);
  QTest::mouseClick(lines()->findChild<QPushButton*>(QStringLiteral("switchButton")), Qt::LeftButton);
  EXPECT_FALSE(lines()->findChild<QWidget*>(QStringLiteral("switchAvsMatrix"))->isEnabled());
  services.mediaDelegate()->OnConnMediaServerFailed();
  EXPECT_TRUE(lines()->findChild<QWidget*>(QStringLiteral("switchAvsMatrix"))->isEnabled());
}

}  // namespace
}  // namespace qv::ui

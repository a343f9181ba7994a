// Texts that come from other users (names, moods, profile fields) reach the
// room window's labels with markup in them; every label shows them as typed.
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GuiTestSupport.h"
#include "ViewUitilyGuiFixture.h"
#include "client/model/QVSession.h"
#include "tests/ui/support/QuietWindowServices.h"
#include "tests/ui/support/RoomWindowFixture.h"
#include "ui/qt/RoomWindow.h"
#include "ui/qt/UserListView.h"

namespace qv::ui {
namespace {

using testing::kWaitMs;

const std::string kMarkup = "<b>dave</b><img src=x>";

// The same markup goes into the user's name, the room's name, three speakers' names and every
// profile field, so a single contains() test finds each label fed by any of them.
class PeerTextGuiTest : public testing::ViewUitilyGuiFixture {
 protected:
  // Builds a session whose current user (ID 100) and current room (ID 8800) are both named with
  // markup; the room is linked to the user before the user is handed to the session.
  PeerTextGuiTest() {
    session = std::make_unique<QVSession>(QVSessionEnvironment{&loop, &notifications, uitily.get(), {}});
    self = std::make_shared<QVCurrentUserItem>(*session);
    self->setID(100);
    self->setName(kMarkup);
    room = std::make_shared<QVCurrentRoomItem>(session.get());
    room->setID(8800);
    room->setName(kMarkup);
    self->setCurrentRoomItem(room);
    session->setCurrentUserItem(self);
  }
  // The controller, and with it the window, is destroyed first, while the session still has its
  // current user; only then is the user cleared.
  ~PeerTextGuiTest() override {
    controller.reset();
    session->setCurrentUserItem(nullptr);
  }

  std::unique_ptr<QVSession> session;
  std::shared_ptr<QVCurrentUserItem> self;
  std::shared_ptr<QVCurrentRoomItem> room;
  testing::RecordingRoomServices services;
  // Left empty by the fixture; the test creates the controller once its environment points at this
  // session and these services.
  std::unique_ptr<RoomWindowController> controller;
};

TEST_F(PeerTextGuiTest, MarkupInNamesAndProfilesShowsAsTypedInEveryLabel) {
  RoomWindowEnvironment environment;
  environment.session = session.get();
  environment.services = &services;
  controller = std::make_unique<RoomWindowController>(testing::quietWindowServices(loop, *uitily, *viewUitily),
                                                      std::move(environment), RoomWindowController::Seams{});
  RoomWindow* window = controller->widget();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kWaitMs));

  // Three speakers named with markup.
  testing::setMics(*room, session.get(), 4, {201, 202, 203});
  // setMics filled mic slots 1 to 3 with the IDs 201, 202 and 203, so each of those speakers is
  // renamed here.
  for (int mic = 1; mic <= 3; ++mic) room->speakerItemWithMicIndex(mic)->setName(kMarkup);
  // The lists reach the window through the room delegate recorded in services, after the speakers
  // were renamed.
  services.roomDelegate->OnMicList(0);
  services.roomDelegate->OnSpeakerList();
  // A profile whose every field holds markup.
  window->userListView()->fillUserInfoPanel(
      {kMarkup, kMarkup, kMarkup, kMarkup, kMarkup, kMarkup, std::string(), 2});

  const QString markup = QString::fromStdString(kMarkup);
  int fed = 0;
  // Labels in both the window and the user info panel are searched; each one holding the markup
  // counts once and must be plain text, with its object name printed on failure.
  for (QWidget* top : {static_cast<QWidget*>(window), static_cast<QWidget*>(window->userListView()->userInfoPanel())}) {
    for (const QLabel* label : top->findChildren<QLabel*>()) {
      if (!label->text().contains(markup)) continue;
      ++fed;
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
  }
  // The three speakers' names and the profile's fields at least.
  EXPECT_GE(fed, 3 + 5);
  // Plain text alone is not enough: each mic's speaker label must hold the markup unchanged,
  // neither stripped nor escaped.
  for (int mic = 1; mic <= 3; ++mic) EXPECT_EQ(window->mic(mic).speakerName->text(), markup) << mic;
}

}  // namespace
}  // namespace qv::ui

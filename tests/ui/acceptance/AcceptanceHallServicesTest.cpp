// The hall's services against the local service, as a member uses them: the
// search by a room's number and by its name, a room saved with the star and
// found in the hall's own list, feedback sent, a new photo uploaded and shown
// in the hall's header and the room's member list, and a new nickname that
// the room and its other members take. One screenshot per step
// (<build>/screenshots/acceptance/2N-step.png).
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVUserItem.h"
#include "tests/ui/acceptance/AcceptanceSupport.h"
#include "tests/ui/e2e/LocalTestbed.h"
#include "tests/ui/gui/GuiTestSupport.h"
#include "ui/qt/HallHeaderView.h"
#include "ui/qt/HallWindow.h"
#include "ui/qt/QVImageView.h"
#include "ui/qt/RoomWindow.h"

namespace qv::ui {
namespace {

using namespace testing;

// Tab index in the hall's segmentControl bar, passed to tabRect to find where to click.
constexpr int kMyRoomsSegment = 2;
// Tab index in the room's userListTypeSeg bar; it is a different bar from the one above, so the
// equal values are unrelated.
constexpr int kEveryoneSegment = 2;
// The new photo's colour: nothing else in the windows is this colour.
const QColor kPhotoColour(230, 0, 230);

// Types `text` into the hall's search field and presses Return; the menu of
// what was found once it shows.
QMenu* search(HallWindow* hall, const QString& text) {
  QLineEdit* field = hall->searchRoomField();
  // The field is cleared first so that text from an earlier search does not join the new one.
  field->setFocus();
  field->clear();
  // Han-zi arrive as an input method's text, the rest as keys.
  for (const QChar character : text) QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(character), {});
  QTest::keyClick(field, Qt::Key_Return);
  QMenu* menu = hall->searchMenu();
  // Gives null if the menu is not visible within kWaitMs, so callers can assert on the result.
  return testing::waitFor([&] { return menu->isVisible(); }, kWaitMs) ? menu : nullptr;
}

// The found rooms' titles in menu order; tests compare them with a one-element list, so any extra
// result fails the check.
QStringList titles(QMenu* menu) {
  QStringList shown;
  for (QAction* action : menu->actions()) shown << action->text();
  return shown;
}

// The colour at the middle of a row's photo in the member list.
QColor photoColourOfRow(QTableView* table, int row) {
  const QRect cell = table->visualRect(table->model()->index(row, 0));
  // Samples a point 20 pixels in from the cell's top-left corner, on a grab of the viewport,
  // because visualRect gives the cell in viewport coordinates.
  return table->viewport()->grab().toImage().pixelColor(cell.left() + 4 + 16, cell.top() + 4 + 16);
}

// The steps depend on each other in order: the room entered by search is the one starred and whose
// member list is checked, bob joins before the photo and nickname steps so he can see them, and
// the profile window opened for the photo is reused for the nickname.
TEST(AcceptanceHallServicesTest, SearchSavedRoomsFeedbackPhotoAndNickname) {
  testing::TestHome home;
  testing::LocalService service(home);
  ASSERT_TRUE(service.ready()) << service.said().toStdString();
  QTemporaryDir pictures;
  ASSERT_TRUE(pictures.isValid());
  ProgramInProcess program;

  QWidget* login = testing::waitForLoginWindow();
  ASSERT_NE(login, nullptr);
  ASSERT_TRUE(testing::typeLogin(login, QStringLiteral("alice"), QStringLiteral("alice-pw")));
  HallWindow* hall = testing::waitForHall();
  ASSERT_NE(hall, nullptr);
  auto* header = hall->findChild<HallHeaderView*>("userHeaderView");
  ASSERT_NE(header, nullptr);
  // Waits for the header to show alice's name, so the hall has her account before any search runs.
  ASSERT_TRUE(testing::waitFor([&] { return header->userNameTextField()->text() == "爱丽丝"; }, kWaitMs));

  {
    SCOPED_TRACE("21-search-by-number");
    QMenu* found = search(hall, QStringLiteral("101"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(titles(found), QStringList{QStringLiteral("大厅(101)")});
    shoot(found, "21-search-by-number");
    // Closes the menu so the next search opens a new one instead of reading this one.
    found->close();
  }

  RoomWindow* room = nullptr;
  {
    SCOPED_TRACE("22-search-by-name");
    QMenu* found = search(hall, QStringLiteral("密室"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(titles(found), QStringList{QStringLiteral("密室(102)")});
    found->close();
    found = search(hall, QStringLiteral("大厅"));
    ASSERT_NE(found, nullptr);
    // ASSERT rather than EXPECT, because the click below uses the menu's first action and would
    // act on the wrong entry if the list were different.
    ASSERT_EQ(titles(found), QStringList{QStringLiteral("大厅(101)")});
    shoot(found, "22-search-by-name");
    // What was found is entered.
    QTest::mouseClick(found, Qt::LeftButton, {}, found->actionGeometry(found->actions().front()).center());
    ASSERT_TRUE(testing::waitFor(
        [&] { return (room = qobject_cast<RoomWindow*>(testing::visibleWindow("QMRoomWindowController"))) != nullptr; },
        kWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(room, kWaitMs));
    ASSERT_TRUE(testing::waitFor(
        [] {
          const auto entered = QVSession::defaultSession().currentRoomItem();
          // Entry counts as done only when the member list also holds id 5001, the id that the
          // later photo and nickname checks tie to alice.
          return entered && entered->ID() == kOpenRoom && entered->userItemWithId(5001) != nullptr;
        },
        kWaitMs));
  }

  // The signed-in user, reused below for the saved rooms, the uploaded photo's number and the new
  // name.
  const auto user = QVSession::defaultSession().currentUserItem();
  ASSERT_TRUE(user);
  {
    SCOPED_TRACE("23-saved-room");
    auto* star = room->findChild<QPushButton*>(QStringLiteral("saveRoomButton"));
    ASSERT_NE(star, nullptr);
    QTest::mouseClick(star, Qt::LeftButton);
    ASSERT_TRUE(testing::waitFor(
        [&] {
          const auto saved = user->saveRoomList();
          // Exactly one saved room, so a duplicate save from the star would also fail the check.
          return saved.size() == 1 && saved.front().ID == kOpenRoom;
        },
        kWaitMs));
    shoot(room, "23-saved-room-star");
    auto* segments = hall->findChild<QTabBar*>(QStringLiteral("segmentControl"));
    ASSERT_NE(segments, nullptr);
    QTest::mouseClick(segments, Qt::LeftButton, {}, segments->tabRect(kMyRoomsSegment).center());
    QTreeWidget* outline = hall->outLineView();
    // The saved rooms come first, the recent ones after.
    ASSERT_TRUE(testing::waitFor(
        [&] { return outline->topLevelItemCount() == 2 && outline->topLevelItem(0)->childCount() == 1; }, kWaitMs));
    EXPECT_NE(hall->outlineRowOfRoom(kOpenRoom), nullptr);
    shoot(hall, "23-saved-rooms");
  }

  testing::ConsoleMember bob(home, QStringLiteral("bob"));
  ASSERT_TRUE(bob.ready()) << bob.said().toStdString();
  // Bob stays in the room from here to the end, so his console can report the photo and the
  // renamed member.
  ASSERT_TRUE(bob.enter("bob", "bob-pw", kOpenRoom)) << bob.said().toStdString();

  {
    SCOPED_TRACE("24-feedback");
    ASSERT_TRUE(testing::chooseInAccountMenu(hall, "feedBack"));
    QWidget* feedback = nullptr;
    ASSERT_TRUE(
        testing::waitFor([&] { return (feedback = testing::visibleWindow("QMFeedBackWindowController")) != nullptr; }, kWaitMs));
    auto* text = feedback->findChild<QPlainTextEdit*>(QStringLiteral("textView"));
    auto* submit = feedback->findChild<QPushButton*>(QStringLiteral("submitButton"));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(submit, nullptr);
    text->setFocus();
    for (const QChar character : QStringLiteral("演示房间很好听")) {
      QTest::sendKeyEvent(QTest::Click, text, Qt::Key_unknown, QString(character), {});
    }
    shoot(feedback, "24-feedback");
    QTest::mouseClick(submit, Qt::LeftButton);
    // takeTip reads the tip's text; the success wording is the server's answer to the submit.
    EXPECT_EQ(takeTip(feedback), QStringLiteral("提交成功，感谢您提出的宝贵意见"));
    feedback->close();
  }

  QWidget* info = nullptr;
  {
    SCOPED_TRACE("25-photo-upload");
    QImage picture(240, 240, QImage::Format_RGB32);
    picture.fill(kPhotoColour);
    const QString path = pictures.filePath(QStringLiteral("me.png"));
    ASSERT_TRUE(picture.save(path));
    ASSERT_TRUE(testing::chooseInAccountMenu(hall, "showUserInfoDetailView"));
    ASSERT_TRUE(
        testing::waitFor([&] { return (info = testing::visibleWindow("QMUserInfoWindowController")) != nullptr; }, kWaitMs));
    QTest::mouseClick(info->findChild<QPushButton*>(QStringLiteral("changePhotoButton")), Qt::LeftButton);
    // No camera here: the tip says so and the panel takes a picture file.
    takeTip(info);
    QWidget* panel = nullptr;
    ASSERT_TRUE(testing::waitFor(
        [&] { return (panel = info->findChild<QWidget*>(QStringLiteral("changePhotoPanel"))) != nullptr && panel->isVisible(); },
        kWaitMs));
    QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("openLocalPictures")), Qt::LeftButton);
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(testing::waitFor(
        [&] { return (dialog = panel->findChild<QFileDialog*>(QStringLiteral("openPanel"))) != nullptr && dialog->isVisible(); },
        kWaitMs));
    auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(fileName, nullptr);
    // The file dialog is driven through its name field: the path is typed in and Return accepts
    // it.
    fileName->setText(path);
    QTest::keyClick(fileName, Qt::Key_Return);
    auto* upload = panel->findChild<QPushButton*>(QStringLiteral("submitButton"));
    // The upload button is clicked only once it is enabled, which waits for the chosen picture to
    // be taken.
    ASSERT_TRUE(testing::waitFor([&] { return upload->isEnabled(); }, kWaitMs));
    QTest::mouseClick(upload, Qt::LeftButton);
    EXPECT_EQ(takeTip(info), QStringLiteral("头像上传成功！"));
    // The same number, 32000, must appear both on the user and in the file name the service logs,
    // which ties the upload to this user.
    EXPECT_EQ(user->phoneNum(), 32000);
    EXPECT_TRUE(service.said().contains("uploaded photo 5001_32000.png")) << service.said().toStdString();

    // The hall's header shows it.
    auto* headerPhoto = header->findChild<QVImageView*>(QStringLiteral("photoImageView"));
    ASSERT_NE(headerPhoto, nullptr);
    // Polls the header photo's centre pixel until it has the new colour; on timeout the image
    // source is printed to show what was loaded.
    EXPECT_TRUE(testing::waitFor(
        [&] {
          const QImage shown = headerPhoto->grab().toImage();
          return shown.pixelColor(shown.width() / 2, shown.height() / 2) == kPhotoColour;
        },
        kWaitMs))
        << headerPhoto->imageSource().toStdString();
    shoot(hall, "25-photo-hall-header");

    // So does the room's member list, for this member and the others.
    auto* segments = room->findChild<QTabBar*>(QStringLiteral("userListTypeSeg"));
    auto* table = room->findChild<QTableView*>(QStringLiteral("userListTableView"));
    ASSERT_NE(segments, nullptr);
    ASSERT_NE(table, nullptr);
    QTest::mouseClick(segments, Qt::LeftButton, {}, segments->tabRect(kEveryoneSegment).center());
    int aliceRow = -1;
    // Waits first for alice's row to appear, then for its photo to turn the new colour, looking
    // the row up again each time because the list can reorder.
    ASSERT_TRUE(testing::waitFor([&] { return (aliceRow = rowNamed(table, QStringLiteral("爱丽丝"))) >= 0; }, kWaitMs));
    EXPECT_TRUE(testing::waitFor([&] { return photoColourOfRow(table, rowNamed(table, QStringLiteral("爱丽丝"))) == kPhotoColour; },
                                kWaitMs));
    bob.command("users");
    shoot(room, "25-photo-room-members");
  }

  {
    SCOPED_TRACE("26-nickname");
    auto* name = info->findChild<QLineEdit*>(QStringLiteral("nametextField"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    // Selects the old name so the typed characters replace it; Return then commits the change.
    name->selectAll();
    for (const QChar character : QStringLiteral("小爱")) {
      QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QString(character), {});
    }
    QTest::keyClick(name, Qt::Key_Return);
    // The change must reach the user item and the hall header, each polled, because the server
    // confirms it out of step with the UI.
    EXPECT_TRUE(testing::waitFor([&] { return user->name() == "小爱"; }, kWaitMs)) << user->name();
    EXPECT_TRUE(testing::waitFor([&] { return header->userNameTextField()->text() == "小爱"; }, kWaitMs));
    shoot(info, "26-nickname-profile");
    info->close();

    auto* table = room->findChild<QTableView*>(QStringLiteral("userListTableView"));
    EXPECT_TRUE(testing::waitFor([&] { return rowNamed(table, QStringLiteral("小爱")) >= 0; }, kWaitMs));
    // The old name must be gone from the member list, not merely joined by the new one.
    EXPECT_LT(rowNamed(table, QStringLiteral("爱丽丝")), 0);
    // The other members' room names alice anew, in its list and its chat.
    bob.command("users");
    // Bob's member list shows the new name under the same id.
    EXPECT_TRUE(bob.waitFor("小爱(5001)")) << bob.said().toStdString();
    auto* input = room->findChild<QTextEdit*>(QStringLiteral("inputTextView"));
    ASSERT_NE(input, nullptr);
    input->setFocus();
    // Plain ASCII text is typed with keyClicks; only Han-zi needs the per-character text events
    // used above.
    QTest::keyClicks(input, QStringLiteral("new name"));
    QTest::keyClick(input, Qt::Key_Return);
    // Bob hears alice's public line under her new name, so the room itself took the change.
    EXPECT_TRUE(bob.waitFor("public 小爱(5001): new name")) << bob.said().toStdString();
    shoot(room, "26-nickname-room");
  }
  EXPECT_TRUE(bob.quit());
  room->close();
  // Closing the room window is checked by waiting until no visible room window is left.
  EXPECT_TRUE(testing::waitFor([] { return testing::visibleWindow("QMRoomWindowController") == nullptr; }, kWaitMs));
}

}  // namespace
}  // namespace qv::ui

// The room window's chat input, room actions and gift panel on a real
// display, in a fixture room with recorded managers: keys typed and buttons
// clicked through the window, the gift panel's segments, count box, grid and
// closing rules, the header's places, the clipboard and the tips.
#include "ui/qt/RoomInputView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FaceGuiFixture.h"
#include "GuiTestSupport.h"
#include "X11Windows.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVLoudSpeakMessageItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVSettingsKeys.h"
#include "client/model/QVUserDefaults.h"
#include "tests/ui/core/room/RoomInputTestSupport.h"
#include "tests/ui/support/QuietWindowServices.h"
#include "tests/ui/support/RoomWindowFixture.h"
#include "ui/core/room/RoomInputController.h"
#include "ui/qt/ATPopupWindow.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/ChatWebView.h"
#include "ui/qt/GiftPanel.h"
#include "ui/qt/QVImageView.h"
#include "ui/qt/QMControlTextView.h"
#include "ui/qt/QMSendLoudSpeakWindow.h"
#include "ui/qt/RoomWindow.h"
#include "ui/qt/WindowPlacement.h"

namespace qv::ui {
namespace {

using testing::click;
using testing::kWaitMs;
using testing::saveScreenshot;

constexpr std::int64_t kSelf = 100;
constexpr std::int64_t kMing = 200;

template <typename T>
T* child(QObject* parent, const char* name) {
  T* found = parent->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

nlohmann::json catalogue() {
  nlohmann::json list = nlohmann::json::array();
  const std::vector<std::pair<std::string, std::vector<std::string>>> categories = {
      {"热门", {"玫瑰", "香吻", "掌声"}}, {"豪华", {"跑车"}}, {"幸运", {"四叶草"}}};
  std::int64_t id = 10;
  for (const auto& [name, gifts] : categories) {
    nlohmann::json items = nlohmann::json::array();
    for (const std::string& gift : gifts) {
      items.push_back(
          {{"gift_id", id++}, {"gift_name", gift}, {"gift_price", 100}, {"gift_image", "http://stock.test/gift/"}});
    }
    list.push_back({{"category_name", name}, {"gift_item", items}});
  }
  return list;
}

class RoomInputGuiTest : public testing::FaceGuiFixture {
 protected:
  RoomInputGuiTest() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    session = std::make_unique<QVSession>(QVSessionEnvironment{&loop, &notifications, uitily.get(), {}});
    self = std::make_shared<QVCurrentUserItem>(*session);
    self->setID(kSelf);
    self->setName("自己");
    self->setValuesWithBalanceValue(1234567);
    room = std::make_shared<QVCurrentRoomItem>(session.get());
    room->setID(8800);
    room->setName("夜话");
    room->setTopic("今晚 <b>见</b>");
    room->setSourceGiftListWithXMLData(catalogue());
    auto ming = std::make_shared<QVUserItem>(session.get());
    ming->setID(kMing);
    ming->setName("小明");
    room->addUserItem(ming);
    self->setCurrentRoomItem(room);
    session->setCurrentUserItem(self);
  }
  ~RoomInputGuiTest() override {
    controller.reset();
    session->setCurrentUserItem(nullptr);
    QLocale::setDefault(QLocale::c());
  }

  RoomWindow* open() {
    RoomWindowEnvironment environment;
    environment.session = session.get();
    environment.services = &roomServices;
    environment.inputServices = &services;
    environment.showRecharge = [this] { ++recharges; };
    environment.runCommand = [this](const std::string& command) {
      commands.push_back(command);
      return runCommandLine(command);
    };
    RoomWindowController::Seams seams;
    seams.faces = &faces;
    seams.facePanel = &facePanel;
    controller = std::make_unique<RoomWindowController>(testing::quietWindowServices(loop, *uitily, *viewUitily),
                                                        std::move(environment), std::move(seams));
    RoomWindow* window = controller->widget();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, kWaitMs));
    window->activateWindow();
    return window;
  }

  RoomInputView& input() { return *controller->widget()->roomInputView(); }
  QMControlTextView* textView() { return input().inputTextView(); }

  void typeInto(QWidget* widget, const QString& text) {
    // The keys go to the widget itself, whichever window the display
    // thinks is in front.
    widget->setFocus();
    // QTest names only ASCII keys: other characters arrive as a key's text.
    for (const QChar c : text) {
      if (c.unicode() < 0x80) {
        QTest::keyClick(widget, c.toLatin1());
      } else {
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
      }
    }
  }

  // Opens the drop-down and clicks entry `row`, as a hand would. The
  // drop-down ignores a release that comes too soon after the press that
  // opened it, so such a click is made again.
  static bool pickFromPopUp(QComboBox* box, int row) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 8, box->height() / 2));
    QAbstractItemView* list = box->view();
    if (!testing::waitFor([&] { return list->isVisible(); }, kWaitMs)) return false;
    const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
    QTest::mouseMove(list->viewport(), at);
    return testing::waitFor(
        [&] {
          if (list->isVisible()) QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
          return !list->isVisible();
        },
        kWaitMs);
  }

  // The tip the window shows now, answered.
  QString takeTip(QWidget* window) {
    AlertSheet* tip = testing::waitForSheet(window, QStringLiteral("tipView"));
    if (tip == nullptr) return {};
    const QString text = child<QLabel>(tip, "informativeText")->text();
    testing::pressSheetButton(tip, QStringLiteral("defaultButton"));
    return text;
  }

  std::unique_ptr<QVSession> session;
  std::shared_ptr<QVCurrentUserItem> self;
  std::shared_ptr<QVCurrentRoomItem> room;
  testing::RecordingRoomServices roomServices;
  testing::RecordingInputServices services;
  QMFaceListViewController facePanel{*viewUitily, table, server.BaseUrl()};
  int recharges = 0;
  std::vector<std::string> commands;
  std::unique_ptr<RoomWindowController> controller;
};

TEST_F(RoomInputGuiTest, ReturnSendsFacesAsCodesInPlaceWithoutALineBreakAndEmptiesTheInput) {
  RoomWindow* window = open();
  ASSERT_NE(textView(), nullptr);
  typeInto(textView(), QStringLiteral("你好"));
  click(child<QPushButton>(window, "faceButton"));
  ASSERT_TRUE(testing::waitFor([this] { return facePanel.window() && facePanel.window()->isVisible(); }, kWaitMs));
  testing::clickFace(facePanel, 0);
  // A face closes the panel.
  ASSERT_TRUE(testing::waitFor([this] { return !facePanel.window()->isVisible(); }, kWaitMs));
  typeInto(textView(), QStringLiteral("和"));
  input().faceListViewSelectedKeyString(faceUrl(table.faces()[1].imageName + ".gif"));
  typeInto(textView(), QStringLiteral("!"));
  saveScreenshot(window, QStringLiteral("room-input-with-faces"));

  QTest::keyClick(textView(), Qt::Key_Return);
  const std::string expected =
      "SendChat 0 0 你好" + table.faces()[0].code + "和" + table.faces()[1].code + "! 1";
  EXPECT_EQ(services.takeCalls(), std::vector<std::string>{expected});
  EXPECT_TRUE(textView()->toPlainText().isEmpty());

  // Refused later: the message comes back, faces and all, with no line break.
  roomServices.roomDelegate->OnSendChatResult(1);
  EXPECT_EQ(takeTip(window), QStringLiteral("您已被管理员禁言！"));
  EXPECT_EQ(textView()->inputText().attachments.size(), 2U);
  EXPECT_FALSE(textView()->toPlainText().contains(QLatin1Char('\n')));
}

TEST_F(RoomInputGuiTest, TheRoomOpensReadyToTypeAndTabLeavesTheInputWithoutATab) {
  RoomWindow* window = open();
  // The first keys typed are a chat line, not a mood.
  EXPECT_EQ(window->focusWidget(), textView());
  EXPECT_EQ(child<QLineEdit>(window, "userMoodTextField")->focusPolicy(), Qt::ClickFocus);
  QTest::keyClicks(textView(), QStringLiteral("hi"));
  QTest::keyClick(textView(), Qt::Key_Tab);
  EXPECT_EQ(textView()->toPlainText(), QStringLiteral("hi"));
  EXPECT_NE(window->focusWidget(), textView());
}

TEST_F(RoomInputGuiTest, TheInputKeeps145Units) {
  open();
  EXPECT_FALSE(textView()->isReadOnly());
  EXPECT_TRUE(textView()->placeholderText().isEmpty());
  typeInto(textView(), QString(146, QLatin1Char('x')));
  EXPECT_EQ(textView()->toPlainText().size(), 145);
}

// The keys a typist goes on pressing after the first, which brought the tip
// up, reach the tip's window (it is the one in front) before anyone has read
// it.
TEST_F(RoomInputGuiTest, AGuestSeesWhyTheInputTakesNothingAndTheTipOutlastsTheKeysTypedOn) {
  self->setIsGuest(true);
  RoomWindow* window = open();
  EXPECT_TRUE(textView()->isReadOnly());
  EXPECT_EQ(textView()->placeholderText(), QStringLiteral("游客没有此权限，请登录！"));
  ASSERT_TRUE(testing::activateAndWait(window));
  saveScreenshot(window, QStringLiteral("room-guest-input"));

  QTest::keyClick(window->windowHandle(), Qt::Key_H);
  AlertSheet* tip = testing::waitForSheet(window, QStringLiteral("tipView"));
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(child<QLabel>(tip, "informativeText")->text(), QStringLiteral("游客没有此权限，请登录！"));
  // A display too slow to show the sheet within its guard proves nothing.
  ASSERT_FALSE(tip->acceptsKeys()) << "the sheet took longer to show than its guard lasts";
  for (const Qt::Key key : {Qt::Key_I, Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape}) {
    QTest::keyClick(tip->windowHandle(), key);
  }
  QApplication::processEvents();
  EXPECT_TRUE(tip->isVisible()) << "answered by keys meant for the text";
  // Once it has been up a moment, Return answers it.
  ASSERT_TRUE(testing::waitFor([&] { return tip->acceptsKeys(); }, kWaitMs));
  const QPointer<AlertSheet> shown(tip);
  QTest::keyClick(tip->windowHandle(), Qt::Key_Return);
  ASSERT_TRUE(testing::waitFor([&] { return shown.isNull() || !shown->isVisible(); }, kWaitMs));
  QApplication::processEvents();
  for (AlertSheet* waiting : window->findChildren<AlertSheet*>()) {
    EXPECT_FALSE(waiting->isVisible()) << "one tip for the line";
  }
  EXPECT_TRUE(textView()->toPlainText().isEmpty());
}

TEST_F(RoomInputGuiTest, TheLoudspeakerComposerTakesTheKeysStaysOverItsRoomAndClosesWhenDone) {
  RoomWindow* window = open();
  const auto openComposer = [&]() -> QMSendLoudSpeakWindow* {
    click(child<QPushButton>(window, "loudSpeakButton"));
    QMSendLoudSpeakWindow* composer = input().loudSpeakComposer();
    if (composer == nullptr || !testing::activateAndWait(composer)) return nullptr;
    return composer;
  };
  const auto gone = [&] { return testing::waitFor([&] { return input().loudSpeakComposer() == nullptr; }, kWaitMs); };

  QMSendLoudSpeakWindow* composer = openComposer();
  ASSERT_NE(composer, nullptr);
  // Above its room window, for the window manager to keep it there.
  EXPECT_EQ(composer->windowHandle()->transientParent(), window->windowHandle());
  // The first keys are the message; a space does not switch the kind.
  EXPECT_EQ(composer->focusWidget(), composer->textView());
  const QString price = child<QLabel>(composer, "priceTextField")->text();
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_H, Qt::Key_I}) QTest::keyClick(composer->windowHandle(), key);
  EXPECT_EQ(composer->textView()->toPlainText(), QStringLiteral(" hi"));
  EXPECT_EQ(child<QLabel>(composer, "priceTextField")->text(), price);
  saveScreenshot(composer, QStringLiteral("loudspeaker-composer-over-room"));
  QTest::keyClick(composer->windowHandle(), Qt::Key_Escape);
  ASSERT_TRUE(gone()) << "Escape closes it";

  // Sent, it waits for the server: refused, it may be sent again; taken, it
  // closes.
  composer = openComposer();
  ASSERT_NE(composer, nullptr);
  typeInto(composer->textView(), QStringLiteral("hello"));
  auto* send = child<QPushButton>(composer, "sendButton");
  click(send);
  EXPECT_EQ(services.takeCalls(), std::vector<std::string>{"SendLoudSpeaker 5 hello"});
  EXPECT_FALSE(send->isEnabled()) << "a second press would pay again";
  roomServices.roomDelegate->OnLoudSpeakerResult(15, std::nullopt);
  EXPECT_EQ(takeTip(composer), QStringLiteral("您的余额不足,请您充值后再操作！"));
  EXPECT_TRUE(send->isEnabled());
  click(send);
  roomServices.roomDelegate->OnLoudSpeakerResult(1, std::nullopt);
  ASSERT_TRUE(gone()) << "taken by the server";

  // The server that says nothing else relays the line to its sender too.
  composer = openComposer();
  ASSERT_NE(composer, nullptr);
  typeInto(composer->textView(), QStringLiteral("again"));
  click(child<QPushButton>(composer, "sendButton"));
  auto own = std::make_shared<QVLoudSpeakMessageItem>(session.get());
  own->setFromId(kSelf, "自己", 0, 0, 0, false, false, 4, "", "again");
  roomServices.roomDelegate->OnLoudSpeakerNotify(own);
  ASSERT_TRUE(gone());

  // Leaving the room takes it along.
  ASSERT_NE(openComposer(), nullptr);
  controller->closeRoomView();
  ASSERT_TRUE(gone());
}

// A laptop's screen, 1366x768, with a desktop panel 32 px high along its
// bottom: the room window opens with its whole frame in what the panel
// leaves, and the input and both logs keep room to use. The test
// ui_gui_room_window_on_a_laptop_screen runs this on such a screen under
// openbox; on another display it checks the same within that display.
TEST_F(RoomInputGuiTest, OnALaptopScreenTheWindowOpensInsideWhatAPanelLeavesWithItsLogsAndInputUsable) {
  testing::BottomPanel panel(32);
  ASSERT_TRUE(panel.shown());
  QScreen* screen = QGuiApplication::primaryScreen();
  if (std::getenv("QV_EXPECT_WINDOW_MANAGER") != nullptr) {
    ASSERT_TRUE(testing::waitFor([] { return testing::windowManagerRuns(); }, kWaitMs));
    // The window manager takes the panel's strip out of the work area.
    ASSERT_TRUE(testing::waitFor(
        [&] { return screen->availableGeometry().bottom() <= screen->geometry().bottom() - 32; }, kWaitMs))
        << "available " << screen->availableGeometry().height();
  }
  WindowPlacement placement;
  RoomWindow* window = open();
  const QRect available = screen->availableGeometry();
  QRect frame;
  const bool inside = testing::waitFor(
      [&] {
        QApplication::processEvents();
        testing::ScreenRect onRoot;
        if (!testing::frameOnRoot(window->winId(), onRoot)) return false;
        frame = QRect(onRoot.x, onRoot.y, onRoot.width, onRoot.height);
        return available.contains(frame);
      },
      kWaitMs);
  EXPECT_TRUE(inside) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
                      << " outside " << available.x() << "," << available.y() << " " << available.width() << "x"
                      << available.height();
  QApplication::processEvents();
  QWidget* publicLog = window->chatView(ChatDocumentKind::kPublic);
  QWidget* privateLog = window->chatView(ChatDocumentKind::kPrivate);
  auto* input = textView();
  EXPECT_GE(publicLog->height(), 90);
  EXPECT_GE(privateLog->height(), RoomWindow::kPrivateChatMinimumHeight);
  // The input lies inside the window's content, on the screen.
  const QRect inputOnScreen(input->mapToGlobal(QPoint(0, 0)), input->size());
  EXPECT_TRUE(available.contains(inputOnScreen))
      << "input at " << inputOnScreen.y() << " to " << inputOnScreen.bottom() << ", available to "
      << available.bottom();
  EXPECT_GE(input->height(), 30);
  testing::saveScreenshot(window, QStringLiteral("room-window-laptop-screen"));
}

// The gift panel opened from 礼物 with the room window at the screen's
// right edge: centred on the button it would reach past the edge, so it
// moves left, whole on the screen, and its pointer still points at the
// button.
TEST_F(RoomInputGuiTest, OnALaptopScreenTheGiftPanelStaysWholeOnTheScreenPointingAtItsButton) {
  if (std::getenv("QV_EXPECT_WINDOW_MANAGER") != nullptr) {
    ASSERT_TRUE(testing::waitFor([] { return testing::windowManagerRuns(); }, kWaitMs));
  }
  WindowPlacement placement;
  RoomWindow* window = open();
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect available = screen->availableGeometry();
  // Against the right edge, the frame's border kept on the screen.
  window->move(available.right() - window->width() - 8, window->y());
  auto* button = child<QPushButton>(window, "giftButton");
  const auto buttonOnScreen = [button] { return QRect(button->mapToGlobal(QPoint(0, 0)), button->size()); };
  ASSERT_TRUE(testing::waitFor(
      [&] {
        QApplication::processEvents();
        return buttonOnScreen().center().x() + QMGiftListViewController::kWidth / 2 > available.right();
      },
      kWaitMs))
      << "button at " << buttonOnScreen().x() << " on a screen to " << available.right();
  // The panel opens from where the pointer is.
  const QPoint anchor = buttonOnScreen().center();
  QCursor::setPos(screen, anchor);
  ASSERT_TRUE(testing::waitFor([&] { return QCursor::pos(screen) == anchor; }, kWaitMs));
  click(button);
  QMGiftListViewController* panel = input().giftPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(testing::waitFor([panel] { return panel->window() && panel->window()->isVisible(); }, kWaitMs));

  // Where the display has it.
  QRect frame;
  const bool inside = testing::waitFor(
      [&] {
        QApplication::processEvents();
        testing::ScreenRect onRoot;
        if (!testing::frameOnRoot(panel->window()->winId(), onRoot)) return false;
        frame = QRect(onRoot.x, onRoot.y, onRoot.width, onRoot.height);
        return frame.size() == panel->window()->size() && available.contains(frame);
      },
      kWaitMs);
  EXPECT_TRUE(inside) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
                      << " outside " << available.x() << "," << available.y() << " " << available.width() << "x"
                      << available.height();
  // Its bottom still at the pointer, moved only as far as the edge asks.
  EXPECT_EQ(frame.bottom() + 1, anchor.y());
  EXPECT_EQ(frame.right(), available.right());

  auto* border = qobject_cast<ATBorderView*>(panel->view());
  ASSERT_NE(border, nullptr);
  const int tip = frame.x() + border->pointerTip();
  EXPECT_EQ(tip, anchor.x());
  EXPECT_GE(tip, buttonOnScreen().left());
  EXPECT_LE(tip, buttonOnScreen().right());
  // The pointer is drawn there, not at the middle.
  const QImage picture = border->grab().toImage();
  const int row = QMGiftListViewController::kHeight - 3;
  EXPECT_EQ(picture.pixelColor(border->pointerTip(), row).alpha(), 255);
  if (std::abs(border->pointerTip() - QMGiftListViewController::kWidth / 2) >= 6) {
    EXPECT_EQ(picture.pixelColor(QMGiftListViewController::kWidth / 2, row).alpha(), 0);
  }
  testing::saveScreenshot(panel->window(), QStringLiteral("room-gift-panel-at-the-screen-edge"));
}

TEST_F(RoomInputGuiTest, TheGiftPanelShowsTheCatalogueSendsToTheTargetAndClosesByTheRules) {
  RoomWindow* window = open();
  click(child<QPushButton>(window, "giftButton"));
  QMGiftListViewController* panel = input().giftPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(testing::waitFor([panel] { return panel->window() && panel->window()->isVisible(); }, kWaitMs));
  QWidget* segments = panel->giftCategorySeg();
  EXPECT_EQ(segments->geometry(), QRect(10, QMGiftListViewController::kHeight - 221 - 24, 502, 24));
  std::vector<int> widths;
  for (int k = 0; k < 3; ++k) {
    widths.push_back(segments->findChild<QPushButton*>(QStringLiteral("giftCategory%1").arg(k))->width());
  }
  EXPECT_EQ(widths, (std::vector<int>{167, 167, 158}));
  EXPECT_EQ(panel->view()->findChild<QLabel*>(QStringLiteral("balanceTextField"))->text(),
            QStringLiteral("1,234,567"));
  EXPECT_EQ(child<QLabel>(window, "balanceTextField")->text(), QStringLiteral("1,234,567"));
  EXPECT_EQ(panel->cellAt(1)->giftName()->text(), QStringLiteral("香吻"));
  // The cell's picture comes from the gift's own picture address.
  const QString kissPicture = QStringLiteral("http://stock.test/gift/11_a_p.gif");
  EXPECT_TRUE(testing::waitFor(
      [&] {
        QVImageView* picture = panel->cellAt(1)->giftImageView();
        return picture->waitingFor() == kissPicture || picture->imageSource() == kissPicture;
      },
      kWaitMs))
      << panel->cellAt(1)->giftImageView()->waitingFor().toStdString();
  // The pointer box: the window's background under the tip, nothing beside it.
  const QImage picture = panel->view()->grab().toImage();
  const QColor background = panel->view()->palette().color(QPalette::Window);
  EXPECT_EQ(picture.pixelColor(QMGiftListViewController::kWidth / 2, QMGiftListViewController::kHeight - 4).rgb(),
            background.rgb());
  EXPECT_EQ(picture.pixelColor(4, QMGiftListViewController::kHeight - 4).alpha(), 0);
  saveScreenshot(panel->window(), QStringLiteral("room-gift-panel"));

  QLineEdit* count = panel->giftNumComboBox()->lineEdit();
  count->selectAll();
  QTest::keyClicks(count, QStringLiteral("12a345"));
  EXPECT_EQ(count->text(), QStringLiteral("1234"));

  // Another category, then a gift to nobody that the manager answers with 4.
  click(segments->findChild<QPushButton*>(QStringLiteral("giftCategory1")));
  EXPECT_EQ(panel->cellAt(0)->giftName()->text(), QStringLiteral("跑车"));
  services.giftAnswer = 4;
  QMCollectionView* grid = panel->giftListView();
  click(grid->viewport(), grid->visualRect(grid->model()->index(0, 0)).center());
  EXPECT_EQ(services.takeCalls(), std::vector<std::string>{"SendGift 0 13 跑车 1234"});
  EXPECT_EQ(takeTip(window), QStringLiteral("不是有效的用户！"));
  EXPECT_TRUE(grid->selectionModel()->selectedIndexes().isEmpty());
  EXPECT_FALSE(panel->cellAt(0)->selected());

  // Escape closes it; a click in the room window closes it and still works.
  panel->window()->activateWindow();
  QTest::keyClick(panel->window(), Qt::Key_Escape);
  EXPECT_FALSE(panel->window()->isVisible());
  click(child<QPushButton>(window, "giftButton"));
  ASSERT_TRUE(testing::waitFor([panel] { return panel->window()->isVisible(); }, kWaitMs));
  click(child<QPushButton>(window, "rechargeButton"));
  EXPECT_FALSE(panel->window()->isVisible());
  EXPECT_EQ(recharges, 1);

  // The manager's later answer 1 closes it.
  click(child<QPushButton>(window, "giftButton"));
  ASSERT_TRUE(testing::waitFor([panel] { return panel->window()->isVisible(); }, kWaitMs));
  roomServices.roomDelegate->OnSendGiftResult(1);
  EXPECT_FALSE(panel->window()->isVisible());
}

// A choice made in the input's own controls gives the keyboard back to the
// chat input: the keys typed next are the line's, and Return sends it.
TEST_F(RoomInputGuiTest, AChoiceInTheTargetBoxTheFacePanelOrTheGiftPanelGivesTheKeyboardBackToTheInput) {
  RoomWindow* window = open();
  ASSERT_TRUE(testing::activateAndWait(window));
  room->addUserItemAtRecentUserList(room->userItemWithId(kMing));
  roomServices.roomDelegate->OnRecentUserListRefresh();
  const auto inputHasKeyboard = [&] {
    return testing::waitFor([&] { return QApplication::focusWidget() == textView(); }, kWaitMs);
  };
  // Typed as the keyboard does: into whichever window has it.
  const auto typeKey = [](Qt::Key key) { QTest::keyClick(QGuiApplication::focusWindow(), key); };

  SCOPED_TRACE("the target box");
  auto* recent = child<QComboBox>(window, "recentUserPopUpButton");
  ASSERT_TRUE(pickFromPopUp(recent, 1));
  ASSERT_TRUE(inputHasKeyboard());
  typeKey(Qt::Key_A);
  EXPECT_FALSE(recent->view()->isVisible());
  EXPECT_EQ(textView()->toPlainText(), QStringLiteral("a"));

  SCOPED_TRACE("the face panel");
  click(child<QPushButton>(window, "faceButton"));
  // Chosen once it has come up with the keyboard, as a hand would.
  ASSERT_TRUE(testing::waitFor([this] { return facePanel.window() && facePanel.window()->isActiveWindow(); }, kWaitMs));
  testing::clickFace(facePanel, 0);
  ASSERT_TRUE(inputHasKeyboard());
  typeKey(Qt::Key_Return);
  EXPECT_EQ(services.takeCalls(), std::vector<std::string>{"SendChat 2 200 a" + table.faces()[0].code + " 0"});

  SCOPED_TRACE("the gift panel");
  click(child<QPushButton>(window, "giftButton"));
  QMGiftListViewController* panel = input().giftPanel();
  ASSERT_TRUE(testing::waitFor([panel] { return panel->window() && panel->window()->isActiveWindow(); }, kWaitMs));
  QMCollectionView* grid = panel->giftListView();
  click(grid->viewport(), grid->visualRect(grid->model()->index(0, 0)).center());
  EXPECT_EQ(services.takeCalls(), std::vector<std::string>{"SendGift 200 10 玫瑰 1"});
  ASSERT_TRUE(inputHasKeyboard());
  typeKey(Qt::Key_B);
  EXPECT_EQ(textView()->toPlainText(), QStringLiteral("b"));
  // A key in the room window closes the panel on its way.
  EXPECT_FALSE(panel->window()->isVisible());
}

// A gift clicked with nobody chosen brings a tip up over the panel: the tip
// has the keyboard, and the first Return answers it.
TEST_F(RoomInputGuiTest, TheTipOverTheGiftPanelTakesTheFirstReturn) {
  RoomWindow* window = open();
  click(child<QPushButton>(window, "giftButton"));
  QMGiftListViewController* panel = input().giftPanel();
  ASSERT_TRUE(testing::waitFor([panel] { return panel->window() && panel->window()->isActiveWindow(); }, kWaitMs));
  services.giftAnswer = 4;
  QMCollectionView* grid = panel->giftListView();
  click(grid->viewport(), grid->visualRect(grid->model()->index(0, 0)).center());
  AlertSheet* tip = testing::waitForSheet(window, QStringLiteral("tipView"));
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(child<QLabel>(tip, "informativeText")->text(), QStringLiteral("不是有效的用户！"));
  ASSERT_TRUE(testing::waitFor([tip] { return tip->isActiveWindow() && tip->acceptsKeys(); }, kWaitMs));
  const QPointer<AlertSheet> shown(tip);
  QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
  EXPECT_TRUE(testing::waitFor([&] { return shown.isNull() || !shown->isVisible(); }, kWaitMs));
  // Then the keyboard is the input's again.
  EXPECT_TRUE(testing::waitFor([&] { return QApplication::focusWidget() == textView(); }, kWaitMs));
}

// A click on the mic application with nothing to capture brings the tip up;
// answered, it leaves the keys with the chat input, where they were.
TEST_F(RoomInputGuiTest, AfterTheNoDevicesTipOfTheMicApplicationTheKeysGoToTheInput) {
  roomServices.devices = {.camera = false, .microphone = false};
  RoomWindow* window = open();
  ASSERT_TRUE(testing::activateAndWait(window));
  ASSERT_TRUE(testing::waitFor([&] { return QApplication::focusWidget() == textView(); }, kWaitMs));
  const auto typeKey = [](Qt::Key key) { QTest::keyClick(QGuiApplication::focusWindow(), key); };
  typeKey(Qt::Key_H);
  click(child<QPushButton>(window, "appleMicButton"));
  AlertSheet* tip = testing::waitForSheet(window, QStringLiteral("tipView"));
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->alert().informativeText, QMRoomWindowController::kNoDevicesText);
  ASSERT_TRUE(testing::waitFor([tip] { return tip->isActiveWindow() && tip->acceptsKeys(); }, kWaitMs));
  const QPointer<AlertSheet> shown(tip);
  typeKey(Qt::Key_Return);
  ASSERT_TRUE(testing::waitFor([&] { return shown.isNull() || !shown->isVisible(); }, kWaitMs));
  EXPECT_TRUE(testing::waitFor([&] { return QApplication::focusWidget() == textView(); }, kWaitMs))
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
  typeKey(Qt::Key_I);
  EXPECT_EQ(textView()->toPlainText(), QStringLiteral("hi"));
}

TEST_F(RoomInputGuiTest, TheHeaderTopicMoodAndTheMoreMenu) {
  RoomWindow* window = open();
  auto* name = child<QLabel>(window, "nameTextField");
  auto* icon = child<QLabel>(window, "iconImageView");
  EXPECT_EQ(name->text(), QStringLiteral("自己"));
  EXPECT_EQ(name->x(), icon->x());
  self->setVipLevel(3);
  controller->controller().input()->updateUserContent();
  EXPECT_EQ(name->x(), 80);
  EXPECT_EQ(child<QTextBrowser>(window, "topicWebView")->toPlainText(), QStringLiteral("今晚 <b>见</b>"));

  auto* mood = child<QLineEdit>(window, "userMoodTextField");
  typeInto(mood, QStringLiteral("今天心情很好"));
  QTest::keyClick(mood, Qt::Key_Return);
  EXPECT_EQ(services.takeCalls(), std::vector<std::string>{"changeUserInfo 12 今天心情很好"});
  EXPECT_TRUE(mood->text().isEmpty());

  click(child<QPushButton>(window, "showMoreRoomSettingButton"));
  ASSERT_TRUE(testing::waitFor([this] { return input().moreMenu() && input().moreMenu()->isVisible(); }, kWaitMs));
  input().moreMenu()->findChild<QAction*>(QStringLiteral("pasteRoomID"))->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("8800"));
  input().moreMenu()->findChild<QAction*>(QStringLiteral("pasteRoomName"))->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("夜话"));
  input().moreMenu()->close();

  // A command that cannot start gives the tip; its words are never a shell's.
  uitily->userDefaults().setString(keys::kChatClientCommand,
                                   "/nonexistent/zell-client '--room; touch /tmp/x'");
  controller->controller().input()->lanuchZellClient();
  EXPECT_EQ(takeTip(window), QStringLiteral("您还没有安装HaldenZell，请安装！"));
  EXPECT_EQ(commands.size(), 1U);
}

// A room entered before the account server told the own details: the
// header shows them once they come, and another user's details leave it be.
TEST_F(RoomInputGuiTest, TheHeaderShowsTheOwnDetailsThatComeAfterOpening) {
  self->setName("");
  RoomWindow* window = open();
  auto* name = child<QLabel>(window, "nameTextField");
  EXPECT_TRUE(name->text().isEmpty());
  self->setName("自己");
  roomServices.roomDelegate->OnUserInfo(kMing);
  EXPECT_TRUE(name->text().isEmpty());
  roomServices.roomDelegate->OnUserInfo(kSelf);
  EXPECT_EQ(name->text(), QStringLiteral("自己"));
}

TEST_F(RoomInputGuiTest, ChoosingARecentPartnerMakesItTheTarget) {
  RoomWindow* window = open();
  room->addUserItemAtRecentUserList(room->userItemWithId(kMing));
  roomServices.roomDelegate->OnRecentUserListRefresh();
  auto* recent = child<QComboBox>(window, "recentUserPopUpButton");
  ASSERT_EQ(recent->count(), 2);
  EXPECT_EQ(recent->itemText(0), QStringLiteral("大家"));
  // Picked from the open pop-up, the partner is the room window's one target.
  ASSERT_TRUE(pickFromPopUp(recent, 1));
  ASSERT_TRUE(testing::waitFor([&] { return controller->controller().currentUserItem() != nullptr; }, kWaitMs));
  EXPECT_EQ(controller->controller().currentUserItem()->ID(), kMing);
  click(child<QPushButton>(window, "sendFlowerButton"));
  typeInto(textView(), QStringLiteral("hi"));
  QTest::keyClick(textView(), Qt::Key_Return);
  const std::vector<std::string> calls = services.takeCalls();
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[0].rfind("SendFlower 200 ", 0), 0U) << calls[0];
  EXPECT_EQ(calls[1], "SendChat 2 200 hi 0");

  // A long name leaves the box as wide as it was; the name shows cut with
  // "…" (see the screenshot), whole in the pop-up's list.
  const int width = recent->width();
  room->userItemWithId(kMing)->setName("<b>dave</b> with a name far too long to show");
  roomServices.roomDelegate->OnRecentUserListRefresh();
  recent->setCurrentIndex(1);
  QApplication::processEvents();
  EXPECT_EQ(recent->width(), width);
  EXPECT_EQ(recent->itemText(1), QStringLiteral("<b>dave</b> with a name far too long to show"));
  testing::saveScreenshot(recent, QStringLiteral("room-chat-target-long-name"));

  // Back to everyone.
  ASSERT_TRUE(pickFromPopUp(recent, 0));
  ASSERT_TRUE(testing::waitFor([&] { return controller->controller().currentUserItem() == nullptr; }, kWaitMs));
  typeInto(textView(), QStringLiteral("all"));
  QTest::keyClick(textView(), Qt::Key_Return);
  EXPECT_EQ(services.takeCalls(), std::vector<std::string>{"SendChat 0 0 all 1"});
}

}  // namespace
}  // namespace qv::ui

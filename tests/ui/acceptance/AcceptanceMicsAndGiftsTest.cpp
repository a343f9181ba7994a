// The acceptance road's media and gift steps, in a binary of its own so that
// the process-wide managers start fresh: the local service started as the
// README starts it, alice in room 101 through the program's own windows;
// the demo speaker's moving picture on mic 1, then a flower, a gift and a
// loudspeaker line sent from the room window's own controls and the demo
// member's answer received. One or more screenshots per step
// (<build>/screenshots/acceptance/NN-step*.png) for a person to look at.
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ClientAppServices.h"
#include "ProcessWindows.h"
#include "client/model/QVMicInfoItem.h"
#include "client/platform/MainLoop.h"
#include "tests/ui/acceptance/AcceptanceSupport.h"
#include "tests/ui/e2e/LocalTestbed.h"
#include "tests/ui/gui/GuiTestSupport.h"
#include "ui/core/room/UserListController.h"
#include "ui/qt/ATPopupWindow.h"
#include "ui/qt/AppShell.h"
#include "ui/qt/ChatWebView.h"
#include "ui/qt/GiftPanel.h"
#include "ui/qt/HallWindow.h"
#include "ui/qt/ProcessViewUitily.h"
#include "ui/qt/QMEventViews.h"
#include "ui/qt/QMSendLoudSpeakWindow.h"
#include "ui/qt/QVImageView.h"
#include "ui/qt/QtMainLoop.h"
#include "ui/qt/RoomInputView.h"
#include "ui/qt/RoomWindow.h"
#include "ui/qt/video/QVShowVideoView.h"

namespace qv::ui {
namespace {

using namespace testing;

const QString kDave = QStringLiteral("<b>dave</b>");
constexpr int kAlice = 5001;
constexpr int kDaveId = 5102;

// Tests of one line `l` of a chat log: whose line it is (the first user
// link), whom it names, and what it shows.
QString from(int user) {
  return QStringLiteral("(l.querySelector('a[href]') !== null &&"
                        " l.querySelector('a[href]').getAttribute('href').startsWith('%1('))")
      .arg(user);
}
QString mentions(int user) { return QStringLiteral("l.querySelector('a[href^=\"%1(\"]') !== null").arg(user); }
const QString kFlowerPicture =
    QStringLiteral("[...l.querySelectorAll('img')].some(i => /^flower[0-9]+[.]png$/.test(i.getAttribute('src') || ''))");
// A gift line, its pictures loaded (none left as its alternative text).
const QString kGiftText = QStringLiteral(
    "l.textContent.includes('送给') && [...l.querySelectorAll('img')].every(i => i.complete && i.naturalWidth > 0)");

// Whether the log comes to hold exactly `count` lines that pass `test`.
bool linesCome(ChatWebView* log, const QString& test, int count) {
  const QString script = QStringLiteral("[...document.body.children].filter(l => %1).length").arg(test);
  // Once they are there, a line that came twice would show beside them.
  if (!testing::waitFor([&] { return evaluate(log, script).toInt(-1) >= count; }, kWaitMs)) return false;
  return evaluate(log, script).toInt(-1) == count;
}

// How much of a grab is not black, from 0 to 1.
double litShare(const QImage& grab) {
  const QImage image = grab.convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) return 0;
  int lit = 0;
  int all = 0;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      ++all;
      if (qGray(image.pixel(x, y)) > 24) ++lit;
    }
  }
  return all == 0 ? 0 : static_cast<double>(lit) / all;
}

// How much of two grabs of one size differs, from 0 to 1.
double changedShare(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 0;
  const QImage left = a.convertToFormat(QImage::Format_RGB32);
  const QImage right = b.convertToFormat(QImage::Format_RGB32);
  int changed = 0;
  int all = 0;
  for (int y = 0; y < left.height(); y += 2) {
    for (int x = 0; x < left.width(); x += 2) {
      ++all;
      const QRgb p = left.pixel(x, y);
      const QRgb q = right.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 24) {
        ++changed;
      }
    }
  }
  return all == 0 ? 0 : static_cast<double>(changed) / all;
}

// What a mic's video view was told, for a failure's message.
std::string micText(const std::shared_ptr<QVMicInfoItem>& mic) {
  if (!mic) return "no mic item";
  const auto speaker = mic->speakerUserItem();
  return "mic " + std::to_string(mic->micIndex()) + ", speaker " + std::to_string(speaker ? speaker->ID() : 0) +
         ", open " + std::to_string(mic->getMicStateOpenState()) + ", local video " +
         std::to_string(mic->localVideoOpenState());
}

TEST(AcceptanceMicsAndGiftsTest, VideoOnMicOneThenGiftFlowerAndLoudspeakerBothWays) {
  TestHome home;
  LocalService service(home);
  ASSERT_TRUE(service.ready()) << service.said().toStdString();

  {
    ProgramInProcess program;

    QWidget* login = waitForLoginWindow();
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(typeLogin(login, QStringLiteral("alice"), QStringLiteral("alice-pw")));
    HallWindow* hall = waitForHall();
    ASSERT_NE(hall, nullptr);
    // alice goes in at once, before her own info and balance may have come:
    // the room window's header and the room's lines still come to show them.
    ASSERT_TRUE(doubleClickRoom(hall, QStringLiteral("音乐    (2人)"), kOpenRoom));
    auto* room = qobject_cast<RoomWindow*>(waitForRoomWindow());
    ASSERT_NE(room, nullptr);
    auto* ownName = room->findChild<QLabel*>(QStringLiteral("nameTextField"));
    ASSERT_NE(ownName, nullptr);
    EXPECT_TRUE(testing::waitFor([&] { return ownName->text() == QStringLiteral("爱丽丝"); }, kWaitMs));

    SCOPED_TRACE("07-video-mic1");
    auto* video = room->findChild<QVShowVideoView*>(QStringLiteral("showVideoView1"));
    ASSERT_NE(video, nullptr);
    QWidget* picture = video->openGlView();
    ASSERT_TRUE(testing::waitFor([&] { return picture->isVisible() && litShare(video->grabPicture()) > 0.2; },
                                kWaitMs))
        << "mic 1 shows " << static_cast<int>(video->showVideoType()) << ", " << micText(video->micInfoItem()) << "\n"
        << service.said().toStdString();
    const QImage first = video->grabPicture();
    QElapsedTimer apart;
    apart.start();
    shoot(video, "07-video-mic1-a");
    QImage second;
    EXPECT_TRUE(testing::waitFor(
        [&] {
          if (apart.elapsed() < 300) return false;
          second = video->grabPicture();
          return changedShare(first, second) > 0.01;
        },
        kWaitMs));
    EXPECT_GT(litShare(second), 0.2);
    shoot(video, "07-video-mic1-b");
    shoot(room, "07-video-mic1");

    SCOPED_TRACE("08-gift-flower-loudspeaker");
    ChatWebView* publicLog = room->chatView(ChatDocumentKind::kPublic);
    ChatWebView* privateLog = room->chatView(ChatDocumentKind::kPrivate);
    ChatWebView* loudLog = room->chatView(ChatDocumentKind::kLoudSpeak);
    ASSERT_TRUE(publicLog != nullptr && privateLog != nullptr && loudLog != nullptr);
    auto* balance = room->findChild<QLabel*>(QStringLiteral("balanceTextField"));
    ASSERT_NE(balance, nullptr);
    EXPECT_TRUE(testing::waitFor([&] { return balance->text() == groupedBalance(1000); }, kWaitMs))
        << balance->text().toStdString();

    // dave becomes the target, chosen from the room's whole user list.
    auto* segments = room->findChild<QTabBar*>(QStringLiteral("userListTypeSeg"));
    auto* table = room->findChild<QTableView*>(QStringLiteral("userListTableView"));
    ASSERT_TRUE(segments != nullptr && table != nullptr);
    QTest::mouseClick(segments, Qt::LeftButton, {}, segments->tabRect(IUserListView::kAllSegment).center());
    int daveRow = -1;
    ASSERT_TRUE(testing::waitFor(
        [&] {
          for (int row = 0; row < table->model()->rowCount(); ++row) {
            if (table->model()->index(row, 0).data().toString() == kDave) daveRow = row;
          }
          return daveRow >= 0;
        },
        kWaitMs));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(daveRow, 0)).center());
    auto* target = room->findChild<QComboBox*>(QStringLiteral("recentUserPopUpButton"));
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(testing::waitFor([&] { return target->currentText() == kDave; }, kWaitMs))
        << target->currentText().toStdString();

    // A flower, shown once in alice's window.
    QTest::mouseClick(room->findChild<QPushButton*>(QStringLiteral("sendFlowerButton")), Qt::LeftButton);
    EXPECT_TRUE(testing::waitFor([&] { return service.said().contains("room: flowers from 5001 to 5102"); }, kWaitMs));
    EXPECT_TRUE(linesCome(publicLog, from(kAlice) + " && " + mentions(kDaveId) + " && " + kFlowerPicture, 1));

    // A rose from the gift panel: the server takes its price, the balance
    // shows it, and the room's notice shows the gift once.
    QTest::mouseClick(room->findChild<QPushButton*>(QStringLiteral("giftButton")), Qt::LeftButton);
    QMGiftListViewController* panel = room->roomInputView()->giftPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(testing::waitFor([&] { return panel->window() != nullptr && panel->window()->isVisible(); }, kWaitMs));
    ASSERT_TRUE(testing::waitFor(
        [&] { return panel->cellAt(0) != nullptr && panel->cellAt(0)->giftName()->text() == QStringLiteral("玫瑰"); },
        kWaitMs));
    // The rose's own picture, from the service's picture host.
    EXPECT_TRUE(testing::waitFor(
        [&] {
          QVImageView* rose = panel->cellAt(0)->giftImageView();
          return rose->imageSource().endsWith(QStringLiteral("/zell/gift/11_a_p.gif")) && !rose->image().isNull();
        },
        kWaitMs))
        << panel->cellAt(0)->giftImageView()->imageSource().toStdString();
    shoot(panel->window(), "08-gift-panel");
    QMCollectionView* grid = panel->giftListView();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
    EXPECT_TRUE(testing::waitFor(
        [&] { return service.said().contains("room: gift 11 x1 from 5001 to 5102, balance 999"); }, kWaitMs));
    EXPECT_TRUE(testing::waitFor([&] { return balance->text() == groupedBalance(999); }, kWaitMs))
        << balance->text().toStdString();
    EXPECT_TRUE(linesCome(publicLog, from(kAlice) + " && " + mentions(kDaveId) + " && " + kGiftText, 1));

    // A line on the big loudspeaker from its composer, heard back once.
    QTest::mouseClick(room->findChild<QPushButton*>(QStringLiteral("loudSpeakButton")), Qt::LeftButton);
    QWidget* composer = nullptr;
    ASSERT_TRUE(testing::waitFor(
        [&] { return (composer = visibleWindow("QMSendLoudSpeakWindowController")) != nullptr; }, kWaitMs));
    auto* words = composer->findChild<QTextEdit*>(QStringLiteral("textView"));
    auto* send = composer->findChild<QPushButton*>(QStringLiteral("sendButton"));
    ASSERT_TRUE(words != nullptr && send != nullptr);
    words->setFocus();
    QTest::keyClicks(words, QStringLiteral("sing along tonight"));
    shoot(composer, "08-loudspeaker-composer");
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_TRUE(
        testing::waitFor([&] { return service.said().contains("room: loudspeaker from 5001 to every room"); }, kWaitMs));
    EXPECT_TRUE(linesCome(
        loudLog, QStringLiteral("l.textContent.includes('爱丽丝(5001)') && l.textContent.includes('sing along tonight')"),
        1));
    // Heard back, the line was taken: the composer goes.
    EXPECT_TRUE(testing::waitFor([] { return visibleWindow("QMSendLoudSpeakWindowController") == nullptr; }, kWaitMs));

    // Spoken to, dave answers with faces, then gives alice a rose and a
    // flower and thanks her on the loudspeaker, his name shown as text.
    auto* input = room->findChild<QTextEdit*>(QStringLiteral("inputTextView"));
    ASSERT_NE(input, nullptr);
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("hi dave"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(testing::waitFor([&] { return service.said().contains("demo: dave answers 5001"); }, kWaitMs));
    EXPECT_TRUE(lineWithFaceComes(privateLog, QStringLiteral("我名字里的<b>不是粗体")));
    EXPECT_TRUE(linesCome(publicLog, from(kDaveId) + " && " + mentions(kAlice) + " && " + kGiftText, 1));
    EXPECT_TRUE(linesCome(publicLog, from(kDaveId) + " && " + mentions(kAlice) + " && " + kFlowerPicture, 1));
    EXPECT_TRUE(linesCome(loudLog,
                          QStringLiteral("l.textContent.includes('<b>dave</b>(5102)') &&"
                                         " l.textContent.includes('谢谢 爱丽丝 陪我聊天') &&"
                                         " [...l.querySelectorAll('img')].some(i => i.src.includes('/zell/EmotionsImage/'))"),
                          1))
        << evaluate(loudLog, QStringLiteral("document.body.innerHTML")).toString().toStdString();
    // No peer's markup became an element in any log.
    for (ChatWebView* log : {publicLog, privateLog, loudLog}) {
      EXPECT_EQ(evaluate(log, QStringLiteral("document.querySelectorAll('b, script, iframe, object').length")).toInt(-1),
                0)
          << log->objectName().toStdString();
    }
    EXPECT_EQ(balance->text(), groupedBalance(999));
    shoot(room, "08-gift-flower-loudspeaker");
    shoot(loudLog, "08-loudspeaker-log");

    room->close();
    EXPECT_TRUE(testing::waitFor([] { return visibleWindow("QMRoomWindowController") == nullptr; }, kWaitMs));
  }
  EXPECT_TRUE(service.stop());
}

}  // namespace
}  // namespace qv::ui

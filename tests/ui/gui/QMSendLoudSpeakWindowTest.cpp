// The loudspeaker composer on the display, with the face panel, sending to a
// recorder that stands in for the room manager.
#include "ui/qt/QMSendLoudSpeakWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "FaceGuiFixture.h"
#include "GuiTestSupport.h"
#include "tests/ui/support/QuietWindowServices.h"
#include "tests/ui/support/RecordingSenders.h"
#include "ui/qt/ATPopupWindow.h"
#include "ui/qt/QMControlTextView.h"

namespace qv::ui {
namespace {

using testing::kWaitMs;

// Each face shows up as this marker in inputText().text, one per face, at the place the face was
// inserted.
constexpr const char* kObject = "\xEF\xBF\xBC";

// Returns a placeholder instead of crashing when the label is not found, so a renamed label fails
// the comparison with a readable value.
QString labelText(QWidget* window, const char* name) {
  auto* label = window->findChild<QLabel*>(QString::fromLatin1(name));
  return label != nullptr ? label->text() : QStringLiteral("<missing>");
}

// Types `text` as an input method would deliver it, character by character.
void type(QWidget* widget, const QString& text) {
  // Each character goes as its own key click with Qt::Key_unknown and the character as the event
  // text, so the view inserts text rather than acting on a key code.
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Builds one composer per test, wired to the face panel and to a recording sender, and drives it
// through real clicks and key events.
class QMSendLoudSpeakWindowTest : public testing::FaceGuiFixture {
 protected:
  QMSendLoudSpeakWindowTest() {
    composer = std::make_unique<QMSendLoudSpeakWindow>(testing::quietWindowServices(loop, *uitily, *viewUitily),
                                                       *viewUitily, faces, panel, sender);
    composer->move(200, 300);
    EXPECT_TRUE(testing::activateAndWait(composer.get(), kWaitMs));
  }
  // Drops the composer first, while the panel, the sender and the services it was built with still
  // exist.
  ~QMSendLoudSpeakWindowTest() override { composer.reset(); }

  QPushButton* button(const char* name) { return composer->findChild<QPushButton*>(QString::fromLatin1(name)); }
  QString wordNum() { return labelText(composer.get(), "wordNumTextField"); }
  QString price() { return labelText(composer.get(), "priceTextField"); }
  // Each face counts as one unit against the 50-unit limit, as the remaining-count checks below
  // show.
  std::size_t faceCount() { return composer->controller().numCurrentInputFace(); }

  // Presses the face button with the mouse on it and waits for the panel.
  bool openFacePanel() {
    QPushButton* faceButton = button("faceButton");
    // The mouse is put on the button first because the panel places itself by the mouse: centred
    // on it, with its bottom edge there.
    QCursor::setPos(faceButton->mapToGlobal(faceButton->rect().center()));
    testing::click(faceButton);
    // The panel's window may not exist before the first open, hence the null check before waiting
    // for it to become active.
    return panel.window() != nullptr && QTest::qWaitForWindowActive(panel.window(), kWaitMs);
  }
  // Picks the face at `index` of the panel; true once the panel closed.
  bool pickFace(int index) {
    if (!openFacePanel()) return false;
    testing::clickFace(panel, index);
    // A picked face and a refused one both close the panel, so waiting for it to hide means the
    // insertion has finished.
    return testing::waitFor([&] { return !panel.window()->isVisible(); }, kWaitMs);
  }
  void paste(const QString& text) {
    QApplication::clipboard()->setText(text);
    composer->textView()->setFocus();
    // Ctrl+V goes through the view's own paste path, so the length limit applies as it does for a
    // user.
    QTest::keyClick(composer->textView(), Qt::Key_V, Qt::ControlModifier);
  }
  void send() { testing::click(button("sendButton")); }
  // The tip shown on the composer, answered; empty when none shows.
  QString takeTip() {
    AlertSheet* tip = testing::waitForSheet(composer.get(), QStringLiteral("tipView"));
    // Returns an empty string when no sheet shows within the wait, which lets a test compare
    // directly against the expected tip.
    if (tip == nullptr) return {};
    const QString text = tip->findChild<QLabel*>(QStringLiteral("informativeText"))->text();
    EXPECT_TRUE(testing::pressSheetButton(tip, QStringLiteral("defaultButton")));
    return text;
  }

  QMFaceListViewController panel{*viewUitily, table, server.BaseUrl()};
  testing::RecordingLoudSpeakerSender sender;
  std::unique_ptr<QMSendLoudSpeakWindow> composer;
};

TEST_F(QMSendLoudSpeakWindowTest, TwoFacesAreSentAsTheirCodesInPlace) {
  composer->textView()->setFocus();
  type(composer->textView(), QStringLiteral("大家"));
  ASSERT_TRUE(pickFace(5));
  // The panel centred on the mouse, its bottom there.
  const QPoint mouse = QCursor::pos();
  EXPECT_EQ(panel.window()->geometry().center().x(), mouse.x());
  EXPECT_EQ(panel.window()->geometry().bottom() + 1, mouse.y());
  composer->textView()->setFocus();
  // The panel took focus, so the caret is moved back to the end to put the next word after the
  // first face.
  QTest::keyClick(composer->textView(), Qt::Key_End, Qt::ControlModifier);
  type(composer->textView(), QStringLiteral("好"));
  ASSERT_TRUE(pickFace(12));
  EXPECT_EQ(composer->inputText().text, std::string("大家") + kObject + "好" + kObject);
  // Three typed characters plus two faces use 5 of the 50 units: 50 - 5 = 45.
  EXPECT_EQ(wordNum(), QStringLiteral("还可以输入45个字"));
  testing::saveScreenshot(composer.get(), QStringLiteral("loudspeaker-composer"));

  send();
  ASSERT_EQ(sender.calls.size(), 1U);
  // Faces 5 and 12 go out as their codes in place of the markers. Kind 5 is what an untouched
  // composer sends.
  EXPECT_EQ(sender.calls[0].content, "大家/cool好/kiss");
  EXPECT_EQ(sender.calls[0].type, 5);
  EXPECT_FALSE(sender.calls[0].control);
  // Sent: the text stays, for the server's answer to come.
  EXPECT_EQ(composer->inputText().attachments.size(), 2U);
}

TEST_F(QMSendLoudSpeakWindowTest, AFourthFaceClosesThePanelAndInsertsNothing) {
  // Three faces reach the face limit, so the click on a fourth face only closes the panel.
  for (const int index : {0, 1, 2}) ASSERT_TRUE(pickFace(index)) << index;
  EXPECT_EQ(faceCount(), 3U);
  ASSERT_TRUE(openFacePanel());
  testing::clickFace(panel, 3);
  EXPECT_TRUE(testing::waitFor([&] { return !panel.window()->isVisible(); }, kWaitMs));
  EXPECT_EQ(faceCount(), 3U);
  EXPECT_EQ(composer->inputText().attachments,
            (std::vector<std::optional<std::string>>{"0.gif", "1.gif", "2.gif"}));
  // Three faces leave 47 of the 50 units.
  EXPECT_EQ(wordNum(), QStringLiteral("还可以输入47个字"));
}

TEST_F(QMSendLoudSpeakWindowTest, APasteIsCutTo50UnitsNeverThroughACharacter) {
  paste(QString(60, QLatin1Char('x')));
  EXPECT_EQ(composer->textView()->toPlainText(), QString(50, QLatin1Char('x')));
  // Of the 60 pasted characters 50 are kept, leaving 0.
  EXPECT_EQ(wordNum(), QStringLiteral("还可以输入0个字"));

  composer->textView()->clear();
  EXPECT_EQ(wordNum(), QStringLiteral("还可以输入50个字"));
  // The emoji would take units 50 and 51: it goes whole.
  paste(QString(49, QLatin1Char('a')) + QStringLiteral("\U0001F600b"));
  const QString kept = composer->textView()->toPlainText();
  EXPECT_EQ(kept, QString(49, QLatin1Char('a')));
  EXPECT_TRUE(kept.isValidUtf16());
  // 49 units kept leaves 1.
  EXPECT_EQ(wordNum(), QStringLiteral("还可以输入1个字"));

  // The faces of the part kept stay faces.
  composer->textView()->clear();
  ASSERT_TRUE(pickFace(3));
  composer->textView()->setFocus();
  QTest::keyClick(composer->textView(), Qt::Key_End, Qt::ControlModifier);
  paste(QString(60, QLatin1Char('y')));
  // The face takes one unit, so 49 of the 60 pasted y's fit: 1 + 49 = 50.
  EXPECT_EQ(composer->inputText().text, kObject + std::string(49, 'y'));
  EXPECT_EQ(faceCount(), 1U);
}

TEST_F(QMSendLoudSpeakWindowTest, TheKindFollowsTheSegmentWithItsPrice) {
  // Answered with nothing the composer acts on: each press sends again.
  sender.result = 0;
  EXPECT_EQ(price(), QStringLiteral("30000z点/条 现价七折"));
  paste(QStringLiteral("喇叭"));
  send();
  // segment0 selects kind 4 and its lower price, and segment1 goes back to kind 5. Each send
  // records the kind selected at that moment.
  testing::click(button("segment0"));
  EXPECT_EQ(price(), QStringLiteral("5000z点/条 贵族八折"));
  send();
  testing::click(button("segment1"));
  EXPECT_EQ(price(), QStringLiteral("30000z点/条 现价七折"));
  send();
  ASSERT_EQ(sender.calls.size(), 3U);
  EXPECT_EQ(sender.calls[0].type, 5) << "untouched";
  EXPECT_EQ(sender.calls[1].type, 4);
  EXPECT_EQ(sender.calls[2].type, 5);
  EXPECT_EQ(composer->controller().loudSpeakType(), 5);
}

TEST_F(QMSendLoudSpeakWindowTest, AnEmptyTextAndTheManagersRefusalsShowTipsOnTheComposer) {
  // An empty text is refused before the sender is reached, so no call is recorded.
  send();
  EXPECT_EQ(takeTip(), QStringLiteral("发送内容不能为空！"));
  EXPECT_TRUE(sender.calls.empty());

  paste(QStringLiteral("hello"));
  // 1003 and 1004 are results the composer turns into tips, and both still count as sends.
  sender.result = 1003;
  send();
  EXPECT_EQ(takeTip(), QStringLiteral("您目前还是游客，请登录后重试！"));
  sender.result = 1004;
  send();
  EXPECT_EQ(takeTip(), QStringLiteral("您当前为隐身状态，请取消隐身后再进行此操作！"));
  EXPECT_EQ(sender.calls.size(), 2U);

  // The server's later answer, as the room window shows it.
  composer->controller().addTipView("您的余额不足,请您充值后再操作！");
  // addTipView raises the same sheet, so takeTip reads and answers it the same way.
  EXPECT_EQ(takeTip(), QStringLiteral("您的余额不足,请您充值后再操作！"));
}

TEST_F(QMSendLoudSpeakWindowTest, AComposerThatGoesStopsBeingThePanelsDelegate) {
  ASSERT_TRUE(openFacePanel());
  // Opening the panel makes the composer its delegate, and destroying the composer clears it.
  EXPECT_EQ(panel.delegate(), composer.get());
  composer.reset();
  EXPECT_EQ(panel.delegate(), nullptr);
  testing::clickFace(panel, 0);  // reaches no one
  // Escape closes the panel by itself, which must still work with no delegate.
  QTest::keyClick(panel.window()->windowHandle(), Qt::Key_Escape);
  EXPECT_TRUE(testing::waitFor([&] { return !panel.window()->isVisible(); }, kWaitMs));
}

}  // namespace
}  // namespace qv::ui

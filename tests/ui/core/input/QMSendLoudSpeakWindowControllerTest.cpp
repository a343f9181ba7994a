/*
 * Drives QMSendLoudSpeakWindowController through a recording composer view, a recording sheet
 * window and a recording sender. It covers the price per kind, face insertion from the panel,
 * cutting the message to 50 UTF-16 units, converting faces to codes on send, the tips for
 * refusals, and the wait for a send's answer. windowDidLoad runs in the fixture constructor, so
 * every test starts with the labels already set for segment 1.
 */
#include "ui/core/input/QMSendLoudSpeakWindowController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/model/QVUtf16.h"
#include "tests/ui/support/FaceFixture.h"
#include "tests/ui/support/QuietWindowServices.h"
#include "tests/ui/support/RecordingSenders.h"
#include "tests/ui/support/ViewUitilyFixture.h"

namespace qv::ui {
namespace {

using testing::RecordingLoudSpeakerSender;

// The one-character mark the composer puts in the text for each attached face.
constexpr const char* kObject = "\xEF\xBF\xBC";

// A composer window held as plain data: the message, its attachments, the
// labels and what was asked of the face panel.
class RecordingComposerView final : public ILoudSpeakComposerView {
 public:
  int selectedSegment() const override { return segment; }
  void setPriceText(const std::string& text) override { price = text; }
  void setWordNumText(const std::string& text) override { wordNum = text; }
  QMInputText inputText() const override { return input; }
  // The position is in UTF-16 units and becomes a byte offset before the cut. The attachments are
  // then trimmed to the number of marks left, so marks and attachment names stay paired in order.
  void deleteTextFrom(std::size_t position) override {
    input.text.resize(utf16::byteOffsetOf(input.text, position));
    std::size_t objects = 0;
    for (std::size_t at = input.text.find(kObject); at != std::string::npos; at = input.text.find(kObject, at + 1)) {
      ++objects;
    }
    input.attachments.resize(objects);
  }
  // Mirrors a real editor: one mark in the text, the name in the attachments, and the whole face
  // kept for inspection.
  void appendFace(const QMFaceAttachment& face) override {
    input.text += kObject;
    input.attachments.push_back(face.imageName);
    appended.push_back(face);
  }
  void showFacePanel() override { panel.push_back("show"); }
  void closeFacePanel() override { panel.push_back("close"); }
  void setSendEnabled(bool enabled) override { sendEnabled = enabled; }
  void closeComposer() override { closed = true; }

  int segment = 1;
  bool sendEnabled = true;
  bool closed = false;
  std::string price;
  std::string wordNum;
  QMInputText input;
  std::vector<QMFaceAttachment> appended;
  std::vector<std::string> panel;
};

class RecordingSheets final : public ISheetWindow {
 public:
  // Only the informative text is kept. The ended callback is dropped, so no sheet's answer ever
  // runs here.
  void beginSheet(const Alert& alert, Ended /*ended*/) override { tips.push_back(alert.informativeText); }
  std::vector<std::string> tips;
};

class QMSendLoudSpeakWindowControllerTest : public testing::ViewUitilyFixture, protected testing::FaceFixture {
 protected:
  QMSendLoudSpeakWindowControllerTest() {
    // The controller holds the sheets, view and sender by reference, so the fixture members must
    // outlive it. They are declared before controller, so they are destroyed after it.
    controller = std::make_unique<QMSendLoudSpeakWindowController>(
        sheets, testing::quietWindowServices(loop, *uitily, *viewUitily), view, sender, context);
    controller->windowDidLoad();
  }

  std::string faceAddress(const std::string& name) const { return "http://faces.test/zell/EmotionsImage/" + name; }

  RecordingSheets sheets;
  RecordingComposerView view;
  RecordingLoudSpeakerSender sender;
  std::unique_ptr<QMSendLoudSpeakWindowController> controller;
};

TEST_F(QMSendLoudSpeakWindowControllerTest, TheKindAndItsPriceFollowTheSegmentTheBigOneUntouched) {
  // The default segment 1 gives kind 5. Segment 0 gives kind 4, and switching back restores the
  // first price label.
  EXPECT_EQ(controller->loudSpeakType(), 5);
  EXPECT_EQ(view.price, "30000z点/条 现价七折");
  EXPECT_EQ(view.wordNum, "还可以输入50个字");
  view.segment = 0;
  controller->segmentedControlAction();
  EXPECT_EQ(controller->loudSpeakType(), 4);
  EXPECT_EQ(view.price, "5000z点/条 贵族八折");
  view.segment = 1;
  controller->segmentedControlAction();
  EXPECT_EQ(controller->loudSpeakType(), 5);
  EXPECT_EQ(view.price, "30000z点/条 现价七折");

  // A send reads the segment again.
  view.input.text = "hi";
  view.segment = 0;
  // No segment action here, yet the call carries kind 4. The control string is absent for a plain
  // text message.
  controller->sendLoudSpeak();
  ASSERT_EQ(sender.calls.size(), 1U);
  EXPECT_EQ(sender.calls[0].type, 4);
  EXPECT_FALSE(sender.calls[0].control);
}

TEST_F(QMSendLoudSpeakWindowControllerTest, AtMostThreeFacesEachWithItsBundledPicture) {
  for (const char* name : {"5.gif", "12.gif", "0.gif", "3.gif"}) {
    // The fourth face is refused because at most three are allowed, but the panel is closed for it
    // too. The word count falls from 50 to 47, one unit per face.
    controller->faceListViewSelectedKeyString(faceAddress(name));
  }
  ASSERT_EQ(view.appended.size(), 3U) << "the fourth face is not inserted";
  EXPECT_EQ(view.appended[1].imageName, "12.gif");
  EXPECT_EQ(view.appended[1].picture, picture("12.png"));
  EXPECT_EQ(view.appended[1].size, (YXSize{25, 25}));
  EXPECT_EQ(view.appended[1].fileType, "png");
  EXPECT_EQ(view.panel, (std::vector<std::string>{"close", "close", "close", "close"}));
  EXPECT_EQ(controller->num(), 3);
  EXPECT_EQ(view.wordNum, "还可以输入47个字");
}

TEST_F(QMSendLoudSpeakWindowControllerTest, TheMessageIsCutTo50UnitsKeepingItsFacesAndWholeCharacters) {
  // 48 letters, the face mark as unit 49, then an emoji at units 50 and 51. Keeping 50 would split
  // the emoji, so the cut stops at 49 units, leaving 1.
  view.input = {std::string(48, 'a') + kObject + "\xF0\x9F\x98\x80" + "tail", {"5.gif"}};
  controller->textDidChange();
  EXPECT_EQ(view.input.text, std::string(48, 'a') + kObject) << "the emoji at 49-50 would be cut in half";
  EXPECT_EQ(view.input.attachments.size(), 1U);
  EXPECT_EQ(view.wordNum, "还可以输入1个字");

  view.input = {std::string(60, 'x'), {}};
  controller->textDidChange();
  EXPECT_EQ(view.input.text, std::string(50, 'x'));
  EXPECT_EQ(view.wordNum, "还可以输入0个字");
  // A face on a full message is cut away again.
  controller->faceListViewSelectedKeyString(faceAddress("5.gif"));
  EXPECT_EQ(view.input.text, std::string(50, 'x'));
  EXPECT_EQ(view.wordNum, "还可以输入0个字");
}

TEST_F(QMSendLoudSpeakWindowControllerTest, FacesAreSentAsTheirCodesInPlace) {
  const std::string o = kObject;
  view.input = {"大家" + o + "好" + o + "!", {"5.gif", "12.gif"}};
  controller->sendLoudSpeak();
  ASSERT_EQ(sender.calls.size(), 1U);
  EXPECT_EQ(sender.calls[0].type, 5);
  // Each mark is replaced where it stands by its face's code from the table: 5.gif is /cool and
  // 12.gif is /kiss.
  EXPECT_EQ(sender.calls[0].content, "大家/cool好/kiss!");
  EXPECT_TRUE(sheets.tips.empty()) << "1 shows nothing";
}

TEST_F(QMSendLoudSpeakWindowControllerTest, NothingToSendShowsTheEmptyTipAndCallsNothing) {
  controller->sendLoudSpeak();
  // The table has no code for 99.gif, so the converted message is empty and counts as nothing to
  // send.
  view.input = {kObject, {"99.gif"}};  // a face the table does not know leaves nothing
  controller->sendLoudSpeak();
  EXPECT_TRUE(sender.calls.empty());
  EXPECT_EQ(sheets.tips, (std::vector<std::string>{"发送内容不能为空！", "发送内容不能为空！"}));
}

TEST_F(QMSendLoudSpeakWindowControllerTest, TheManagersRefusalsShowTheirTips) {
  struct Case {
    int result;
    const char* tip;
  };
  // Only 1001 to 1004 have tips; any other result shows nothing. Every case still reaches the
  // sender, as checked after the loop.
  const Case cases[] = {
      {1001, "无法连接网络，请配置您的网络重新尝试！"},
      {1002, "[警告]：系统过滤，你发送的信息含有非法字符，请重新输入！"},
      {1003, "您目前还是游客，请登录后重试！"},
      {1004, "您当前为隐身状态，请取消隐身后再进行此操作！"},
      {1, ""},
      {15, ""},
      {-1, ""},
  };
  view.input.text = "hello";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    sheets.tips.clear();
    sender.result = c.result;
    controller->sendLoudSpeak();
    EXPECT_EQ(sheets.tips, std::string(c.tip).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.tip});
  }
  EXPECT_EQ(sender.calls.size(), std::size(cases));
}

TEST_F(QMSendLoudSpeakWindowControllerTest, ASentMessageWaitsForItsAnswerAndClosesOnceTaken) {
  view.input.text = "hello";
  controller->sendLoudSpeak();
  // The button stays off while an answer is awaited.
  EXPECT_FALSE(view.sendEnabled) << "sent: a second press would pay again";
  // Refused later: said on the composer, and it may be sent again.
  controller->sendAnswered(std::string("您的余额不足,请您充值后再操作！"));
  EXPECT_EQ(sheets.tips, std::vector<std::string>{"您的余额不足,请您充值后再操作！"});
  EXPECT_TRUE(view.sendEnabled);
  EXPECT_FALSE(view.closed);
  // Taken: the composer goes; an answer with nothing waiting closes nothing.
  controller->sendLoudSpeak();
  // An empty answer means the message was taken, and the composer closes. A second empty answer
  // with no send pending closes nothing.
  controller->sendAnswered(std::nullopt);
  EXPECT_TRUE(view.closed);
  view.closed = false;
  controller->sendAnswered(std::nullopt);
  EXPECT_FALSE(view.closed);
  // An immediate refusal leaves the button as it was.
  view.sendEnabled = true;
  sender.result = 1004;
  // A refusal returned by the send call itself never disables the button.
  controller->sendLoudSpeak();
  EXPECT_TRUE(view.sendEnabled);
}

}  // namespace
}  // namespace qv::ui

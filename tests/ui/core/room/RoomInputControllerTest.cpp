// The room window's input and room actions over recorded widgets and
// managers, in a fixture room: the answers are the managers'.
#include "ui/core/room/RoomInputController.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/model/QVSettingsKeys.h"
#include "client/model/QVUserDefaults.h"
#include "client/model/QVUtf16.h"
#include "tests/client/model/MessageFixture.h"
#include "tests/ui/core/room/RoomInputTestSupport.h"
#include "tests/ui/support/FaceFixture.h"
#include "tests/ui/support/RecordingSheets.h"
#include "tests/ui/support/ViewUitilyFixture.h"
#include "ui/core/QMBaseWindowController.h"

namespace qv::ui {
namespace {

using C = RoomInputController;
// Each occurrence of this marker in an input's text stands for one face, and the input's
// attachments list holds that face's image name at the same position in order, so text and
// attachments must grow and shrink together.
constexpr std::string_view kFace = QMInputText::kObjectReplacement;

// The widgets, as the last thing each was told; the input is a text with
// face names.
class RecordingInputView final : public IRoomInputView {
 public:
  void setLevelImage(const std::optional<std::string>& name) override { level = name; }
  void showDefaultPhoto() override { calls.emplace_back("defaultPhoto"); }
  void loadPhoto(const std::string& address, std::int32_t saveType) override {
    calls.push_back("loadPhoto " + address + " " + std::to_string(saveType));
  }
  void setName(const std::string& text) override { name = text; }
  // Fixed at 62; the header test expects the name at x 62 with no level image and at 80 once a VIP
  // level adds one, so the controller places the name from this value.
  int levelIconX() const override { return 62; }
  void setNameX(int x) override { nameX = x; }
  void setMood(const std::string& text) override { mood = text; }
  void clearFirstResponder() override {}

  QMInputText inputText() const override { return input; }
  void setInputText(const QMInputText& text) override { input = text; }
  void setInputRefusal(const std::optional<std::string>& reason) override { refusal = reason; }
  // The position counts UTF-16 units; it becomes a byte offset, and the markers that lie wholly
  // before it are counted so that only their attachments stay, keeping one attachment per kept
  // marker.
  void deleteInputFrom(std::size_t position) override {
    const std::size_t byte = utf16::byteOffsetOf(input.text, position);
    std::size_t faces = 0;
    // Searching again from at + 1 finds each marker once; the loop stops at the first marker that
    // starts at or past the cut.
    for (std::size_t at = input.text.find(kFace); at != std::string::npos && at < byte;
         at = input.text.find(kFace, at + 1)) {
      ++faces;
    }
    input.text.resize(byte);
    input.attachments.resize(faces);
  }
  // Appends the marker and the face's image name together, as a picked face would appear in the
  // real field.
  void appendInputFace(const QMFaceAttachment& face) override {
    input.text += kFace;
    input.attachments.emplace_back(face.imageName);
  }
  void showFacePanel() override { calls.emplace_back("showFacePanel"); }
  void closeFacePanel() override { calls.emplace_back("closeFacePanel"); }
  void reloadPublicChat() override { calls.emplace_back("reloadPublicChat"); }
  void showGiftPanel() override { calls.emplace_back("showGiftPanel"); }
  void closeGiftPanel() override { calls.emplace_back("closeGiftPanel"); }
  void giftPanelBalanceChanged() override { calls.emplace_back("giftPanelBalance"); }
  void giftPanelListArrived() override { calls.emplace_back("giftPanelList"); }
  void showLoudSpeakComposer() override { calls.emplace_back("showLoudSpeak"); }
  // An accepted answer arrives as nullopt and is recorded as "taken", so one list can hold both
  // refusals and acceptances.
  void loudSpeakAnswered(const std::optional<std::string>& refusal) override {
    loudSpeakAnswers.push_back(refusal.value_or("taken"));
  }
  void setBalance(std::int64_t value) override { balance = value; }
  void setTopicText(const std::string& text) override { topic = text; }
  void setSaveRoomImage(const std::string& image) override { saveImage = image; }
  void copyToClipboard(const std::string& text) override { clipboard = text; }

  // Appends raw text as keystrokes would, without telling the controller, so no length cut happens
  // until a test calls textDidChange.
  void type(const std::string& text) { input.text += text; }
  // Returns the calls and empties the list, so each check sees only what happened since the last
  // take.
  std::vector<std::string> takeCalls() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;
  std::optional<std::string> level;
  std::string name, mood, topic, saveImage, clipboard;
  int nameX = -1;
  QMInputText input;
  // Starts as "unset" rather than nullopt, so a test can tell that the controller cleared the
  // refusal from its never being called.
  std::optional<std::string> refusal = "unset";
  std::vector<std::string> loudSpeakAnswers;
  // -1 marks a balance never pushed to the view.
  std::int64_t balance = -1;
};

class RoomInputControllerTest : public qv::testing::MessageFixture {
 protected:
  // Builds room 8800 with a topic in markup and a mood for self, then the window and the
  // controller, and loads the window once before any test runs.
  RoomInputControllerTest() {
    room->setID(8800);
    room->setName("夜话");
    // Only the [color] tags are cut from this topic; the HTML-like tags stay as plain text, as the
    // header test expects.
    room->setTopic("[color=red]公告[/color]今晚 <b>见</b>");
    self->setMoodContent("开心");
    BaseWindowServices base;
    base.loop = &loop;
    base.defaults = &uitily->userDefaults();
    base.viewUitily = viewUitily.get();
    base.upgradeAddress = [] { return std::string(); };
    base.terminate = [] {};
    window = std::make_unique<QMBaseWindowController>(sheets, std::move(base));
    RoomInputEnvironment environment;
    environment.session = session.get();
    environment.services = &services;
    environment.faces = &faces.context;
    // The room window's target, read at each send.
    environment.chatTarget = [this] { return target; };
    // Read at each flower; a value past 4 is folded back, so 7 is sent as index 2.
    environment.flowerIndex = [this] { return nextFlower; };
    environment.showRecharge = [this] { ++recharges; };
    // Records the command and answers with commandStarts; a false answer makes the controller show
    // the same not-installed tip as a missing command.
    environment.runCommand = [this](const std::string& command) {
      commands.push_back(command);
      return commandStarts;
    };
    controller = std::make_unique<C>(*window, view, std::move(environment));
    // Loading fills the header; the calls it made are drained into openingCalls so every test
    // starts with an empty call list.
    controller->windowDidLoad();
    openingCalls = view.takeCalls();
  }

  // The tips shown since the last look.
  std::vector<std::string> tipsNow() {
    // Clearing the sheets after reading means each call returns only the tips raised since the
    // previous one.
    std::vector<std::string> texts = sheets.tipTexts();
    sheets.sheets.clear();
    return texts;
  }
  std::string faceAddress(const std::string& name) { return "http://faces.test/zell/EmotionsImage/" + name + ".gif"; }

  QVHTTPClient http{loop};
  testing::TextPictureDecoder decoder;
  testing::RecordingBrowser browser;
  std::unique_ptr<QMViewUitily> viewUitily =
      testing::makeTestViewUitily(loop, notifications, *uitily, http, decoder, browser, std::chrono::seconds(15));
  testing::RecordingSheets sheets;
  testing::FaceFixture faces;
  testing::RecordingInputServices services;
  RecordingInputView view;
  std::unique_ptr<QMBaseWindowController> window;
  std::vector<std::string> openingCalls;
  // The default of 3 is why the first flower with no target is sent as "SendFlower 0 3".
  std::int32_t nextFlower = 3;
  int recharges = 0;
  std::vector<std::string> commands;
  bool commandStarts = true;
  // Null means no chat target, which sends as "SendChat 0 0" with the last field 1.
  std::shared_ptr<QVUserItem> target;
  std::unique_ptr<C> controller;
};

// Each picked face closes the face panel; at send the markers become the faces' codes in place (5
// as /cool, 12 as /kiss), and the typed "<b>" is sent as it stands.
TEST_F(RoomInputControllerTest, TwoFacesWithTextBetweenAreSentAsTheirCodesInPlace) {
  controller->faceListViewSelectedKeyString(faceAddress("5"));
  view.type("你好 <b>");
  controller->faceListViewSelectedKeyString(faceAddress("12"));
  view.type("!");
  EXPECT_EQ(view.takeCalls(), (std::vector<std::string>{"closeFacePanel", "closeFacePanel"}));
  controller->sendChat();
  EXPECT_EQ(services.takeCalls(), std::vector<std::string>{"SendChat 0 0 /cool你好 <b>/kiss! 1"});
}

TEST_F(RoomInputControllerTest, AFaceMissingFromTheTableIsDropped) {
  // A marker whose image name the face table lacks is removed, and the text around it is joined.
  view.input = {"a" + std::string(kFace) + "b", {std::string("999.gif")}};
  controller->sendChat();
  EXPECT_EQ(services.takeCalls(), std::vector<std::string>{"SendChat 0 0 ab 1"});
}

TEST_F(RoomInputControllerTest, ATargetGetsAPrivateMessageThatIsPublicOnlyWhenToggled) {
  target = room->userItemWithId(kMing);
  view.type("嗨");
  controller->sendChat();
  controller->switchChatPublic();
  view.type("嗨");
  controller->sendChat();
  // With a target the last field is 0 until switchChatPublic turns it to 1; the target id is taken
  // at each send.
  EXPECT_EQ(services.takeCalls(), (std::vector<std::string>{"SendChat 2 200 嗨 0", "SendChat 2 200 嗨 1"}));
}

TEST_F(RoomInputControllerTest, ImmediateRefusalsShowTheirTipsAndKeepTheText) {
  const std::map<std::int32_t, std::string> table = {
      {1, "您已被管理员禁言！"},
      {2, "您当前为隐身状态，请取消隐身后再进行此操作！"},
      {3, "该用户已离开房间！"},
      {4, "发送信息不能为空"},
      {6, "对方是隐身状态，请使用私聊！"},
      {1003, ""},
  };
  view.type("留着");
  // The input is never cleared here, so every pass sends the same text; answer 1003 shows no tip
  // at all.
  for (const auto& [answer, text] : table) {
    services.chatAnswer = answer;
    controller->sendChat();
    EXPECT_EQ(tipsNow(), text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text}) << answer;
    EXPECT_EQ(view.input.text, "留着") << answer;
  }
}

// A queued send empties the input at once; the later result decides whether it comes back. The
// same number can mean another tip here than as an immediate answer (3 and 4 differ).
TEST_F(RoomInputControllerTest, AQueuedMessageEmptiesTheInputAndARefusalBringsItBackUnlessSomethingWasTyped) {
  const std::map<std::int32_t, std::string> table = {
      {1, "您已被管理员禁言！"},
      {2, "您当前为隐身状态，请取消隐身后再进行此操作！"},
      {3, "不是有效的用户，请重新选择聊天对象!"},
      {4, "存在非法字符，请重新输入！"},
      {5, "抱歉，当前的房间不允许公聊！"},
  };
  for (const auto& [result, text] : table) {
    view.input = {"第一" + std::string(kFace), {std::string("5.gif")}};
    controller->sendChat();
    EXPECT_TRUE(view.input.text.empty());
    EXPECT_TRUE(tipsNow().empty());
    // A refusal puts back both the text and the face attachment that went out.
    controller->OnSendChatResult(result);
    EXPECT_EQ(tipsNow(), std::vector<std::string>{text}) << result;
    EXPECT_EQ(view.input.text, "第一" + std::string(kFace)) << result;
    EXPECT_EQ(view.input.attachments, (std::vector<std::optional<std::string>>{"5.gif"}));
    view.input = {};
  }

  // Typed in between: kept, the refused message is not put over it.
  view.type("甲");
  controller->sendChat();
  view.type("乙");
  // The refused text is dropped because the field is no longer empty, but its tip is still shown.
  controller->OnSendChatResult(1);
  EXPECT_EQ(view.input.text, "乙");
  EXPECT_EQ(tipsNow(), std::vector<std::string>{"您已被管理员禁言！"});

  // Two queued, the first went out, the second refused: the second returns.
  view.input = {};
  view.type("一");
  controller->sendChat();
  view.type("二");
  controller->sendChat();
  // Results pair with queued messages oldest first: -1 takes the first as sent, and the refusal
  // that follows belongs to "二".
  controller->OnSendChatResult(-1);
  EXPECT_TRUE(view.input.text.empty());
  controller->OnSendChatResult(4);
  EXPECT_EQ(view.input.text, "二");
}

TEST_F(RoomInputControllerTest, ReturnTwiceSendsOnce) {
  view.type("一次");
  controller->sendChat();
  services.chatAnswer = 4;  // the manager's answer to an empty text
  // The second send still goes out with empty text; the empty-text tip comes from the manager's
  // answer 4, not from the controller.
  controller->sendChat();
  EXPECT_EQ(services.takeCalls(), (std::vector<std::string>{"SendChat 0 0 一次 1", "SendChat 0 0  1"}));
  EXPECT_EQ(tipsNow(), std::vector<std::string>{"发送信息不能为空"});
}

TEST_F(RoomInputControllerTest, TheInputIsCutTo145UnitsWithoutSplittingAPair) {
  // 146 single-unit characters are cut to 145.
  view.type(std::string(146, 'x'));
  controller->textDidChange();
  EXPECT_EQ(view.input.text, std::string(145, 'x'));

  // A face counts as one unit, so at 145 it is refused and no attachment is added, while at 144 it
  // fits.
  controller->faceListViewSelectedKeyString(faceAddress("3"));
  EXPECT_EQ(view.input.text, std::string(145, 'x'));
  EXPECT_TRUE(view.input.attachments.empty());

  view.input = {std::string(144, 'x'), {}};
  controller->faceListViewSelectedKeyString(faceAddress("3"));
  EXPECT_EQ(view.input.text, std::string(144, 'x') + std::string(kFace));

  // The emoji is two UTF-16 units, 146 in all; it is dropped whole, leaving 144 rather than a
  // broken half at 145.
  view.input = {std::string(144, 'x') + "😀", {}};
  controller->textDidChange();
  EXPECT_EQ(view.input.text, std::string(144, 'x'));
}

TEST_F(RoomInputControllerTest, AGuestIsRefusedEachActionWithItsOwnText) {
  EXPECT_EQ(view.refusal, std::nullopt) << "a member's input is open";
  self->setIsGuest(true);
  // Loading again while a guest sets the refusal text on the input before any key is pressed.
  controller->windowDidLoad();
  EXPECT_EQ(view.refusal, std::optional<std::string>(C::kGuestText)) << "the input says why before the first key";
  view.takeCalls();
  EXPECT_FALSE(controller->textShouldBeginEditing());
  // Each of these four, plus the edit check above, shows the guest tip, and none reaches the
  // services.
  controller->showFaceListView();
  controller->showGiftListView();
  controller->showLoudSpeakView();
  controller->switchSaveRoom();
  const std::string guest = C::kGuestText;
  EXPECT_EQ(tipsNow(), (std::vector<std::string>{guest, guest, guest, guest, guest}));
  // The chat reloads before the refusal; no pop-up opens.
  EXPECT_EQ(view.takeCalls(), std::vector<std::string>{"reloadPublicChat"});
  EXPECT_TRUE(services.takeCalls().empty());

  // Mood and flower refusals use other texts; the flower's guest text comes from the manager's
  // answer 1003.
  controller->moodShouldEndEditing("心情");
  EXPECT_EQ(tipsNow(), std::vector<std::string>{"您目前还是游客，请登录后重试！"});
  services.flowerAnswer = 1003;
  controller->sendFlowerAction();
  EXPECT_EQ(tipsNow(), std::vector<std::string>{"游客不能喝彩，请注册后重试！"});

  self->setIsGuest(false);
  EXPECT_TRUE(controller->textShouldBeginEditing());
  controller->showFaceListView();
  controller->showGiftListView();
  controller->showLoudSpeakView();
  // The gift panel again reloads the public chat before opening.
  EXPECT_EQ(view.takeCalls(),
            (std::vector<std::string>{"showFacePanel", "reloadPublicChat", "showGiftPanel", "showLoudSpeak"}));
}

TEST_F(RoomInputControllerTest, AFlowerGoesToTheTargetOrToNobodyAndItsAnswersShowTips) {
  controller->sendFlowerAction();
  nextFlower = 7;  // an index source beyond 0 to 4 is folded in
  controller->sendFlowerAction();
  // kBob's id goes into the flower send in place of 0.
  target = room->userItemWithId(kBob);
  nextFlower = 0;
  controller->sendFlowerAction();
  EXPECT_EQ(services.takeCalls(),
            (std::vector<std::string>{"SendFlower 0 3", "SendFlower 0 2", "SendFlower 300 0"}));

  const std::map<std::int32_t, std::string> table = {
      {1, ""},
      {2, "本房间已暂时关闭喝彩功能！"},
      {3, "您已被禁止喝彩！"},
      {4, "发送太频繁，请稍后尝试！"},
      {1001, "网络不可用,请检查网络设置"},
      {1003, "游客不能喝彩，请注册后重试！"},
      {1004, "隐身状态不能喝彩，请取消隐身后重试！"},
      {1006, ""},
  };
  for (const auto& [answer, text] : table) {
    services.flowerAnswer = answer;
    controller->sendFlowerAction();
    EXPECT_EQ(tipsNow(), text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text}) << answer;
  }
}

TEST_F(RoomInputControllerTest, TheHeaderPlacesTheNameByTheLevelIconAndShowsTheTopicAsPlainText) {
  EXPECT_EQ(view.name, "自己");
  // At VIP level 0 there is no level image, so the name sits at the icon's x of 62.
  EXPECT_EQ(view.level, std::nullopt);
  EXPECT_EQ(view.nameX, 62);
  EXPECT_EQ(view.mood, "开心");
  // What is left after the markup is cut is shown as it stands, never as
  // markup.
  EXPECT_EQ(view.topic, "今晚 <b>见</b>");
  EXPECT_EQ(view.saveImage, "Btn_home_save.png");
  EXPECT_EQ(openingCalls.front(), "defaultPhoto");

  // A VIP level gives a level image, and the name moves to 80.
  self->setVipLevel(2);
  controller->updateUserContent();
  EXPECT_TRUE(view.level.has_value());
  EXPECT_EQ(view.nameX, 80);
}

TEST_F(RoomInputControllerTest, TheMoodIsCutAt20AndSentAsType12ThenEmptied) {
  // Twenty units is within the limit, so the view is not rewritten and keeps its old mood.
  controller->moodDidChange(std::string(20, 'm'));
  EXPECT_EQ(view.mood, "开心");
  // Twenty-one units: the two-unit emoji is dropped whole rather than split, leaving 19.
  controller->moodDidChange(std::string(19, 'm') + "😀");
  EXPECT_EQ(view.mood, std::string(19, 'm'));

  const std::map<std::int32_t, std::string> table = {
      {1, ""}, {1001, "网络不可用,请检查网络设置"}, {1002, "用户签名中存在非法字符，请重新输入！"}};
  // Whatever the answer, the mood is sent as type 12 and the field is emptied afterwards; only the
  // failing answers show a tip.
  for (const auto& [answer, text] : table) {
    services.userInfoAnswer = answer;
    view.mood = "新心情";
    EXPECT_TRUE(controller->moodShouldEndEditing("新心情"));
    EXPECT_EQ(services.takeCalls(), std::vector<std::string>{"changeUserInfo 12 新心情"});
    EXPECT_EQ(tipsNow(), text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text}) << answer;
    EXPECT_EQ(view.mood, "");
  }
}

TEST_F(RoomInputControllerTest, SavingTheRoomAnswersAndItsLaterNotice) {
  struct Case {
    std::int32_t answer;
    std::int32_t vip;
    std::int32_t peer;
    std::string text;
  };
  // For answer 2 the tip depends on self: any VIP or peer level gets the short limit text, while
  // level 0 in both gets the upgrade prompt; answers 3 and 1001 share the network text.
  const std::vector<Case> table = {
      {1, 0, 0, ""},
      {2, 1, 0, "您收藏的房间已经达到上限！"},
      {2, 0, 3, "您收藏的房间已经达到上限！"},
      {2, 0, 0, "您收藏的房间已经达到上限，升级为QuaverStar获得更大容量”"},
      {3, 0, 0, "网络不可用,请检查网络设置"},
      {1001, 0, 0, "网络不可用,请检查网络设置"},
      {4, 0, 0, "操作异常，请您重新尝试！"},
  };
  for (const Case& c : table) {
    services.saveAnswer = c.answer;
    self->setVipLevel(c.vip);
    self->setPeerLevel(c.peer);
    controller->switchSaveRoom();
    EXPECT_EQ(services.takeCalls(), std::vector<std::string>{"switchSaveRoom 1 8800 夜话"});
    EXPECT_EQ(tipsNow(), c.text.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.text}) << c.answer;
  }

  // Notice 11 marks the room saved and 12 unsaved, each with its tip; 13 changes neither the image
  // nor the tips.
  controller->OnStoreRoom(8800, 11, true);
  EXPECT_EQ(view.saveImage, "Btn_home_save_is");
  controller->OnStoreRoom(8800, 12, true);
  EXPECT_EQ(view.saveImage, "Btn_home_save.png");
  controller->OnStoreRoom(8800, 13, true);
  EXPECT_EQ(view.saveImage, "Btn_home_save.png");
  EXPECT_EQ(tipsNow(), (std::vector<std::string>{"收藏成功", "取消成功"}));
}

TEST_F(RoomInputControllerTest, TheMoreMenuCopiesTheRoomAndRunsTheConfiguredChatClient) {
  // Items 0 and 1 copy the room id and name; item 2 runs the command stored in user defaults.
  const HallMenu menu = controller->moreRoomSettingMenu();
  ASSERT_EQ(menu.items.size(), 3U);
  EXPECT_EQ(menu.title, "更多");
  EXPECT_EQ(menu.items[2].title, "启动Zell客户端");
  menu.items[0].run();
  EXPECT_EQ(view.clipboard, "8800");
  menu.items[1].run();
  EXPECT_EQ(view.clipboard, "夜话");

  // Without a configured command nothing runs.
  menu.items[2].run();
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(tipsNow(), std::vector<std::string>{"您还没有安装HaldenZell，请安装！"});

  uitily->userDefaults().setString(keys::kChatClientCommand, "zell --room 8800");
  // The direct launch call runs the same stored command as menu item 2.
  controller->lanuchZellClient();
  EXPECT_EQ(commands, std::vector<std::string>{"zell --room 8800"});
  EXPECT_TRUE(tipsNow().empty());
  commandStarts = false;
  controller->lanuchZellClient();
  EXPECT_EQ(tipsNow(), std::vector<std::string>{"您还没有安装HaldenZell，请安装！"});

  // The recharge view is opened through the environment callback, once per call.
  controller->showRechargeView();
  EXPECT_EQ(recharges, 1);
}

TEST_F(RoomInputControllerTest, GiftAndLoudspeakerResultsAndTheBalance) {
  controller->OnSendGiftResult(1);
  EXPECT_EQ(view.takeCalls(), std::vector<std::string>{"closeGiftPanel"});
  // 15 gives the balance tip and other failures the generic one; only result 1 closes the gift
  // panel.
  controller->OnSendGiftResult(15);
  controller->OnSendGiftResult(3);
  EXPECT_EQ(tipsNow(), (std::vector<std::string>{"您的余额不足,请您充值后再操作！", "发送失败！"}));

  // Loudspeaker answers go to the composer, not to tips: a given reason passes through, 15 and
  // other failures use the gift texts, and both 1 and the own-loudspeaker notice count as
  // accepted.
  controller->OnLoudSpeakerResult(3, std::string("内容违规"));
  controller->OnLoudSpeakerResult(1, std::nullopt);
  controller->OnLoudSpeakerResult(15, std::string());
  controller->OnLoudSpeakerResult(9, std::nullopt);
  controller->OnOwnLoudSpeaker();
  EXPECT_EQ(view.loudSpeakAnswers, (std::vector<std::string>{"内容违规", "taken", "您的余额不足,请您充值后再操作！",
                                                              "发送失败！", "taken"}));
  EXPECT_TRUE(tipsNow().empty());

  self->setValuesWithBalanceValue(1234567);
  // The balance notice pushes self's current balance to the view; the gift list arriving informs
  // the gift panel after the balance.
  controller->OnBalanceNotify();
  EXPECT_EQ(view.balance, 1234567);
  controller->OnGetGiftListSuc();
  EXPECT_EQ(view.takeCalls(), (std::vector<std::string>{"giftPanelBalance", "giftPanelList"}));
}

}  // namespace
}  // namespace qv::ui

/*
 * Tests the room manager's chat paths over a mocked kernel: the checks SendChat answers at once,
 * the send operation it queues for the room's workers, the filtering and display of received
 * lines, and the advertising test. The fixture signs in, picks a room, answers its login, installs
 * the recording delegate and lists two friends, one of them hidden. The kernel's SendChat mock
 * records each outgoing line, converted back to UTF-8, and returns sendResult. Tests run the last
 * worker queue and then the main loop's pending tasks, and read what the window heard through
 * chatLines() and shown(). Both helpers drain what they return, so each case sees only its own
 * output.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVPublicNoticeMessageItem.h"
#include "client/platform/AtomicFile.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "illegalword/BuiltinWords.h"
#include "testbed/web/FakeListServices.h"
#include "tests/client/support/RoomFixture.h"

namespace qv {
namespace {

using Manager = QVRoomWebClientManager;
using testbed::CFakeListServices;

// listFriends adds 31 as a visible user and 32 as a hidden one; 77 is never listed, so it stands
// for a target or sender the room does not know.
constexpr std::int64_t kFriend = 31;
constexpr std::int64_t kHiddenFriend = 32;
constexpr std::int64_t kStranger = 77;
// A received line that holds a forbidden word is shown as this text: in a 1004 notice for the
// room, or as the content of a private line.
constexpr char kWarning[] = "[警告]：系统过滤，你发送的信息含有非法字符,不显示！";

// gb turns test text into GB18030, the encoding the kernel carries; utf8 turns what the manager
// hands the mock back into UTF-8, so expectations can be written in plain text.
std::string gb(const std::string& utf8) { return CFakeListServices::Gb18030(utf8); }
std::string utf8(const char* gb18030) { return QVUitilyText::exchangeString(gb18030); }
// The first built-in illegal word, so the filter cases need no word of their own.
std::string forbiddenWord() { return BuiltinIllegalWords().front(); }

// A user of the room with its chat, on the test's main loop; the room's
// chat workers run when the test says so.
class QVRoomWebClientManagerChatTest : public testing::RoomFixture {
 protected:
  // The steps run in this order: sign in, pick the room, answer its login, and only then attach
  // the delegate, so the login's callbacks are not recorded.
  QVRoomWebClientManagerChatTest() {
    self = signInUser();
    EXPECT_TRUE(pickRoom());
    answerLogin();
    manager->setDelegate(&roomDelegate);
    room = session->currentRoomItem();
    listFriends();
    // The default action reads sendResult when the call happens, so a test can change the kernel's
    // answer after queuing and before run().
    ON_CALL(kernel.baseKernel, SendChat)
        .WillByDefault([this](std::uint8_t type, std::uint64_t to, const char* mood, const char* control,
                              const char* content) {
          moods.push_back(utf8(mood));
          sent.push_back(std::to_string(type) + " to " + std::to_string(to) + ": " + utf8(content) + " [" +
                         utf8(control) + "]");
          return sendResult;
        });
    // Clears what listing the friends reported, so each test starts with an empty record.
    roomDelegate.calls.clear();
  }

  // Users already present are skipped, so a case can call this again to bring back a friend that
  // an earlier case removed.
  void listFriends() {
    for (const auto& [id, hidden] : {std::pair{kFriend, false}, std::pair{kHiddenFriend, true}}) {
      if (room->userItemWithId(id)) continue;
      auto user = std::make_shared<QVUserItem>(session.get());
      user->setID(id);
      user->setName("友" + std::to_string(id));
      user->setIsHermitState(hidden);
      room->addUserItem(std::move(user));
    }
  }

  // The workers, then the main loop.
  void run() {
    // Workers go first because the operations they run post their results to the main loop;
    // runPending then delivers those results to the delegate.
    queues.back()->runAll();
    loop.runPending();
  }
  // The chat lines and results the window heard since the last take.
  std::vector<std::string> chatLines() {
    std::vector<std::string> lines;
    // Keeps only chat notifications and send results. Other calls, such as list refreshes, are
    // dropped along with them, because the whole record is emptied.
    for (std::string& call : std::exchange(roomDelegate.calls, {})) {
      if (call.starts_with("OnPublicChatNotify") || call.starts_with("OnPrivateChatNotify") ||
          call.starts_with("OnSendChatResult")) {
        lines.push_back(std::move(call));
      }
    }
    return lines;
  }
  std::vector<std::shared_ptr<QVBaseMessageItem>> shown() {
    // Public messages come first, then private ones, and both lists are emptied.
    std::vector<std::shared_ptr<QVBaseMessageItem>> all = std::exchange(roomDelegate.messages, {});
    for (auto& message : std::exchange(roomDelegate.privateMessages, {})) all.push_back(std::move(message));
    return all;
  }
  void receive(std::uint8_t type, std::int64_t from, std::int64_t to, const std::string& content,
               const std::string& control = "2:,,0,0") {
    // Calls the kernel's chat callback directly on the test thread, with the mood, the control and
    // the content all in GB18030.
    kernel.base().OnChatMessage(type, static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(to),
                                gb("%1对%2说：").c_str(), gb(control).c_str(), gb(content).c_str());
  }

  std::shared_ptr<QVCurrentUserItem> self;
  std::shared_ptr<QVCurrentRoomItem> room;
  // With the default result the manager reports a send as OnSendChatResult -1, as the cases below
  // expect.
  roomkernel::ESendResult sendResult = roomkernel::kSendQueued;
  std::vector<std::string> sent;
  std::vector<std::string> moods;
};

TEST_F(QVRoomWebClientManagerChatTest, SendChatAnswersAtOnceInItsOrderOfChecks) {
  struct Case {
    const char* what;
    bool guest, muted, hidden;
    std::int64_t chatType, to;
    std::string text;
    bool isPublic;
    std::int32_t expected;
  };
  // Each case has more than one reason to fail and names the check that wins. For example, an
  // empty text from a muted guest gives kChatEmpty, not kChatGuest.
  const std::vector<Case> cases = {
      {"an empty text, even from a muted guest", true, true, false, 0, 0, "", false, Manager::kChatEmpty},
      {"a guest, before the absent target", true, true, true, 2, kStranger, "嗨", true, Manager::kChatGuest},
      {"muted, before hiding", false, true, true, 2, kStranger, "嗨", true, Manager::kChatMuted},
      {"hidden, to be shown publicly", false, false, true, 2, kHiddenFriend, "嗨", true, Manager::kChatSelfHidden},
      {"a private line shown publicly to a hidden target", false, false, false, 2, kHiddenFriend, "嗨", true,
       Manager::kChatTargetHidden},
      {"a private line to someone absent", false, false, false, 2, kStranger, "嗨", false, Manager::kChatNoTarget},
      {"a private line", false, false, false, 2, kFriend, "嗨", false, Manager::kChatQueued},
      {"hidden, privately", false, false, true, 0, kFriend, "嗨", false, Manager::kChatQueued},
      {"to the room", false, false, false, 0, 0, "嗨", false, Manager::kChatQueued},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    self->setIsGuest(c.guest);
    self->setIsLimitSpeak(c.muted);
    self->setIsHermitState(c.hidden);
    const std::size_t before = queues.back()->pending();
    EXPECT_EQ(manager->SendChat(c.chatType, c.to, c.text, c.isPublic), c.expected);
    // Only an accepted line puts one operation on the queue; every rejection leaves the queue as
    // it was.
    EXPECT_EQ(queues.back()->pending() - before, c.expected == Manager::kChatQueued ? 1u : 0u);
  }
}

// What the queued send shows, sends and reports, by the room's rules.
TEST_F(QVRoomWebClientManagerChatTest, TheSendOperationFollowsTheRoomsRules) {
  const std::string kPublicLine = "OnPublicChatNotify chat 0 from 10001";
  const std::string kPrivateLine = "OnPrivateChatNotify chat 2 from 10001";
  struct Case {
    const char* what;
    bool hidden = false;
    bool publicClosed = false;
    bool targetLeaves = false;
    std::int64_t chatType = 0;
    std::int64_t to = 0;
    std::string text = "你好";
    bool isPublic = false;
    std::vector<std::string> lines;
    std::optional<std::string> sent;
  };
  const std::vector<Case> cases = {
      {.what = "to the room",
       .lines = {kPublicLine, "OnSendChatResult -1"},
       .sent = "0 to 0: 你好 [2:,B,0,0]"},
      {.what = "a hidden sender speaks privately",
       .hidden = true,
       .to = kFriend,
       .lines = {kPrivateLine, "OnSendChatResult -1"},
       .sent = "2 to 31: 你好 [2:,B,0,0]"},
      {.what = "a forbidden word", .text = "说" + forbiddenWord(), .lines = {"OnSendChatResult 4"}, .sent = std::nullopt},
      {.what = "public chat closed", .publicClosed = true, .lines = {"OnSendChatResult 5"}, .sent = std::nullopt},
      {.what = "closed, a private line shown publicly",
       .publicClosed = true,
       .chatType = 2,
       .to = kFriend,
       .isPublic = true,
       .lines = {"OnSendChatResult 5"}, .sent = std::nullopt},
      {.what = "closed, a private line",
       .publicClosed = true,
       .chatType = 2,
       .to = kFriend,
       .lines = {kPrivateLine, "OnSendChatResult -1"},
       .sent = "2 to 31: 你好 [2:,B,0,0]"},
      {.what = "type 4 goes raw and unseen",
       .chatType = 4,
       .to = kFriend,
       .text = "原样\u2006",
       .lines = {"OnSendChatResult -1"},
       .sent = "0 to 31: 原样\u2006 []"},
      {.what = "a public line to a present target shows twice",
       .to = kFriend,
       .isPublic = true,
       .lines = {kPublicLine, kPrivateLine, "OnSendChatResult -1"},
       .sent = "0 to 31: 你好 [2:,B,0,0]"},
      {.what = "a public line to a hidden target goes privately",
       .to = kHiddenFriend,
       .isPublic = true,
       .lines = {kPrivateLine, "OnSendChatResult -1"},
       .sent = "2 to 32: 你好 [2:,B,0,0]"},
      {.what = "the target left meanwhile",
       .targetLeaves = true,
       .chatType = 2,
       .to = kFriend,
       .lines = {"OnSendChatResult 3"}, .sent = std::nullopt},
      {.what = "six-per-em spaces are dropped",
       .text = "\u2006你\u2006好\u2006",
       .lines = {kPublicLine, "OnSendChatResult -1"},
       .sent = "0 to 0: 你好 [2:,B,0,0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    listFriends();
    self->setIsHermitState(false);
    room->setAllowPublicChat(!c.publicClosed);
    sent.clear();
    // The state is reset before SendChat so that the immediate checks pass. Hiding the sender and
    // removing the target come after queuing, so these cases show what the operation itself checks
    // when it runs.
    ASSERT_EQ(manager->SendChat(c.chatType, c.to, c.text, c.isPublic), Manager::kChatQueued);
    self->setIsHermitState(c.hidden);
    if (c.targetLeaves) room->removeUserItem(room->userItemWithId(c.to));
    run();
    EXPECT_EQ(chatLines(), c.lines);
    // Cases whose lines have no notify, such as a forbidden word, closed public chat or type 4,
    // show no messages. So this checks only lines that were shown, and the six-per-em spaces are
    // already gone from them.
    for (const auto& message : shown()) EXPECT_EQ(message->content(), "你好");
    EXPECT_EQ(sent, c.sent ? std::vector<std::string>{*c.sent} : std::vector<std::string>{});
  }
  // moods is never cleared, so this checks the mood of every send in the test.
  EXPECT_THAT(moods, ::testing::Each(::testing::StrEq("%1对%2说：")));
}

// The sender's own line and what the room gets are the same text.
TEST_F(QVRoomWebClientManagerChatTest, BytesThatAreNoUtf8GoOutReplacedAsTheSenderSeesThem) {
  struct Case {
    std::string text;
    std::string line;
  };
  // Each byte of a broken, overlong or surrogate sequence becomes its own U+FFFD. For example, the
  // two bytes of a cut-off three-byte character give two. A U+FFFD that was already in the text
  // stays as one.
  const std::vector<Case> cases = {
      {"ab\xFF\xFE", "ab\uFFFD\uFFFD"},
      {"你\xE4\xBD好", "你\uFFFD\uFFFD好"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},          // an overlong "/"
      {"\xED\xA0\x80x", "\uFFFD\uFFFD\uFFFDx"},  // a lone surrogate
      {"已有\uFFFD", "已有\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    sent.clear();
    ASSERT_EQ(manager->SendChat(0, 0, c.text, false), Manager::kChatQueued);
    run();
    EXPECT_EQ(chatLines().back(), "OnSendChatResult -1");
    const auto lines = shown();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->content(), c.line);
    ASSERT_EQ(sent.size(), 1u);
    // The sent line starts with the same text the sender was shown.
    EXPECT_TRUE(sent[0].starts_with("0 to 0: " + c.line + " [")) << sent[0];
  }
}

// The room takes 1024 bytes of a line in its encoding (two a character
// here): a longer one is cut on a character's end, and its sender is shown
// what the room gets.
TEST_F(QVRoomWebClientManagerChatTest, ALineLongerThanTheRoomTakesIsShownAsItGoesOut) {
  std::string said;
  std::string fits;
  // 600 characters take 1200 bytes at two bytes each. Of these, 1024 / 2 = 512 fit, so both the
  // shown line and the sent line must be the first 512.
  for (int i = 0; i < 600; ++i) said += "说";
  for (int i = 0; i < 512; ++i) fits += "说";
  ASSERT_EQ(manager->SendChat(0, 0, said, false), Manager::kChatQueued);
  run();
  const auto lines = shown();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0]->content() == fits) << lines[0]->content().size() << " bytes shown";
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].starts_with("0 to 0: " + fits + " [")) << sent[0].size() << " bytes sent";
}

TEST_F(QVRoomWebClientManagerChatTest, APrivateLineMovesItsPeerToTheFrontOfTheRecentList) {
  ASSERT_EQ(manager->SendChat(2, kFriend, "嗨", false), Manager::kChatQueued);
  run();
  // A private send refreshes the recent list once and puts the peer at its front. The sender's own
  // private line is marked read and as theirs.
  EXPECT_EQ(roomDelegate.count("OnRecentUserListRefresh"), 1u);
  ASSERT_FALSE(room->recentUserList().empty());
  EXPECT_EQ(room->recentUserList().front()->ID(), kFriend);
  ASSERT_EQ(roomDelegate.privateMessages.size(), 1u);
  EXPECT_TRUE(roomDelegate.privateMessages.front()->isRead());
  EXPECT_TRUE(roomDelegate.privateMessages.front()->isMine());
}

TEST_F(QVRoomWebClientManagerChatTest, ASendTheKernelDidNotTakeReportsAFailure) {
  struct Case {
    roomkernel::ESendResult kernelSays;
    std::string reported;
  };
  // Kernel refusals map to reported codes: no connection gives 1001 and too long gives 7. The last
  // result recorded is the one checked.
  for (const Case& c : {Case{roomkernel::kSendNoConnection, "OnSendChatResult 1001"},
                        Case{roomkernel::kSendTooLong, "OnSendChatResult 7"}}) {
    SCOPED_TRACE(c.reported);
    sendResult = c.kernelSays;
    ASSERT_EQ(manager->SendChat(0, 0, "你好", false), Manager::kChatQueued);
    run();
    EXPECT_EQ(chatLines().back(), c.reported);
  }
}

// The serial queue keeps what is sent and what arrives in order, as the
// product runs it (on its worker thread).
TEST_F(QVRoomWebClientManagerChatTest, LinesSentAndReceivedReachTheWindowInOrder) {
  // This second manager is built without a queue of the fixture's, so nothing is run by hand. The
  // test only waits on the main loop while the manager's own serial queue does the work.
  Manager::Environment environment;
  environment.session = session.get();
  environment.web = web.get();
  environment.kernel = [this] { return &kernel; };
  environment.illegal = &illegal;
  Manager ordered(std::move(environment));
  ordered.createRoomObject();
  ordered.setDelegate(&roomDelegate);
  constexpr int kLines = 10;
  std::vector<std::string> expected;
  for (int i = 0; i < kLines; ++i) {
    ASSERT_EQ(ordered.SendChat(0, 0, "去" + std::to_string(i), false), Manager::kChatQueued);
    // Sends and receives alternate, so the window must show "去i" followed by "来i" for each i.
    receive(0, kFriend, 0, "来" + std::to_string(i));
    expected.push_back("去" + std::to_string(i));
    expected.push_back("来" + std::to_string(i));
  }
  // A result follows its line's kernel call, so once all are in, so are the
  // calls.
  ASSERT_TRUE(loop.runUntil([&] {
    return roomDelegate.messages.size() == 2 * kLines && roomDelegate.count("OnSendChatResult -1") == kLines;
  }));
  std::vector<std::string> contents;
  for (const auto& message : roomDelegate.messages) contents.push_back(message->content());
  EXPECT_EQ(contents, expected);
  for (int i = 0; i < kLines; ++i) EXPECT_EQ(sent[i], "0 to 0: 去" + std::to_string(i) + " [2:,B,0,0]");
  // Detaches the fixture's delegate before this manager goes out of scope.
  ordered.setDelegate(nullptr);
}

TEST_F(QVRoomWebClientManagerChatTest, ALineQueuedBeforeLeavingNeverReachesTheNextRoomsWindow) {
  ASSERT_EQ(manager->SendChat(0, 0, "再见", false), Manager::kChatQueued);
  receive(0, kFriend, 0, "别走");
  // The send reaches the kernel here. Leaving the room and attaching a new delegate happen before
  // the main loop delivers any result.
  queues.back()->runAll();  // done on the workers; their results are on the way
  manager->LogOutRoom();
  testing::RecordingRoomDelegate nextWindow;
  manager->setDelegate(&nextWindow);
  loop.runPending();
  // Nothing queued before leaving, whether sent or received, reaches the new window.
  EXPECT_TRUE(nextWindow.calls.empty());
  EXPECT_EQ(sent, std::vector<std::string>{"0 to 0: 再见 [2:,B,0,0]"}) << "it went out before leaving";
  manager->setDelegate(nullptr);
}

TEST_F(QVRoomWebClientManagerChatTest, AReceivedLineIsFilteredAndShownByWhomItIsFor) {
  const std::string kToAll = "OnPublicChatNotify chat 0 from 31";
  const std::string kToMe = "OnPrivateChatNotify chat 2 from 31";
  struct Case {
    const char* what;
    std::uint8_t type;
    std::int64_t to;
    std::string text;
    std::vector<std::string> lines;
    std::string content;  // of the last line
    bool lastIsPublic = true;
  };
  // A line of type 0 addressed to this user is shown both publicly and privately. Type 1 and
  // advertising lines show nothing. A forbidden word becomes a notice for the room, but keeps a
  // private line with the warning as its content.
  const std::vector<Case> cases = {
      {"to the room", 0, 0, "大家好", {kToAll}, "大家好"},
      {"to me before the room shows twice", 0, kUserID, "你好", {kToAll, kToMe}, "你好"},
      {"privately to me", 2, kUserID, "悄悄话", {kToMe}, "悄悄话", false},
      {"of another type", 1, 0, "礼物", {}, ""},
      {"a forbidden word to the room", 0, 0, "说" + forbiddenWord(), {"OnPublicChatNotify notice 1004 " + std::string(kWarning)},
       ""},
      {"a forbidden word to me", 2, kUserID, "说" + forbiddenWord(), {kToMe}, kWarning, false},
      {"advertising", 0, 0, "出售账号", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    receive(c.type, kFriend, c.to, c.text);
    run();
    EXPECT_EQ(chatLines(), c.lines);
    const auto messages = shown();
    // Cases that show nothing, or only a notice, have no message content to check.
    if (c.lines.empty() || c.lines.back().find("notice") != std::string::npos) continue;
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back()->content(), c.content);
    EXPECT_EQ(messages.back()->isPublic(), c.lastIsPublic);
  }
  // The warning replaces the control string too: only the private head's run
  // is left.
  receive(2, kFriend, kUserID, forbiddenWord(), "3:,,0,0|0:1.gif");
  run();
  ASSERT_EQ(roomDelegate.privateMessages.size(), 1u);
  EXPECT_EQ(roomDelegate.privateMessages.front()->control(), "9:,,,;");
}

TEST_F(QVRoomWebClientManagerChatTest, ASenderTheRoomDoesNotListBecomesAHiddenPlaceholder) {
  receive(0, kStranger, 0, "我来了");
  // The unlisted sender is added and the list refreshed during the callback itself; the line waits
  // for the worker.
  EXPECT_EQ(roomDelegate.calls, std::vector<std::string>{"OnUserListRefresh"}) << "at once, before the worker";
  const auto stranger = room->userItemWithId(kStranger);
  ASSERT_TRUE(stranger);
  EXPECT_TRUE(stranger->isHermitState());
  // The placeholder is named by its id in digits, with login source 0.
  EXPECT_EQ(stranger->name(), "77");
  EXPECT_EQ(stranger->loginSource(), 0);
  run();
  EXPECT_EQ(chatLines(), std::vector<std::string>{"OnPublicChatNotify chat 0 from 77"});
}

TEST_F(QVRoomWebClientManagerChatTest, TheAdvertisingTest) {
  struct Case {
    std::string text;
    bool advertises;
  };
  // A run of 16 ASCII digits counts as advertising and 15 does not. A line break such as \n, \r,
  // U+2028, U+2029 or U+0085 anywhere in these texts, or full-width digits, makes it not count.
  std::vector<Case> cases = {
      {"今天天气不错", false},
      {"卡号1234567890123456请转账", true},
      {"1234567890123456", true},
      {"123456789012345", false},
      {"前一行\n1234567890123456", false},
      {"1234567890123456\r", false},
      {"12345678\u202890123456", false},
      {"1234567890123456\u2029", false},
      {"\u00851234567890123456", false},
      {"１２３４５６７８９０１２３４５６", false},
  };
  // Each of these phrases counts as advertising even when it is surrounded by other text.
  for (const char* phrase :
       {"权限办理", "上不封顶", "50万=500元", "10万=100元", "包年", "充值", "冲值", "办理", "出售", "账号"}) {
    cases.push_back({std::string("快来") + phrase + "吧", true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(manager->isHasWrongInfo(c.text), c.advertises);
  }

  // The build flavour that lets everything through.
  writeFileAtomically(dir.paths().bundleResource("quaverSetting", "json"), R"({"setting": {"isCrack": true}})");
  // With this setting file in place, neither advertising test trips, and a received "账号" line is
  // shown instead of being dropped.
  EXPECT_FALSE(manager->isHasWrongInfo("出售账号"));
  EXPECT_FALSE(manager->isHasWrongInfo("1234567890123456"));
  receive(0, kFriend, 0, "账号");
  run();
  EXPECT_EQ(chatLines(), std::vector<std::string>{"OnPublicChatNotify chat 0 from 31"});
}

}  // namespace
}  // namespace qv

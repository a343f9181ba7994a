/*
 * Exercises the room manager against a mocked room kernel, a fake list service for room addresses,
 * a switchable network and a main loop whose clock only moves when a test advances it, all
 * supplied by RoomFixture. Each test drives the manager through an entry, its retries, refusals,
 * reconnections or a departure, stepping the clock so that a delayed call can be pinned to its
 * exact tick. Outcomes are read from the lines recorded by the room window delegate and the hall,
 * from the kernel mock's expectations, and from the session's current room and user items.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RoomKernel/KernelIds.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/platform/NotificationCenter.h"
#include "client/platform/WorkQueue.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "testbed/web/FakeListServices.h"
#include "tests/client/support/RoomFixture.h"

namespace qv {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using testbed::CFakeListServices;
using testbed::WebReply;
using ::testing::_;
using ::testing::InSequence;
using ::testing::Mock;
using ::testing::NotNull;
using ::testing::StrEq;

// One nanosecond: advancing by a delay minus kTick and then by kTick shows that a scheduled call
// fires exactly at its deadline and not one tick before.
constexpr nanoseconds kTick{1};
// Texts the recorded delegate lines must carry verbatim, in UTF-8: kTimedOut ends an entry that
// ran out of attempts, kNoNetwork a failure with the network down, and kLost a dropped room
// connection.
constexpr char kTimedOut[] = "连接服务器超时，请您稍后重新尝试！";
constexpr char kNoNetwork[] = "无法连接网络，请配置您的网络重新尝试！";
constexpr char kLost[] = "与房间失去连接，稍后重连！";

// Converts UTF-8 to GB18030 through the fake list services; tests feed kernel callbacks and expect
// kernel arguments in this encoding, while the delegates and room items report UTF-8, so feeding
// gb("话题") yields a topic of "话题".
std::string gb(const std::string& utf8) { return CFakeListServices::Gb18030(utf8); }

// The manager, kernel mock, loop, network, lists, session and recording delegates used below are
// members this fixture takes from RoomFixture.
class QVRoomWebClientManagerTest : public testing::RoomFixture {
 protected:
  // Picks the room and waits for its address, the room window listening
  // from the pick on (a window the hall keeps open across entries).
  ::testing::AssertionResult enter(std::int64_t roomID = kRoomID, int property = 0) {
    // The fake lookup answers with the loopback host, kRoomPort, `property` and kRoomName; with
    // property 2 the locked-room test below expects a password request instead of a login.
    lists.SetRoomAddress(roomID, "127.0.0.1", kRoomPort, property, kRoomName);
    QVRoomItem picked;
    picked.setID(roomID);
    picked.setName(kRoomName);
    // loginRoom only starts the address lookup; a false return means the entry was refused
    // outright, as it is without a network.
    if (!manager->loginRoom(picked)) return ::testing::AssertionFailure() << "loginRoom said NO";
    // Set before the loop runs, so every callback that the lookup's answer causes reaches
    // roomDelegate.
    manager->setDelegate(&roomDelegate);
    const auto room = session->currentRoomItem();
    // The current room's port becomes kRoomPort once the address answer has been applied; a false
    // result means it never did.
    if (!loop.runUntil([&] { return room->port() == kRoomPort; })) {
      return ::testing::AssertionFailure() << "no address arrived";
    }
    // Flushes work queued by the address answer, such as the first LoginRoom or the password
    // request, before the test looks at anything.
    loop.runPending();
    return ::testing::AssertionSuccess();
  }

  // Enters and logs in; the window's and the hall's lines start afresh.
  void enterAndLogIn(const char* salutatory = "") {
    ASSERT_TRUE(enter());
    answerLogin(salutatory);
    loop.runPending();
    // Clearing after the login answer leaves only the lines caused by what the test does next.
    roomDelegate.calls.clear();
    hall.calls.clear();
  }

  // Three users in the room: the signed-in one and two others.
  void fillRoom() {
    // Kind 0 lists these users as a full batch; the size assertion makes sure the reconnection
    // test later empties a list that really held users.
    RKN_STRU_USER_INFO users[3];
    const std::int64_t ids[3] = {kUserID, 31, 32};
    for (int i = 0; i < 3; ++i) users[i].mui64UserId = static_cast<std::uint64_t>(ids[i]);
    kernel.base().OnUserEnter(users, 3, 0);
    ASSERT_EQ(session->currentRoomItem()->userList().size(), 3u);
  }
};

// The kernel's set-up after an account login, and the own data it is given.
TEST_F(QVRoomWebClientManagerTest, TheKernelIsSetUpForTheSignedInUser) {
  {
    // The order is checked: the process first, then the four kernel interfaces, then the client
    // info, then the own data with the nick in GB18030 and phone number 0.
    InSequence order;
    EXPECT_CALL(kernel, SetProcess(NotNull()));
    for (const int id : {roomkernel::kBaseKernelId, roomkernel::kMediaKernelId, roomkernel::kValueAddedKernelId,
                         roomkernel::kMpsKernelId}) {
      EXPECT_CALL(kernel, QueryKernel(id, _));
    }
    // The 34 passed here comes back as the push client type in SetClientType below.
    EXPECT_CALL(kernel.baseKernel, SetClientInfo(StrEq("2.41.390"), 1, 34));
    EXPECT_CALL(kernel, SetUserInfo(kUserID, StrEq(gb("阿明")), StrEq("secret"), 0));
  }
  const auto user = signInUser();
  // Verifying now keeps the sign-in expectations from matching calls made later in the test.
  Mock::VerifyAndClearExpectations(&kernel);
  Mock::VerifyAndClearExpectations(&kernel.baseKernel);

  // setUserInfo reads the number from the user item, so 12 shows up as SetUserInfo's last
  // argument.
  user->setPhoneNum(12);
  EXPECT_CALL(kernel, SetUserInfo(kUserID, _, _, 12));
  manager->setUserInfo();

  // A photo number goes to the room as one item of type 0; a type the room
  // does not take sends nothing and is no failure.
  EXPECT_CALL(kernel.baseKernel, ChangeUserInfo(NotNull(), 1))
      .WillOnce([](const RKN_STRU_USER_INFO_ITEM* items, std::uint8_t) {
        EXPECT_EQ(items[0].mucInfoType, 0);
        EXPECT_STREQ(items[0].mpValue, "12");
        return roomkernel::kSendQueued;
      });
  // True once ChangeUserInfo has queued the item; the expectation allows one call only, so type 2
  // must return true without reaching the kernel.
  EXPECT_TRUE(manager->modifyUserInfoWithType(0, "12"));
  EXPECT_TRUE(manager->modifyUserInfoWithType(2, "x"));

  {
    InSequence order;
    EXPECT_CALL(kernel.mpsKernel, SetClientType(34));
    // No host: the kernel's endpoints name the push server.
    EXPECT_CALL(kernel.mpsKernel, ConnectMps(nullptr, 0));
  }
  // ConnectMps sets the client type first and then connects without a host or port of its own.
  manager->ConnectMps();
}

TEST_F(QVRoomWebClientManagerTest, WithoutAKernelNothingIsSentAndTheChangeIsRefused) {
  // Rebuilds the manager with no kernel: each call below must simply return, and the user-data
  // change must report false.
  makeRoomManager(nullptr);
  signInUser();
  EXPECT_FALSE(manager->modifyUserInfoWithType(0, "12"));
  manager->setUserInfo();
  manager->ConnectMps();
  manager->switchTheard();
}

TEST_F(QVRoomWebClientManagerTest, WithoutANetworkTheEntryIsRefusedAndNothingChanges) {
  signInUser();
  ASSERT_TRUE(enter());
  const auto room = session->currentRoomItem();
  EXPECT_CALL(kernel.baseKernel, LogoutRoom(_)).Times(0);
  EXPECT_CALL(kernel.baseKernel, LoginRoom).Times(0);
  // Flags 0 means unreachable, so loginRoom returns false before touching the kernel, the current
  // room or the lists; the first entry's lookup stays the only one.
  network.setFlags(ReachabilityFlags{0});
  QVRoomItem other;
  other.setID(9002);
  EXPECT_FALSE(manager->loginRoom(other));
  loop.runPending();
  EXPECT_EQ(session->currentRoomItem(), room) << "the previous room stays";
  EXPECT_EQ(manager->delegate(), &roomDelegate);
  EXPECT_EQ(lists.ListRequestsWithKey("room_id").size(), 1u);
}

TEST_F(QVRoomWebClientManagerTest, ALockedRoomWaitsForItsPassword) {
  signInUser();
  EXPECT_CALL(kernel.baseKernel, LoginRoom).Times(0);
  // Property 2: the lookup answer asks both the window and the hall for a password instead of
  // logging in.
  ASSERT_TRUE(enter(kRoomID, 2));
  EXPECT_EQ(roomDelegate.calls, std::vector<std::string>{"OnNeedInputRoomPassword"});
  EXPECT_EQ(hall.calls, std::vector<std::string>{"OnNeedInputRoomPassword"});
  // Thirty seconds pass without a login attempt, so no time-out runs while a password is awaited.
  loop.advance(seconds(30));
  Mock::VerifyAndClearExpectations(&kernel.baseKernel);

  // The typed password reaches the kernel in GB18030 together with the address the lookup gave.
  EXPECT_CALL(kernel.baseKernel, LoginRoom(kRoomID, StrEq("127.0.0.1"), kRoomPort, StrEq(gb("口令")), _));
  manager->enterRoomWithPassword("口令");
}

// No answer at all: four logins 3 s apart, then the failure at 12 s, and
// the kernel leaves the room.
TEST_F(QVRoomWebClientManagerTest, ASilentServerFailsTheEntryAfterFourAttempts) {
  signInUser();
  std::vector<MonotonicTime> attempts;
  // LoginRoom's last argument is the device identifier, or the empty string when the utility has
  // none.
  const std::string device = uitily->uniqueGlobalDeviceIdentifier().value_or("");
  // Four calls: the first from enter(), the other three from a 3 s retry timer, at 0, 3, 6 and 9
  // s.
  EXPECT_CALL(kernel.baseKernel, LoginRoom(kRoomID, StrEq("127.0.0.1"), kRoomPort, StrEq(""), StrEq(device)))
      .Times(4)
      .WillRepeatedly([&] { attempts.push_back(loop.monotonicNow()); });
  ASSERT_TRUE(enter());
  ASSERT_EQ(attempts.size(), 1u);
  const MonotonicTime first = attempts.front();

  EXPECT_CALL(kernel.baseKernel, LogoutRoom(kRoomID)).Times(::testing::AtLeast(1));
  // One tick before 12 s the hall has heard nothing; at 12 s, 3 s after the fourth attempt, the
  // entry fails with code 2 and kTimedOut.
  loop.advance(seconds(12) - kTick);
  EXPECT_TRUE(hall.calls.empty());
  loop.advance(kTick);
  ASSERT_EQ(attempts.size(), 4u);
  // Attempt i must lie exactly 3·i seconds after the first, e.g. the fourth at 9 s.
  for (std::size_t i = 0; i < attempts.size(); ++i) EXPECT_EQ(attempts[i] - first, seconds(3) * i);
  EXPECT_EQ(roomDelegate.calls, std::vector<std::string>{std::string("OnLoginRoomFailed 2 ") + kTimedOut});
  EXPECT_EQ(hall.calls, std::vector<std::string>{std::string("OnLoginRoomFailed 2 ") + kTimedOut});
  EXPECT_FALSE(manager->isSuc());

  // No timer survives the failure: a further minute brings neither an attempt nor a line.
  loop.advance(seconds(60));
  EXPECT_EQ(attempts.size(), 4u) << "nothing more is tried";
  EXPECT_EQ(hall.calls.size(), 1u);
}

TEST_F(QVRoomWebClientManagerTest, ATimeOutWithoutNetworkFailsTheEntryAtOnce) {
  signInUser();
  ASSERT_TRUE(enter());
  // The 3 s retry finds the network gone and fails with 1001 and kNoNetwork instead of logging in
  // again.
  network.setFlags(ReachabilityFlags{0});
  loop.advance(seconds(3));
  EXPECT_EQ(hall.calls, std::vector<std::string>{std::string("OnLoginRoomFailed 1001 ") + kNoNetwork});
}

TEST_F(QVRoomWebClientManagerTest, ARefusedLoginReportsTheServersCode) {
  struct Case {
    std::uint8_t code;
    std::string reason;  // UTF-8
    std::string reported;
  };
  // Code 3 is reported with a fixed text in place of the server's reason, code 4 passes the reason
  // on, and an empty reason shows as "nil".
  const std::vector<Case> cases = {
      {3, "满员", "OnLoginRoomFailed 3 人数已满，无法进入该房间，开通QuaverStar或贵族可以优先进入房间！"},
      {4, "禁止进入", "OnLoginRoomFailed 4 禁止进入"},
      {1, "", "OnLoginRoomFailed 1 nil"},
  };
  signInUser();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    roomDelegate.calls.clear();
    hall.calls.clear();
    // Exactly one LoginRoom per round, so a retry left over from an earlier round would fail the
    // test.
    EXPECT_CALL(kernel.baseKernel, LoginRoom).Times(1);
    ASSERT_TRUE(enter());
    EXPECT_CALL(kernel.baseKernel, LogoutRoom(kRoomID)).Times(::testing::AtLeast(1));
    // The reason arrives in GB18030, as the server sends it, and is reported in UTF-8.
    kernel.base().OnLoginFailed(c.code, gb(c.reason).c_str());
    EXPECT_EQ(roomDelegate.calls, std::vector<std::string>{c.reported});
    EXPECT_EQ(hall.calls, std::vector<std::string>{c.reported});
    // Thirty seconds with no further line show that a refusal schedules no retry.
    loop.advance(seconds(30));
    EXPECT_EQ(hall.calls.size(), 1u) << "nothing scheduled after a refusal";
    EXPECT_FALSE(manager->isSuc());
    Mock::VerifyAndClearExpectations(&kernel.baseKernel);
  }
}

TEST_F(QVRoomWebClientManagerTest, TheLoginAnswerEntersTheRoomOnce) {
  const auto user = signInUser();
  EXPECT_CALL(kernel.baseKernel, LoginRoom).Times(1);
  ASSERT_TRUE(enter());
  // Counted before the answer so the delayed gift-list request can be told apart from any earlier
  // one.
  const int giftLists = manager->giftListRequests;
  // With these arguments the room is expected to take token 77, allow flowers and public chat,
  // open video, and keep topic and password; the welcome text becomes a notice of type 1000 for
  // the window only.
  kernel.base().OnLoginSucc(77, 0x3, 0x200, gb("话题").c_str(), gb("欢迎光临").c_str(), gb("房间口令").c_str());
  EXPECT_EQ(roomDelegate.calls,
            (std::vector<std::string>{"OnLoginRoomSucc", "OnPublicChatNotify notice 1000 欢迎光临"}));
  EXPECT_EQ(hall.calls, std::vector<std::string>{"OnLoginRoomSucc"});
  EXPECT_TRUE(manager->isSuc());
  const auto room = session->currentRoomItem();
  EXPECT_EQ(room->token(), 77);
  EXPECT_TRUE(room->allowFlowers());
  EXPECT_TRUE(room->allowPublicChat());
  EXPECT_TRUE(room->openVideo());
  EXPECT_EQ(room->topic(), "话题");
  EXPECT_EQ(room->password(), "房间口令");
  // A successful entry puts the room at the front of the user's recent rooms.
  ASSERT_FALSE(user->recentEnterRoomList().empty());
  EXPECT_EQ(user->recentEnterRoomList().front().ID, kRoomID);
  EXPECT_TRUE(uitily->getUserSwitchViedoIndex());
  // Opening the media is posted to the loop, so it is seen only after pending work runs.
  loop.runPending();
  EXPECT_EQ(media.calls.back(), "openAvsMedia");

  // A second answer for the same entry changes nothing.
  kernel.base().OnLoginSucc(78, 0, 0, "", gb("又一次").c_str(), "");
  EXPECT_EQ(roomDelegate.calls.size(), 2u);
  EXPECT_EQ(room->token(), 77);
  // The gift list is requested exactly 2 s after the answer; 30 s more bring neither a second
  // request nor a login retry.
  loop.advance(seconds(2) - kTick);
  EXPECT_EQ(manager->giftListRequests, giftLists);
  loop.advance(kTick);
  EXPECT_EQ(manager->giftListRequests, giftLists + 1);
  loop.advance(seconds(30));
  EXPECT_EQ(manager->giftListRequests, giftLists + 1) << "one request; the login check was cancelled too";
}

TEST_F(QVRoomWebClientManagerTest, AnEmptyWelcomeTextShowsNoNotice) {
  signInUser();
  ASSERT_TRUE(enter());
  answerLogin("");
  EXPECT_EQ(roomDelegate.calls, std::vector<std::string>{"OnLoginRoomSucc"});
}

// Leaving in any state cancels whatever the manager had scheduled, and
// forgets the room and the window.
TEST_F(QVRoomWebClientManagerTest, LeavingCancelsEveryDelayedCall) {
  // Each state leaves a different delay pending: the 3 s login retry, the 2 s gift-list request,
  // or the 5 s re-entry after an aborted connection.
  const std::vector<std::pair<const char*, std::function<void()>>> states = {
      {"logging in", [] {}},
      {"in the room", [&] { answerLogin(); }},
      {"reconnecting", [&] {
         answerLogin();
         kernel.base().OnConnectAborted();
       }},
  };
  signInUser();
  for (const auto& [state, reach] : states) {
    SCOPED_TRACE(state);
    ASSERT_TRUE(enter());
    reach();
    loop.runPending();
    const int giftLists = manager->giftListRequests;
    hall.calls.clear();
    roomDelegate.calls.clear();
    EXPECT_CALL(kernel.baseKernel, LoginRoom).Times(0);
    // AtLeast(0): whether leaving logs the kernel out depends on the state.
    EXPECT_CALL(kernel.baseKernel, LogoutRoom(kRoomID)).Times(::testing::AtLeast(0));
    // Leaving clears the delegate in both manager and session, drops the current room and closes
    // the media.
    manager->LogOutRoom();
    EXPECT_EQ(manager->delegate(), nullptr);
    EXPECT_EQ(session->roomDelegate(), nullptr);
    EXPECT_EQ(session->currentRoomItem(), nullptr);
    EXPECT_FALSE(manager->isSuc());
    EXPECT_EQ(media.calls.back(), "closeAvsMedia");
    // A minute covers every delay seen here, so any timer left behind would show as a call or a
    // line.
    loop.advance(seconds(60));
    EXPECT_EQ(manager->giftListRequests, giftLists);
    EXPECT_TRUE(hall.calls.empty());
    EXPECT_TRUE(roomDelegate.calls.empty());
    Mock::VerifyAndClearExpectations(&kernel.baseKernel);
  }
}

TEST_F(QVRoomWebClientManagerTest, ALostConnectionIsEnteredAgainEveryFiveSecondsUntilTheNetworkReturns) {
  signInUser();
  enterAndLogIn();
  fillRoom();
  roomDelegate.calls.clear();
  int lostNotices = 0;
  // Counts the lost-connection notifications; the token keeps the observer registered for the
  // whole test.
  const ObserverToken token = session->notifications().addObserver(
      QVRoomWebClientManager::kRoomLostReConnectionNotification, [&](const Notification&) { ++lostNotices; });

  // The network is down before the abort, so no re-entry is tried.
  network.setFlags(ReachabilityFlags{0});
  EXPECT_CALL(kernel.baseKernel, LoginRoom).Times(0);
  kernel.base().OnConnectAborted();
  loop.runPending();
  // The reconnection tip: an exception line with kLost and 0, a private notice of type 1005, then
  // a list refresh after users and mics were cleared.
  const std::vector<std::string> reconnection = {std::string("OnExceptionInfo ") + kLost + " 0",
                                                 std::string("OnPrivateChatNotify notice 1005 ") + kLost,
                                                 "OnUserListRefresh"};
  EXPECT_EQ(roomDelegate.calls, reconnection);
  EXPECT_EQ(lostNotices, 1);
  const auto room = session->currentRoomItem();
  EXPECT_TRUE(room->userList().empty());
  EXPECT_TRUE(room->micList().empty());

  // Offline: the whole reconnection, tip included, comes again every 5 s.
  for (int round = 2; round <= 3; ++round) {
    roomDelegate.calls.clear();
    loop.advance(seconds(5) - kTick);
    EXPECT_TRUE(roomDelegate.calls.empty());
    loop.advance(kTick);
    loop.runPending();
    EXPECT_EQ(roomDelegate.calls, reconnection);
    EXPECT_EQ(lostNotices, round);
  }
  Mock::VerifyAndClearExpectations(&kernel.baseKernel);

  // With the network back, the next 5 s round logs in once; isSuc stays false until the login is
  // answered.
  network.setFlags(kReachabilityReachable);
  EXPECT_CALL(kernel.baseKernel, LoginRoom(kRoomID, _, kRoomPort, _, _)).Times(1);
  loop.advance(seconds(5));
  EXPECT_FALSE(manager->isSuc());
  answerLogin();
  EXPECT_TRUE(manager->isSuc());
}

TEST_F(QVRoomWebClientManagerTest, ALostConnectionWithTheNetworkUpReentersAfterFiveSeconds) {
  signInUser();
  enterAndLogIn();
  // With the network up the re-entry comes exactly 5 s after the abort, not one tick earlier.
  kernel.base().OnConnectAborted();
  EXPECT_CALL(kernel.baseKernel, LoginRoom).Times(0);
  loop.advance(seconds(5) - kTick);
  Mock::VerifyAndClearExpectations(&kernel.baseKernel);
  EXPECT_CALL(kernel.baseKernel, LoginRoom(kRoomID, _, kRoomPort, _, _)).Times(1);
  loop.advance(kTick);
}

TEST_F(QVRoomWebClientManagerTest, AConnectionLostWhileEnteringIsLeftToTheTimeOut) {
  signInUser();
  ASSERT_TRUE(enter());
  // An abort before any login answer adds no window line; the 3 s retry still logs in again.
  kernel.base().OnConnectAborted();
  loop.runPending();
  EXPECT_TRUE(roomDelegate.calls.empty());
  EXPECT_CALL(kernel.baseKernel, LoginRoom).Times(1);
  loop.advance(seconds(3));
}

TEST_F(QVRoomWebClientManagerTest, ARefusalAfterTheRoomWasEnteredReconnects) {
  signInUser();
  enterAndLogIn();
  // Once entered, a refusal counts as a lost connection: kLost for the window, nothing for the
  // hall, a new login after 5 s.
  kernel.base().OnLoginFailed(2, "");
  EXPECT_EQ(roomDelegate.calls.front(), std::string("OnExceptionInfo ") + kLost + " 0");
  EXPECT_TRUE(hall.calls.empty());
  EXPECT_CALL(kernel.baseKernel, LoginRoom).Times(1);
  loop.advance(seconds(5));
}

TEST_F(QVRoomWebClientManagerTest, AnAccountReLoginEntersTheRoomAgainWithoutATip) {
  signInUser();
  enterAndLogIn();
  // The given delay replaces the 5 s one, and only a list refresh is shown, without the exception
  // line or the notice.
  manager->reConnectionRoom1(seconds(1));
  loop.runPending();
  EXPECT_EQ(roomDelegate.calls, std::vector<std::string>{"OnUserListRefresh"});
  EXPECT_CALL(kernel.baseKernel, LoginRoom).Times(1);
  loop.advance(seconds(1));
}

// The address lookup is asked again three times; the fourth failure is the
// entry's, and without a network a retry fails at once.
TEST_F(QVRoomWebClientManagerTest, AFailedAddressLookupIsRetriedThreeTimes) {
  signInUser();
  // Every address lookup is answered with HTTP status 500.
  lists.SetAnswer("room_id", WebReply::Status(500));
  QVRoomItem picked;
  picked.setID(kRoomID);
  ASSERT_TRUE(manager->loginRoom(picked));
  manager->setDelegate(&roomDelegate);
  ASSERT_TRUE(loop.runUntil([&] { return !hall.calls.empty(); }));
  // Four requests: the first and three retries; the fourth failure reaches hall and window with
  // code 2 and the failure text.
  EXPECT_EQ(lists.ListRequestsWithKey("room_id").size(), 4u);
  EXPECT_EQ(hall.calls, std::vector<std::string>{"OnLoginRoomFailed 2 房间请求失败"});
  EXPECT_EQ(roomDelegate.calls, std::vector<std::string>{"OnLoginRoomFailed 2 房间请求失败"});

  hall.calls.clear();
  ASSERT_TRUE(manager->loginRoom(picked));
  network.setFlags(ReachabilityFlags{0});
  // Called directly with the network down, the failure handler reports 1001 at once, and the count
  // of room_id requests stays at four.
  manager->onGetRoomLoginInfoFailed("房间请求失败");
  EXPECT_EQ(hall.calls, std::vector<std::string>{std::string("OnLoginRoomFailed 1001 ") + kNoNetwork});
  loop.runPending();
  EXPECT_EQ(lists.ListRequestsWithKey("room_id").size(), 4u) << "nothing asked without a network";
}

TEST_F(QVRoomWebClientManagerTest, ABalancePushRaisesTheUsersBalance) {
  const auto user = signInUser();
  manager->setDelegate(&roomDelegate);
  int balanceChanges = 0;
  const ObserverToken token =
      session->notifications().addObserver("BalanceChange", [&](const Notification&) { ++balanceChanges; });
  // A push notice of type 4 naming the signed-in user with a gain of 50 sets the balance to 50,
  // posts BalanceChange and tells both window and hall.
  const std::string notice =
      "<mps><msg_type>4</msg_type><src_id>" + std::to_string(kUserID) + "</src_id><gain_value>50</gain_value></mps>";
  kernel.mps().OnMpsNotify(0, notice.c_str());
  loop.runPending();
  EXPECT_EQ(user->userBalance(), 50);
  EXPECT_EQ(balanceChanges, 1);
  EXPECT_EQ(roomDelegate.calls, std::vector<std::string>{"OnBalanceNotify"});
  EXPECT_EQ(hall.calls, std::vector<std::string>{"OnOMGUserBalance"});

  // Another user's gain, another kind of notice, or none at all.
  kernel.mps().OnMpsNotify(0, "<mps><msg_type>4</msg_type><src_id>2</src_id><gain_value>9</gain_value></mps>");
  kernel.mps().OnMpsNotify(0, "<mps><msg_type>3</msg_type></mps>");
  kernel.mps().OnMpsNotify(3, notice.c_str());
  kernel.mps().OnMpsNotify(0, "<mps>");
  EXPECT_EQ(user->userBalance(), 50);
  EXPECT_EQ(hall.calls.size(), 2u) << "only the other user's gain is a balance notice";
}

TEST_F(QVRoomWebClientManagerTest, AVisitorTakesTheIdentityTheRoomServerGave) {
  const auto user = signInUser(0, "游客");
  // A visitor takes the id, the nick (sent in GB18030) and the photo number the room server
  // assigns.
  kernel.base().OnVisitorUserInfo(900042, gb("guest42").c_str(), 7);
  EXPECT_EQ(user->ID(), 900042);
  EXPECT_EQ(user->name(), "guest42");
  EXPECT_EQ(user->storedPhoneNum(), 7);
}

TEST_F(QVRoomWebClientManagerTest, TheKernelsWorkRunsOnceForABurstOfNotices) {
  signInUser();
  // Two Notify calls before the loop runs collapse into a single RunTasks; a Notify after that
  // schedules one more.
  EXPECT_CALL(kernel, RunTasks()).Times(1);
  kernel.process()->Notify();
  kernel.process()->Notify();
  loop.runPending();
  Mock::VerifyAndClearExpectations(&kernel);
  EXPECT_CALL(kernel, RunTasks()).Times(1);
  kernel.process()->Notify();
  loop.runPending();
}

TEST_F(QVRoomWebClientManagerTest, TheAccountManagersAnswersReachTheRoomWindow) {
  signInUser();
  manager->setDelegate(&roomDelegate);
  // Both answers go straight through to the window delegate; kRoomID appears as 8001 in the
  // recorded line.
  manager->OnUserInfo(31);
  manager->OnStoreRoom(static_cast<std::int32_t>(kRoomID), 11, true);
  EXPECT_EQ(roomDelegate.calls, (std::vector<std::string>{"OnUserInfo 31", "OnStoreRoom 8001 11 1"}));
}

// What an operation of the message-processing queue posts reaches the main
// loop only while its room session lasts.
TEST_F(QVRoomWebClientManagerTest, ResultsOfALeftRoomAreDropped) {
  signInUser();
  std::optional<QVRoomSessionPoster> oldSession;
  // queues.back() is the message queue this manager uses; running it hands the operation the
  // poster of the current room session.
  manager->addDataProcessOperation([&](const QVRoomSessionPoster& poster) { oldSession = poster; });
  ASSERT_EQ(queues.back()->runAll(), 1u);
  // Queued but not run before leaving: LogOutRoom must discard it, or the FAIL fires at the second
  // runAll.
  manager->addDataProcessOperation([](const QVRoomSessionPoster&) { FAIL() << "a queued operation outlived its room"; });
  std::vector<std::string> results;
  oldSession->post([&](QVRoomWebClientManager&) { results.emplace_back("before leaving"); });
  loop.runPending();

  manager->LogOutRoom();
  // The old session's poster is spent after leaving, while the operation queued afterwards gets a
  // poster whose results do arrive.
  oldSession->post([&](QVRoomWebClientManager&) { results.emplace_back("after leaving"); });
  manager->addDataProcessOperation([&](const QVRoomSessionPoster& poster) {
    poster.post([&](QVRoomWebClientManager&) { results.emplace_back("the new room's"); });
  });
  queues.back()->runAll();
  loop.runPending();
  EXPECT_EQ(results, (std::vector<std::string>{"before leaving", "the new room's"}));
}

// The product's queue: one worker, so results come back in the order the
// operations were queued.
TEST_F(QVRoomWebClientManagerTest, TheMessageQueueKeepsItsOrder) {
  // A manager built with only session and web runs its own queue; 100 operations each post their
  // index, and every index must come back in place.
  QVRoomWebClientManager::Environment environment;
  environment.session = session.get();
  environment.web = web.get();
  QVRoomWebClientManager ordered(std::move(environment));
  constexpr int kOperations = 100;
  std::vector<int> results;
  for (int i = 0; i < kOperations; ++i) {
    ordered.addDataProcessOperation([i, &results](const QVRoomSessionPoster& poster) {
      poster.post([i, &results](QVRoomWebClientManager&) { results.push_back(i); });
    });
  }
  ASSERT_TRUE(loop.runUntil([&] { return results.size() == kOperations; }));
  for (int i = 0; i < kOperations; ++i) EXPECT_EQ(results[i], i);
}

}  // namespace
}  // namespace qv

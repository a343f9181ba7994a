// The account manager over an account kernel the test plays: immediate
// answers, the login road and its time-out, the login answer, user data,
// profile changes, store rooms and the squeeze-out, on the manual loop.
#include "client/services/QVOMGWebClientManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVRoomItem.h"
#include "client/model/QVSettingsKeys.h"
#include "client/platform/NotificationCenter.h"
#include "illegalword/BuiltinWords.h"
#include "tests/client/support/AccountFixture.h"

namespace qv {
namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::StrEq;
using M = QVOMGWebClientManager;

// Tests the account manager over a kernel double from the fixture. kernel.base is a gmock mock
// whose expectations check every outgoing kernel call. kernel.Answer and kernel.LoginAnswer queue
// callbacks into IOBaseProcess that run only when the manual loop runs. Every timer is driven with
// loop.advance, so each test sets time to the millisecond: the login time-out, the after-login
// fetch delay, the guest retry and the user-info time-out. delegate.calls and room.calls record as
// strings what the manager reports upward and to the room side, and tests match them in order. gb
// converts test text into the kernel's text form, both for expected outgoing arguments and for
// answers.
std::string gb(const std::string& text) { return QVUitilyText::exchangeC(text).value(); }

class QVOMGWebClientManagerTest : public testing::AccountFixture {
 protected:
  // A signed-in user of the hall with `rooms` store rooms and the levels.
  std::shared_ptr<QVCurrentUserItem> userWithStoreRooms(int rooms, int vipLevel, int peerLevel) {
    auto user = signIn(41, false);
    // Rooms get ids 1 to rooms, so the new ids 11 and 21 used by the cases never clash with a
    // stored one.
    for (int i = 1; i <= rooms; ++i) user->addStoreRoom(i, "房间" + std::to_string(i));
    user->setVipLevel(vipLevel);
    user->setPeerLevel(peerLevel);
    return user;
  }
  // The user's entered room, with one other member.
  std::shared_ptr<QVCurrentRoomItem> enterRoom(QVCurrentUserItem& user, std::int64_t roomID) {
    // A room item holding only an id is enough to make it the user's current room.
    QVRoomItem hall;
    hall.setID(roomID);
    user.setUpCurrentRoomItemWithRoomItem(hall);
    return user.currentRoomItem();
  }
  // Besides id, name and photo, the fixed values here (3600, 1990-7-9, the places, intro, mood,
  // blood type) are what the info test checks; the converted temporaries live until the call
  // returns.
  void answerUserInfo(std::int64_t id, const std::string& name, std::uint16_t photo) {
    kernel.Answer([=](IOBaseProcess& process) {
      process.OnUserInfo(id, gb(name).c_str(), photo, true, 3600, 1990, 7, 9, 1, gb("广东").c_str(),
                         gb("深圳").c_str(), gb("简介").c_str(), gb("心情").c_str(), "AB");
    });
  }
};

TEST_F(QVOMGWebClientManagerTest, RequestsAnswerAtOnceWithTheirCodes) {
  // The builtin word sits between other characters, so the check has to find it inside longer
  // text.
  const std::string forbidden = std::string("说") + BuiltinIllegalWords().front() + "了";
  struct Case {
    const char* what;
    std::function<void()> setUp;
    std::function<std::int32_t()> call;
    std::int32_t expected;
  };
  // The limit is checked before the network. A plain user with 10 rooms gets kStoreRoomsFull even
  // when offline, a VIP with 10 gets past the limit and hits kNoNetwork, and peer level 2 is full
  // at 20.
  const std::vector<Case> cases = {
      {"empty password", [] {}, [&] { return account->loginWithUserName("alice", ""); }, M::kEmptyField},
      {"empty name", [] {}, [&] { return account->loginWithUserName("", "secret"); }, M::kEmptyField},
      {"empty field, other account", [] {}, [&] { return account->loginWithUserName("", "x", 1); }, M::kNoPassword},
      {"member offline", [&] { networkDown(); }, [&] { return account->loginWithUserName("alice", "secret"); },
       M::kNoNetwork},
      {"guest offline", [&] { networkDown(); }, [&] { return account->loginWithGuest(); }, M::kNoNetwork},
      {"profile offline", [&] { networkDown(); }, [&] { return account->changeUserInfoWithType(12, "x"); },
       M::kNoNetwork},
      {"forbidden mood", [] {}, [&] { return account->changeUserInfoWithType(12, forbidden); }, M::kForbiddenWord},
      {"forbidden nickname", [] {},
       [&] { return account->changeUserInfoWithNickName(forbidden, "", 0, "0", "", "", ""); }, M::kForbiddenWord},
      {"forbidden registration nickname", [] {}, [&] { return account->userRegisterWithName("b", "p", forbidden); },
       M::kForbiddenWord},
      {"profile not logged in", [] {}, [&] { return account->changeUserInfoWithType(12, "好"); }, M::kNotLoggedIn},
      {"store room not logged in", [] {}, [&] { return account->switchSaveRoom(true, 5, "r"); }, M::kNotLoggedIn},
      {"11th store room, offline", [&] { userWithStoreRooms(10, 0, 0); networkDown(); },
       [&] { return account->switchSaveRoom(true, 11, "r"); }, M::kStoreRoomsFull},
      {"11th store room of a VIP, offline", [&] { userWithStoreRooms(10, 1, 0); networkDown(); },
       [&] { return account->switchSaveRoom(true, 11, "r"); }, M::kNoNetwork},
      {"21st store room of a peer", [&] { userWithStoreRooms(20, 0, 2); },
       [&] { return account->switchSaveRoom(true, 21, "r"); }, M::kStoreRoomsFull},
      {"removing from a full list", [&] { userWithStoreRooms(10, 0, 0); },
       [&] { return account->switchSaveRoom(false, 3, "r"); }, M::kNotLoggedIn},
  };
  // None of these answers may reach the kernel or the web server.
  EXPECT_CALL(kernel.base, Login).Times(0);
  EXPECT_CALL(kernel.base, StoreRoomId).Times(0);
  EXPECT_CALL(kernel.base, ChgSelfInfo).Times(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setUp();
    EXPECT_EQ(c.call(), c.expected);
    // Each case ends online and signed out, so no case leaks a user or the network state into the
    // next.
    networkUp();
    web->setCurrentUserItem(nullptr);
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(QVOMGWebClientManagerTest, ALoginSetsTheKernelUpAndSendsItsArgumentsInGb18030) {
  // Name and password are expected in converted form, and version and device id are passed through
  // unchanged.
  EXPECT_CALL(kernel.base, Login(StrEq(gb("小明")), StrEq(gb("密码")), StrEq(kVersion),
                                 StrEq(uitily->uniqueGlobalDeviceIdentifier().value()), StrEq("71,7102"), 34));
  EXPECT_EQ(account->loginWithUserName("小明", "密码"), M::kLoginSent);
  // The manager registers its process with the kernel again on each login, so the count grows by
  // one per login.
  EXPECT_EQ(kernel.setProcessCount(), 1);
  EXPECT_TRUE(account->hasLoginTimer());

  // Every login first ends the one before, in the kernel too.
  EXPECT_CALL(kernel.base, Logout);
  // The second login calls Logout before Login, so the earlier session is ended in the kernel
  // first.
  EXPECT_CALL(kernel.base, Login(StrEq("bob"), StrEq("pw"), _, _, _, 34));
  EXPECT_EQ(account->loginWithUserName("bob", "pw"), M::kLoginSent);
  EXPECT_EQ(kernel.setProcessCount(), 2);
}

TEST_F(QVOMGWebClientManagerTest, AGuestOfflineTriesEveryMinuteUntilALogoutCancelsIt) {
  // The saved guest name is what a later guest login sends as its user name, with an empty
  // password.
  uitily->userDefaults().setString(keys::kGuestUserName, "9001234");
  networkDown();
  EXPECT_CALL(kernel.base, Login).Times(0);
  EXPECT_EQ(account->loginWithGuest(), M::kNoNetwork);
  // The second press while offline does not add a second retry.
  EXPECT_EQ(account->loginWithGuest(), M::kNoNetwork) << "pressed twice: still one retry";
  // At 60 s still offline, the retry fails and sets another one for 120 s; the network then comes
  // back, and 119 s passes with no login.
  loop.advance(std::chrono::seconds(60));  // still offline: tries again a minute on
  networkUp();
  loop.advance(std::chrono::seconds(59));
  ::testing::Mock::VerifyAndClearExpectations(&kernel.base);

  EXPECT_CALL(kernel.base, Login(StrEq("9001234"), StrEq(""), _, _, _, 34)).Times(1);
  // At exactly 120 s the retry logs in once with the saved name.
  loop.advance(std::chrono::seconds(1));
  EXPECT_TRUE(account->isGuest());
  ::testing::Mock::VerifyAndClearExpectations(&kernel.base);

  networkDown();
  EXPECT_EQ(account->loginWithGuest(), M::kNoNetwork);
  // Logging out while a retry is pending cancels it, so three online minutes bring no login.
  account->logOut();
  networkUp();
  EXPECT_CALL(kernel.base, Login).Times(0);
  loop.advance(std::chrono::minutes(3));
}

TEST_F(QVOMGWebClientManagerTest, NoAnswerIn25SecondsReportsTheTimeOutAndLogsOut) {
  ASSERT_EQ(account->loginWithUserName("alice", "secret"), M::kLoginSent);
  // One millisecond short of the time-out, nothing has been reported yet.
  loop.advance(M::kLoginTimeOut - std::chrono::milliseconds(1));
  EXPECT_TRUE(delegate.calls.empty());

  EXPECT_CALL(kernel.base, Logout).Times(1);
  loop.advance(std::chrono::milliseconds(1));
  // The time-out is reported with code 1000 and id 0, followed by the time-out text.
  EXPECT_THAT(delegate.calls, ElementsAre(std::string("OnLoginWithType 1000 0 ") + M::kLoginTimeOutText));
  EXPECT_TRUE(room.heard("LogOutRoom"));
  EXPECT_TRUE(account->isOutTime());
  EXPECT_FALSE(account->hasLoginTimer());
  EXPECT_FALSE(account->isLogin());
}

TEST_F(QVOMGWebClientManagerTest, AMemberLoginBuildsTheUserCarriesTheHallAndStartsWhatFollows) {
  // A signed-in user with loaded hall lists inside room 3001, whose state the new login must carry
  // over.
  auto previous = signIn(7, false);
  previous->setRoomListLoaded(true);
  enterRoom(*previous, 3001);
  room.entered = true;
  web->saveDeviceToken("device-token-1");

  ASSERT_EQ(account->loginWithUserName("alice", "secret"), M::kLoginSent);
  kernel.LoginAnswer(1, 41, "", 1);
  // Status (0, 1) is sent when the queued answer runs, not when the login is sent.
  EXPECT_CALL(kernel.base, ChgStatus(0, 1));
  loop.runPending();

  const auto user = web->currentUserItem();
  ASSERT_NE(user, previous);
  EXPECT_EQ(user->ID(), 41);
  EXPECT_EQ(user->userName(), "alice");
  EXPECT_EQ(user->password(), "secret");
  EXPECT_TRUE(user->isNew());
  EXPECT_FALSE(user->isGuest());
  EXPECT_TRUE(user->roomListLoaded()) << "the hall lists are carried over";
  ASSERT_TRUE(user->currentRoomItem());
  EXPECT_EQ(user->currentRoomItem()->ID(), 3001) << "and the entered room";
  EXPECT_THAT(delegate.calls, ElementsAre("OnLoginWithType 1 41"));
  // The room side is rebuilt and reconnected because a room was entered before the login.
  EXPECT_THAT(room.calls, ElementsAre("createRoomObject", "reConnectionRoom1 1000", "ConnectMps"));
  EXPECT_EQ(uitily->userDefaults().stringForKey(keys::kUDID), "alice") << "the login is kept";
  EXPECT_FALSE(uitily->userDefaults().boolForKey(keys::kIsLogOut));
  // The saved device token is posted once, and only after a member login.
  ASSERT_TRUE(requested(testbed::CFakeAccountServices::kPushTokenPath, 1));
  EXPECT_EQ(accountServices.Calls(testbed::CFakeAccountServices::kPushTokenPath)[0].Value("token"), "device-token-1");

  EXPECT_CALL(kernel.base, DownHallRoom).Times(0);
  // Up to 1 ms before the delay nothing is fetched; at the delay all three fetches go out
  // together.
  loop.advance(M::kAfterLoginFetchDelay - std::chrono::milliseconds(1));
  ::testing::Mock::VerifyAndClearExpectations(&kernel.base);
  EXPECT_CALL(kernel.base, DownHallRoom);
  EXPECT_CALL(kernel.base, GetUserValueInfo(41));
  EXPECT_CALL(kernel.base, GetUserInfo(41));
  loop.advance(std::chrono::milliseconds(1));
  ::testing::Mock::VerifyAndClearExpectations(&kernel.base);

  // The kernel's own re-login answers again: nothing changes.
  delegate.calls.clear();
  // An answer while already logged in keeps the same user item and reports nothing.
  kernel.LoginAnswer(1, 41);
  loop.runPending();
  EXPECT_EQ(web->currentUserItem(), user);
  EXPECT_TRUE(delegate.calls.empty());
}

TEST_F(QVOMGWebClientManagerTest, AGuestLoginStartsNothingBeyondTheRoomKernel) {
  web->saveDeviceToken("device-token-1");
  // With no guest name saved, a guest login sends an empty name and an empty password.
  EXPECT_CALL(kernel.base, Login(StrEq(""), StrEq(""), _, _, _, 34));
  ASSERT_EQ(account->loginWithGuest(), M::kLoginSent);
  EXPECT_CALL(kernel.base, ChgStatus).Times(0);
  EXPECT_CALL(kernel.base, DownHallRoom).Times(0);
  EXPECT_CALL(kernel.base, GetUserValueInfo).Times(0);
  EXPECT_CALL(kernel.base, GetUserInfo).Times(0);
  kernel.LoginAnswer(1, 900077);
  loop.advance(std::chrono::seconds(2));

  const auto user = web->currentUserItem();
  ASSERT_TRUE(user);
  EXPECT_TRUE(user->isGuest());
  EXPECT_EQ(user->name(), M::kGuestName);
  // The id from the guest answer is saved as the guest name for the next guest login.
  EXPECT_EQ(uitily->userDefaults().stringForKey(keys::kGuestUserName), "900077") << "the next guest login asks for it";
  EXPECT_FALSE(uitily->userDefaults().stringForKey(keys::kUDID));
  EXPECT_THAT(room.calls, ElementsAre("createRoomObject"));
  EXPECT_THAT(delegate.calls, ElementsAre("OnLoginWithType 1 900077"));
  // Once the manager has settled, a guest login has still posted no push token.
  ASSERT_TRUE(settled());
  EXPECT_TRUE(accountServices.Calls(testbed::CFakeAccountServices::kPushTokenPath).empty());
}

TEST_F(QVOMGWebClientManagerTest, AFailedAnswerReportsTheCurrentUsersIdAndLeavesTheRoom) {
  ASSERT_EQ(account->loginWithUserName("alice", "wrong"), M::kLoginSent);
  kernel.LoginAnswer(2, 55, gb("密码错误"));
  loop.runPending();
  // With no one signed in, the failure reports id 0 rather than the 55 in the answer, with the
  // message converted back.
  EXPECT_THAT(delegate.calls, ElementsAre("OnLoginWithType 2 0 密码错误"));
  EXPECT_FALSE(account->hasLoginTimer());
  EXPECT_FALSE(web->currentUserItem());

  signInMember(41);
  room.entered = true;
  room.calls.clear();
  delegate.calls.clear();
  ASSERT_EQ(account->loginWithUserName("bob", "wrong"), M::kLoginSent);
  kernel.LoginAnswer(3, 55, gb("冻结"));
  loop.runPending();
  // While a member is signed in, the failure reports that member's id 41 and leaves the entered
  // room.
  EXPECT_THAT(delegate.calls, ElementsAre("OnLoginWithType 3 41 冻结"));
  EXPECT_THAT(room.calls, ElementsAre("LogOutRoom"));
  EXPECT_FALSE(account->isLogin());
}

TEST_F(QVOMGWebClientManagerTest, TheKernelsNotifyRunsItsAnswersOnTheMainLoopOnce) {
  ASSERT_EQ(account->loginWithUserName("alice", "secret"), M::kLoginSent);
  // Answers queued from another thread only run on the loop.
  std::thread network([&] {
    kernel.LoginAnswer(1, 41);
    kernel.Answer([](IOBaseProcess& process) { process.OnUserValue(41, 250, nullptr, 0); });
    kernel.Answer([](IOBaseProcess& process) { process.OnStatusChg(41, 1); });
  });
  network.join();
  EXPECT_TRUE(delegate.calls.empty()) << "nothing runs on the kernel's thread";
  EXPECT_EQ(kernel.runCount(), 0);
  loop.runPending();
  // One loop run drains every queued answer, in the order they were queued.
  EXPECT_EQ(kernel.runCount(), 1) << "one run takes all three";
  EXPECT_THAT(delegate.calls,
              ElementsAre("OnLoginWithType 1 41", "OnOMGUserBalance", "OnOMGUserValueOfUserLevel 41"));
  // 250 is the balance from the OnUserValue answer, which has no entries.
  EXPECT_EQ(web->currentUserItem()->userBalance(), 250);
}

TEST_F(QVOMGWebClientManagerTest, UserInformationFillsTheUserAndEachIdTimesOutOnItsOwn) {
  signInMember(41);
  auto user = web->currentUserItem();
  user->setName("alice");
  auto roomItem = enterRoom(*user, 3001);
  auto member = std::make_shared<QVUserItem>();
  member->setID(6);
  roomItem->addUserItem(member);
  delegate.calls.clear();
  room.calls.clear();

  EXPECT_CALL(kernel.base, GetUserInfo(5));
  EXPECT_CALL(kernel.base, GetUserInfo(6));
  EXPECT_CALL(kernel.base, GetUserInfo(41));
  account->GetUserInfo(5);
  account->GetUserInfo(6);
  account->GetCurrentUserInfo();
  loop.runPending();
  // An answer for an id no one holds still counts as answered, so 5 never times out, and it
  // reports nothing.
  answerUserInfo(5, "路人", 3);  // no one here has id 5: nothing to fill, but it answered
  answerUserInfo(41, "小明", 32005);
  // Each id has its own time-out: 5 and 41 were answered, so only 6 fails.
  loop.advance(M::kUserInfoTimeOut);
  EXPECT_THAT(delegate.calls, ElementsAre("OnUserInfo 41", "OnUserInfoFail 6"));
  // Only the current user's answer reaches the room side: name, then photo, then the whole info.
  EXPECT_THAT(room.calls, ElementsAre("modifyUserInfoWithType 1 小明", "modifyUserInfoWithType 0 32005",
                                      "setUserInfo", "OnUserInfo 41"));
  EXPECT_EQ(user->name(), "小明");
  EXPECT_EQ(user->storedPhoneNum(), 32005);
  EXPECT_EQ(user->sexType(), 1);
  EXPECT_EQ(user->brithdayString(), "1990-7-9");
  EXPECT_EQ(user->province(), "广东");
  EXPECT_EQ(user->city(), "深圳");
  EXPECT_EQ(user->moodContent(), "心情");
  EXPECT_EQ(user->userIntro(), "简介");
  EXPECT_EQ(user->bloodType(), "AB");
  EXPECT_EQ(user->totalOnlineTime(), 3600);
  // The current user's profile is archived under kPriorUserInfo.
  const auto archived = uitily->localListWithFileName(archives::kPriorUserInfo);
  ASSERT_TRUE(archived);
  EXPECT_EQ((*archived)["name"], "小明");

  // A member of the entered room.
  delegate.calls.clear();
  // An answer for 6 that comes after its time-out still fills the room member and is reported.
  answerUserInfo(6, "同屋", 12);
  loop.runPending();
  EXPECT_EQ(member->storedPhoneNum(), 12);
  EXPECT_EQ(member->province(), "广东");
  EXPECT_THAT(delegate.calls, ElementsAre("OnUserInfo 6"));
}

TEST_F(QVOMGWebClientManagerTest, ProfileChangesSendTheirItemsAndApplyTheSavedAnswer) {
  signInMember(41);
  auto user = web->currentUserItem();
  user->setCity("广州");
  delegate.calls.clear();

  EXPECT_EQ(account->changeUserInfoWithType(M::kItemProvince, "广东"), M::kRequestSent);
  ASSERT_EQ(kernel.base.changes.size(), 1u);
  // City was 广州, so the new province also sends item 10 with an empty city.
  EXPECT_THAT(kernel.base.changes[0], ElementsAre(Pair(9, gb("广东")), Pair(10, "")))
      << "a new province sends an empty city";
  // Result 1 applies the change; the report ends with the changed item, 9.
  kernel.Answer([](IOBaseProcess& process) { process.OnChgUserInfo(1, 0, 41); });
  loop.runPending();
  EXPECT_EQ(user->province(), "广东");
  EXPECT_THAT(delegate.calls, ElementsAre(std::string("OnChgUserInfo 1 ") + M::kProfileSavedText + " 9"));

  // The six-per-em space pasted into a mood goes nowhere; a refusal keeps
  // the old mood.
  user->setMoodContent("旧");
  delegate.calls.clear();
  EXPECT_EQ(account->changeUserInfoWithType(M::kItemMood, "新\u2006心情"), M::kRequestSent);
  // The U+2006 space is removed before sending.
  EXPECT_THAT(kernel.base.changes[1], ElementsAre(Pair(12, gb("新心情"))));
  // Result 0 keeps the old mood and reports item 12.
  kernel.Answer([](IOBaseProcess& process) { process.OnChgUserInfo(0, 0, 41); });
  loop.runPending();
  EXPECT_EQ(user->moodContent(), "旧");
  EXPECT_THAT(delegate.calls, ElementsAre(std::string("OnChgUserInfo 0 ") + M::kProfileNotSavedText + " 12"));

  // A combined change sends what differs, and city and province always.
  user->setName("alice");
  user->setMoodContent("同");
  user->setPhoneNum(7);
  user->setBrithdayString("1990-1-2");
  EXPECT_EQ(account->changeUserInfoWithNickName("小明", "同", 7, user->sexString(), "深圳", "广东", "1990-1-2"),
            M::kRequestSent);
  // Only the name differs here, so mood, phone and birthday are not sent; item 10 and item 9
  // always are.
  EXPECT_THAT(kernel.base.changes[2], ElementsAre(Pair(2, gb("小明")), Pair(10, gb("深圳")), Pair(9, gb("广东"))));
}

TEST_F(QVOMGWebClientManagerTest, BeingSignedInElsewhereLogsOutAndPostsTheNotice) {
  signInMember(41);
  delegate.calls.clear();
  int posted = 0;
  ObserverToken token = notifications.addObserver(M::kSqueezedOutNotification, [&](const Notification&) { ++posted; });

  EXPECT_CALL(kernel.base, Logout).Times(0);
  // Status 1 for the own id and status 0 for another id change nothing.
  kernel.Answer([](IOBaseProcess& process) { process.OnStatusChg(41, 1); });
  kernel.Answer([](IOBaseProcess& process) { process.OnStatusChg(99, 0); });
  loop.runPending();
  EXPECT_TRUE(delegate.calls.empty());
  ::testing::Mock::VerifyAndClearExpectations(&kernel.base);

  EXPECT_CALL(kernel.base, Logout);
  // Status 0 for the own id logs out, reports to the delegate and posts the notice once.
  kernel.Answer([](IOBaseProcess& process) { process.OnStatusChg(41, 0); });
  loop.runPending();
  EXPECT_THAT(delegate.calls, ElementsAre("OnUserSequeezeLogOut 41"));
  EXPECT_EQ(posted, 1);
  EXPECT_FALSE(account->isLogin());
  EXPECT_TRUE(room.heard("LogOutRoom"));
}

TEST_F(QVOMGWebClientManagerTest, StoreRoomAnswersChangeTheListAndReachTheEnteredRoom) {
  signInMember(41);
  auto user = web->currentUserItem();
  enterRoom(*user, 3001);
  delegate.calls.clear();
  room.calls.clear();

  // Adding sends flag 1; removing (further down) sends 2.
  EXPECT_CALL(kernel.base, StoreRoomId(1, 3001, StrEq(gb("大厅"))));
  EXPECT_EQ(account->switchSaveRoom(true, 3001, "大厅"), M::kRequestSent);
  kernel.Answer([](IOBaseProcess& process) { process.OnStoreRoom(41, 3001, 11, gb("大厅").c_str()); });
  kernel.Answer([](IOBaseProcess& process) { process.OnStoreRoom(41, 3002, 11, gb("二楼").c_str()); });
  kernel.Answer([](IOBaseProcess& process) { process.OnStoreRoom(41, 3002, 12, gb("二楼").c_str()); });
  kernel.Answer([](IOBaseProcess& process) { process.OnStoreRoom(41, 3003, 3, ""); });
  loop.runPending();
  // Of the four answers, only 3001 with 11 ends up in the list. All four are reported to the
  // delegate, and only the entered room 3001 reaches the room side.
  EXPECT_THAT(user->saveRoomList(), ElementsAre(QVRoomListEntry{3001, "大厅"}));
  EXPECT_THAT(delegate.calls,
              ElementsAre("OnStoreRoom 3001 11 1", "OnStoreRoom 3002 11 1", "OnStoreRoom 3002 12 1", "OnStoreRoom 3003 3 0"));
  EXPECT_THAT(room.calls, ElementsAre("OnStoreRoom 3001 11 1"));

  // A name longer than the kernel's field is cut on a character.
  EXPECT_CALL(kernel.base, StoreRoomId(2, 7, StrEq(gb(std::string(20, 'a') + "一二三四五六七八九十"))));
  // Twenty letters and eleven characters are cut to twenty and ten, dropping the last whole
  // character rather than part of one.
  EXPECT_EQ(account->switchSaveRoom(false, 7, std::string(20, 'a') + "一二三四五六七八九十一"), M::kRequestSent);
}

}  // namespace
}  // namespace qv

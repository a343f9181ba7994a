/*
 * Exercises the room manager's gift paths: flowers, gifts, gift notices, the gift catalogue from
 * the gift service, balance, fireworks and award notices, loudspeakers and broadcasts, text limits
 * and kernel send failures. Every test runs in an InRoomFixture where the signed-in user shares an
 * entered room with two others. Tests either call the manager's send methods and check the
 * returned code and the mocked kernel calls, or fire kernel callbacks and check what the recording
 * window heard. Time runs only when the fixture's loop is advanced, so cool-downs and retries are
 * pinned by stopping one tick short of a deadline and then stepping onto it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVFireWorksMessageItem.h"
#include "client/model/QVFlowerMessageItem.h"
#include "client/model/QVGiftItem.h"
#include "client/model/QVGiftMessagetItem.h"
#include "client/model/QVLoudSpeakMessageItem.h"
#include "client/model/QVSourceGiftCategoryItem.h"
#include "client/platform/AtomicFile.h"
#include "client/platform/NotificationCenter.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "illegalword/BuiltinWords.h"
#include "testbed/web/FakeGiftServices.h"
#include "testbed/web/FakeListServices.h"
#include "tests/client/support/InRoomFixture.h"

namespace qv {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using testbed::CFakeGiftServices;
using testbed::CFakeListServices;
using testbed::WebReply;
using ::testing::_;
using ::testing::AllOf;
using ::testing::DoAll;
using ::testing::Ge;
using ::testing::Le;
using ::testing::Return;
using ::testing::SaveArg;
using ::testing::StrEq;

// Advancing to a deadline minus kTick and then by kTick shows that an event fires exactly at the
// deadline and not a nanosecond earlier.
constexpr nanoseconds kTick{1};
// Ids of the two users the constructor adds; they appear as 31 and 32 in the window's "from->to"
// strings.
constexpr std::int64_t kOther = 31;
constexpr std::int64_t kThird = 32;
constexpr std::int64_t kRose = 100000001;

// The kernel mocks receive GB18030 bytes, so expected kernel arguments pass through this
// conversion from UTF-8.
std::string gb(const std::string& utf8) { return CFakeListServices::Gb18030(utf8); }

// A catalogue of one category with the gifts given as (id, name, price).
struct CatalogueGift {
  std::int64_t id;
  std::string name;
  double price;
};
// Builds the JSON shape setSourceGiftListWithXMLData reads: an array holding one category with id
// "1", whose gift_item entries carry the id as a string and the price as a number.
nlohmann::json catalogue(const std::vector<CatalogueGift>& gifts) {
  nlohmann::json items = nlohmann::json::array();
  for (const CatalogueGift& gift : gifts) {
    items.push_back({{"gift_id", std::to_string(gift.id)}, {"gift_name", gift.name}, {"gift_price", gift.price}});
  }
  return nlohmann::json::array({{{"category_id", "1"}, {"category_name", "热门"}, {"gift_item", items}}});
}

// One (multiple, times) pair as the kernel hands it over.
std::uint64_t awardPair(std::int32_t multiple, std::int32_t times) {
  // Packs multiple into the low 32 bits and times into the high 32 bits; each half goes through
  // uint32 first so a negative multiple cannot sign-extend into the times half. For example,
  // awardPair(10, 3) is 3 << 32 | 10 = 12884901898.
  return static_cast<std::uint32_t>(multiple) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(times)) << 32;
}

// The signed-in user in an entered room with two others.
class QVRoomWebClientManagerGiftsTest : public testing::InRoomFixture {
 protected:
  // Both users are added while the fixture is built, so every test starts with them present in the
  // room.
  QVRoomWebClientManagerGiftsTest() {
    other = addUser(kOther, "老王");
    third = addUser(kThird, "老李");
  }

  // The loudspeaker test depends on this face list: "/smile" maps to image "0" and "/cry" to image
  // "6". A failed write aborts the test before it runs.
  void SetUp() override {
    ASSERT_TRUE(writeFileAtomically(dir.paths().bundleResource("QVChatFaceList", "json"),
                                    R"([{"image": "0", "code": "/smile"}, {"image": "6", "code": "/cry"}])"));
  }

  // The room's entries for the two users, kept so tests can change their hermit state and
  // profession.
  std::shared_ptr<QVUserItem> other;
  std::shared_ptr<QVUserItem> third;
};

// Flowers.

TEST_F(QVRoomWebClientManagerGiftsTest, FlowerRefusalsComeInTheirOrder) {
  // Everything wrong at first; each step mends the reason just reported.
  network.setFlags(ReachabilityFlags{0});
  // Each of these settings alone causes one refusal; together they show which refusal wins.
  self->setIsGuest(true);
  room->setAllowFlowers(false);
  self->setIsHermitState(true);
  self->setAllowSendFlower(false);
  // Each entry pairs the code expected now with the change that clears it. Since everything is
  // wrong at first, each call reports the highest-ranked remaining refusal, giving the order 1001,
  // 1003, 2, 1004, 3.
  const std::vector<std::pair<std::int32_t, std::function<void()>>> steps = {
      {1001, [&] { network.setFlags(kReachabilityReachable); }},
      {1003, [&] { self->setIsGuest(false); }},
      {2, [&] { room->setAllowFlowers(true); }},
      {1004, [&] { self->setIsHermitState(false); }},
      {3, [&] { self->setAllowSendFlower(true); }},
  };
  // No refusal may reach the kernel.
  EXPECT_CALL(kernel.baseKernel, SendFlowers).Times(0);
  for (const auto& [code, mend] : steps) {
    SCOPED_TRACE(code);
    EXPECT_EQ(manager->SendFlowerWithToID(kOther, 3), code);
    mend();
  }
  ::testing::Mock::VerifyAndClearExpectations(&kernel.baseKernel);
  // With every condition mended, the send goes through exactly once.
  EXPECT_CALL(kernel.baseKernel, SendFlowers(kOther, 3)).Times(1);
  EXPECT_EQ(manager->SendFlowerWithToID(kOther, 3), 1);
  // The second send falls inside the cool-down and returns 4, after every other check has passed.
  EXPECT_EQ(manager->SendFlowerWithToID(kOther, 3), 4) << "the cool-down comes last";
  EXPECT_EQ(window.calls.size(), 1u) << "refusals show nothing";
}

// The cool-down is five seconds counted from the accepted send. It ends exactly at that point, and
// a lost connection clears it.
TEST_F(QVRoomWebClientManagerGiftsTest, FlowersCoolDownForFiveSecondsAndAgainAfterAReconnection) {
  EXPECT_CALL(kernel.baseKernel, SendFlowers(kOther, 7)).Times(2);
  EXPECT_EQ(manager->SendFlowerWithToID(kOther, 7), 1);
  // The user sees the flowers before the room echoes them.
  EXPECT_EQ(window.take(), std::vector<std::string>{"public chat 6 10001->31"});
  const auto flower = std::dynamic_pointer_cast<QVFlowerMessageItem>(window.messages.back());
  ASSERT_NE(flower, nullptr);
  EXPECT_EQ(flower->flowerIndex(), 7);
  // The user's own flowers name the sender "你" rather than the user's name.
  EXPECT_EQ(flower->fromName(), "你");

  // Four seconds in, a send is still refused with 4.
  loop.advance(seconds(4));
  EXPECT_EQ(manager->SendFlowerWithToID(kOther, 7), 4);
  // Here the total is 5 s minus one tick, so the cool-down must still hold.
  loop.advance(seconds(1) - kTick);
  EXPECT_FALSE(manager->canSendFlower());
  loop.advance(kTick);
  // At exactly five seconds the send is accepted, which starts a new cool-down.
  EXPECT_EQ(manager->SendFlowerWithToID(kOther, 7), 1);
  ::testing::Mock::VerifyAndClearExpectations(&kernel.baseKernel);

  // A lost connection drops the cool-down's end with every scheduled call:
  // flowers work again at once.
  EXPECT_FALSE(manager->canSendFlower());
  // A lost connection drops the pending end of the cool-down, so the next send is accepted at
  // once.
  kernel.base().OnConnectAborted();
  std::int32_t index = -1;
  // Captures the flower index the manager picks when the caller gives none.
  EXPECT_CALL(kernel.baseKernel, SendFlowers(kOther, _)).WillOnce(DoAll(SaveArg<1>(&index), Return(roomkernel::kSendQueued)));
  EXPECT_EQ(manager->SendFlowerWithToID(kOther), 1);
  // With no index given, the manager chooses one of the 41 flowers, numbered 0 to 40.
  EXPECT_THAT(index, AllOf(Ge(0), Le(40))) << "one of the 41 flowers";
}

// Flower callbacks from the room become public chat lines; a receiver id of 0 means the whole
// room.
TEST_F(QVRoomWebClientManagerGiftsTest, FlowersOfTheRoomAreShownToEveryone) {
  kernel.base().OnFlower(kOther, 0, 12);
  kernel.base().OnFlower(kOther, kThird, 3);
  EXPECT_EQ(window.take(), (std::vector<std::string>{"public chat 6 31->0", "public chat 6 31->32"}));
  // A receiver of 0 is shown as "所有人".
  EXPECT_EQ(window.messages.front()->toName(), "所有人");
}

// Gifts.

TEST_F(QVRoomWebClientManagerGiftsTest, GiftRefusalsAndProfessionsAsATable) {
  // One row per send: the receiver, gift, receiver profession, both hermit states and the expected
  // return code.
  struct Case {
    const char* what;
    std::int64_t to;
    std::int64_t gift;
    std::int32_t profession;
    bool senderHidden;
    bool receiverHidden;
    std::int32_t expected;
  };
  // The rows fix the ranking. A hidden sender (2) beats an absent receiver (4). An absent receiver
  // beats the rest. A profession mismatch (5) beats a hidden receiver (3). Gift 100000218 is
  // accepted only for type 12 and gift 100000107 only for type 13 among the types tried, while
  // kRose goes to anyone visible.
  const std::vector<Case> cases = {
      {"hidden sender, absent receiver", 99, kRose, 0, true, false, 2},
      {"hidden sender, hidden receiver", kOther, kRose, 0, true, true, 2},
      {"absent receiver", 99, kRose, 0, false, false, 4},
      {"a gift for type 12 to type 11", kOther, 100000218, 11, false, false, 5},
      {"a gift for type 12 to type 12", kOther, 100000218, 12, false, false, 1},
      {"a gift for type 12 to type 13", kOther, 100000218, 13, false, false, 5},
      {"a gift for 10 or 13 to type 11", kOther, 100000107, 11, false, false, 5},
      {"a gift for 10 or 13 to type 12", kOther, 100000107, 12, false, false, 5},
      {"a gift for 10 or 13 to type 13", kOther, 100000107, 13, false, false, 1},
      {"a gift for 10 or 13 to no profession", kOther, 100000107, 0, false, false, 5},
      {"a restricted gift to a hidden receiver of another profession", kOther, 100000218, 11, false, true, 5},
      {"hidden receiver", kOther, kRose, 0, false, true, 3},
      {"an open gift to anyone", kOther, kRose, 0, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    self->setIsHermitState(c.senderHidden);
    other->setIsHermitState(c.receiverHidden);
    other->setProType(c.profession);
    // The kernel is asked only when the manager accepts the gift.
    EXPECT_CALL(kernel.valueAddedKernel, UseGiftPropEx).Times(c.expected == 1 ? 1 : 0);
    EXPECT_EQ(manager->SendGift(c.to, c.gift, "礼物", 1), c.expected);
    ::testing::Mock::VerifyAndClearExpectations(&kernel.valueAddedKernel);
  }

  // Reset the hermit states the table left behind before testing the user-level refusals.
  self->setIsHermitState(false);
  other->setIsHermitState(false);
  self->setIsGuest(true);
  EXPECT_EQ(manager->SendGift(kOther, kRose, "礼物", 1), 1003);
  // The user is still a guest here, so 1001 shows that a missing network outranks being a guest.
  network.setFlags(ReachabilityFlags{0});
  EXPECT_EQ(manager->SendGift(kOther, kRose, "礼物", 1), 1001);
  network.setFlags(kReachabilityReachable);
  self->setIsGuest(false);

  // The gift name reaches the kernel in GB18030, together with the count of 9.
  EXPECT_CALL(kernel.valueAddedKernel, UseGiftPropEx(kOther, kRose, StrEq(gb("玫瑰")), 9, 0, StrEq("")));
  EXPECT_EQ(manager->SendGift(kOther, kRose, "玫瑰", 9), 1);
}

// Only the first notice of a pack is shown. A notice whose gift is not yet in the catalogue waits
// three seconds and then uses whatever the catalogue holds.
TEST_F(QVRoomWebClientManagerGiftsTest, GiftNoticesShowOncePerPackAndWaitForTheCatalogue) {
  room->setSourceGiftListWithXMLData(catalogue({{kRose, "玫瑰", 2}}));
  // Every notice goes from kOther to kThird and differs only in gift and pack start. The name it
  // carries is the fallback used when the catalogue lacks the gift.
  const auto notice = [](std::int64_t gift, std::int64_t begin) {
    QVGiftNotice n;
    n.fromID = kOther;
    n.toID = kThird;
    n.giftID = gift;
    n.giftName = "通知里的名字";
    n.useCount = 3;
    n.packBeginNum = begin;
    n.recvCount = 7;
    n.packMark = 55;
    return n;
  };
  // packBeginNum 2 is not the start of a pack, so nothing is shown.
  manager->OnGiftNotifyWithFromId(notice(kRose, 2));
  EXPECT_TRUE(window.calls.empty()) << "a pack is announced by its first notice only";

  manager->OnGiftNotifyWithFromId(notice(kRose, 1));
  EXPECT_EQ(window.take(), std::vector<std::string>{"public chat 8 31->32"});
  const auto line = std::dynamic_pointer_cast<QVGiftMessagetItem>(window.messages.back());
  ASSERT_NE(line, nullptr);
  // The line uses the catalogue's own item, not one built from the notice.
  EXPECT_EQ(line->giftItem(), room->giftItemWithId(kRose));
  // The notice comes from another user, so the line is not marked as the user's own.
  EXPECT_FALSE(line->isMine());
  EXPECT_EQ(line->packMark(), 55);
  EXPECT_EQ(line->useCount(), 3);
  EXPECT_EQ(line->recvCount(), 7);
  EXPECT_EQ(line->fromName(), "老王");

  // A gift the catalogue does not have yet waits 3 s for it.
  constexpr std::int64_t kLily = 100000002;
  // Neither gift is in the catalogue when the notices arrive.
  constexpr std::int64_t kUnknown = 100000003;
  manager->OnGiftNotifyWithFromId(notice(kLily, 1));
  manager->OnGiftNotifyWithFromId(notice(kUnknown, 1));
  // Until three seconds have passed, neither waiting notice shows anything.
  loop.advance(seconds(3) - kTick);
  EXPECT_TRUE(window.calls.empty());
  // The lily arrives in the catalogue just before the wait ends; the unknown gift never does.
  room->setSourceGiftListWithXMLData(catalogue({{kRose, "玫瑰", 2}, {kLily, "百合", 5}}));
  loop.advance(kTick);
  EXPECT_EQ(window.take(), (std::vector<std::string>{"public chat 8 31->32", "public chat 8 31->32"}));
  const auto lily = std::dynamic_pointer_cast<QVGiftMessagetItem>(window.messages[1]);
  EXPECT_EQ(lily->giftItem(), room->giftItemWithId(kLily)) << "the catalogue's item, with its price";
  const auto unknown = std::dynamic_pointer_cast<QVGiftMessagetItem>(window.messages[2]);
  EXPECT_EQ(unknown->giftItem()->name(), "通知里的名字") << "still shown, with the notice's name";
  EXPECT_EQ(unknown->giftItem()->ID(), kUnknown);
}

// The extended gift notice copies the sender's and receiver's level arrays into the line. Index 0
// is VIP, 1 is peer and 2 is power, as the assertions read them.
TEST_F(QVRoomWebClientManagerGiftsTest, TheLongGiftNoticeCarriesBothPartiesLevels) {
  room->setSourceGiftListWithXMLData(catalogue({{kRose, "玫瑰", 2}}));
  RKN_STRU_GIFT_NOTIFY record;
  record.mui64FromId = 77;  // not in the room: the notice's name stays
  const std::string name = gb("远方来客");
  // The name is copied as GB18030 bytes, the encoding the kernel record carries.
  std::memcpy(record.mszFromName, name.data(), name.size());
  record.maucFromLevels[0] = 3;
  record.maucFromLevels[1] = 4;
  record.maucFromLevels[2] = 6;
  record.mui64ToId = kOther;
  record.maucToLevels[0] = 1;
  record.muiGiftId = kRose;
  record.muiUseCount = 2;
  kernel.valueAdded().OnGiftNotifyEx(&record);
  // Sender 77 is shown even though the sender is not in the room.
  ASSERT_EQ(window.take(), std::vector<std::string>{"public chat 8 77->31"});
  const auto& line = window.messages.back();
  EXPECT_EQ(line->fromName(), "远方来客");
  EXPECT_EQ(line->fromVipLevel(), 3);
  EXPECT_EQ(line->fromPeerLevel(), 4);
  EXPECT_EQ(line->fromPowerLevel(), 6);
  EXPECT_EQ(line->toVipLevel(), 1);
}

// The gift catalogue from the gift service.

class QVRoomWebClientManagerGiftListTest : public QVRoomWebClientManagerGiftsTest {
 protected:
  // Switches the manager to fetching the catalogue from the fake gift service, which all tests in
  // this group depend on.
  QVRoomWebClientManagerGiftListTest() { manager->asksGiftService = true; }

  // Runs the main loop until the gift service has had `count` requests and
  // the manager has dealt with the last answer.
  bool served(std::size_t count) {
    // runUntil returns false if the condition never holds. Requiring settled() as well keeps the
    // assertions from running before the manager has processed the reply.
    return loop.runUntil([&] { return gifts.Requests().size() >= count && settled(); });
  }

  // Builds a category with a priced rose and a lily that has a unit but no price, serialised in
  // the gift service's format.
  static std::string twoGifts() {
    CFakeGiftServices::Gift rose;
    rose.mllId = kRose;
    rose.mstrName = "玫瑰";
    rose.mstrPrice = "2";
    CFakeGiftServices::Gift lily;
    lily.mllId = 100000002;
    lily.mstrName = "百合";
    lily.mstrUnit = "朵";
    CFakeGiftServices::Category category;
    category.mllId = 3;
    category.mstrName = "鲜花";
    category.mGifts = {rose, lily};
    return CFakeGiftServices::GiftListJson({category});
  }
};

// The first request goes out exactly two seconds after login. A catalogue that has gifts ends the
// fetching for good.
TEST_F(QVRoomWebClientManagerGiftListTest, TheCatalogueIsFetchedTwoSecondsAfterTheRoomLogin) {
  gifts.SetAnswers(kRoomID, {WebReply::Ok(twoGifts())});
  loop.advance(seconds(2) - kTick);
  EXPECT_EQ(manager->giftListRequests, 0);
  loop.advance(kTick);
  ASSERT_TRUE(served(1));
  ASSERT_TRUE(loop.runUntil([&] { return window.heard("OnGetGiftListSuc"); }));
  // The request carries entry "34" and the room id as the hall id.
  EXPECT_EQ(gifts.Requests()[0].mstrEntry, "34");
  EXPECT_EQ(gifts.Requests()[0].mstrHallId, std::to_string(kRoomID));
  EXPECT_TRUE(room->isSucGetGiftList());
  ASSERT_EQ(room->sourceGiftList().size(), 1u);
  EXPECT_EQ(room->sourceGiftList()[0]->name(), "鲜花");
  ASSERT_NE(room->giftItemWithId(kRose), nullptr);
  EXPECT_EQ(room->giftItemWithId(kRose)->name(), "玫瑰");
  EXPECT_EQ(room->giftItemWithId(100000002)->unit(), "朵");

  // Two minutes is long enough for several 30-second retries, had any been scheduled.
  loop.advance(seconds(120));
  loop.runPending();
  EXPECT_EQ(gifts.Requests().size(), 1u) << "a catalogue with gifts is not asked for again";
}

// The answers come in order: an empty list, HTTP 500, a body that is not a list, and finally two
// gifts. Each of the first three leads to another request 30 seconds later.
TEST_F(QVRoomWebClientManagerGiftListTest, AnEmptyOrFailingListIsAskedForAgainEveryThirtySeconds) {
  gifts.SetAnswers(kRoomID, {WebReply::Ok("[]"), WebReply::Status(500), WebReply::Ok(gb("不是列表")),
                             WebReply::Ok(twoGifts())});
  loop.advance(seconds(2));
  ASSERT_TRUE(served(1));
  ASSERT_TRUE(loop.runUntil([&] { return window.heard("OnGetGiftListSuc"); }));
  // An empty list counts as a successful fetch, yet it is still retried.
  EXPECT_TRUE(room->isSucGetGiftList()) << "an empty catalogue is a catalogue";
  EXPECT_TRUE(room->sourceGiftList().empty());

  // For each retry, giftListRequests still holds the previous count one tick before the 30-second
  // mark, and the new request lands on the mark.
  for (std::size_t request = 2; request <= 4; ++request) {
    SCOPED_TRACE(request);
    loop.advance(seconds(30) - kTick);
    EXPECT_EQ(manager->giftListRequests, static_cast<int>(request) - 1);
    loop.advance(kTick);
    ASSERT_TRUE(served(request));
  }
  ASSERT_TRUE(loop.runUntil([&] { return room->giftItemWithId(kRose) != nullptr; }));
  // Once the answer with gifts is in, no fifth request follows.
  loop.advance(seconds(120));
  loop.runPending();
  EXPECT_EQ(gifts.Requests().size(), 4u);
}

// An attempt made while offline still counts in giftListRequests and schedules the usual 30-second
// retry. The service first hears from the manager on that retry.
TEST_F(QVRoomWebClientManagerGiftListTest, WithoutANetworkTheCatalogueIsAskedForLater) {
  gifts.SetAnswers(kRoomID, {WebReply::Ok(twoGifts())});
  network.setFlags(ReachabilityFlags{0});
  loop.advance(seconds(2));
  loop.runPending();
  network.setFlags(kReachabilityReachable);
  loop.advance(seconds(30) - kTick);
  EXPECT_EQ(manager->giftListRequests, 1);
  loop.advance(kTick);
  ASSERT_TRUE(served(1));
  ASSERT_TRUE(loop.runUntil([&] { return room->giftItemWithId(kRose) != nullptr; }));
}

// Logging out after an empty answer cancels the 30-second retry, so 90 seconds pass with only the
// first request.
TEST_F(QVRoomWebClientManagerGiftListTest, LeavingTheRoomCancelsTheRetry) {
  gifts.SetAnswers(kRoomID, {WebReply::Ok("[]")});
  loop.advance(seconds(2));
  ASSERT_TRUE(served(1));
  ASSERT_TRUE(loop.runUntil([&] { return window.heard("OnGetGiftListSuc"); }));
  manager->LogOutRoom();
  loop.advance(seconds(90));
  loop.runPending();
  EXPECT_EQ(gifts.Requests().size(), 1u);
}

// Balance, fireworks and awards.

TEST_F(QVRoomWebClientManagerGiftsTest, ABalanceNoticeSetsTheBalance) {
  int balanceChanges = 0;
  const ObserverToken observer =
      session->notifications().addObserver("BalanceChange", [&](const Notification&) { ++balanceChanges; });
  kernel.valueAdded().OnBalanceNotify(123456);
  EXPECT_EQ(self->userBalance(), 123456);
  EXPECT_EQ(window.take(), std::vector<std::string>{"OnBalanceNotify"});
  // The window hears of the balance right away, but the BalanceChange notification arrives only
  // once pending work runs.
  loop.runPending();
  EXPECT_EQ(balanceChanges, 1);
}

// Every firework adds its points to the user's balance whoever sent it, adding 30, then 0, then
// 20. A private line follows the public one only when another user's firework brings points.
TEST_F(QVRoomWebClientManagerGiftsTest, FireworksShareTheirPointsWithTheUser) {
  struct Case {
    std::int64_t from;
    std::uint64_t points;
    std::vector<std::string> heard;
  };
  const std::vector<Case> cases = {
      {kOther, 30,
       {"OnBalanceNotify", "OnFireWorksNotify chat 9 31->0", "public chat 9 31->0", "private chat 9 31->0"}},
      {kOther, 0, {"OnBalanceNotify", "OnFireWorksNotify chat 9 31->0", "public chat 9 31->0"}},
      {RoomFixture::kUserID, 20,
       {"OnBalanceNotify", "OnFireWorksNotify chat 9 10001->0", "public chat 9 10001->0"}},
  };
  std::int64_t balance = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    // The sender id is passed as unsigned, as the kernel callback takes it.
    kernel.valueAdded().OnFireWorksNotify(static_cast<std::uint64_t>(c.from), gb("老王").c_str(), 100000172, 2,
                                          c.points);
    EXPECT_EQ(window.take(), c.heard);
    balance += static_cast<std::int64_t>(c.points);
    EXPECT_EQ(self->userBalance(), balance);
  }
  const auto fireworks = std::dynamic_pointer_cast<QVFireWorksMessageItem>(window.messages.front());
  ASSERT_NE(fireworks, nullptr);
  // The name comes from the manager, since no catalogue is set in this test.
  EXPECT_EQ(fireworks->giftName(), "大烟花");
  EXPECT_EQ(fireworks->gainPoint(), 30);
}

// An award's total is the sum of multiple times count over its pairs, multiplied by the gift's
// catalogue price of 2. In the first row, (10·3 + 50·1 + 1000·1)·2 = 2160. The second row gives
// (500·2 + 10·1)·2 = 2020 with b_500 counted twice. The third row gives 7·3·2 = 42: a 7x pair is
// not tenfold and a 50x pair with count 0 counts nothing. With no 500x or 1000x pair, the top
// badge stays b_500 with a count of 0.
TEST_F(QVRoomWebClientManagerGiftsTest, AwardsAddUpToTheirTotalWithTheTopBadge) {
  // A name with markup stays the catalogue's text: the window escapes it.
  const std::string name = "<b>幸运</b>&星";
  room->setSourceGiftListWithXMLData(catalogue({{kRose, name, 2}}));
  struct Case {
    std::vector<std::uint64_t> pairs;
    QVAwardPropInfo expected;
  };
  const std::vector<Case> cases = {
      {{awardPair(10, 3), awardPair(50, 1), awardPair(1000, 1)}, {name, 3, 1, "b_1000", "1000", 1, 2160}},
      {{awardPair(500, 2), awardPair(10, 1)}, {name, 1, 0, "b_500", "500", 2, 2020}},
      {{awardPair(7, 3), awardPair(50, 0)}, {name, 0, 0, "b_500", "500", 0, 42}},
  };
  std::int64_t balance = 0;
  for (const Case& c : cases) {
    // Awarded to the signed-in user, so each total is added to the user's balance.
    kernel.valueAdded().OnAwardPropList(9, RoomFixture::kUserID, gb("阿明").c_str(), kRose, 1000,
                                        static_cast<std::uint32_t>(c.pairs.size()), c.pairs.data());
    ASSERT_EQ(window.take(), std::vector<std::string>{"OnAwardPropInfo"});
    const QVAwardPropInfo& award = window.awards.back();
    SCOPED_TRACE(award.total);
    EXPECT_EQ(award.giftName, c.expected.giftName);
    EXPECT_EQ(award.tenfoldCount, c.expected.tenfoldCount);
    EXPECT_EQ(award.fiftyfoldCount, c.expected.fiftyfoldCount);
    EXPECT_EQ(award.topClass, c.expected.topClass);
    EXPECT_EQ(award.topLabel, c.expected.topLabel);
    EXPECT_EQ(award.topCount, c.expected.topCount);
    EXPECT_EQ(award.total, c.expected.total);
    balance += c.expected.total;
    EXPECT_EQ(self->userBalance(), balance) << "each pair of the user's own awards adds its points";
  }

  // Another user's awards change nothing of the user's balance.
  const std::uint64_t pair = awardPair(10, 1);
  // The same kind of award sent to kOther leaves the user's balance alone.
  kernel.valueAdded().OnAwardPropList(9, kOther, gb("老王").c_str(), kRose, 1000, 1, &pair);
  EXPECT_EQ(self->userBalance(), balance);

  // Numbers at their limits neither wrap nor overflow.
  const std::uint64_t huge[] = {awardPair(std::numeric_limits<std::int32_t>::max(),
                                          std::numeric_limits<std::int32_t>::max()),
                                awardPair(std::numeric_limits<std::int32_t>::min(), 1)};
  kernel.valueAdded().OnAwardPropList(9, RoomFixture::kUserID, "", kRose, 0, 2, huge);
  EXPECT_GT(window.awards.back().total, 0);
  EXPECT_GT(self->userBalance(), balance);
}

// No catalogue is set here, so gift 4242 has no price. The pair counts are still reported, but the
// total and the balance stay at 0.
TEST_F(QVRoomWebClientManagerGiftsTest, AnAwardForAGiftOutsideTheCatalogueHasNoPoints) {
  const std::uint64_t pair = awardPair(10, 3);
  kernel.valueAdded().OnAwardPropList(9, RoomFixture::kUserID, "", 4242, 1000, 1, &pair);
  ASSERT_EQ(window.awards.size(), 1u);
  EXPECT_EQ(window.awards[0].tenfoldCount, 3);
  EXPECT_EQ(window.awards[0].total, 0);
  EXPECT_EQ(self->userBalance(), 0);
}

// Loudspeakers, broadcasts and the answers that only pass through.

TEST_F(QVRoomWebClientManagerGiftsTest, ALoudSpeakerGoesWithItsFacesAsPlaceholders) {
  // Each known face code becomes a 0x02 placeholder in the content. The control string lists each
  // placeholder's character position with its image: position 2 gets 0.gif and position 4 gets
  // 6.gif.
  EXPECT_CALL(kernel.valueAddedKernel,
              SendLoudSpeaker(5, StrEq(gb("你好\x02啊\x02")), StrEq("ff:,B,0,0|2:0.gif;4:6.gif")));
  // The second argument does not appear in what the kernel receives.
  EXPECT_EQ(manager->SendLoudSpeaker(5, std::string("ignored"), "你好/smile啊/cry"), 1);
  // A slash that starts no known face stays as plain text, and the control string then holds no
  // face entries.
  EXPECT_CALL(kernel.valueAddedKernel, SendLoudSpeaker(4, StrEq(gb("1/2 杯")), StrEq("5:,B,0,0")));
  EXPECT_EQ(manager->SendLoudSpeaker(4, std::nullopt, "1/2 杯"), 1);
  // Sending a loudspeaker adds nothing to the window.
  EXPECT_TRUE(window.calls.empty());
}

// Both senders check the same text and user state. The broadcast returns 3 whenever the user's
// power is below 6, before any other check. Only a manager who passes every check broadcasts,
// which is marked by -1.
TEST_F(QVRoomWebClientManagerGiftsTest, LoudSpeakerAndBroadcastRefusalsAsATable) {
  // Putting a character in front of a builtin illegal word shows that the word is caught inside a
  // longer text.
  const std::string forbidden = std::string("说") + BuiltinIllegalWords().front();
  struct Case {
    const char* what;
    std::function<void()> set;
    std::string text;
    std::int32_t loudSpeaker;
    std::int32_t broadcast;
  };
  const std::vector<Case> cases = {
      {"no network", [&] { network.setFlags(ReachabilityFlags{0}); }, "你好", 1001, 3},
      {"a guest", [&] { self->setIsGuest(true); }, "你好", 1003, 3},
      {"a hidden user", [&] { self->setIsHermitState(true); }, "你好", 1004, 3},
      {"a forbidden word", [] {}, forbidden, 1002, 3},
      {"power 5", [&] { self->setPower(5); }, "你好", 1, 3},
      {"a hidden manager",
       [&] {
         self->setPower(6);
         self->setIsHermitState(true);
       },
       "你好", 1004, 1},
      {"a manager's forbidden word", [&] { self->setPower(6); }, forbidden, 1002, 2},
      {"a manager", [&] { self->setPower(6); }, "你好", 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restore a clean state before each row, since each row's setter changes only one thing.
    network.setFlags(kReachabilityReachable);
    self->setIsGuest(false);
    self->setIsHermitState(false);
    self->setPower(0);
    c.set();
    EXPECT_CALL(kernel.valueAddedKernel, SendLoudSpeaker).Times(c.loudSpeaker == 1 ? 1 : 0);
    EXPECT_CALL(kernel.baseKernel, SendBroadcast).Times(c.broadcast == -1 ? 1 : 0);
    EXPECT_EQ(manager->SendLoudSpeaker(4, std::nullopt, c.text), c.loudSpeaker);
    EXPECT_EQ(manager->sendBroadCast(c.text), c.broadcast);
    ::testing::Mock::VerifyAndClearExpectations(&kernel.valueAddedKernel);
    ::testing::Mock::VerifyAndClearExpectations(&kernel.baseKernel);
  }
  EXPECT_CALL(kernel.baseKernel, SendBroadcast(StrEq(gb("今晚八点"))));
  // U+2006 spaces are stripped before the text is encoded and sent.
  EXPECT_EQ(manager->sendBroadCast("今晚\u2006八点\u2006"), -1);
}

TEST_F(QVRoomWebClientManagerGiftsTest, OverlongTextsAreCutOnACharacterBoundary) {
  // Each limit falls inside a two-byte character, which then goes whole.
  const auto han = [](std::size_t characters) {
    std::string made;
    for (std::size_t i = 0; i < characters; ++i) made += "汉";
    return made;
  };
  // Power 255 lets every sender pass its permission checks, so only the length rule is being
  // tested.
  self->setPower(255);
  std::string sent;
  // Records the bytes the kernel was given and reports them queued, so the manager takes the send
  // as successful.
  const auto keep = [&](const char* bytes) {
    sent = bytes;
    return roomkernel::kSendQueued;
  };
  struct Case {
    const char* what;
    std::function<void()> send;
    std::string kept;
  };
  const std::vector<Case> cases = {
      {"loudspeaker content (1025 bytes)",
       [&] {
         EXPECT_CALL(kernel.valueAddedKernel, SendLoudSpeaker)
             .WillOnce([&](std::uint8_t, const char* content, const char*) { return keep(content); });
         manager->SendLoudSpeaker(4, std::nullopt, han(700));
       },
       han(512)},
      {"broadcast (512)",
       [&] {
         EXPECT_CALL(kernel.baseKernel, SendBroadcast).WillOnce(keep);
         manager->sendBroadCast("a" + han(300));
       },
       "a" + han(255)},
      {"management text (256)",
       [&] {
         EXPECT_CALL(kernel.baseKernel, OperateOnUser)
             .WillOnce([&](std::uint64_t, std::int32_t, std::int32_t, const char* reason) { return keep(reason); });
         manager->manageUserWithUserID(*other, 14, 0, "a" + han(200));
       },
       "a" + han(127)},
      {"room password (128)",
       [&] {
         EXPECT_CALL(kernel.baseKernel, ChangeRoomProperty)
             .WillOnce([&](std::int32_t, const char* password, const char*, const char*) { return keep(password); });
         manager->modifyRoomProperty(true, "a" + han(100), "", "");
       },
       "a" + han(63)},
      {"topic (512)",
       [&] {
         EXPECT_CALL(kernel.baseKernel, ChangeRoomProperty)
             .WillOnce([&](std::int32_t, const char*, const char* topic, const char*) { return keep(topic); });
         manager->modifyRoomProperty(false, "", "a" + han(300), "");
       },
       "a" + han(255)},
      {"welcome text (512)",
       [&] {
         EXPECT_CALL(kernel.baseKernel, ChangeRoomProperty)
             .WillOnce([&](std::int32_t, const char*, const char*, const char* welcome) { return keep(welcome); });
         manager->modifyRoomProperty(false, "", "", "a" + han(300));
       },
       "a" + han(255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.send();
    EXPECT_EQ(sent, gb(c.kept));
  }
}

// Each sender maps the kernel's kSendNoConnection to 1001 and kSendTooLong to 1006.
TEST_F(QVRoomWebClientManagerGiftsTest, ARecordTheKernelDidNotQueueIsAFailure) {
  self->setPower(255);
  struct Request {
    const char* what;
    std::function<std::int32_t()> send;
  };
  const std::vector<Request> requests = {
      {"flowers", [&] { return manager->SendFlowerWithToID(kOther, 1); }},
      {"gift", [&] { return manager->SendGift(kOther, kRose, "玫瑰", 1); }},
      {"loudspeaker", [&] { return manager->SendLoudSpeaker(4, std::nullopt, "你好"); }},
      {"broadcast", [&] { return manager->sendBroadCast("你好"); }},
      {"management", [&] { return manager->manageUserWithUserID(*other, 14, 0, "原因"); }},
      {"room switch", [&] { return manager->modifyRoomStateRQ(0, false); }},
      {"room property", [&] { return manager->modifyRoomProperty(false, "", "话题", "欢迎"); }},
  };
  // Each request runs twice, once per failure result. The flower send can only return the kernel's
  // result the second time because the first failure started no cool-down; otherwise it would be
  // refused with 4.
  for (const roomkernel::ESendResult result : {roomkernel::kSendNoConnection, roomkernel::kSendTooLong}) {
    ON_CALL(kernel.baseKernel, SendFlowers).WillByDefault(Return(result));
    ON_CALL(kernel.valueAddedKernel, UseGiftPropEx).WillByDefault(Return(result));
    ON_CALL(kernel.valueAddedKernel, SendLoudSpeaker).WillByDefault(Return(result));
    ON_CALL(kernel.baseKernel, SendBroadcast).WillByDefault(Return(result));
    ON_CALL(kernel.baseKernel, OperateOnUser).WillByDefault(Return(result));
    ON_CALL(kernel.baseKernel, ChangeHallState).WillByDefault(Return(result));
    ON_CALL(kernel.baseKernel, ChangeRoomProperty).WillByDefault(Return(result));
    for (const Request& request : requests) {
      SCOPED_TRACE(std::string(request.what) + " " + std::to_string(result));
      EXPECT_EQ(request.send(), result == roomkernel::kSendNoConnection ? 1001 : 1006);
    }
  }
  EXPECT_TRUE(manager->canSendFlower()) << "flowers that did not go start no cool-down";
  EXPECT_TRUE(window.calls.empty()) << "nor are they shown";
}

// A send-gift result, a broadcast and a big-surprise award reach the window at once. The broadcast
// loses its markup and becomes a private chat line. The loudspeaker result arrives only after
// pending work runs.
TEST_F(QVRoomWebClientManagerGiftsTest, AnswersAndNoticesReachTheWindow) {
  kernel.valueAdded().OnSendGiftResult(15, kOther, kRose, gb("玫瑰").c_str(), 1);
  kernel.valueAdded().OnLoudSpeakerResult(0, gb("余额不足").c_str());
  kernel.base().OnBroadcast(kOther, gb("<div><b>今晚八点</b></div>").c_str(), 0);
  RKN_STRU_AWARD_INFO big;
  big.muiAwardTimes = 500;
  big.muiAwardCount = 2;
  // A single award record with times 500 and count 2, reported as "500x2".
  kernel.valueAdded().OnAwardBigSurprise(1, kOther, gb("老王").c_str(), kRose, 0, 1, &big);
  EXPECT_EQ(window.take(), (std::vector<std::string>{"OnSendGiftResult 15", "private chat 7 31->0",
                                                     "OnAwardBIGsurpriseInfo 500x2 老王"}));
  EXPECT_EQ(window.messages.back()->content(), "今晚八点");
  loop.runPending();
  EXPECT_EQ(window.take(), std::vector<std::string>{"OnLoudSpeakerResult 0 余额不足"}) << "handed on later";
}

// Both loudspeaker notice kinds turn into items carrying the sender's levels. The week-star flag
// is dropped, and any nonzero seller value counts as a seller.
TEST_F(QVRoomWebClientManagerGiftsTest, LoudSpeakerNoticesBecomeItems) {
  QVLoudSpeakerNotice notice;
  notice.fromID = 77;
  notice.fromName = "远方";
  notice.vipLevel = 2;
  notice.peerLevel = 3;
  notice.powerLevel = 6;
  notice.weekStar = 1;
  notice.seller = 9;
  notice.type = QVLoudSpeakMessageItem::kBig;
  notice.content = "大家好";
  notice.control = "3:,,,";
  manager->OnLoudSpeakerNotify(notice);
  // The same notice is reused, so the room notice still carries control "3:,,,".
  notice.type = QVLoudSpeakMessageItem::kRoom;
  notice.roomID = 8002;
  notice.roomName = "隔壁";
  manager->OnLoudSpeaker2011Notify(notice);
  ASSERT_EQ(window.take(), (std::vector<std::string>{"OnLoudSpeakerNotify", "OnLoudSpeakerNotify"}));
  const auto& big = window.loudSpeakers[0];
  EXPECT_EQ(big->fromName(), "远方");
  EXPECT_EQ(big->loudSpeakType(), QVLoudSpeakMessageItem::kBig);
  EXPECT_EQ(big->vipLevel(), 2);
  EXPECT_EQ(big->peerLevel(), 3);
  EXPECT_EQ(big->powerLevel(), 6);
  EXPECT_FALSE(big->isWeekStar()) << "not kept";
  EXPECT_TRUE(big->isSeller());
  EXPECT_EQ(big->content(), "大家好");
  // A notice without a room keeps room id 0.
  EXPECT_EQ(big->roomID(), 0);
  const auto& fromRoom = window.loudSpeakers[1];
  EXPECT_EQ(fromRoom->loudSpeakType(), QVLoudSpeakMessageItem::kRoom);
  EXPECT_EQ(fromRoom->roomID(), 8002);
  EXPECT_EQ(fromRoom->roomName(), "隔壁");
  // The room notice's control gets "5:,,,;" in front of the notice's own control.
  EXPECT_EQ(fromRoom->control(), "5:,,,;3:,,,");
}

}  // namespace
}  // namespace qv

/*
 * Tests QVUserItem, the model of a user in a room. It covers state-word flags, login source, name
 * fallback, list ordering, stream info and loss rates, the private message list, copies,
 * birthdays, photos, display texts and the archive form. `SessionFixture` supplies a session.
 * `signIn` installs a current user with an entered room, so items built with the session can look
 * names and photo numbers up among that room's users. Items built without a session answer only
 * from their own fields.
 */
#include "client/model/QVUserItem.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <functional>
#include <thread>

#include "client/model/QVBaseMessageItem.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVDateCategory.h"
#include "client/model/QVStringCategory.h"
#include "tests/client/support/SessionFixture.h"

namespace qv {
namespace {

// Counts as a gift, so `containGiftPackMark` takes its pack mark into account.
class GiftLine final : public QVBaseMessageItem {
 public:
  bool isGiftMessage() const override { return true; }
};

std::shared_ptr<QVBaseMessageItem> message(std::int32_t mark, bool read = false) {
  auto item = std::make_shared<QVBaseMessageItem>();
  item->setPackMark(mark);
  item->setIsRead(read);
  return item;
}

class QVUserItemTest : public testing::SessionFixture {
 protected:
  // Signs in user `id` with an entered room.
  std::shared_ptr<QVCurrentUserItem> signIn(std::int64_t id) {
    // The room is attached before the user is installed in the session, so
    // `session->currentRoomItem()` is available to the tests right after this call.
    auto self = std::make_shared<QVCurrentUserItem>(*session);
    self->setID(id);
    self->setCurrentRoomItem(std::make_shared<QVCurrentRoomItem>(session.get()));
    session->setCurrentUserItem(self);
    return self;
  }

  std::shared_ptr<QVUserItem> member(std::int64_t id) {
    auto user = std::make_shared<QVUserItem>(session.get());
    user->setID(id);
    return user;
  }
};

TEST_F(QVUserItemTest, TheStateWordSetsTheDerivedFlags) {
  const QVUserItem fresh;
  // Until a state word arrives, the chat and flower permissions are on. Setting any state
  // recomputes them from its bits, so state 0 turns them all off.
  EXPECT_TRUE(fresh.allowPublicChat() && fresh.allowPrivateChat() && fresh.allowSendFlower())
      << "a user who never received a state may chat and send flowers";
  EXPECT_EQ(fresh.loginSource(), 13);
  EXPECT_EQ(fresh.avgLostRate(), -1.0F);

  struct Case {
    std::int32_t state;
    bool limitSpeak, hermit, visitor, camera, publicChat, privateChat, flower;
  };
  // Bit 0x1 gives limitSpeak, 0x2 hermit, 0x10 camera, 0x800 public chat, 0x1000 private chat and
  // 0x2000 flowers. Visitor needs 0x8 without 0x4, so 0xC and -1 are not visitors.
  const Case cases[] = {
      {0, false, false, false, false, false, false, false},
      {0x1, true, false, false, false, false, false, false},
      {0x2, false, true, false, false, false, false, false},
      {0x8, false, false, true, false, false, false, false},
      {0x4, false, false, false, false, false, false, false},
      {0xC, false, false, false, false, false, false, false},  // both bits: not a visitor
      {0x10, false, false, false, true, false, false, false},
      {0x800, false, false, false, false, true, false, false},
      {0x1000, false, false, false, false, false, true, false},
      {0x2000, false, false, false, false, false, false, true},
      {-1, true, true, false, true, true, true, true},
  };
  for (const Case& c : cases) {
    QVUserItem user;
    user.setState(c.state);
    EXPECT_EQ(user.state(), c.state);
    EXPECT_EQ(user.isLimitSpeak(), c.limitSpeak) << c.state;
    EXPECT_EQ(user.isHermitState(), c.hermit) << c.state;
    EXPECT_EQ(user.isVisitor(), c.visitor) << c.state;
    // Index 14 returns the visitor flag rather than bit 14 of the state: for -1 that bit is set,
    // yet the result is false.
    EXPECT_EQ(user.stateFlagAtIndex(14), c.visitor) << c.state;
    EXPECT_EQ(user.hasCamera(), c.camera) << c.state;
    EXPECT_EQ(user.allowPublicChat(), c.publicChat) << c.state;
    EXPECT_EQ(user.allowPrivateChat(), c.privateChat) << c.state;
    EXPECT_EQ(user.allowSendFlower(), c.flower) << c.state;
  }

  QVUserItem user;
  // 0x2011 sets bits 0, 4 and 13. Other indexes read the state bit directly, and a negative index
  // gives false.
  user.setState(0x2011);
  EXPECT_TRUE(user.stateFlagAtIndex(0));
  EXPECT_TRUE(user.stateFlagAtIndex(4));
  EXPECT_TRUE(user.stateFlagAtIndex(13));
  EXPECT_FALSE(user.stateFlagAtIndex(1));
  EXPECT_FALSE(user.stateFlagAtIndex(15));
  EXPECT_FALSE(user.stateFlagAtIndex(-1));
}

TEST_F(QVUserItemTest, TheLoginSourceComesFromTheStateWordsTopByte) {
  struct Case {
    std::int32_t code, type;
    const char* text;
  };
  // Codes 0–9, 20 and up, and negative codes count as PC (type 0). 10 is web. 11, 13 and 17 give
  // type 11, and 12, 18 and 19 give type 12.
  const Case cases[] = {{0, 0, "PC客户端"},      {9, 0, "PC客户端"},       {10, 10, "web客户端"},
                        {11, 11, "android手机"}, {13, 11, "android手机"},  {17, 11, "android手机"},
                        {12, 12, "iPhone手机"},  {18, 12, "iPhone手机"},   {19, 12, "iPhone手机"},
                        {20, 0, "PC客户端"},      {-1, 0, "PC客户端"},       {-128, 0, "PC客户端"}};
  for (const Case& c : cases) {
    QVUserItem user;
    // The code is shifted as unsigned so that negative codes fill the top byte without signed
    // overflow. 0x800 turns public chat on, which shows that the state was applied.
    const auto state = static_cast<std::int32_t>((static_cast<std::uint32_t>(c.code) << 24) | 0x800);
    user.setUserID(5, "name", 1, 0, state, 0, 99);
    EXPECT_EQ(user.loginSource(), c.code) << "the argument is not used, the shift keeps the sign";
    EXPECT_EQ(user.loginSourceType(), c.type) << c.code;
    EXPECT_EQ(user.loginSourceString(), c.text) << c.code;
    EXPECT_TRUE(user.allowPublicChat());
  }
}

TEST_F(QVUserItemTest, AMemberWithoutANameTakesTheRoomsNameOrTheId) {
  signIn(1);
  const auto named = member(22);
  named->setName("Alice");
  session->currentRoomItem()->addUserItem(named);

  QVUserItem user(session.get());
  // Without a name, the id is looked up among the entered room's users; "Alice" is found there.
  user.setUserID(22, std::nullopt, 3, 4, 0, 2, 0);
  EXPECT_EQ(user.name(), "Alice");
  EXPECT_EQ(user.storedPhoneNum(), 3);
  EXPECT_EQ(user.power(), 4);
  EXPECT_EQ(user.vipLevel(), 2);
  // An id not in the room gives the id as text, and the signed-in user's own id gives "我".
  user.setUserID(33, std::nullopt, 0, 0, 0, 0, 0);
  EXPECT_EQ(user.name(), "33");
  user.setUserID(1, std::nullopt, 0, 0, 0, 0, 0);
  EXPECT_EQ(user.name(), "我");
  user.setUserID(22, std::string(), 0, 0, 0, 0, 0);
  EXPECT_EQ(user.name(), "") << "a given name, even an empty one, is kept";
}

TEST_F(QVUserItemTest, UsersSortSignedInUserFirstThenByEachKeyInTurn) {
  signIn(50);
  const auto self = member(50);
  const auto other = member(10);
  other->setPeerLevel(6);
  // The signed-in user sorts first even against a higher peer level.
  EXPECT_EQ(self->sortUserListSelector(*other), -1) << "the signed-in user beats a higher peer level";
  EXPECT_EQ(other->sortUserListSelector(*self), 1);

  // Each row: a change that makes `a` go before an otherwise equal `b`.
  const std::vector<std::function<void(QVUserItem&, QVUserItem&)>> keys = {
      [](QVUserItem&, QVUserItem& b) { b.setState(0x8); },  // b a visitor
      [](QVUserItem& a, QVUserItem&) { a.setPeerLevel(2); },
      [](QVUserItem& a, QVUserItem&) { a.setSeller(true); },
      [](QVUserItem& a, QVUserItem&) { a.setPower(6); },
      [](QVUserItem& a, QVUserItem&) { a.setVipLevel(1); },
  };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // With the higher id, `a` would sort after `b` if the key changed nothing, so a result of -1
    // can only come from the key.
    const auto a = member(900);  // the higher id, so only the key decides
    const auto b = member(100);
    keys[i](*a, *b);
    EXPECT_EQ(a->sortUserListSelector(*b), -1) << "key " << i;
    EXPECT_EQ(b->sortUserListSelector(*a), 1) << "key " << i;
  }
  // A visitor with a higher peer level still goes after a non-visitor.
  const auto visitor = member(1);
  visitor->setState(0x8);
  visitor->setPeerLevel(5);
  // The visitor rule ranks above peer level: a visitor with level 5 still goes after a plain user.
  EXPECT_EQ(visitor->sortUserListSelector(*member(2)), 1);

  EXPECT_EQ(member(100)->sortUserListSelector(*member(200)), -1) << "equal but the id: ascending id";
  EXPECT_EQ(member(7)->sortUserListSelector(*member(7)), 0);
}

TEST_F(QVUserItemTest, LossReportsFoldIntoTheMatchingStreamAndTheMean) {
  QVUserItem user;
  user.setMicIndex(2);
  user.setAudioInfo(RKN_STRU_AUDIO_INFO{4, -44100, 64, 2, 16, 0xFFFFFFF0u});
  user.setVideoInfo(RKN_STRU_VIDEO_INFO{5, 15, 0xFFFF, 240, 24, 77});
  const STRU_AUDIO_INFO audio = user.getAudioInfo();
  // The RKN structs are widened: signed fields keep their sign, unsigned fields fill with zeros,
  // and 16-bit 0xFFFF in the video struct reads back as -1.
  EXPECT_EQ(audio, (STRU_AUDIO_INFO{4, -44100, 64, 2, 16, 0xFFFFFFF0u})) << "rate widened with sign, id with zeros";
  EXPECT_EQ(user.getVideoInfo(), (STRU_VIDEO_INFO{5, 15, -1, 240, 24, 77})) << "16-bit values kept bit for bit";
  EXPECT_EQ(user.getAudioChannelID(), 0xFFFFFFF0u);
  EXPECT_EQ(user.getVideoChannelID(), 77u);

  // The fraction is scaled to a percentage and applied to the stream whose channel id matches. A
  // first report is taken as it is (20). Later reports average with the old rate, giving (20 + 40)
  // / 2 = 30. The mean is (audio + video) / 2: 20 / 2 = 10 before any video report, then (30 + 10)
  // / 2 = 20.
  user.setNetworkState(0.2F, 0xFFFFFFF0u);
  EXPECT_FLOAT_EQ(user.audioLostRate(), 20);
  EXPECT_FLOAT_EQ(user.avgLostRate(), 10);
  user.setNetworkState(0.4F, 0xFFFFFFF0u);
  EXPECT_FLOAT_EQ(user.audioLostRate(), 30) << "(20 + 40) / 2";
  user.setNetworkState(0.1F, 77);
  EXPECT_FLOAT_EQ(user.videoLostRate(), 10);
  EXPECT_FLOAT_EQ(user.avgLostRate(), 20);

  QVUserItem quiet;
  quiet.setAudioInfo(RKN_STRU_AUDIO_INFO{4, 44100, 64, 2, 16, 1});
  quiet.setNetworkState(0.5F, 999);
  EXPECT_FLOAT_EQ(quiet.audioLostRate(), 0) << "a report for neither stream changes no rate";
  // The mean started at -1 and is now 0, since every report recomputes it from the two rates.
  EXPECT_FLOAT_EQ(quiet.avgLostRate(), 0) << "but the mean is computed";
}

TEST_F(QVUserItemTest, PrivateMessagesKeepTheNewestHundredAndCountTheUnread) {
  QVUserItem user;
  std::vector<std::shared_ptr<QVBaseMessageItem>> added;
  // Even-numbered messages are read. After the oldest is dropped, messages 1 through 100 remain,
  // and the 50 odd ones among them are unread.
  for (int i = 0; i < 101; ++i) {
    added.push_back(message(i, i % 2 == 0));
    user.addPrivateMessageItem(added.back());
  }
  // A null message is ignored rather than added.
  user.addPrivateMessageItem(nullptr);
  const QVMessageList kept = user.privateMessageList();
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(kept.front(), added[1]) << "the 101st message drops the oldest";
  EXPECT_EQ(kept.back(), added[100]);
  EXPECT_EQ(user.unReadMessageNum(), 50);
  EXPECT_TRUE(user.isExitUnReadMessage());
  // Returns how many messages it changed from unread to read.
  EXPECT_EQ(user.setAllPrivateMessageRead(), 50);
  EXPECT_FALSE(user.isExitUnReadMessage());

  EXPECT_FALSE(user.containGiftPackMark(7)) << "a plain message's mark does not count";
  auto gift = std::make_shared<GiftLine>();
  gift->setPackMark(7);
  user.addPrivateMessageItem(gift);
  EXPECT_TRUE(user.containGiftPackMark(7));

  // The copy shares the same message list: a message added through it shows in the original, and
  // the 100-message cap still applies.
  const std::shared_ptr<QVUserItem> copy = QVUserItem::initWithUserItem(user);
  copy->addPrivateMessageItem(message(500));
  EXPECT_EQ(user.privateMessageList().back()->packMark(), 500) << "a copy shares the conversation";
  EXPECT_EQ(copy->privateMessageList().size(), 100u);
}

TEST_F(QVUserItemTest, ACopyTakesTheProfileButNotTheStreams) {
  QVUserItem user;
  user.setID(8);
  user.setName("n");
  user.setState(0x1802);
  // 0x1802 does not have bit 0x2000, so the copy keeps the flags as they are set rather than
  // recomputing them from the state.
  user.setAllowSendFlower(true);  // set after the state: the copy keeps it
  user.setBrithdayString("2001-2-3");
  user.setProvince("P");
  user.setMicIndex(3);
  user.setAudioInfo(RKN_STRU_AUDIO_INFO{4, 8000, 16, 1, 16, 5});
  const std::shared_ptr<QVUserItem> copy = QVUserItem::initWithUserItem(user);
  EXPECT_EQ(copy->description(), user.description());
  EXPECT_TRUE(copy->isHermitState());
  EXPECT_TRUE(copy->allowSendFlower());
  EXPECT_EQ(copy->brithdayString(), "2001-2-3");
  EXPECT_EQ(copy->province(), "P");
  // The microphone index and stream info are not copied and start at 0.
  EXPECT_EQ(copy->micIndex(), 0);
  EXPECT_EQ(copy->getAudioChannelID(), 0u);
}

TEST_F(QVUserItemTest, BirthdaysParseAndFormat) {
  QVUserItem user;
  user.setBrithdayString("1990-5-12");
  EXPECT_EQ(user.birthYear(), 1990);
  EXPECT_EQ(user.birthMonth(), 5);
  EXPECT_EQ(user.birthDay(), 12);
  // An item without a session takes the year from the system clock.
  EXPECT_EQ(user.ageString(), std::to_string(QVStringCategory::intValue(QVDateCategory::datYearString(
                                                 std::chrono::system_clock::now())) - 1990) + "岁");

  QVUserItem none;
  EXPECT_EQ(none.brithdayString(), "");
  none.setBirthYear(1999);
  // The birthday text is built once, on first read, and kept. A later year change does not alter
  // it.
  EXPECT_EQ(none.brithdayString(), "") << "the empty text, once made, is kept";
  EXPECT_EQ(QVUserItem().ageString(), "") << "no age without a birth year";

  QVUserItem parts(session.get());
  parts.setBirthYear(1985);
  parts.setBirthMonth(11);
  parts.setBirthDay(3);
  // Built from the parts, the date has no zero padding.
  EXPECT_EQ(parts.brithdayString(), "1985-11-3");
  // The age is the current year minus the birth year: 2014 - 1985 = 29.
  EXPECT_EQ(parts.ageString(), "29岁") << "the session's clock stands in May 2014";

  QVUserItem yearOnly;
  yearOnly.setBirthMonth(4);
  yearOnly.setBrithdayString("2000");
  EXPECT_EQ(yearOnly.birthYear(), 2000);
  // A text without "-" sets only the year and leaves the month and day as they were.
  EXPECT_EQ(yearOnly.birthMonth(), 4) << "no \"-\": month and day stay";
}

TEST_F(QVUserItemTest, PhotosOfStockAndUploadedNumbers) {
  QVUserItem user(session.get());
  user.setID(1234);
  // Numbers below 32000 name stock images; from 32000 up, the name is prefixed with the user's id
  // and comes from the upload host.
  EXPECT_EQ(user.photoImageString(31999), "31999.png");
  EXPECT_EQ(user.photoImageString(32000), "1234_32000.png");
  EXPECT_EQ(user.photoImageURL(31999), "http://stock.test/zell/client/3.0/face/80/31999.png");
  EXPECT_EQ(user.photoImageURL(32000), "http://upload.test/upload/uploadimg/1234_32000.png");
  user.setPhoneNum(-1);
  user.setPhotoUrl("http://elsewhere/x.png");
  EXPECT_EQ(user.photoUrl(), "http://stock.test/zell/client/3.0/face/80/-1.png")
      << "the stored number, not the given text, and no look-up";

  signIn(1);
  const auto listed = member(1234);
  listed->setPhoneNum(40000);
  session->currentRoomItem()->addUserItem(listed);
  // The stored -1 is not a usable number, so the entered room's entry for the same id is asked.
  // Its answer is kept, as `storedPhoneNum` shows.
  EXPECT_EQ(user.phoneNum(), 40000) << "an unknown number is asked of the entered room";
  EXPECT_EQ(user.storedPhoneNum(), 40000);

  const auto unknown = member(77);
  unknown->setPhoneNum(QVUserItem::kUnknownPhoto);
  session->currentRoomItem()->addUserItem(unknown);
  // When the room's entry is this very item, its own value is returned instead of asking again.
  EXPECT_EQ(unknown->phoneNum(), QVUserItem::kUnknownPhoto) << "the room's answer for itself ends the look-up";

  QVUserItem alone;
  alone.setPhoneNum(-1);
  // With no room to ask, an unknown number reads as 0.
  EXPECT_EQ(alone.phoneNum(), 0) << "no room answers 0";
}

TEST_F(QVUserItemTest, DisplayTexts) {
  QVUserItem user;
  user.setID(42);
  EXPECT_EQ(user.idString(), "42");
  EXPECT_EQ(user.zellAndIdString(), "ZELL-42");
  EXPECT_EQ(user.sexString(), "男");
  user.setSexType(2);
  EXPECT_EQ(user.sexString(), "女");
  EXPECT_EQ(user.areaString(), " ");
  user.setProvince("1");
  user.setCity("0");
  // Numeric province and city texts are turned into names from the province table, and the
  // province is stored as its name.
  EXPECT_EQ(user.areaString(), "北京 北京");
  EXPECT_EQ(user.province(), "北京");
  EXPECT_FALSE(user.showPower());
  user.setPower(4);
  EXPECT_EQ(user.showPower(), "Icon_user_power4");

  EXPECT_EQ(user.userLevelTitle(), "");
  user.setVipLevel(3);
  // The VIP level gives "<level>级QuaverStar". Peer level 6 takes precedence with its own title.
  EXPECT_EQ(user.userLevelTitle(), "3级QuaverStar");
  user.setPeerLevel(6);
  EXPECT_EQ(user.userLevelTitle(), "至尊王者");
  user.setPeerLevel(1);
  EXPECT_EQ(user.peerLevelTitle(), "紫金皇冠");
  user.setPeerLevel(7);
  EXPECT_EQ(user.peerLevelTitle(), "");
  user.setName("Bo");
  user.setProType(2);
  // The expected text is matched exactly, including the missing space before "loginSource".
  EXPECT_EQ(user.description(), "userId-42 power-4 phoneNum-0 vipLevel-3loginSource-13 peerLevel-7 name-Bo,proType-2");
}

TEST_F(QVUserItemTest, TheArchiveKeepsItsKeysAndDerivesTheBirthDateAgain) {
  QVUserItem user;
  user.setID(9000000001);
  user.setPhoneNum(32001);
  user.setSexType(5);
  user.setName("名字");
  user.setBrithdayString("1988-12-30");
  user.setProvince("广东");
  user.setCity("深圳");
  user.setMoodContent("mood");
  user.setUserIntro("not archived");
  const nlohmann::json archive = user.encodeWithCoder();
  // Only these keys are written, so `userIntro` is left out. A sex type outside the known values
  // is saved as 1.
  EXPECT_EQ(archive, (nlohmann::json{{"phoneNum", 32001}, {"ID", 9000000001}, {"sexType", 1}, {"name", "名字"},
                                     {"brithdayString", "1988-12-30"}, {"province", "广东"}, {"city", "深圳"},
                                     {"moodContent", "mood"}}));
  const std::shared_ptr<QVUserItem> back = QVUserItem::initWithCoder(archive);
  EXPECT_EQ(back->encodeWithCoder(), archive);
  // Decoding derives the month again from `brithdayString`.
  EXPECT_EQ(back->birthMonth(), 12);
  EXPECT_EQ(back->userIntro(), "");
  EXPECT_TRUE(back->allowPublicChat()) << "decoding starts from a fresh user";

  // Values of the wrong JSON type are skipped and the defaults stay. A non-object archive decodes
  // to a fresh user.
  const std::shared_ptr<QVUserItem> odd = QVUserItem::initWithCoder(nlohmann::json{{"ID", "12"}, {"name", 5}});
  EXPECT_EQ(odd->ID(), 0);
  EXPECT_EQ(odd->name(), "");
  EXPECT_EQ(QVUserItem::initWithCoder(nlohmann::json::array())->ID(), 0);
}

TEST_F(QVUserItemTest, StreamsAndMessagesAreSafeFromSeveralThreads) {
  QVUserItem user;
  user.setAudioInfo(RKN_STRU_AUDIO_INFO{4, 44100, 64, 2, 16, 1});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each of the four threads adds 200 messages and reports the same loss on the audio channel.
    threads.emplace_back([&user, t] {
      for (int i = 0; i < 200; ++i) {
        user.addPrivateMessageItem(message(t * 1000 + i));
        user.setNetworkState(0.1F, 1);
        static_cast<void>(user.unReadMessageNum());
        static_cast<void>(user.getAudioInfo());
        static_cast<void>(user.name());
        user.setPeerLevel(i);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(user.privateMessageList().size(), 100u);
  // Every report is 10%, so averaging leaves the rate at 10 whatever order the threads run in. The
  // list ends at its 100-message cap.
  EXPECT_NEAR(user.audioLostRate(), 10, 0.01);
}

TEST(GetCurrentTimeMsTest, ReadsTheWallClockInMilliseconds) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // Read after `before`, so it cannot be smaller unless the clock goes backwards; the 60 s bound
  // only catches a wrong unit or epoch.
  const std::int64_t now = GetCurrentTimeMs();
  EXPECT_GE(now, before);
  EXPECT_LT(now - before, 60'000);
}

}  // namespace
}  // namespace qv

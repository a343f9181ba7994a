/*
 * Checks the general chat message model against a fixture room whose users have fixed IDs and
 * names. setValues resolves names and rank values from the room's users. setMessageWithChatType
 * stores a received line and builds its head, text and control runs. initWithContent builds the
 * user's own outgoing line, and its controlString call turns typed face codes into placeholders.
 * Marking a line read posts a private-message notification through the fixture's loop, and the
 * message age is measured against that loop's wall clock.
 */
#include "client/model/QVMessageItem.h"

#include <gtest/gtest.h>

#include <vector>

#include "client/model/QVGiftMessagetItem.h"
#include "client/model/QVUtf16.h"
#include "tests/client/model/MessageFixture.h"

namespace qv {
namespace {

class QVMessageItemTest : public testing::MessageFixture {};

TEST_F(QVMessageItemTest, NamesComeFromTheRoomWithTheSpecialNamesOnTop) {
  struct Case {
    const char* name;
    std::int32_t chatType;
    std::int64_t from, to;
    const char *givenFrom, *givenTo;
    const char *fromName, *toName;
  };
  // The self ID and a peer line (chat type 5) from the self get different fixed names, a target of
  // 0 means everyone, a given from name is kept while the target is still looked up, and an ID
  // missing from the room shows as its decimal digits.
  const Case cases[] = {
      {"anonymous to everyone", 0, 1, 0, "", "", "神秘人", "所有人"},
      {"own message", 0, kSelf, kMing, "", "", "你", "小明"},
      {"to the user", 2, kBob, kSelf, "", "", "Bob😀", "你"},
      {"own peer line keeps the own name", 5, kSelf, 0, "", "", "自己", "所有人"},
      {"stranger with a given name", 1, kStranger, kMing, "路人", "旧名", "路人", "小明"},
      {"stranger without one", 1, kStranger, 888, "", "", "999", "888"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVBaseMessageItem item(s());
    item.setChatType(c.chatType);
    item.setFromID(c.from);
    item.setToID(c.to);
    item.setFromName(c.givenFrom);
    item.setToName(c.givenTo);
    item.setValues();
    EXPECT_EQ(item.fromName(), c.fromName);
    EXPECT_EQ(item.toName(), c.toName);
  }

  QVBaseMessageItem ranked(s());
  ranked.setFromID(kMing);
  ranked.setToID(kMing);
  // Sending to the same user shows that the to side takes its power level, week-star and seller
  // flags from the room user just as the from side does.
  ranked.setValues();
  EXPECT_EQ(ranked.fromVipLevel(), 2);
  EXPECT_EQ(ranked.fromPeerLevel(), 3);
  EXPECT_EQ(ranked.fromPowerLevel(), 6);
  EXPECT_TRUE(ranked.fromIsWeekStar() && ranked.fromIsSeller());
  EXPECT_EQ(ranked.toPowerLevel(), 6);
  EXPECT_TRUE(ranked.toIsWeekStar() && ranked.toIsSeller());

  // Clearing the current user removes the lookup even for a listed ID; the target 0 still gets the
  // everyone name because it needs no lookup.
  session->setCurrentUserItem(nullptr);
  QVBaseMessageItem signedOut(s());
  signedOut.setFromID(kMing);
  signedOut.setValues();
  EXPECT_EQ(signedOut.fromName(), "200") << "no room to look in";
  EXPECT_EQ(signedOut.toName(), "所有人");
}

TEST_F(QVMessageItemTest, ChatLinesShowTheirTextByChatType) {
  struct Case {
    const char* name;
    std::int32_t chatType;
    std::int64_t from, to;
    bool isNew;
    const char* content;
    const char* head;
    const char* text;
  };
  // Peer lines (type 5) ignore the content and build a sentence from the sender that differs by
  // isNew, with a shorter rank prefix for the self. A broadcast from ID 0 ends with a space, while
  // a room broadcast appends a bracketed sender part. Types 1 and 4 leave no text.
  const Case cases[] = {
      {"public to everyone", 0, kBob, 0, true, "hi", "◆◆◆Bob😀 说：", "hi"},
      {"public to someone", 0, kBob, kMing, true, "a<b", "◆◆◆Bob😀 对 ◆◆◆小明 说：", "a<b"},
      {"private", 2, kMing, kSelf, true, "悄悄话", "◆◆◆小明 对 ◆◆◆你 说：", "悄悄话"},
      {"peer arriving", 5, kMing, 0, true, "", "◆◆◆小明 说：", "宝石皇冠贵族 ◆◆◆小明 来到本房间，帅呆了！"},
      {"peer staying", 5, kMing, 0, false, "", "◆◆◆小明 说：", "宝石皇冠贵族 ◆◆◆小明 正在房间里面Happy呢！"},
      {"own peer line", 5, kSelf, 0, true, "", "◆◆◆自己 说：", "贵族 ◆◆◆自己 来到本房间，帅呆了！"},
      {"system broadcast", 7, 0, 0, true, "停机维护", "◆◆◆0 说：", "◆停机维护 "},
      {"room broadcast", 7, kMing, 0, true, "欢迎", "◆◆◆小明 说：", "◆欢迎[小明【200】 发布]"},
      {"type 4 has no text", 4, kMing, 0, true, "x", "◆◆◆小明 说：", "(none)"},
      {"type 1 has no text", 1, kMing, 0, true, "x", "◆◆◆小明 说：", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVMessageItem item(s());
    item.setIsNew(c.isNew);
    item.setMessageWithChatType(c.chatType, c.from, c.to, "mood", "", c.content);
    EXPECT_EQ(shown(item.showHeadContent()), c.head);
    EXPECT_EQ(shown(item.showMessageContent()), c.text);
  }

  // A system broadcast has an empty sender part and its own icon, while a room broadcast takes the
  // other icon.
  QVMessageItem system(s());
  system.setMessageWithChatType(7, 0, 0, "", "", "x");
  EXPECT_EQ(system.broadCastFromPart(), "");
  EXPECT_EQ(system.broadCastIconFull(), "Icon_system_broadcast.png");
  QVMessageItem room(s());
  room.setMessageWithChatType(7, kMing, 0, "", "", "x");
  EXPECT_EQ(room.broadCastIconFull(), "Icon_room_broadcast.png");
  const std::string text = *room.showMessageContent();
  const std::string part = room.broadCastFromPart();
  // The views colour the sender part at (length - part - 1, part).
  EXPECT_EQ(utf16::substring(text, utf16::length(text) - utf16::length(part) - 1, utf16::length(part)), part);
}

TEST_F(QVMessageItemTest, ReceivedControlStringsGainTheRunsOfTheHead) {
  struct Case {
    const char* name;
    std::int32_t chatType;
    std::int64_t from, to;
    bool isPublic;
    std::optional<std::string> control;
    const char* content;
  };
  const std::string faces = "2:,B,0,0|1:0.gif";
  // The public line's runs are 3 icons, 5 for the sender name, 3, 3 icons, 1 for the target and 3,
  // so the head's runs come before the received faces. A private line outside the public view gets
  // a single run of 9, a private line in the public view, a broadcast and a peer line keep the
  // faces alone, and type 3 keeps neither control nor content and reads back chat type 0.
  const Case cases[] = {
      // Bob😀 is five units, 你 one.
      {"public", 0, kBob, kSelf, true, "3:,,,;5:,,,;3:,,,;3:,,,;1:,,,;3:,,,;" + faces, "a\x02"},
      {"private, not public", 2, kBob, kSelf, false, "9:,,,;" + faces, "a\x02"},
      {"private, public", 2, kBob, kSelf, true, faces, "a\x02"},
      {"broadcast", 7, kBob, 0, true, faces, "a\x02"},
      {"peer line", 5, kBob, 0, true, faces, "a\x02"},
      {"loudspeaker type keeps nothing", 3, kBob, 0, true, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVMessageItem item(s());
    item.setIsPublic(c.isPublic);
    item.setMessageWithChatType(c.chatType, c.from, c.to, "", faces, "a\x02");
    EXPECT_EQ(item.control(), c.control);
    EXPECT_EQ(item.content(), c.content);
    EXPECT_EQ(item.chatType(), c.control ? c.chatType : 0);
    EXPECT_EQ(item.fromID(), c.from) << "ids are stored for every type";
  }

  // A name longer than 15 units is written in hexadecimal.
  auto longName = std::make_shared<QVUserItem>(s());
  longName->setID(400);
  longName->setName("abcdefghijklmnop");
  room->addUserItem(longName);
  QVMessageItem item(s());
  item.setMessageWithChatType(0, 400, 0, "", "", "x");
  // Sixteen units exceed fifteen, so the name's run is written as 10, the hexadecimal form of 16;
  // the other runs are below ten and read the same in either base.
  EXPECT_EQ(item.control(), "3:,,,;10:,,,;3:,,,;3:,,,;3:,,,;3:,,,;");
}

TEST_F(QVMessageItemTest, AnOwnMessageIsReadAndItsFacesBecomePlaceholders) {
  // The line is sent from the signed-in user to the given target, starts out read, sent and
  // private, and has no control string until controlString runs.
  const auto mine = QVMessageItem::initWithContent("hi /smile and /sm 1/2", kMing, 0, s());
  EXPECT_EQ(mine->fromID(), kSelf);
  EXPECT_EQ(mine->fromName(), "你");
  EXPECT_EQ(mine->toName(), "小明");
  EXPECT_TRUE(mine->isMine() && mine->isRead() && mine->isSend());
  EXPECT_FALSE(mine->isPublic());
  EXPECT_FALSE(mine->control());

  // controlString swaps each face code for the placeholder and records where it sits: unit 3 after
  // "hi ", and unit 9 after "hi ", the first placeholder and " and "; "1/2" is not a face code and
  // stays as typed.
  mine->controlString();
  EXPECT_EQ(mine->content(), "hi \x02 and \x02 1/2");
  EXPECT_EQ(mine->control(), "ff:,B,0,0|3:0.gif;9:9.gif");

  // Content with no face code gets no control string from controlString.
  const auto plain = QVMessageItem::initWithContent("no faces", 0, 0, s());
  plain->controlString();
  EXPECT_FALSE(plain->control()) << "the sender then writes the default";

  // contentOfNoSend puts the failure prefix before the content as it stands at the first call.
  EXPECT_EQ(mine->contentOfNoSend(), "信息未发送成功:hi \x02 and \x02 1/2");
  mine->setContent("changed");
  EXPECT_EQ(mine->contentOfNoSend(), "信息未发送成功:hi \x02 and \x02 1/2") << "made once, then kept";
}

TEST_F(QVMessageItemTest, ReadingAnotherUsersMessageIsAnnouncedOnce) {
  std::vector<int> posted;
  const ObserverToken observer = notifications.addObserver(
      "newPrivateMessage", [&](const Notification& note) { posted.push_back(std::any_cast<int>(note.object)); });

  QVMessageItem fromMing(s());
  fromMing.setMessageWithChatType(2, kMing, kSelf, "", "", "x");
  // Marking another user's private line read twice posts a single notification carrying -1, and
  // marking one's own line read posts nothing.
  fromMing.setIsRead(true);
  fromMing.setIsRead(true);
  QVMessageItem fromSelf(s());
  fromSelf.setMessageWithChatType(2, kSelf, kMing, "", "", "x");
  fromSelf.setIsRead(true);
  // An explicit post carries the number it is given; both posts wait in the loop until runPending,
  // then arrive in the order they were made.
  fromMing.postNotificationNewPrivateMessage(1);
  EXPECT_TRUE(posted.empty()) << "posted later, on the main loop";
  loop.runPending();
  EXPECT_EQ(posted, (std::vector<int>{-1, 1}));
  EXPECT_TRUE(fromMing.isRead() && fromSelf.isRead());
}

TEST_F(QVMessageItemTest, TheAgeIsToldInMinutesThenAsTimeThenAsDate) {
  const WallTime made = localNoon(2024, 3, 9);
  struct Case {
    Duration later;
    const char* age;
  };
  // Under five minutes the age counts whole minutes plus one, so 179 s is 2 full minutes plus one,
  // giving 3. From 300 s on it shows the time of day of creation, and a day later the date.
  const Case cases[] = {
      {std::chrono::seconds(0), "1分钟前"},    {std::chrono::seconds(59), "1分钟前"},
      {std::chrono::seconds(60), "2分钟前"},   {std::chrono::seconds(90), "2分钟前"},
      {std::chrono::seconds(179), "3分钟前"},  {std::chrono::seconds(240), "5分钟前"},
      {std::chrono::milliseconds(299'999), "5分钟前"}, {std::chrono::seconds(300), "12:00:00"},
      {std::chrono::hours(11), "12:00:00"},    {std::chrono::hours(24), "2024-03-09"},
  };
  loop.setWallNow(made);
  QVMessageItem item(s());
  EXPECT_EQ(item.createTime(), "12:00:00");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    loop.setWallNow(made + c.later);
    EXPECT_EQ(item.newMessageTime(), c.age);
  }
}

}  // namespace
}  // namespace qv

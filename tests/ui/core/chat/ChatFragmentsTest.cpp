/*
 * Renders message items built by the chat fixture through the public, private and loudspeaker logs
 * and compares each returned HTML line with a golden string. The goldens are assembled from small
 * builders that spell out each piece of markup the writer emits: the wrapping DIV, coloured text
 * runs, user-id links, and icon and picture tags. A failing case therefore shows which piece
 * differs. Further tests check the log's label text, where each icon and face takes a \x02
 * placeholder, the shifted face positions in the control string, and content escaped in the line
 * yet unchanged in the item. Peer-supplied markup must come out as escaped text. Icon pictures
 * come from a temporary application folder created before the fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "tests/client/support/TempDir.h"
#include "tests/ui/support/ChatFixture.h"

namespace qv::ui {
namespace {

// Pieces of the lines as the writer shows them, spelled out so that every
// golden below reads as the line it stands for.
constexpr std::string_view kPublicDiv =
    R"(<DIV style="PADDING-BOTTOM: 3px; LINE-HEIGHT: 20px; PADDING-LEFT: 3px; PADDING-RIGHT: 3px; WORD-BREAK: break-all; PADDING-TOP: 3px">)";
// Private lines use 4-pixel vertical padding and a 16-pixel line height, unlike the public DIV.
constexpr std::string_view kPrivateDiv =
    R"(<DIV style="PADDING-BOTTOM: 4px; LINE-HEIGHT: 16px; PADDING-LEFT: 3px; PADDING-RIGHT: 3px; WORD-BREAK: break-all; PADDING-TOP: 4px">)";
// The loudspeaker DIV widens the side padding to 5 pixels.
constexpr std::string_view kLoudDiv =
    R"(<DIV style="PADDING-BOTTOM: 3px; LINE-HEIGHT: 20px; PADDING-LEFT: 5px; PADDING-RIGHT: 5px; WORD-BREAK: break-all; PADDING-TOP: 3px">)";
constexpr std::string_view kEnd = "</DIV>";

// An empty span carrying a CSS class, used for the picture in front of a line.
std::string span(std::string_view name) { return R"(<SPAN class=")" + std::string(name) + R"("></SPAN>)"; }

// A run of body text (11 points: "Sys11", 14 pixels) in a colour.
std::string text(std::string_view shown, std::string_view color = "0") {
  // The colour defaults to "0" and margin and font are fixed, so only colour and shown text vary
  // between runs.
  return R"(<a style="COLOR: #)" + std::string(color) +
         R"(;margin:2px 5px 0 0; font-size: 14px;font-family: Sys11">)" + std::string(shown) + "</a>";
}
// The same in the loudspeaker's 9 points ("Sys9", 12 pixels).
std::string loudText(std::string_view shown, std::string_view color = "FF0000") {
  // Defaults to red, the colour the loudspeaker log uses for most of its runs.
  return R"(<a style="COLOR: #)" + std::string(color) +
         R"(;margin:2px 5px 0 0; font-size: 12px;font-family: Sys9">)" + std::string(shown) + "</a>";
}
// A label without attributions: one anchor sized in points.
std::string anchor(std::string_view shown, std::string_view color) {
  // Unlike text(), this sizes the font in points and has no margin.
  return R"(<a style="COLOR: #)" + std::string(color) + R"(;font-size: 14pt;font-family: Sys11">)" +
         std::string(shown) + "</a>";
}
std::string name(std::string_view shown, std::string_view id) {
  // The href is the user id followed by "(QuaverMACUserID)", the form hyperLinkUserID returns in
  // the public and private logs.
  return R"(<a style="COLOR: #318dd9;font-size: 14px;font-family: Sys11;" href=")" + std::string(id) +
         "(QuaverMACUserID)\">" + std::string(shown) + "</a>";
}
std::string icon(std::string_view file, std::string_view align = "top") {
  // Icons are a fixed 20 by 20. Align defaults to top, and a peer arrival uses bottom.
  return R"(<img align=")" + std::string(align) + R"(" src=")" + std::string(file) +
         R"(" alt="" height="20.000000" width="20.000000">)";
}
std::string picture(std::string_view source, std::string_view alt = "") {
  // A picture without size attributes, whose alt names a fallback picture.
  return R"(<img align="top" src=")" + std::string(source) + R"(" alt=")" + std::string(alt) + R"(">)";
}
std::string face(std::string_view file) {
  return picture("http://face.test/zell/EmotionsImage/" + std::string(file), "IM_default_chatFace.png");
}
std::string giftPicture(std::string_view id) {
  // Gift lines name the default gift picture as fallback; fireworksPicture below uses the same
  // source with an empty alt.
  return picture("http://stock.test/gift/" + std::string(id) + "_a_p.gif", "Default_gift.png");
}
std::string fireworksPicture(std::string_view id) {
  return picture("http://stock.test/gift/" + std::string(id) + "_a_p.gif");
}

// Each user's icons come in this order: seller, then level, then power.
const std::string kMingIcons = icon("Icon_user_seller.png") + icon("Icon_peer3.gif") + icon("Icon_user_power6.png");
const std::string kXyzIcons = icon("Icon_user_seller.png") + icon("QuaverStar3.gif") + icon("Icon_user_power4.png");
const std::string kMingName = name("小明", "200");
const std::string kXyzName = name("XYZ", "500");

// The application's pictures folder with the pictures the lines name.
struct ArtFolder {
  // Writes a small file for each picture name the golden lines show, under an app folder.
  ArtFolder() {
    std::filesystem::create_directories(art.path() / "app");
    for (const char* file : {"Icon_user_seller.png", "Icon_peer1.gif", "Icon_peer3.gif", "QuaverStar3.gif",
                             "Icon_user_power2.png", "Icon_user_power4.png", "Icon_user_power6.png",
                             "flower2.png", "Icon_smalltrumpet.gif", "Icon_bigtrumpet.gif"}) {
      std::ofstream(art.path() / "app" / file) << "picture";
    }
  }
  qv::testing::TempDir art;
};

// ArtFolder is listed first, so by base construction order the folder and its files exist before
// ChatFixture is given its path.
class ChatFragmentsTest : private ArtFolder, public testing::ChatFixture {
 protected:
  ChatFragmentsTest() : ChatFixture(art.path()) {}

  // Returns the HTML the public log writes for one item. The log also keeps the item and its label
  // for the label checks below.
  std::string publicLine(const std::shared_ptr<QVBaseMessageItem>& item) {
    return publicLog.updateWithMessageItem(item);
  }
  // Every private case here passes false as the second argument.
  std::string privateLine(const std::shared_ptr<QVBaseMessageItem>& item) {
    return privateLog.updateWithMessageItem(item, false);
  }
};

TEST_F(ChatFragmentsTest, EveryKindOfLineHasItsGoldenFragment) {
  struct Case {
    const char* name;
    std::function<std::string()> line;
    std::string expected;
  };
  // A plain message item of chat type 12, which the private log writes as a props span and one
  // anchor holding the content.
  auto type12 = std::make_shared<QVMessageItem>(s());
  type12->setChatType(12);
  type12->setContent("中了10倍奖");
  const std::string pub(kPublicDiv);
  const std::string priv(kPrivateDiv);
  const std::string loudDiv(kLoudDiv);
  const std::string end(kEnd);
  const std::string props = span("PropsPic");
  // In the loudspeaker log the sender is plain red text with the id in brackets, not a link.
  const std::string loudName = R"(<a style="COLOR: #FF0000;font-size: 12px;font-family: Sys9;">小明(200)</a>)";
  // The trumpet pictures are 69 by 19 rather than the usual 20 by 20 icon size.
  const std::string smallTrumpet =
      R"(<img align="top" src="Icon_smalltrumpet.gif" alt="" height="19.000000" width="69.000000">)";
  const std::string bigTrumpet =
      R"(<img align="top" src="Icon_bigtrumpet.gif" alt="" height="19.000000" width="69.000000">)";
  // A peer arrival puts this badge in front of the whole title.
  const std::string peerBadge =
      R"(<img align="bottom" src="http://stock.test/zell/img2012/20120330/U2623P708T1D106F3DT20100513181357.gif" alt="">)";
  // Placeholders no picture takes are written as zero-width spaces.
  const std::string placeholders = "\u200B\u200B\u200B";

  // clang-format off
  const Case cases[] = {
      // Public log.
      {"public chat to everyone",
       [&] { return publicLine(chat(0, kMing, 0, "hi")); },
       pub + kMingIcons + kMingName + text(" 说：") + text("hi") + end},
      {"public chat to a member without icons: the three places stay",
       [&] { return publicLine(chat(0, kMing, kBob, "hi")); },
       pub + kMingIcons + kMingName + text(" 对 ") + text(placeholders) + name("Bob😀", "300") + text(" 说：") +
           text("hi") + end},
      {"big fireworks gift",
       [&] { return publicLine(giftLine(1, kMing, kBob, kBigFireworks, 2)); },
       pub + props + kMingIcons + kMingName + text("给房间中所有人放出2个大烟花") + giftPicture("100000172") + end},
      {"small fireworks gift",
       [&] { return publicLine(giftLine(1, kMing, kBob, kSmallFireworks, 2)); },
       pub + props + kMingIcons + kMingName + text("给房间中全体管理员放出2个小烟花") + giftPicture("100000173") + end},
      {"ordinary gift",
       [&] { return publicLine(giftLine(1, kMing, kXyz, kRose, 2)); },
       pub + props + kMingIcons + kMingName + text(" 送给 ") + kXyzIcons + kXyzName + text(" 2朵 玫瑰") +
           giftPicture("42") + text(" 您获得4Z点") + end},
      {"peer arriving: the badge in front of the whole title, icons at the bottom",
       [&] { return publicLine(chat(5, kMing, 0, "")); },
       pub + peerBadge + text("宝石皇冠贵族 ") + icon("Icon_user_seller.png", "bottom") +
           icon("Icon_peer3.gif", "bottom") + icon("Icon_user_power6.png", "bottom") + kMingName +
           text(" 来到本房间，帅呆了！") + end},
      {"flowers",
       [&] { return publicLine(QVFlowerMessageItem::initWithFromID(kMing, kXyz, 7, s())); },
       pub + kMingIcons + kMingName + text(" 对 ") + kXyzIcons + kXyzName + text(" 说：") +
           R"(<img align="top" src="flower2.png" alt="" height="20.000000" width="288.500000">)" + end},
      {"broadcast: one anchor",
       [&] { return publicLine(chat(7, kMing, 0, "公告")); },
       pub + span("CallBoardPic") + anchor("\u200B公告[小明【200】 发布]", "0") + end},
      {"big fireworks",
       [&] { return publicLine(fireworks(kMing, kBigFireworks, 3)); },
       pub + props + kMingIcons + kMingName + text("给房间中所有人放出3个大烟花") + fireworksPicture("100000172") + end},
      {"small fireworks",
       [&] { return publicLine(fireworks(kMing, kSmallFireworks, 3)); },
       pub + props + kMingIcons + kMingName + text("给房间中全体管理员放出3个小烟花") + fireworksPicture("100000173") +
           end},
      {"fireworks of another gift: no sentence",
       [&] { return publicLine(fireworks(kMing, kBell, 3)); },
       pub + props + kMingIcons + end},
      {"filter warning",
       [&] { return publicLine(notice(1004, 0, 0, "含有违禁词")); },
       pub + span("WarnningPic") + text("\u200B") + text("含有违禁词", "FF0000") + text("！") + end},
      {"local tip",
       [&] { return publicLine(notice(1005, 0, 0, "请稍候")); },
       pub + span("CallBoardPic") + anchor("\u200B请稍候！", "0") + end},
      {"notice with sender and target",
       [&] { return publicLine(notice(10, kMing, kXyz)); },
       pub + span("CallBoardPic") + text("\u200B管理员[") + kMingIcons + kMingName + text("]任命用户[") + kXyzIcons +
           kXyzName + text("]为临时管理员！") + end},
      {"a kind the public log does not show",
       [&] { return publicLine(loud(4, "hi")); },
       pub + anchor("", "0") + end},
      {"no item",
       [&] { return publicLine(nullptr); },
       pub + anchor("", "0") + end},

      // Private log.
      {"private chat to a member",
       [&] { return privateLine(chat(2, kMing, kXyz, "hi", "", false)); },
       priv + span("QuestionPic") + kMingIcons + kMingName + text(" 对 ") + kXyzIcons + kXyzName + text(" 说：") +
           text("hi") + end},
      {"private chat without a target: both sides named, one black run",
       [&] { return privateLine(chat(2, kMing, 0, "hi", "", false)); },
       priv + span("QuestionPic") + kMingIcons + kMingName + text(" 对 ") + text(placeholders + "所有人 说：hi") + end},
      {"public chat addressed to the user",
       [&] { return privateLine(chat(2, kMing, kXyz, "hi", "", true)); },
       priv + kMingIcons + kMingName + text(" 对 ") + kXyzIcons + kXyzName + text(" 说：") + text("hi") + end},
      {"room broadcast",
       [&] { return privateLine(chat(7, kMing, 0, "公告")); },
       priv + span("RoomMsgPic") + text("\u200B公告[", "952890") + text("小明【200】 发布", "318dd9") +
           text("]", "952890") + end},
      {"system broadcast",
       [&] { return privateLine(chat(7, 0, 0, "公告")); },
       priv + span("RoomMsgPic") + anchor("\u200B公告 ", "952890") + end},
      {"chat of type 12",
       [&] { return privateLine(type12); },
       priv + props + anchor("中了10倍奖", "0") + end},
      {"gift received",
       [&] { return privateLine(giftLine(8, kMing, kXyz, kRose, 1, 9)); },
       priv + props + kMingIcons + kMingName + text(" 送给 ") + kXyzIcons + kXyzName + text(" 1朵 玫瑰") +
           giftPicture("42") + text("，已收到9朵") + end},
      {"fireworks, named from the room's gift list",
       [&] { return privateLine(fireworks(kMing, kBigFireworks, 3)); },
       priv + props + kMingIcons + kMingName + text("放出 3 个 金烟花") + fireworksPicture("100000172") +
           text(",您分到 50 Z点") + end},
      {"filter warning, private",
       [&] { return privateLine(notice(1004, 0, 0, "含有违禁词")); },
       priv + span("WarnningPic") + text("\u200B") + text("含有违禁词", "ff0000") + text("！") + end},
      {"local tip, private",
       [&] { return privateLine(notice(1005, 0, 0, "请稍候")); },
       priv + span("HintInfoPic") + text("\u200B") + text("请稍候") + text("！") + end},
      {"notice, private",
       [&] { return privateLine(notice(13, 0, kXyz)); },
       priv + span("CallBoardPic") + text("\u200B用户[") + kXyzIcons + kXyzName + text("]的发言权已经恢复！") + end},

      // Loudspeaker log.
      {"small loudspeaker: the trumpet, the faces moved behind the head",
       [&] { return loudLog.updateWithMessageItem(loud(4, "h\x02", "2:,B,0,0|1:5.gif")); },
       loudDiv + smallTrumpet + kMingIcons + loudName + loudText("发了个", "0") + loudText("小喇叭") +
           loudText("：h") + face("5.gif") + end},
      {"big loudspeaker from room 7",
       [&] { return loudLog.updateWithMessageItem(loud(5, "hi", "", 7, "R")); },
       loudDiv + bigTrumpet + kMingIcons + loudName + loudText("发了个", "0") + loudText("大喇叭") +
           loudText("：hi") + R"(<P><FONT style="FONT-SIZE: 12px">来自<A href="enterroom:7,R">R(7)</A></FONT></P>)" +
           end},
      {"room loudspeaker",
       [&] { return loudLog.updateWithMessageItem(loud(6, "hi", "", 7, "R")); },
       ""},
      {"gold loudspeaker: faces moved behind its icon place",
       [&] { return loudLog.updateWithMessageItem(loud(10, "金h\x02", "3:,B,0,0|2:5.gif")); },
       loudDiv + loudText("\u200B金h") + face("5.gif") + end},
      {"loudspeaker of type 12",
       [&] { return loudLog.updateWithMessageItem(loud(12, "h\x02", "2:,B,0,0|1:5.gif")); },
       loudDiv + loudText("h") + face("5.gif") + end},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Each case's builder runs only here, so the trace names the failing case.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.line(), c.expected);
  }
}

TEST_F(ChatFragmentsTest, FacesOfAChatLineMoveBehindTheHeadOntoTheirPlaceholders) {
  // Three-unit names on both sides, two letters and a face: 21 units, the
  // face on the last. Its received position 2 moves by the 18 units of the
  // head to 20, written 14.
  const auto item = chat(0, kAbc, kXyz, "ab\x02", "3:,B,0,0|2:5.gif");
  // The control string places the face within the content. The log shifts that position past the
  // head, and the HTML shows the face where its placeholder was.
  const std::string line = publicLine(item);
  EXPECT_EQ(publicLog.label().text(), "\x02\x02\x02" "ABC 对 \x02\x02\x02" "XYZ 说：ab\x02");
  ASSERT_TRUE(publicLog.label().control());
  // Only the tail of the control string is fixed here; its face entry carries the shifted
  // position.
  EXPECT_TRUE(publicLog.label().control()->ends_with("|14:5.gif")) << *publicLog.label().control();
  EXPECT_EQ(line, std::string(kPublicDiv) + icon("Icon_user_seller.png") + icon("Icon_peer1.gif") +
                      icon("Icon_user_power2.png") + name("ABC", "400") + text(" 对 ") + kXyzIcons + kXyzName +
                      text(" 说：") + text("ab") + face("5.gif") + std::string(kEnd));
  // No \x02 may reach the HTML: each placeholder becomes an icon, a face or a zero-width space.
  EXPECT_EQ(line.find('\x02'), std::string::npos);
  // The log keeps the item object it was given.
  EXPECT_EQ(publicLog.messageItem(), item);
}

// Bob has none of the three icons, yet the label still keeps three \x02 places before his name.
// The HTML writes them as three zero-width spaces in one text run.
TEST_F(ChatFragmentsTest, AnIconTheUserHasNotLeavesItsPlaceholderUnseen) {
  const std::string line = publicLine(chat(0, kMing, kBob, "hi"));
  EXPECT_EQ(publicLog.label().text(), "\x02\x02\x02小明 对 \x02\x02\x02" "Bob😀 说：hi");
  EXPECT_EQ(line.find('\x02'), std::string::npos);
  EXPECT_NE(line.find(text("\u200B\u200B\u200B") + name("Bob😀", "300")), std::string::npos) << line;
}

// Content is escaped for HTML in the line but left unchanged in the item, and the public and
// private logs must show it the same way.
TEST_F(ChatFragmentsTest, ContentShowsAsTypedAndTheItemKeepsIt) {
  struct Case {
    const char* name;
    std::string content;
    std::string control;
    std::string shown;  // the content part of the line
  };
  // clang-format off
  const Case cases[] = {
      {"a markup character", "a<b", "", text("a&lt;b")},
      {"two spaces stay two", "a  b", "", text("a  b")},
      {"a typed reference", "&lt;", "", text("&amp;lt;")},
      {"faces after <, & and a space", "<\x02&\x02 \x02", "3:,B,0,0|1:1.gif;3:2.gif;5:3.gif",
       text("&lt;") + face("1.gif") + text("&amp;") + face("2.gif") + text(" ") + face("3.gif")},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh item is built for each row and each log, so the content check sees the item that log
    // just wrote.
    const auto item = chat(0, kMing, 0, c.content, c.control);
    const std::string head = kMingIcons + kMingName + text(" 说：");
    EXPECT_EQ(publicLine(item), std::string(kPublicDiv) + head + c.shown + std::string(kEnd));
    // The escaping works on the line only: the item still holds the raw content.
    EXPECT_EQ(item->content(), c.content);

    const auto privateItem = chat(2, kMing, kXyz, c.content, c.control, false);
    const std::string privateHead =
        span("QuestionPic") + kMingIcons + kMingName + text(" 对 ") + kXyzIcons + kXyzName + text(" 说：");
    EXPECT_EQ(privateLine(privateItem), std::string(kPrivateDiv) + privateHead + c.shown + std::string(kEnd));
    EXPECT_EQ(privateItem->content(), c.content);
  }
}

TEST_F(ChatFragmentsTest, NamesLinkToTheirUserExceptInTheLoudspeakerLog) {
  // Names in the public and private logs link to "<id>(QuaverMACUserID)". The loudspeaker log
  // returns an empty link, so its names are not links.
  EXPECT_EQ(publicLog.hyperLinkUserID(42), "42(QuaverMACUserID)");
  EXPECT_EQ(privateLog.hyperLinkUserID(42), "42(QuaverMACUserID)");
  EXPECT_EQ(loudLog.hyperLinkUserID(42), "");
}

// A member name, a gift name and content carrying markup and quotes must come out with <, > and "
// escaped wherever they can appear.
TEST_F(ChatFragmentsTest, PeerTextStaysTextWhereverItAppears) {
  const std::string hostile = R"(<script>alert(1)</script><img src=x onerror=alert(1)>"><b>x</b>)";
  const std::string escaped =
      "&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;&quot;&gt;&lt;b&gt;x&lt;/b&gt;";
  // Member 600 is added with this name and the rose gift is renamed, so the same text reaches
  // every kind of line.
  addMember(600, hostile, [](QVUserItem&) {});
  setGiftName(kRose, hostile);
  struct Case {
    const char* name;
    std::function<std::string()> line;
  };
  // clang-format off
  const Case cases[] = {
      {"sender name", [&] { return publicLine(chat(0, 600, 0, "hi")); }},
      {"target name", [&] { return privateLine(chat(2, kMing, 600, "hi", "", false)); }},
      {"peer name", [&] { return publicLine(chat(5, 600, 0, "")); }},
      {"notice", [&] { return publicLine(notice(1000, 0, 0, hostile)); }},
      {"notice with a name", [&] { return privateLine(notice(0, 600, 0, hostile)); }},
      {"gift name", [&] { return publicLine(giftLine(1, kMing, kXyz, kRose, 1)); }},
      {"fireworks gift name", [&] { return privateLine(fireworks(kMing, static_cast<std::int32_t>(kRose), 1)); }},
      {"broadcast", [&] { return privateLine(chat(7, 600, 0, hostile)); }},
      {"loudspeaker content", [&] { return loudLog.updateWithMessageItem(loud(12, hostile)); }},
      {"loudspeaker sender", [&] { return loudLog.updateWithMessageItem(loud(4, "hi", "", 0, "", hostile)); }},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = c.line();
    // The escaped text must appear in full, and none of the raw markup pieces may remain.
    EXPECT_NE(line.find(escaped), std::string::npos) << line;
    EXPECT_EQ(line.find("<script"), std::string::npos);
    EXPECT_EQ(line.find("<img src=x"), std::string::npos);
    EXPECT_EQ(line.find("\"><b>"), std::string::npos);
  }

  // The room name is escaped both inside the enterroom href and in the link text.
  const std::string roomLine = loudLog.updateWithMessageItem(loud(5, "hi", "", 7, hostile));
  EXPECT_TRUE(roomLine.ends_with(R"(<P><FONT style="FONT-SIZE: 12px">来自<A href="enterroom:7,)" + escaped + R"(">)" +
                                 escaped + "(7)</A></FONT></P></DIV>"))
      << roomLine;
}

}  // namespace
}  // namespace qv::ui

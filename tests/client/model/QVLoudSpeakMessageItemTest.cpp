/*
 * Checks how a loudspeaker message turns its type into a display: the head placed before the
 * content, the control string of style runs covering that head, and the type icon with its size.
 * setFromId takes the sender, rank values, type, received control string and content in one call.
 * The head offset it reports must equal the head's UTF-16 length, which the loop checks against
 * the shown text.
 */
#include "client/model/QVLoudSpeakMessageItem.h"

#include <gtest/gtest.h>

#include "client/model/QVUtf16.h"
#include "tests/client/model/MessageFixture.h"

namespace qv {
namespace {

class QVLoudSpeakMessageItemTest : public testing::MessageFixture {};

TEST_F(QVLoudSpeakMessageItemTest, EachTypeHasItsHeadRunsIconAndOffset) {
  // "A😀(5)" is six UTF-16 units.
  struct Case {
    std::int32_t type;
    std::int32_t loudSpeakType;
    std::optional<std::string> control;
    const char* text;
    std::int64_t backward;
    const char* icon;
    QVImageSize size;
  };
  const std::string received = "2:,B,0,0|0:0.gif";
  // For type 4 the runs 3, 6, 3, 3 and 1 cover the three icon places, the name with its count, and
  // the rest of the head, adding up to the offset 16. Types 11 and 12 have no head, so the
  // received control string is kept unchanged at offset 0.
  const Case cases[] = {
      {4, 4, "3:,,,;6:,,,0000FF;3:,,,;3:,,,0000FF;1:,,,;" + received, "◆◆◆A😀(5)发了个小喇叭：◆x", 16,
       "Icon_small_loud.png", {15, 15}},
      {5, 5, "3:,,,;6:,,,0000FF;3:,,,;3:,,,0000FF;1:,,,;" + received, "◆◆◆A😀(5)发了个大喇叭：◆x", 16,
       "Icon_big_loud.png", {15, 15}},
      {6, 6, "5:,,,;" + received, "房间喇叭：◆x", 5, "", {}},
      {7, 7, "1:,,,;" + received, "◆◆x", 1, "Icon_system_loud.png", {76, 19}},
      {10, 10, "1:,,,;" + received, "◆◆x", 1, "Icon_gold_loud.png", {76, 19}},
      {11, 11, received, "◆x", 0, "", {}},
      {12, 12, received, "◆x", 0, "", {}},
      // Outside the list: shown as a small loudspeaker, without a control string.
      {8, 4, std::nullopt, "◆◆◆A😀(5)发了个小喇叭：◆x", 16, "Icon_small_loud.png", {15, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    QVLoudSpeakMessageItem item(s());
    EXPECT_EQ(item.chatType(), 3);
    item.setFromId(5, "A😀", 1, 2, 3, true, true, c.type, received, "\x02x");
    EXPECT_EQ(item.loudSpeakType(), c.loudSpeakType);
    EXPECT_EQ(item.control(), c.control);
    EXPECT_EQ(shown(item.showMessageContent()), c.text);
    EXPECT_EQ(item.backwardControlLocation(), c.backward);
    // The shown text is the head plus two units, the placeholder and the x, so subtracting two
    // from its length recovers the offset: 18 - 2 = 16 for type 4.
    EXPECT_EQ(static_cast<std::int64_t>(utf16::length(*item.showMessageContent())) - 2, c.backward)
        << "the offset is the head before the content";
    EXPECT_EQ(item.typIconImageString(), c.icon);
    EXPECT_EQ(item.imageSizeVale(), c.size);
    EXPECT_EQ(item.fromName(), "A😀") << "taken as sent, never looked up";
  }

  QVLoudSpeakMessageItem unknown(s());
  // Setting an unlisted type directly, without setFromId, leaves no content and offset 0; the
  // fallback to type 4 seen above comes from setFromId.
  unknown.setLoudSpeakType(9);
  EXPECT_FALSE(unknown.showMessageContent());
  EXPECT_EQ(unknown.backwardControlLocation(), 0);
}

TEST_F(QVLoudSpeakMessageItemTest, RankIconsPreferPeerOverVipLevel) {
  struct Case {
    std::int32_t vip, peer, power;
    std::optional<std::string> level, powerIcon;
  };
  // A peer level above zero picks the peer icon over the VIP one; zero or negative levels give
  // neither a rank icon nor a power icon.
  const Case cases[] = {
      {0, 0, 0, std::nullopt, std::nullopt},
      {3, 0, 1, "Icon_vip3.png", "Icon_user_power1.png"},
      {3, 2, 254, "Icon_peer2.png", "Icon_user_power254.png"},
      {-1, -1, -1, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    QVLoudSpeakMessageItem item;
    item.setFromId(1, "x", c.vip, c.peer, c.power, false, false, 4, "", "");
    EXPECT_EQ(item.photoLevelImageFullName(), c.level);
    EXPECT_EQ(item.powerLevelImageFullName(), c.powerIcon);
  }
}

}  // namespace
}  // namespace qv

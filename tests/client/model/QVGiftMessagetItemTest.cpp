/*
 * Checks the chat lines built for gifts, flowers and fireworks, as rendered by the MessageFixture
 * helpers. Each gift and flower text ends on a picture marker whose position is counted in UTF-16
 * units. The gift cases vary chat type, direction, gift and counts to show when points and
 * received counts join the text.
 */
#include "client/model/QVGiftMessagetItem.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/model/QVFireWorksMessageItem.h"
#include "client/model/QVFlowerMessageItem.h"
#include "client/model/QVGiftItem.h"
#include "client/model/QVUtf16.h"
#include "tests/client/model/MessageFixture.h"

namespace qv {
namespace {

class QVGiftMessagetItemTest : public testing::MessageFixture {
 protected:
  // Builds a gift with id 42 through the dictionary reader, so its price and type go through the
  // same parsing as server data.
  static std::shared_ptr<QVGiftItem> gift(const char* name, const char* unit, float price, float div, int type) {
    return QVGiftItem::initWithDic({{"gift_id", 42},
                                    {"gift_name", name},
                                    {"gift_unit", unit},
                                    {"gift_price", price},
                                    {"div", div},
                                    {"gift_property", type}});
  }
};

TEST_F(QVGiftMessagetItemTest, GiftLinesEndOnTheGiftPictureAndShowPointsOrCounts) {
  struct Case {
    const char* name;
    std::int32_t chatType;
    bool mine;
    std::shared_ptr<QVGiftItem> gift;
    std::int64_t useCount, recvCount;
    const char* text;
    std::int64_t zPoint;
  };
  // The expected points match count times price times div: 3 × 2 × 0.5 = 3, 5 × 0.5 × 1 = 2.5
  // becomes 2, and 3 × 0.1 × 0.5 = 0.15 becomes 0. The points text appears only in chat type 1 on
  // lines not sent by the user. Chat type 8 adds the received count instead, but only when it is
  // above 0 and the gift type is 1. Without a gift the unit falls back and the points are 0.
  const Case cases[] = {
      {"given to the user", 1, false, gift("玫瑰", "朵", 2, 0.5F, 1), 3, 0, "◆◆◆小明 送给 ◆◆◆你 3朵 玫瑰◆ 您获得3Z点", 3},
      {"given by the user", 1, true, gift("玫瑰", "朵", 2, 0.5F, 1), 3, 0, "◆◆◆小明 送给 ◆◆◆你 3朵 玫瑰◆", 3},
      {"no unit", 1, true, gift("糖", "", 1, 0, 1), 3, 0, "◆◆◆小明 送给 ◆◆◆你 3个 糖◆", 0},
      {"points round half to even", 1, false, gift("糖", "", 0.5F, 1, 1), 5, 0,
       "◆◆◆小明 送给 ◆◆◆你 5个 糖◆ 您获得2Z点", 2},
      {"0.15 points are none", 1, false, gift("糖", "", 0.1F, 0.5F, 1), 3, 0, "◆◆◆小明 送给 ◆◆◆你 3个 糖◆ 您获得0Z点", 0},
      {"received, counted", 8, false, gift("玫瑰", "朵", 1, 1, 1), 1, 9, "◆◆◆小明 送给 ◆◆◆你 1朵 玫瑰◆，已收到9朵", 1},
      {"received, none yet", 8, false, gift("玫瑰", "朵", 1, 1, 1), 1, 0, "◆◆◆小明 送给 ◆◆◆你 1朵 玫瑰◆", 1},
      {"received, uncounted kind", 8, false, gift("喇叭", "", 1, 1, 2), 1, 9, "◆◆◆小明 送给 ◆◆◆你 1个 喇叭◆", 1},
      {"no gift known", 8, false, nullptr, 2, 4, "◆◆◆小明 送给 ◆◆◆你 2个 ◆，已收到4个", 0},
      {"another chat type", 2, false, gift("糖", "", 1, 1, 1), 1, 1, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVGiftMessagetItem line(s());
    // A new line starts in chat type 1 before the case sets its own.
    EXPECT_EQ(line.chatType(), 1);
    line.setChatType(c.chatType);
    line.setIsMine(c.mine);
    line.setFromId(kMing, "", kSelf, "", c.gift, c.useCount, c.recvCount);
    EXPECT_EQ(shown(line.showMessageContent()), c.text);
    EXPECT_EQ(line.getZPoint(), c.zPoint);
    EXPECT_FALSE(line.isRead());
    EXPECT_TRUE(line.isGiftMessage());
    const std::string picture = line.giftPicLocationString();
    // The unit at giftPicLocation is the "\x02" marker, and it is the last unit of the text.
    EXPECT_EQ(utf16::substring(picture, static_cast<std::size_t>(line.giftPicLocation()), 1), "\x02");
    EXPECT_EQ(static_cast<std::size_t>(line.giftPicLocation()), utf16::length(picture) - 1);
  }

  // A sender outside the room keeps the name the notice gave.
  QVGiftMessagetItem stranger(s());
  stranger.setFromId(kStranger, "路人", kBob, "", gift("糖", "", 1, 1, 1), 1, 0);
  EXPECT_EQ(shown(stranger.giftPicLocationString()), "◆◆◆路人 送给 ◆◆◆Bob😀 1个 糖◆");
  EXPECT_EQ(stranger.giftPicLocation(), 22) << "the emoji counts two units";
}

TEST_F(QVGiftMessagetItemTest, FlowersEndOnTheFlowerPicture) {
  // Recipient 0 leaves the text with no target and gives chat type 6.
  const auto toEveryone = QVFlowerMessageItem::initWithFromID(kMing, 0, 7, s());
  EXPECT_EQ(toEveryone->chatType(), 6);
  EXPECT_EQ(shown(toEveryone->showMessageContent()), "◆◆◆小明 说：◆");
  EXPECT_EQ(toEveryone->flowerPicLocation(), 8);
  // The local flower picture depends on the number passed: 7 gives flower2.png here and 40 gives
  // flower0.png.
  EXPECT_EQ(toEveryone->flowerPath(), "flower2.png");
  EXPECT_EQ(toEveryone->flowerPicUrl(), "http://face.test/zell/EmotionsImage/7.gif");

  const auto toBob = QVFlowerMessageItem::initWithFromID(kSelf, kBob, 40, s());
  EXPECT_EQ(shown(toBob->flowerPicLocationString()), "◆◆◆你 对 ◆◆◆Bob😀 说：◆");
  EXPECT_EQ(toBob->flowerPicLocation(), 18);
  EXPECT_EQ(toBob->flowerPath(), "flower0.png");
}

TEST_F(QVGiftMessagetItemTest, FireworksNameTheirGiftAndThePointsThatFell) {
  struct Case {
    std::int32_t giftID;
    const char* giftName;
  };
  // The two known ids get their names; any other id leaves the name empty, yet the picture paths
  // are still built from it.
  const Case cases[] = {{100000172, "大烟花"}, {100000173, "小烟花"}, {123, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.giftID);
    const auto fireWorks = QVFireWorksMessageItem::initWithUserID(kStranger, "放炮人", c.giftID, 2, 88, s());
    EXPECT_EQ(fireWorks->chatType(), 9);
    EXPECT_EQ(fireWorks->giftName(), c.giftName);
    EXPECT_EQ(fireWorks->toName(), "所有人");
    const std::string id = std::to_string(c.giftID);
    EXPECT_EQ(fireWorks->giftPicUrl(), "http://stock.test/zell/2011/03/17/thumbnail/" + id + "_a_t.png");
    EXPECT_EQ(fireWorks->giftPicLocalPath(), id + "_a_t.png");
    EXPECT_EQ(shown(fireWorks->showMessageContentFirst()), "◆◆◆放炮人放出 2 个 " + std::string(c.giftName) + "◆");
    // The public text is the first line alone, and the full text adds the points that fell to the
    // user.
    EXPECT_EQ(fireWorks->showPublicMessageContent(), fireWorks->showMessageContentFirst());
    EXPECT_EQ(shown(fireWorks->showMessageContent()),
              "◆◆◆放炮人放出 2 个 " + std::string(c.giftName) + "◆,您分到 88 Z点");
  }
  const auto fromRoom = QVFireWorksMessageItem::initWithUserID(kMing, "旧名", 100000172, 1, 0, s());
  // A sender found in the room is named from the room, not by the name passed in.
  EXPECT_EQ(fromRoom->fromName(), "小明");
}

}  // namespace
}  // namespace qv

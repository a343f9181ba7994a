/*
 * Checks the public notice model: each notice type picks a sentence naming the manager and the
 * target user, and reports whether each name is shown and where its three icon places start. Each
 * name range is derived from its icon position, three units further on, so the views can draw the
 * icons and colour the names from the same numbers.
 */
#include "client/model/QVPublicNoticeMessageItem.h"

#include <gtest/gtest.h>

#include "client/model/QVUtf16.h"
#include "tests/client/model/MessageFixture.h"

namespace qv {
namespace {

class QVPublicNoticeMessageItemTest : public testing::MessageFixture {};

// Manager 200 "小明" (2 units) acts on user 300 "Bob😀" (5 units).
TEST_F(QVPublicNoticeMessageItemTest, EachNoticeTypeHasItsSentenceAndNamePlaces) {
  struct Case {
    std::int32_t type;
    const char* text;
    bool hasFrom;
    std::int64_t fromIcon;
    bool hasTo;
    std::int64_t toIcon;
  };
  // For type 10, "◆管理员[" is 5 units, so the manager's icons start at 5 and the name at 8; adding 3
  // icons, 2 name units, "]", four characters and "[" reaches 16 for the user. Type 29 reports a
  // target position although the target is hidden, and unknown types have no text and positions 0.
  const Case cases[] = {
      {0, "◆管理员[◆◆◆小明]踢人！", true, 5, false, 0},
      {1, "◆管理员[◆◆◆小明]踢人！", true, 5, false, 0},
      {1002, "◆管理员[◆◆◆小明]踢人！", true, 5, false, 0},
      {1003, "◆管理员[◆◆◆小明]踢人！", true, 5, false, 0},
      {10, "◆管理员[◆◆◆小明]任命用户[◆◆◆Bob😀]为临时管理员！", true, 5, true, 16},
      {11, "◆管理员[◆◆◆小明]取消了用户[◆◆◆Bob😀]的临时管理员权力！", true, 5, true, 17},
      {12, "◆管理员[◆◆◆小明]已经暂时禁止了用户[◆◆◆Bob😀]的发言权！", true, 5, true, 21},
      {13, "◆用户[◆◆◆Bob😀]的发言权已经恢复！", false, 0, true, 4},
      {14, "◆用户[◆◆◆Bob😀]离开了聊天室，原因：踢人", false, 0, true, 4},
      {15, "◆用户[◆◆◆Bob😀]离开了聊天室，原因：踢人", false, 0, true, 4},
      {16, "◆用户[◆◆◆Bob😀]离开了聊天室，原因：踢人", false, 0, true, 4},
      {29, "◆用户[◆◆◆Bob😀]离开了聊天室，原因：踢人", false, 0, false, 4},
      {30, "◆用户[◆◆◆Bob😀]离开了聊天室，原因：踢人", false, 0, true, 4},
      {17, "◆管理员[◆◆◆小明]将用户[◆◆◆Bob😀]从黑名单移除了！", true, 5, true, 15},
      {31, "◆管理员[◆◆◆小明]将用户[◆◆◆Bob😀]从黑名单移除了！", true, 5, true, 15},
      {32, "◆室主[◆◆◆小明]任命用户[◆◆◆Bob😀]为管理员！", true, 4, true, 15},
      {40, "◆管理员[◆◆◆小明]收回了[◆◆◆Bob😀]的麦！", true, 5, true, 15},
      {41, "◆管理员[◆◆◆小明]把用户[◆◆◆Bob😀]递上麦！", true, 5, true, 15},
      {100, "◆[◆◆◆Bob😀]被QuaverStar挤出房间！", false, 0, true, 2},
      {1000, "◆踢人！", false, 0, false, 0},
      {1004, "◆踢人！", false, 0, false, 0},
      {1005, "◆踢人！", false, 0, false, 0},
      {1001, "◆管理员[◆◆◆小明]修改了聊天室属性！", true, 5, false, 0},
      {2, "(none)", false, 0, false, 0},
      {-1, "(none)", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const auto notice = QVPublicNoticeMessageItem::initWithManagerID(kMing, kBob, c.type, "踢人", s());
    EXPECT_EQ(notice->chatType(), 10);
    EXPECT_EQ(shown(notice->showMessageContent()), c.text);
    EXPECT_EQ(notice->hasFromUserShow(), c.hasFrom);
    EXPECT_EQ(notice->localFromUserIcon(), c.fromIcon);
    EXPECT_EQ(notice->hasToUserShow(), c.hasTo);
    EXPECT_EQ(notice->localToUserIcon(), c.toIcon);
    // Ranges are computed even when a name is hidden, starting from an icon position of 0 when
    // none is set.
    EXPECT_EQ(notice->localRangeFromName(), (QVTextRange{c.fromIcon + 3, 2}));
    EXPECT_EQ(notice->localRangeToName(), (QVTextRange{c.toIcon + 3, 5}));

    // Every name that is shown stands behind its three icon places.
    const std::string text = notice->showMessageContent().value_or("");
    // Steps back three units from a name range so the icon places are included.
    const auto at = [&](QVTextRange range) {
      return std::string(utf16::substring(text, static_cast<std::size_t>(range.location) - 3,
                                          static_cast<std::size_t>(range.length) + 3));
    };
    if (c.hasFrom) {
      EXPECT_EQ(shown(at(notice->localRangeFromName())), "◆◆◆小明");
    }
    if (c.hasTo) {
      EXPECT_EQ(shown(at(notice->localRangeToName())), "◆◆◆Bob😀");
    }
  }
}

TEST_F(QVPublicNoticeMessageItemTest, APlainNoticeNamesNobody) {
  // A default notice is type 1000 with no sender and an empty reason, so only the marker and the
  // closing mark are left.
  const QVPublicNoticeMessageItem plain(s());
  EXPECT_EQ(plain.noticeType(), 1000);
  EXPECT_EQ(plain.chatType(), 10);
  EXPECT_EQ(plain.fromID(), 0);
  EXPECT_EQ(shown(plain.showMessageContent()), "◆！");

  // A welcome text is kept as the room wrote it; it is escaped where HTML is written.
  const auto welcome = QVPublicNoticeMessageItem::initWithManagerID(0, 0, 1000, "<b>欢迎</b>", s());
  EXPECT_EQ(shown(welcome->showMessageContent()), "◆<b>欢迎</b>！");
}

}  // namespace
}  // namespace qv

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/model/QVFireWorksMessageItem.h"
#include "client/model/QVFlowerMessageItem.h"
#include "client/model/QVGiftMessagetItem.h"
#include "client/model/QVLoudSpeakMessageItem.h"
#include "client/model/QVMessageItem.h"
#include "client/model/QVPublicNoticeMessageItem.h"
#include "client/model/QVUserItem.h"
#include "tests/client/model/MessageFixture.h"
#include "tests/ui/support/FixedFontSystem.h"
#include "ui/core/chat/QMLoudSPeakExchangeItem.h"
#include "ui/core/chat/QVPrivateChatExchangeItem.h"
#include "ui/core/chat/QVPublicMessageExchangeItem.h"
#include "ui/core/richtext/YXTextContext.h"

namespace qv::ui::testing {

// MessageFixture's room (100 "自己" signed in; 200 "小明", seller with peer
// level 3 and power 6; 300 "Bob😀" without ranks) with two more members whose
// names are three units long and who have every icon (400 "ABC": peer level
// 1, power 2; 500 "XYZ": VIP level 3, power 4), a gift catalogue, the three
// converters, and makers for the items they turn into lines. Fonts are
// FixedFontSystem's: body text at 11 points is "Sys11", written 14 pixels
// high; the loudspeaker's 9 points are "Sys9", 12 pixels.
class ChatFixture : public qv::testing::MessageFixture {
 protected:
  static constexpr std::int64_t kAbc = 400;
  static constexpr std::int64_t kXyz = 500;
  static constexpr std::int64_t kRose = 42;  // "玫瑰", unit "朵", price 2
  static constexpr std::int64_t kBigFireworks = QVFireWorksMessageItem::kBigFireWorksGift;      // type 6 "金烟花"
  static constexpr std::int64_t kSmallFireworks = QVFireWorksMessageItem::kSmallFireWorksGift;  // type 5 "银烟花"
  static constexpr std::int64_t kBell = 43;  // an ordinary gift, "铃铛"
  static constexpr const char* kGiftPrefix = "http://stock.test/gift/";

  explicit ChatFixture(std::filesystem::path art)
      : context{fonts, std::move(art), "http://face.test"},
        publicLog(context, *session),
        privateLog(context, *session),
        loudLog(context) {
    addMember(kAbc, "ABC", [](QVUserItem& user) {
      user.setSeller(true);
      user.setPeerLevel(1);
      user.setPower(2);
    });
    addMember(kXyz, "XYZ", [](QVUserItem& user) {
      user.setSeller(true);
      user.setVipLevel(3);
      user.setPower(4);
    });
    setGiftName(kBell, "铃铛");
  }

  template <typename Ranks>
  void addMember(std::int64_t id, const std::string& name, Ranks ranks) {
    auto user = std::make_shared<QVUserItem>(s());
    user->setID(id);
    user->setName(name);
    ranks(*user);
    room->addUserItem(user);
  }

  // The catalogue, with `name` for the gift `id` (the others keep theirs).
  void setGiftName(std::int64_t id, const std::string& name) {
    const auto gift = [&](std::int64_t giftID, std::string giftName, int type, const char* unit) {
      return nlohmann::json{{"gift_id", giftID},       {"gift_name", giftID == id ? name : giftName},
                            {"gift_price", 2},         {"div", 1},
                            {"gift_property", type},   {"gift_unit", unit},
                            {"gift_image", kGiftPrefix}};
    };
    room->setSourceGiftListWithXMLData(nlohmann::json::array({nlohmann::json{
        {"category_name", "热门"},
        {"category_id", 1},
        {"gift_item", nlohmann::json::array({gift(kRose, "玫瑰", 1, "朵"), gift(kBigFireworks, "金烟花", 6, ""),
                                             gift(kSmallFireworks, "银烟花", 5, ""), gift(kBell, "铃铛", 3, "")})}}}));
  }

  // A chat line as received from the room (public unless said otherwise).
  std::shared_ptr<QVMessageItem> chat(std::int32_t chatType, std::int64_t from, std::int64_t to,
                                      std::string_view content, std::string_view control = "",
                                      bool isPublic = true) {
    auto item = std::make_shared<QVMessageItem>(s());
    item->setIsPublic(isPublic);
    item->setMessageWithChatType(chatType, from, to, "", control, content);
    return item;
  }

  std::shared_ptr<QVGiftMessagetItem> giftLine(std::int32_t chatType, std::int64_t from, std::int64_t to,
                                               std::int64_t gift, std::int64_t count, std::int64_t received = 0) {
    auto item = std::make_shared<QVGiftMessagetItem>(s());
    item->setChatType(chatType);
    item->setFromId(from, "", to, "", room->giftItemWithId(gift), count, received);
    return item;
  }

  std::shared_ptr<QVFireWorksMessageItem> fireworks(std::int64_t from, std::int32_t gift, std::int32_t count) {
    return QVFireWorksMessageItem::initWithUserID(from, "", gift, count, 50, s());
  }

  std::shared_ptr<QVPublicNoticeMessageItem> notice(std::int32_t type, std::int64_t from, std::int64_t to,
                                                    const std::string& reason = "") {
    return QVPublicNoticeMessageItem::initWithManagerID(from, to, type, reason, s());
  }

  // A loudspeaker message from 小明 (200: seller, VIP 2, peer 3, power 6).
  std::shared_ptr<QVLoudSpeakMessageItem> loud(std::int32_t type, std::string_view content,
                                               std::string_view control = "", std::int64_t roomID = 0,
                                               const std::string& roomName = "",
                                               const std::string& sender = "小明") {
    auto item = std::make_shared<QVLoudSpeakMessageItem>(s());
    item->setFromId(kMing, sender, 2, 3, 6, false, true, type, control, content);
    item->setRoomID(roomID);
    item->setRoomName(roomName);
    return item;
  }

  FixedFontSystem fonts;
  YXTextContext context;
  QVPublicMessageExchangeItem publicLog;
  QVPrivateChatExchangeItem privateLog;
  QMLoudSPeakExchangeItem loudLog;
};

}  // namespace qv::ui::testing

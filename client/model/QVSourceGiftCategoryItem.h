#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "client/model/QVBaseItem.h"

namespace qv {

class QVGiftItem;

// One category of the room's gift catalogue with its gifts.
//
// Any thread: fields are read and written under the item's lock; the list
// handed out is a copy.
class QVSourceGiftCategoryItem : public QVBaseItem {
 public:
  using GiftList = std::vector<std::shared_ptr<QVGiftItem>>;

  QVSourceGiftCategoryItem() = default;

  // A category dictionary of the gift-list answer: "category_name",
  // "category_id", "category_type". Its gifts are not read here.
  static std::shared_ptr<QVSourceGiftCategoryItem> initWithDic(const nlohmann::json& dic);

  std::int64_t ID() const { return locked(mID); }
  void setID(std::int64_t id) { assign(mID, id); }
  std::string name() const { return locked(mName); }
  void setName(const std::string& name) { assign(mName, name); }
  GiftList giftList() const { return locked(mGiftList); }
  void setGiftList(GiftList gifts) { assign(mGiftList, std::move(gifts)); }
  void addGiftItem(std::shared_ptr<QVGiftItem> gift);
  std::int32_t giftCategoryType() const { return locked(mGiftCategoryType); }
  void setGiftCategoryType(std::int32_t type) { assign(mGiftCategoryType, type); }

 private:
  std::int64_t mID = 0;
  std::string mName;
  GiftList mGiftList;
  std::int32_t mGiftCategoryType = 1;
};

// The gift-list answer, a JSON list of category dictionaries each holding its
// gifts under "gift_item". The answer's text (UTF-8), decoded; nothing when
// it is not JSON or not a list.
std::optional<nlohmann::json> parseGiftListReply(std::string_view text);
// The categories of that list in order, each filled with the gifts of its
// "gift_item" list in order. Entries that are not dictionaries are skipped,
// in the list and among the gifts.
std::vector<std::shared_ptr<QVSourceGiftCategoryItem>> giftCategoriesWithList(const nlohmann::json& list);

}  // namespace qv

/*
 * Builds gift catalogue categories from the gift-list answer. parseGiftListReply turns the text
 * into a JSON list or nothing. giftCategoriesWithList walks that list, makes each category from
 * its own fields, then appends the gifts of its "gift_item" list one by one through addGiftItem
 * under the category's lock.
 */
#include "client/model/QVSourceGiftCategoryItem.h"

#include <nlohmann/json.hpp>

#include "client/model/QVGiftItem.h"
#include "client/model/QVJsonValues.h"
#include "client/platform/Log.h"

namespace qv {

std::shared_ptr<QVSourceGiftCategoryItem> QVSourceGiftCategoryItem::initWithDic(const nlohmann::json& dic) {
  auto category = std::make_shared<QVSourceGiftCategoryItem>();
  category->mName = jsonString(dic, "category_name").value_or("");
  category->mID = jsonLongLong(dic, "category_id");
  category->mGiftCategoryType = jsonInt(dic, "category_type");
  return category;
}

void QVSourceGiftCategoryItem::addGiftItem(std::shared_ptr<QVGiftItem> gift) {
  // A null gift is dropped, so the list holds only non-null items.
  if (!gift) return;
  std::lock_guard lock(mFieldsLock);
  mGiftList.push_back(std::move(gift));
}

std::optional<nlohmann::json> parseGiftListReply(std::string_view text) {
  // No exceptions: a broken answer is an answer without gifts.
  nlohmann::json reply = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (reply.is_discarded()) {
    Log("gift list: the answer of %zu bytes is not JSON", text.size());
    return std::nullopt;
  }
  if (!reply.is_array()) {
    Log("gift list: the answer is JSON of type %s, not a list", reply.type_name());
    return std::nullopt;
  }
  return reply;
}

std::vector<std::shared_ptr<QVSourceGiftCategoryItem>> giftCategoriesWithList(const nlohmann::json& list) {
  std::vector<std::shared_ptr<QVSourceGiftCategoryItem>> categories;
  // Anything but a JSON list yields no categories.
  if (!list.is_array()) return categories;
  for (const nlohmann::json& dic : list) {
    if (!dic.is_object()) continue;
    auto category = QVSourceGiftCategoryItem::initWithDic(dic);
    const auto gifts = dic.find("gift_item");
    // A category whose "gift_item" is missing or not a list is still kept, with no gifts.
    if (gifts != dic.end() && gifts->is_array()) {
      for (const nlohmann::json& gift : *gifts) {
        if (gift.is_object()) category->addGiftItem(QVGiftItem::initWithDic(gift));
      }
    }
    categories.push_back(std::move(category));
  }
  return categories;
}

}  // namespace qv

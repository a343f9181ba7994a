/*
 * Builds gifts from the gift-list dictionary through the lenient JSON readers, keeps only the
 * known property values, and builds the picture address from the given prefix and the id.
 * Archiving keeps name, checksum and id only. setId, description and encodeWithCoder hold
 * mFieldsLock over several fields at once, so those fields are written or read together.
 */
#include "client/model/QVGiftItem.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "client/model/QVJsonValues.h"

namespace qv {

namespace {

constexpr char kArchiveName[] = "NAME";
constexpr char kArchiveMd5[] = "at_pic_md5";
constexpr char kArchiveID[] = "ID";
// What the list gives when a gift's checksum is not a text.
constexpr char kNoMd5[] = "0";

// Properties 2 to 6 keep their value; any other value, such as 0 from a missing key, 1 or 7,
// becomes kOrdinaryGift.
bool isKnownProperty(std::int32_t property) { return property >= 2 && property <= 6; }

}  // namespace

std::shared_ptr<QVGiftItem> QVGiftItem::initWithDic(const nlohmann::json& dic) {
  auto gift = std::make_shared<QVGiftItem>();
  gift->mID = jsonLongLong(dic, "gift_id");
  gift->mPrice = jsonFloat(dic, "gift_price");
  gift->mUserDiv = jsonFloat(dic, "div");
  const std::int32_t property = jsonInt(dic, "gift_property");
  gift->mGiftType = isKnownProperty(property) ? property : kOrdinaryGift;
  // A missing or non-text checksum becomes "0" here, while initWithCoder reads a missing one as
  // "".
  gift->mAtPicMd5 = jsonString(dic, "at_pic_md5").value_or(kNoMd5);
  // Without a prefix there is no address to build.
  if (const std::optional<std::string> prefix = jsonString(dic, "gift_image")) {
    // mID is already set, so the address carries the id: prefix "p/" and id 12 give
    // "p/12_a_p.gif".
    gift->mImageString = gift->giftImageURLPath(*prefix);
  }
  gift->mUnit = jsonString(dic, "gift_unit").value_or("");
  gift->mDescriptionInfo = jsonString(dic, "gift_desc").value_or("");
  gift->mName = jsonString(dic, "gift_name").value_or("");
  return gift;
}

nlohmann::json QVGiftItem::encodeWithCoder() const {
  std::lock_guard lock(mFieldsLock);
  // One lock covers all three fields, so the archive never mixes two updates.
  return {{kArchiveName, mName}, {kArchiveMd5, mAtPicMd5}, {kArchiveID, mID}};
}

std::shared_ptr<QVGiftItem> QVGiftItem::initWithCoder(const nlohmann::json& archive) {
  auto gift = std::make_shared<QVGiftItem>();
  gift->mName = jsonString(archive, kArchiveName).value_or("");
  gift->mAtPicMd5 = jsonString(archive, kArchiveMd5).value_or("");
  gift->mID = jsonLongLong(archive, kArchiveID);
  return gift;
}

std::string QVGiftItem::giftImageURLPath(std::string_view prefix) const {
  return std::string(prefix) + std::to_string(ID()) + "_a_p.gif";
}

std::string QVGiftItem::giftImageDocPath() const { return std::to_string(ID()) + "_a_t.png"; }

void QVGiftItem::setId(std::int64_t id, const std::string& name, std::int32_t price) {
  std::lock_guard lock(mFieldsLock);
  mID = id;
  mName = name;
  // The whole-number price is stored as a float; 30 becomes 30.0F.
  mPrice = static_cast<float>(price);
}

std::string QVGiftItem::description() const {
  std::lock_guard lock(mFieldsLock);
  char price[64];
  // "%f" prints six decimals, so a price of 100 reads "100.000000".
  std::snprintf(price, sizeof(price), "%f", static_cast<double>(mPrice));
  return "id=" + std::to_string(mID) + ",name=" + mName + ",price=" + price + ",imageString=" + mImageString;
}

}  // namespace qv

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "client/model/QVBaseItem.h"

namespace qv {

// One gift of the room's gift catalogue. Names, units and descriptions are
// kept as the service sends them: whoever writes them into HTML escapes them
// there.
//
// Any thread: fields are read and written under the item's lock.
class QVGiftItem : public QVBaseItem {
 public:
  // The gift properties with a meaning of their own; any other received
  // property reads as kOrdinaryGift.
  static constexpr std::int32_t kOrdinaryGift = 1;
  static constexpr std::int32_t kUncountedGift = 2;  // a received-gift line shows no count
  static constexpr std::int32_t kSmallFireworksGift = 5;
  static constexpr std::int32_t kBigFireworksGift = 6;
  static constexpr float kDefaultPrice = 100.0F;

  QVGiftItem() = default;

  // A gift of the gift-list answer: "gift_id", "gift_price", "div",
  // "gift_property", "at_pic_md5" (a text, else "0"), "gift_image" (the
  // picture's address prefix), "gift_unit", "gift_desc", "gift_name". A
  // missing key leaves that field empty or 0.
  static std::shared_ptr<QVGiftItem> initWithDic(const nlohmann::json& dic);

  // The archived form: "NAME", "at_pic_md5" and "ID" only; the other fields
  // read back as a new gift's.
  nlohmann::json encodeWithCoder() const;
  static std::shared_ptr<QVGiftItem> initWithCoder(const nlohmann::json& archive);

  // The prefix, the id and "_a_p.gif": the address of the gift's picture.
  std::string giftImageURLPath(std::string_view prefix) const;
  // The id and "_a_t.png": the file name of the gift's thumbnail among the
  // downloaded images.
  std::string giftImageDocPath() const;
  void setId(std::int64_t id, const std::string& name, std::int32_t price);
  std::string description() const;

  std::string name() const { return locked(mName); }
  void setName(const std::string& name) { assign(mName, name); }
  std::int64_t ID() const { return locked(mID); }
  void setID(std::int64_t id) { assign(mID, id); }
  float price() const { return locked(mPrice); }
  void setPrice(float price) { assign(mPrice, price); }
  std::int32_t giftType() const { return locked(mGiftType); }
  void setGiftType(std::int32_t type) { assign(mGiftType, type); }
  std::string imageString() const { return locked(mImageString); }
  void setImageString(const std::string& address) { assign(mImageString, address); }
  std::string descriptionInfo() const { return locked(mDescriptionInfo); }
  void setDescriptionInfo(const std::string& text) { assign(mDescriptionInfo, text); }
  // The counting word shown after a count; empty when the gift has none.
  std::string unit() const { return locked(mUnit); }
  void setUnit(const std::string& unit) { assign(mUnit, unit); }
  std::int32_t zpoint() const { return locked(mZpoint); }
  void setZpoint(std::int32_t points) { assign(mZpoint, points); }
  // The share of the price the receiver gets as points; only the gift-list
  // answer sets it.
  float userDiv() const { return locked(mUserDiv); }
  // The picture's checksum as the list gives it: when it changes, the
  // picture is downloaded again.
  std::string at_pic_md5() const { return locked(mAtPicMd5); }
  void setAt_pic_md5(const std::string& md5) { assign(mAtPicMd5, md5); }

 private:
  std::string mName;
  std::int64_t mID = 0;
  float mPrice = kDefaultPrice;
  std::int32_t mGiftType = kOrdinaryGift;
  std::string mImageString;
  std::string mDescriptionInfo;
  std::string mUnit;
  std::int32_t mZpoint = 0;
  float mUserDiv = 0;
  std::string mAtPicMd5;
};

}  // namespace qv

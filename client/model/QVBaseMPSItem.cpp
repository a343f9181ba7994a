/*
 * Builds a push-server notice from its XML: noticeWithData hands the text to readWhole, and each
 * element text that reaches didReadElementText by name may set the type, the account or the
 * amount.
 */
#include "client/model/QVBaseMPSItem.h"

#include "client/model/QVStringCategory.h"

namespace qv {

namespace {

constexpr std::int32_t kLastNoticeType = 5;

}  // namespace

std::shared_ptr<QVBaseMPSItem> QVBaseMPSItem::noticeWithData(std::string data) {
  return readWhole<QVBaseMPSItem>(std::move(data));
}

void QVBaseMPSItem::didReadElementText(std::string_view name, std::string_view text) {
  if (name == "msg_type") {
    const std::int32_t type = QVStringCategory::intValue(text);
    // A type outside 0 to 5, such as 9, leaves the earlier type in place.
    if (type >= 0 && type <= kLastNoticeType) assign(mMpsType, type);
  } else if (mpsType() == kBalanceGain && name == "src_id") {
    assign(mUserID, QVStringCategory::longLongValue(text));
  } else if (mpsType() == kBalanceGain && name == "gain_value") {
    assign(mValues, QVStringCategory::longLongValue(text));
  }
}

}  // namespace qv

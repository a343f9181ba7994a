#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/model/QVElementTextItem.h"

namespace qv {

// A notice of the push server, read from its XML text:
//   <msg_type>4</msg_type><src_id>account</src_id><gain_value>amount</gain_value>
// Only a balance gain (type 4) carries an account and an amount, and only
// when "msg_type" comes before them.
class QVBaseMPSItem : public QVElementTextItem {
 public:
  static constexpr std::int32_t kBalanceGain = 4;

  // Keeps the notice's UTF-8 XML; parse() reads it.
  explicit QVBaseMPSItem(std::string data) : QVElementTextItem(std::move(data)) {}

  // The notice read whole; nothing when its XML is not well-formed.
  static std::shared_ptr<QVBaseMPSItem> noticeWithData(std::string data);

  // 0 to 5; 0 when the notice names no type in that range.
  std::int32_t mpsType() const { return locked(mMpsType); }
  std::int64_t userID() const { return locked(mUserID); }
  std::int64_t values() const { return locked(mValues); }

 protected:
  void didReadElementText(std::string_view name, std::string_view text) override;

 private:
  std::int32_t mMpsType = 0;
  std::int64_t mUserID = 0;
  std::int64_t mValues = 0;
};

}  // namespace qv

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client/model/QVBaseMessageItem.h"

namespace qv {

class QVGiftItem;

// A gift line: a gift given (chat type 1, the points the receiver gains
// shown to others) or received with the count so far (chat type 8).
class QVGiftMessagetItem : public QVBaseMessageItem {
 public:
  explicit QVGiftMessagetItem(QVSession* session = nullptr);

  // Sets the line's people and gift, unread, then looks the people up in the
  // room (whose names win over the given ones).
  void setFromId(std::int64_t fromId, const std::string& fromName, std::int64_t toId, const std::string& toName,
                 std::shared_ptr<QVGiftItem> giftItem, std::int64_t useCount, std::int64_t recvCount);

  // The sender's icons and name, " 送给 ", the receiver's icons and name,
  // the count, the gift's unit ("个" without one) and name, and the gift
  // picture's placeholder last.
  std::string giftPicLocationString() const;
  // The UTF-16 position of the gift picture: the text's last.
  std::int64_t giftPicLocation() const;
  // The points the receiver gains: count x (price x share), in single
  // precision, rounded to a whole number.
  std::int64_t getZPoint() const;
  std::optional<std::string> showMessageContent() const override;
  bool isGiftMessage() const override { return true; }

  std::int64_t useCount() const { return locked(mUseCount); }
  void setUseCount(std::int64_t count) { assign(mUseCount, count); }
  std::int64_t recvCount() const { return locked(mRecvCount); }
  void setRecvCount(std::int64_t count) { assign(mRecvCount, count); }
  std::shared_ptr<QVGiftItem> giftItem() const { return locked(mGiftItem); }
  void setGiftItem(std::shared_ptr<QVGiftItem> gift) { assign(mGiftItem, std::move(gift)); }

 private:
  std::string unitText() const;

  std::int64_t mUseCount = 0;
  std::int64_t mRecvCount = 0;
  std::shared_ptr<QVGiftItem> mGiftItem;
};

}  // namespace qv

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client/model/QVBaseMessageItem.h"

namespace qv {

// Fireworks set off in the room (chat type 9), and the points that fell to
// the user.
class QVFireWorksMessageItem : public QVBaseMessageItem {
 public:
  static constexpr std::int32_t kBigFireWorksGift = 100000172;
  static constexpr std::int32_t kSmallFireWorksGift = 100000173;

  using QVBaseMessageItem::QVBaseMessageItem;

  static std::shared_ptr<QVFireWorksMessageItem> initWithUserID(std::int64_t userID, const std::string& userName,
                                                                std::int32_t giftID, std::int32_t useCount,
                                                                std::int64_t gainpoint, QVSession* session);

  // The sender's icons and name, the count and the gift's name, then the
  // gift picture's placeholder.
  std::string showMessageContentFirst() const;
  std::string showPublicMessageContent() const { return showMessageContentFirst(); }
  std::optional<std::string> showMessageContent() const override;

  std::int32_t giftID() const { return locked(mGiftID); }
  void setGiftID(std::int32_t id) { assign(mGiftID, id); }
  std::int32_t useCount() const { return locked(mUseCount); }
  void setUseCount(std::int32_t count) { assign(mUseCount, count); }
  std::int64_t gainPoint() const { return locked(mGainPoint); }
  void setGainPoint(std::int64_t points) { assign(mGainPoint, points); }
  std::string giftName() const { return locked(mGiftName); }
  void setGiftName(const std::string& name) { assign(mGiftName, name); }
  // The gift's thumbnail on the image host, and its file name among the
  // downloaded images.
  std::string giftPicUrl() const { return locked(mGiftPicUrl); }
  void setGiftPicUrl(const std::string& url) { assign(mGiftPicUrl, url); }
  std::string giftPicLocalPath() const { return locked(mGiftPicLocalPath); }
  void setGiftPicLocalPath(const std::string& path) { assign(mGiftPicLocalPath, path); }

 private:
  std::int32_t mGiftID = 0;
  std::int32_t mUseCount = 0;
  std::int64_t mGainPoint = 0;
  std::string mGiftName;
  std::string mGiftPicUrl;
  std::string mGiftPicLocalPath;
};

}  // namespace qv

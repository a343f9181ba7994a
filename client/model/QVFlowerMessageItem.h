#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client/model/QVBaseMessageItem.h"

namespace qv {

// Flowers given to one user or to everyone (chat type 6).
class QVFlowerMessageItem : public QVBaseMessageItem {
 public:
  using QVBaseMessageItem::QVBaseMessageItem;

  static std::shared_ptr<QVFlowerMessageItem> initWithFromID(std::int64_t fromID, std::int64_t toID,
                                                             std::int32_t flowerIndex, QVSession* session);

  // The chat head and the flower picture's placeholder.
  std::string flowerPicLocationString() const { return chatHead() + std::string(kPicturePlaceholder); }
  std::optional<std::string> showMessageContent() const override { return flowerPicLocationString(); }
  // The UTF-16 position of the flower picture: the text's last.
  std::int64_t flowerPicLocation() const;
  // One of the five local flower pictures.
  std::string flowerPath() const;
  // The flower's picture on the emotion-image host.
  std::string flowerPicUrl() const;

  std::int32_t flowerIndex() const { return locked(mFlowerIndex); }
  void setFlowerIndex(std::int32_t index) { assign(mFlowerIndex, index); }

 private:
  std::int32_t mFlowerIndex = 0;
};

}  // namespace qv

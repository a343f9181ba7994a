#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qv {
class QVBaseItem;
}

namespace qv::ui {

// One image to download: its address, where it is kept (save_type) and,
// for a gift's thumbnail, the gift, which joins the local gift list once the
// picture is kept.
class QVDownImageOperation {
 public:
  QVDownImageOperation(std::string imageUrl, std::int32_t saveType,
                       std::shared_ptr<QVBaseItem> objectItem = nullptr)
      : mImageUrl(std::move(imageUrl)), mSaveType(saveType), mObjectItem(std::move(objectItem)) {}

  const std::string& imageUrl() const { return mImageUrl; }
  std::int32_t saveType() const { return mSaveType; }
  const std::shared_ptr<QVBaseItem>& objectItem() const { return mObjectItem; }

 private:
  const std::string mImageUrl;
  const std::int32_t mSaveType;
  const std::shared_ptr<QVBaseItem> mObjectItem;
};

}  // namespace qv::ui

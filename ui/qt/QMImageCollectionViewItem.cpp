/*
 * Gives an item's view the picture of its represented object. A QString is taken as a path, a
 * shared gift item gives its image string, and anything else clears the picture.
 */
#include "ui/qt/QMImageCollectionViewItem.h"

#include <memory>
#include <string>

#include "client/model/QVGiftItem.h"
#include "ui/core/ImageCache.h"
#include "ui/qt/QVImageView.h"

namespace qv::ui {

namespace {

std::string imagePathOf(const QVariant& object) {
  // The type must match exactly: a variant holding another string-like type gives an empty path
  // and clears the picture.
  if (object.metaType() == QMetaType::fromType<QString>()) return object.toString().toStdString();
  if (object.metaType() == QMetaType::fromType<std::shared_ptr<QVGiftItem>>()) {
    const auto gift = object.value<std::shared_ptr<QVGiftItem>>();
    if (gift) return gift->imageString();
  }
  return {};
}

}  // namespace

void QMImageCollectionViewItem::setRepresentedObject(const QVariant& object) {
  mObject = object;
  if (mView == nullptr) return;
  auto* image = mView->findChild<QVImageView*>(kImageViewName);
  // Without a child of that name, the object is kept but no picture changes.
  if (image == nullptr) return;
  const std::string path = imagePathOf(object);
  if (path.empty()) {
    image->clearImage();
  } else {
    image->setImageViewWithPath(path, save_type::kTemporary);
  }
}

}  // namespace qv::ui

#include "ui/qt/QMImageCollectionViewItem.h"

#include <memory>

#include "client/model/QVGiftItem.h"

namespace qv::ui {

namespace {

QString imagePathOf(const QVariant& object) {
  if (object.metaType() == QMetaType::fromType<QString>()) return object.toString();
  if (object.metaType() == QMetaType::fromType<std::shared_ptr<QVGiftItem>>()) {
    const auto gift = object.value<std::shared_ptr<QVGiftItem>>();
    if (gift) return QString::fromStdString(gift->imageString());
  }
  return {};
}

}  // namespace

void QMImageCollectionViewItem::setRepresentedObject(const QVariant& object) {
  mObject = object;
  if (mView == nullptr) return;
  auto* image = dynamic_cast<QMImagePathView*>(mView->findChild<QWidget*>(kImageViewName));
  if (image == nullptr) return;
  const QString path = imagePathOf(object);
  if (path.isEmpty()) {
    image->clearImage();
  } else {
    image->setImageViewWithPath(path, kSaveLocalType);
  }
}

}  // namespace qv::ui

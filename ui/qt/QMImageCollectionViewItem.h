#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace qv::ui {

// One item of a grid of pictures. Its view is laid out elsewhere; the image
// view (QVImageView) inside it named kImageViewName shows the item's
// picture.
class QMImageCollectionViewItem {
 public:
  // The object name that marks the picture inside an item's view.
  static inline const QString kImageViewName = QStringLiteral("tag90000");

  // `view` is not owned; once it is gone the item shows nothing.
  explicit QMImageCollectionViewItem(QWidget* view) : mView(view) {}

  QWidget* view() const { return mView; }
  QVariant representedObject() const { return mObject; }
  // A text is the picture's address; a gift (std::shared_ptr<QVGiftItem>)
  // gives its picture's address; anything else, or an empty address,
  // clears the picture. Pictures are kept with the temporary ones.
  void setRepresentedObject(const QVariant& object);

 private:
  QPointer<QWidget> mView;
  QVariant mObject;
};

}  // namespace qv::ui

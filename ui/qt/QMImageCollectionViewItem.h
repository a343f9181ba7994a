#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace qv::ui {

// What the image item asks of the picture inside its view: the view
// utility's image view, which loads a picture by address through the image
// cache, answers it.
class QMImagePathView {
 public:
  virtual ~QMImagePathView() = default;
  // Shows the picture at `url`, stored under the cache folder of
  // `saveLocalType`.
  virtual void setImageViewWithPath(const QString& url, int saveLocalType) = 0;
  virtual void clearImage() = 0;
};

// One item of a grid of pictures. Its view is laid out elsewhere; the child
// named kImageViewName, when it is a QMImagePathView, shows the item's
// picture.
class QMImageCollectionViewItem {
 public:
  // The object name that marks the picture inside an item's view.
  static inline const QString kImageViewName = QStringLiteral("tag90000");
  // The cache folder of the pictures of such grids (gifts and faces).
  static constexpr int kSaveLocalType = 2;

  // `view` is not owned; once it is gone the item shows nothing.
  explicit QMImageCollectionViewItem(QWidget* view) : mView(view) {}

  QWidget* view() const { return mView; }
  QVariant representedObject() const { return mObject; }
  // A text is the picture's address; a gift (std::shared_ptr<QVGiftItem>)
  // gives its picture's address; anything else, or an empty address,
  // clears the picture.
  void setRepresentedObject(const QVariant& object);

 private:
  QPointer<QWidget> mView;
  QVariant mObject;
};

}  // namespace qv::ui

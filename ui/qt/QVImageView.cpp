/*
 * Shows one picture scaled to fit, reached by application picture name, by file path, or by
 * address through its loader. The loader calls back with either a file path to read or a decoded
 * picture. Both end in setImage, which records the image and its source, repaints and emits
 * imageChanged.
 */
#include "ui/qt/QVImageView.h"

#include <QPainter>

#include "ui/qt/AppSetup.h"
#include "ui/qt/QtImageDecoder.h"

namespace qv::ui {

QVImageView::QVImageView(QMViewUitily& viewUitily, QWidget* parent)
    : QWidget(parent),
      mLoader(viewUitily, {[this](const std::string& path) { showFile(path); },
                           [this](const std::shared_ptr<const Picture>& picture, const std::string& address) {
                             updateImageWithNoti(picture, address);
                           }}) {}

void QVImageView::setImageViewWithPath(const std::string& address, std::int32_t saveType) {
  mLoader.setImageViewWithPath(address, saveType);
}

void QVImageView::setImageNamed(const QString& name) {
  const QString path = applicationImagePath(name);
  if (path.isEmpty()) {
    clearImage();
    return;
  }
  setImage(QtImageDecoder::readFile(path), path);
}

void QVImageView::setImage(const QImage& image, const QString& source) {
  mImage = image;
  // A null image keeps no source, so a failed read leaves the view empty.
  mSource = image.isNull() ? QString() : source;
  update();
  emit imageChanged();
}

void QVImageView::clearImage() { setImage({}, {}); }

// An empty view asks for 80 by 80, and a picture for its own size.
QSize QVImageView::sizeHint() const { return mImage.isNull() ? QSize(80, 80) : mImage.size(); }

void QVImageView::paintEvent(QPaintEvent* /*event*/) {
  if (mImage.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QSize size = mImage.size();
  // Shrinks to fit while keeping the aspect ratio and never enlarges. A 200 by 100 image in a 100
  // by 100 view is drawn 100 by 50, centred 25 pixels down.
  if (size.width() > width() || size.height() > height()) size.scale(this->size(), Qt::KeepAspectRatio);
  QRect place(QPoint(0, 0), size);
  place.moveCenter(rect().center());
  painter.drawImage(place, mImage);
}

void QVImageView::showFile(const std::string& path) {
  const QString file = QString::fromStdString(path);
  setImage(QtImageDecoder::readFile(file), file);
}

void QVImageView::updateImageWithNoti(const std::shared_ptr<const Picture>& picture, const std::string& address) {
  const auto* decoded = dynamic_cast<const QtPicture*>(picture.get());
  // Pictures of any other kind are ignored.
  if (decoded == nullptr) return;
  // Holds a reference to the shown picture.
  mWillImage = picture;
  // Notifications arrive on the main loop, which is the GUI thread.
  setImage(decoded->image, QString::fromStdString(address));
}

}  // namespace qv::ui

#include "ui/qt/video/QVVideoRasterView.h"

#include <QPainter>
#include <QTransform>

namespace qv::ui {

QVVideoRasterView::QVVideoRasterView(std::shared_ptr<QVVideoFrameSlot> slot, QWidget* parent)
    : QWidget(parent), mSlot(std::move(slot)) {
  // Every pixel is painted each time: nothing behind needs drawing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void QVVideoRasterView::showLatest() {
  if (mSlot->generation() != mShownGeneration) update();
}

QImage QVVideoRasterView::grabPicture() { return grab().toImage(); }

void QVVideoRasterView::paintEvent(QPaintEvent*) {
  if (mSlot->generation() != mShownGeneration) {
    // The image points into mPicture's bytes, which the copy may move.
    mImage = QImage();
    if (mSlot->copyPicture(mPicture, mShownGeneration)) {
      mImage = QImage(mPicture.rgb.data(), mPicture.width, mPicture.height, mPicture.width * 3,
                      QImage::Format_RGB888);
    }
  }
  QPainter painter(this);
  if (mImage.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Upside down: the picture's first row goes along the bottom edge.
  painter.setTransform(QTransform(1, 0, 0, -1, 0, height()));
  painter.drawImage(rect(), mImage);
}

}  // namespace qv::ui

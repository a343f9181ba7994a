#include "ui/qt/video/QVVideoRasterView.h"

#include <QPainter>

#include <span>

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
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  if ((mSlot->generation() != mShownGeneration || mScaled.size() != pixels) && !pixels.isEmpty()) {
    bool scaled = false;
    mHasPicture = mSlot->readPicture(
        [&](const VideoPicture& picture) {
          if (mScaled.size() != pixels) mScaled = QImage(pixels, QImage::Format_RGB32);
          const auto stride = static_cast<std::size_t>(mScaled.bytesPerLine() / 4);
          const std::span<std::uint32_t> out(reinterpret_cast<std::uint32_t*>(mScaled.bits()),
                                             static_cast<std::size_t>(mScaled.sizeInBytes() / 4));
          scaled = mScaler.scale(picture, pixels.width(), pixels.height(), out, stride);
        },
        mShownGeneration);
    // An empty mic holds no picture, nor anything to show one with.
    if (!scaled) mScaled = QImage();
    mScaled.setDevicePixelRatio(ratio);
  }
  QPainter painter(this);
  if (!mHasPicture || mScaled.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  // Already the widget's size: a plain copy, which the painter does on this
  // thread.
  painter.drawImage(QPointF(0, 0), mScaled);
}

}  // namespace qv::ui

#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "ui/core/video/QVVideoFrameSlot.h"
#include "ui/core/video/VideoScaling.h"
#include "ui/qt/video/QVVideoPicture.h"

namespace qv::ui {

// Draws the picture of a video view's frame slot with the widget painter,
// scaled to fill the widget, its first row at the bottom. For machines
// without hardware OpenGL. GUI thread only.
class QVVideoRasterView final : public QWidget, public QVVideoPicture {
  Q_OBJECT

 public:
  // `slot` is read when painting.
  explicit QVVideoRasterView(std::shared_ptr<QVVideoFrameSlot> slot, QWidget* parent = nullptr);

  QWidget* widget() override { return this; }
  void showLatest() override;
  QImage grabPicture() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const std::shared_ptr<QVVideoFrameSlot> mSlot;
  // The slot's picture scaled to the widget (redone from the slot for a new
  // picture or a new size), and whether the slot held one then.
  bool mHasPicture = false;
  QImage mScaled;
  VideoPictureScaler mScaler;
  // The slot's generation that mScaled shows; none yet at first.
  std::uint64_t mShownGeneration = UINT64_MAX;
};

}  // namespace qv::ui

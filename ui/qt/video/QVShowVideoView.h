#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "ui/core/video/QVShowVideoState.h"
#include "ui/core/video/VideoDrawing.h"

namespace qv {
class IMainLoop;
class QVMicInfoItem;
}  // namespace qv

namespace qv::ui {

class QVSpinner;
class QVVideoPicture;

// The video of one room mic: the picture ("openGlView", drawn with OpenGL or
// the widget painter, see VideoDrawing) while pictures come, a spinner
// ("progressIndicator") while the speaker's video is awaited, nothing when
// nobody speaks or the video is not received. The logic is
// QVShowVideoState's; this widget draws what it decides. GUI thread only,
// except setImageBuffer().
class QVShowVideoView : public QWidget {
  Q_OBJECT

 public:
  // `loop` (the client's main loop on this GUI thread) must outlive the
  // view. `switches` is asked whenever the type is updated. The picture is
  // drawn the process's way (processVideoDrawing()) or as `drawing` says.
  QVShowVideoView(IMainLoop& loop, std::function<VideoSwitches()> switches, QWidget* parent = nullptr);
  QVShowVideoView(IMainLoop& loop, std::function<VideoSwitches()> switches, VideoDrawing drawing,
                  QWidget* parent = nullptr);
  ~QVShowVideoView() override;

  // Set-up for the room's (new) mic list: waiting, over a black 176x144
  // picture.
  void reInitDrawValuesWithMicInfoItem(std::shared_ptr<QVMicInfoItem> mic) {
    mState->reInitDrawValuesWithMicInfoItem(std::move(mic));
  }
  void setMicInfoItem(std::shared_ptr<QVMicInfoItem> mic) { mState->setMicInfoItem(std::move(mic)); }
  const std::shared_ptr<QVMicInfoItem>& micInfoItem() const { return mState->micInfoItem(); }

  // Any thread: one RGB24 picture of the mic, copied before this returns.
  void setImageBuffer(std::span<const std::uint8_t> rgb, int height, int width) {
    mState->setImageBuffer(rgb, height, width);
  }
  // Where pictures go, for a deliverer on another thread that may outlive
  // the view: pictures put there after the view has gone reach no one.
  const std::shared_ptr<QVVideoFrameSlot>& frameSlot() const { return mState->frameSlot(); }

  void setShowVideoType(ShowVideoType type) { mState->setShowVideoType(type); }
  void updateShowVideoType() { mState->updateShowVideoType(); }
  void clearImageBuffer() { mState->clearImageBuffer(); }
  ShowVideoType showVideoType() const { return mState->showVideoType(); }

  // The widget that shows the picture (a QVVideoGLView with OpenGL, else a
  // QVVideoRasterView).
  QWidget* openGlView() const;
  // What that widget shows now.
  QImage grabPicture() const;
  VideoDrawing drawing() const { return mDrawing; }
  QVSpinner* progressIndicator() const { return mSpinner; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void drawView();

  const VideoDrawing mDrawing;
  // Children, deleted with the widget.
  QVVideoPicture* mPicture = nullptr;
  QVSpinner* mSpinner = nullptr;
  // Made last: its redraws reach the children.
  std::unique_ptr<QVShowVideoState> mState;
};

}  // namespace qv::ui

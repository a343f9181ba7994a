#pragma once

#include <QImage>

class QWidget;

namespace qv::ui {

// The widget that shows a video view's picture, whichever way it draws.
class QVVideoPicture {
 public:
  virtual ~QVVideoPicture() = default;

  virtual QWidget* widget() = 0;
  // Asks for a repaint only when the frame slot holds a picture this widget
  // has not drawn yet: an unchanged frame is never drawn again on request.
  virtual void showLatest() = 0;
  // What the widget shows now, in device pixels.
  virtual QImage grabPicture() = 0;
};

}  // namespace qv::ui

#pragma once

#include <QMetaObject>
#include <QOpenGLWidget>

#include <memory>

#include "ui/core/video/QVVideoFrameSlot.h"

class QOpenGLFunctions_2_1;

namespace qv::ui {

// Draws the picture of a video view's frame slot with OpenGL 2.1
// (compatibility) as one textured quad that fills the widget, the picture's
// first row at the bottom. Each widget makes its own texture in its own
// context, so views in different contexts never draw with a name another
// context made. GUI thread only.
class QVVideoGLView final : public QOpenGLWidget {
  Q_OBJECT

 public:
  // `slot` is read when painting.
  explicit QVVideoGLView(std::shared_ptr<QVVideoFrameSlot> slot, QWidget* parent = nullptr);
  ~QVVideoGLView() override;

  // The texture this widget draws with; 0 while it has no context.
  unsigned textureName() const { return mTexture; }

 protected:
  void initializeGL() override;
  void resizeGL(int width, int height) override;
  void paintGL() override;

 private:
  void releaseTexture();

  const std::shared_ptr<QVVideoFrameSlot> mSlot;
  QOpenGLFunctions_2_1* mGl = nullptr;  // owned by the context
  unsigned mTexture = 0;
  int mMaxTextureSize = 0;
  VideoPicture mPicture;  // reused from paint to paint
  bool mTooLargeLogged = false;
  QMetaObject::Connection mContextGoes;
};

}  // namespace qv::ui

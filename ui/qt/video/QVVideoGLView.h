#pragma once

#include <QMetaObject>
#include <QOpenGLWidget>

#include <cstdint>
#include <memory>

#include "ui/core/video/QVVideoFrameSlot.h"
#include "ui/qt/video/QVVideoPicture.h"

class QOpenGLFunctions_2_1;

namespace qv::ui {

// Draws the picture of a video view's frame slot with OpenGL 2.1
// (compatibility) as one textured quad that fills the widget, the picture's
// first row at the bottom. Each widget makes its own texture in its own
// context, so views in different contexts never draw with a name another
// context made. The texture is allocated at the picture's size and updated
// in place while the size stays; it is only uploaded for a new picture.
// GUI thread only.
class QVVideoGLView final : public QOpenGLWidget, public QVVideoPicture {
  Q_OBJECT

 public:
  // `slot` is read when painting.
  explicit QVVideoGLView(std::shared_ptr<QVVideoFrameSlot> slot, QWidget* parent = nullptr);
  ~QVVideoGLView() override;

  QWidget* widget() override { return this; }
  void showLatest() override;
  QImage grabPicture() override { return grabFramebuffer(); }

  // The texture this widget draws with; 0 while it has no context.
  unsigned textureName() const { return mTexture; }
  // How often the texture was given storage (a first picture, a new size or
  // a new context) and how often a picture was written into that storage.
  int textureAllocations() const { return mAllocations; }
  int textureUpdates() const { return mUpdates; }

 protected:
  void initializeGL() override;
  void resizeGL(int width, int height) override;
  void paintGL() override;

 private:
  void releaseTexture();
  // Brings the texture up to the slot's picture; false when there is none
  // to draw.
  bool uploadLatest();
  // The texture holds nothing known: the next paint makes its storage anew.
  void forgetTextureContents();

  const std::shared_ptr<QVVideoFrameSlot> mSlot;
  QOpenGLFunctions_2_1* mGl = nullptr;  // owned by the context
  unsigned mTexture = 0;
  int mMaxTextureSize = 0;
  VideoPicture mPicture;  // reused from paint to paint
  // The size the texture has storage for; 0 x 0 for none.
  int mTextureWidth = 0;
  int mTextureHeight = 0;
  // The slot's generation the texture holds; none at first.
  std::uint64_t mUploadedGeneration = UINT64_MAX;
  bool mHasPicture = false;
  int mAllocations = 0;
  int mUpdates = 0;
  bool mTooLargeLogged = false;
  QMetaObject::Connection mContextGoes;
};

}  // namespace qv::ui

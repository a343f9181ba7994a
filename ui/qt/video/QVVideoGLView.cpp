#include "ui/qt/video/QVVideoGLView.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>

#include "client/platform/Log.h"

namespace qv::ui {

namespace {

// A triangle strip over the unit square, each vertex its position (x, y)
// then its texture coordinate (s, t): texture row 0, the picture's first
// row, lies along y = 0, the bottom.
constexpr GLfloat kVertices[] = {
    0, 0, 0, 0,  //
    1, 0, 1, 0,  //
    0, 1, 0, 1,  //
    1, 1, 1, 1,  //
};
constexpr GLsizei kVertexStride = 4 * sizeof(GLfloat);

// Reads the texture limit, turns on what drawing needs and makes a texture.
// Rows of RGB24 are packed: a width whose row is no multiple of four bytes
// (161 pixels, 483 bytes) must not be read as padded, hence the alignment.
GLenum GLInitVideoDrawing(QOpenGLFunctions_2_1& gl, GLuint& texture, GLint& maxTextureSize) {
  gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.glEnable(GL_TEXTURE_2D);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.glGenTextures(1, &texture);
  return gl.glGetError();
}

// Writes the picture into the texture. Storage is made (and the sampling
// set) only when `allocate`, for a first picture or a new size; otherwise the
// picture replaces the texture's contents in place.
GLenum GLUploadRGBFrame(QOpenGLFunctions_2_1& gl, GLuint texture, const VideoPicture& picture, bool allocate) {
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  if (allocate) {
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, picture.width, picture.height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                    picture.rgb.data());
  } else {
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RGB, GL_UNSIGNED_BYTE,
                       picture.rgb.data());
  }
  return gl.glGetError();
}

// Draws the texture over the viewport.
GLenum GLDrawRGBFrame(QOpenGLFunctions_2_1& gl, GLuint texture, int viewWidth, int viewHeight) {
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  gl.glViewport(0, 0, viewWidth, viewHeight);
  gl.glVertexPointer(2, GL_FLOAT, kVertexStride, kVertices);
  gl.glTexCoordPointer(2, GL_FLOAT, kVertexStride, kVertices + 2);
  gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl.glFlush();
  return gl.glGetError();
}

}  // namespace

QVVideoGLView::QVVideoGLView(std::shared_ptr<QVVideoFrameSlot> slot, QWidget* parent)
    : QOpenGLWidget(parent), mSlot(std::move(slot)) {
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setVersion(2, 1);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  setFormat(format);
}

QVVideoGLView::~QVVideoGLView() {
  // The context goes with the base class; the texture must go first, while
  // this object can still handle it.
  disconnect(mContextGoes);
  releaseTexture();
}

void QVVideoGLView::initializeGL() {
  // A new context (the first, or after the widget moved to another window).
  disconnect(mContextGoes);
  mContextGoes = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &QVVideoGLView::releaseTexture,
                         Qt::DirectConnection);
  mTexture = 0;
  forgetTextureContents();
  mGl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
  if (mGl == nullptr) {
    Log("video view: the GL context offers no OpenGL 2.1 functions; video is not drawn");
    return;
  }
  GLuint texture = 0;
  GLint maxTextureSize = 0;
  const GLenum error = GLInitVideoDrawing(*mGl, texture, maxTextureSize);
  if (error != GL_NO_ERROR) Log("video view: setting up drawing gave GL error 0x%x", error);
  mTexture = texture;
  mMaxTextureSize = maxTextureSize;
}

void QVVideoGLView::resizeGL(int width, int height) {
  if (mGl == nullptr) return;
  // A box of the view's size scaled by that size: the unit square fills it.
  mGl->glMatrixMode(GL_PROJECTION);
  mGl->glLoadIdentity();
  mGl->glOrtho(0, width, 0, height, -1, 1);
  mGl->glScalef(static_cast<GLfloat>(width), static_cast<GLfloat>(height), 1);
  mGl->glMatrixMode(GL_MODELVIEW);
  mGl->glLoadIdentity();
}

void QVVideoGLView::showLatest() {
  if (mSlot->generation() != mUploadedGeneration) update();
}

void QVVideoGLView::paintGL() {
  QOpenGLFunctions* functions = context()->functions();
  functions->glClearColor(0, 0, 0, 1);
  functions->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (mGl == nullptr || mTexture == 0 || !uploadLatest()) return;
  const qreal ratio = devicePixelRatioF();
  const GLenum error = GLDrawRGBFrame(*mGl, mTexture, qRound(width() * ratio), qRound(height() * ratio));
  if (error != GL_NO_ERROR) Log("video view: drawing gave GL error 0x%x", error);
}

bool QVVideoGLView::uploadLatest() {
  // A repaint of the same picture (an expose, a resize) draws the texture as
  // it is.
  if (mSlot->generation() == mUploadedGeneration) return mHasPicture;
  mHasPicture = mSlot->copyPicture(mPicture, mUploadedGeneration);
  if (!mHasPicture) return false;
  if (mPicture.width > mMaxTextureSize || mPicture.height > mMaxTextureSize) {
    if (!mTooLargeLogged) {
      Log("video view: a picture of %dx%d exceeds the GL texture limit %d; not drawn", mPicture.width,
          mPicture.height, mMaxTextureSize);
      mTooLargeLogged = true;
    }
    mHasPicture = false;
    return false;
  }
  const bool allocate = mPicture.width != mTextureWidth || mPicture.height != mTextureHeight;
  const GLenum error = GLUploadRGBFrame(*mGl, mTexture, mPicture, allocate);
  if (error != GL_NO_ERROR) {
    Log("video view: writing a %dx%d picture into the texture gave GL error 0x%x", mPicture.width,
        mPicture.height, error);
    // What the texture holds is unknown now: the next picture makes it anew.
    forgetTextureContents();
    mHasPicture = false;
    return false;
  }
  if (allocate) {
    mTextureWidth = mPicture.width;
    mTextureHeight = mPicture.height;
    ++mAllocations;
  } else {
    ++mUpdates;
  }
  return true;
}

void QVVideoGLView::forgetTextureContents() {
  mTextureWidth = 0;
  mTextureHeight = 0;
  mUploadedGeneration = UINT64_MAX;
  mHasPicture = false;
}

void QVVideoGLView::releaseTexture() {
  if (mTexture == 0 || context() == nullptr) return;
  makeCurrent();
  if (mGl != nullptr) mGl->glDeleteTextures(1, &mTexture);
  doneCurrent();
  mTexture = 0;
  mGl = nullptr;
  forgetTextureContents();
}

}  // namespace qv::ui

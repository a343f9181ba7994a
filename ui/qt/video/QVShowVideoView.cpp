#include "ui/qt/video/QVShowVideoView.h"

#include <QPainter>

#include "ui/qt/video/QVSpinner.h"
#include "ui/qt/video/QVVideoGLView.h"
#include "ui/qt/video/QVVideoRasterView.h"
#include "ui/qt/video/VideoDrawingProbe.h"

namespace qv::ui {

QVShowVideoView::QVShowVideoView(IMainLoop& loop, std::function<VideoSwitches()> switches, QWidget* parent)
    : QVShowVideoView(loop, std::move(switches), processVideoDrawing(), parent) {}

QVShowVideoView::QVShowVideoView(IMainLoop& loop, std::function<VideoSwitches()> switches, VideoDrawing drawing,
                                 QWidget* parent)
    : QWidget(parent), mDrawing(drawing) {
  mState = std::make_unique<QVShowVideoState>(loop, std::move(switches), [this] { drawView(); });
  // Without hardware OpenGL no GL widget is made at all: one would have the
  // whole window composed through the software renderer at every repaint.
  if (drawing == VideoDrawing::openGL) {
    mPicture = new QVVideoGLView(mState->frameSlot(), this);
  } else {
    mPicture = new QVVideoRasterView(mState->frameSlot(), this);
  }
  QWidget* picture = mPicture->widget();
  picture->setObjectName(QStringLiteral("openGlView"));
  picture->hide();
  mSpinner = new QVSpinner(this);
  mSpinner->setObjectName(QStringLiteral("progressIndicator"));
}

QVShowVideoView::~QVShowVideoView() {
  // Nothing queued may reach the children once they start to go.
  mState.reset();
}

QWidget* QVShowVideoView::openGlView() const { return mPicture->widget(); }

QImage QVShowVideoView::grabPicture() const { return mPicture->grabPicture(); }

void QVShowVideoView::drawView() {
  const VideoPresentation presentation = presentationOf(mState->showVideoType());
  mPicture->widget()->setVisible(presentation.showPicture);
  if (presentation.showPicture) mPicture->showLatest();
  if (presentation.spinning) {
    mSpinner->startAnimation();
  } else {
    mSpinner->stopAnimation();
  }
}

void QVShowVideoView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  mPicture->widget()->setGeometry(rect());
  const QSize spinner = mSpinner->sizeHint();
  mSpinner->setGeometry(QRect(rect().center() - QPoint(spinner.width() / 2, spinner.height() / 2), spinner));
}

// The video area is black whatever it shows.
void QVShowVideoView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Qt::black); }

}  // namespace qv::ui

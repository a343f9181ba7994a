#include "ui/qt/video/QVShowVideoView.h"

#include <QPainter>

#include "ui/qt/video/QVSpinner.h"
#include "ui/qt/video/QVVideoGLView.h"

namespace qv::ui {

QVShowVideoView::QVShowVideoView(IMainLoop& loop, std::function<VideoSwitches()> switches, QWidget* parent)
    : QWidget(parent) {
  mState = std::make_unique<QVShowVideoState>(loop, std::move(switches), [this] { drawView(); });
  mGlView = new QVVideoGLView(mState->frameSlot(), this);
  mGlView->setObjectName(QStringLiteral("openGlView"));
  mGlView->hide();
  mSpinner = new QVSpinner(this);
  mSpinner->setObjectName(QStringLiteral("progressIndicator"));
}

QVShowVideoView::~QVShowVideoView() {
  // Nothing queued may reach the children once they start to go.
  mState.reset();
}

void QVShowVideoView::drawView() {
  const VideoPresentation presentation = presentationOf(mState->showVideoType());
  mGlView->setVisible(presentation.showPicture);
  if (presentation.showPicture) mGlView->update();
  if (presentation.spinning) {
    mSpinner->startAnimation();
  } else {
    mSpinner->stopAnimation();
  }
}

void QVShowVideoView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  mGlView->setGeometry(rect());
  const QSize spinner = mSpinner->sizeHint();
  mSpinner->setGeometry(QRect(rect().center() - QPoint(spinner.width() / 2, spinner.height() / 2), spinner));
}

// The video area is black whatever it shows.
void QVShowVideoView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Qt::black); }

}  // namespace qv::ui

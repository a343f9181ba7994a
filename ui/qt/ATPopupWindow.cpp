#include "ui/qt/ATPopupWindow.h"

#include <QVBoxLayout>

#include "ui/qt/WindowPlacement.h"

namespace qv::ui {

ATPopupWindow::ATPopupWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  // A clear background: only the content is seen.
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void ATPopupWindow::setContentView(QWidget* content) {
  if (content == mContent) return;
  delete mContent;
  mContent = content;
  if (content == nullptr) return;
  resize(content->size());
  layout()->addWidget(content);
}

void ATPopupWindow::placeAbove(QPoint anchor) {
  QScreen* screen = WindowPlacement::screenAt(anchor);
  // On the anchor's screen, also for the placement every window gets as it
  // shows.
  if (screen != nullptr) setScreen(screen);
  const QRect frame = WindowPlacement::poppedUpAbove(size(), anchor, screen);
  setGeometry(frame);
  mAnchorX = anchor.x() - frame.left();
}

void ATPopupWindow::popup() {
  show();
  raise();
  activateWindow();
}

}  // namespace qv::ui

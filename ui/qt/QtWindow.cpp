#include "ui/qt/QtWindow.h"

#include <QPropertyAnimation>
#include <QRect>

namespace qv::ui {

void disconnectChildren(QObject* window) {
  for (QObject* child : window->findChildren<QObject*>()) QObject::disconnect(child, nullptr, window, nullptr);
}

QtWindow::QtWindow(QWidget* widget) : mWidget(widget) {}

void QtWindow::makeKeyAndOrderFront(bool /*animated*/) {
  if (!mWidget) return;
  mWidget->show();
  mWidget->raise();
  mWidget->activateWindow();
}

bool QtWindow::isKeyWindow() const { return mWidget && mWidget->isActiveWindow(); }

void QtWindow::animate(const QByteArray& property, const QVariant& to) {
  // A new change of the same property replaces one still running.
  const QString name = QStringLiteral("animation:") + QString::fromLatin1(property);
  if (auto* running = mWidget->findChild<QPropertyAnimation*>(name, Qt::FindDirectChildrenOnly)) {
    running->setObjectName(QString());
    running->stop();  // deletes itself
  }
  auto* animation = new QPropertyAnimation(mWidget, property, mWidget);
  animation->setObjectName(name);
  animation->setDuration(kAnimationMs);
  animation->setEndValue(to);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QtWindow::setAlphaValue(double alpha, bool animated) {
  if (!mWidget) return;
  if (animated) {
    animate("windowOpacity", alpha);
  } else {
    mWidget->setWindowOpacity(alpha);
  }
}

// The place is the frame's (title bar included), the size the content's:
// a window manager keeps a frame where it is asked to be, whereas a
// content area placed at the screen's top would push the title bar off it.
WindowFrame QtWindow::frame() const {
  if (!mWidget) return {};
  const QPoint place = mWidget->pos();
  return {place.x(), place.y(), mWidget->width(), mWidget->height()};
}

void QtWindow::setFrame(const WindowFrame& frame, bool animated) {
  if (!mWidget) return;
  const QSize size(frame.width, frame.height);
  if (size != mWidget->size()) mWidget->resize(size);
  const QPoint place(frame.x, frame.y);
  if (animated) {
    animate("pos", place);
  } else {
    mWidget->move(place);
  }
}

void QtWindow::close() {
  if (mWidget) mWidget->hide();
}

}  // namespace qv::ui

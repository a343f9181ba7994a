#include "ui/qt/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace qv::ui {

namespace {

// Until a window manager has framed a window, Qt does not know its frame;
// room is kept for a usual title bar and border, so that the frame the
// manager adds still fits.
constexpr QMargins kUnknownFrame(6, 32, 6, 6);

bool placedByUs(const QWidget* widget) {
  const Qt::WindowType type = widget->windowType();
  return widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen &&
         type != Qt::Desktop && !widget->testAttribute(Qt::WA_DontShowOnScreen);
}

QMargins frameMarginsOf(const QWidget* window) {
  if (window->windowFlags().testFlag(Qt::FramelessWindowHint)) return {};
  const QRect frame = window->frameGeometry();
  const QRect client = window->geometry();
  if (frame == client) return kUnknownFrame;
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

// Whether the modal window `modal` keeps input from the window `window`:
// all others when it is modal to the application, else its owner's and
// those they own.
bool blockedBy(const QWidget* window, const QWidget* modal) {
  const QWidget* owner = modal->parentWidget() != nullptr ? modal->parentWidget()->window() : nullptr;
  const bool toApplication = modal->windowModality() == Qt::ApplicationModal || owner == nullptr;
  for (const QWidget* up = window; up != nullptr; up = up->parentWidget()) {
    if (up == modal) return false;
    if (up == owner) return true;
  }
  return toApplication;
}

}  // namespace

WindowPlacement::WindowPlacement(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

WindowPlacement::~WindowPlacement() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

QRect WindowPlacement::keptInside(QRect frame, QSize minimum, const QRect& available) {
  frame.setWidth(std::max(std::min(frame.width(), available.width()), minimum.width()));
  frame.setHeight(std::max(std::min(frame.height(), available.height()), minimum.height()));
  // Right and bottom first, so that a frame larger than the area keeps its
  // top left corner (and the title bar) on it.
  frame.moveLeft(std::min(frame.left(), available.right() - frame.width() + 1));
  frame.moveTop(std::min(frame.top(), available.bottom() - frame.height() + 1));
  frame.moveLeft(std::max(frame.left(), available.left()));
  frame.moveTop(std::max(frame.top(), available.top()));
  return frame;
}

QScreen* WindowPlacement::screenAt(QPoint point) {
  QScreen* screen = QGuiApplication::screenAt(point);
  return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

QRect WindowPlacement::poppedUpAbove(QSize size, QPoint anchor, QScreen* screen) {
  const QRect wanted(QPoint(anchor.x() - size.width() / 2, anchor.y() - size.height()), size);
  if (screen == nullptr) screen = screenAt(anchor);
  return screen != nullptr ? keptInside(wanted, size, screen->availableGeometry()) : wanted;
}

void WindowPlacement::place(QWidget* window) {
  QScreen* screen = window->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  const QMargins margins = frameMarginsOf(window);
  QRect frame = window->geometry().marginsAdded(margins);
  if (!window->testAttribute(Qt::WA_Moved)) {
    const QWidget* parent = window->parentWidget() != nullptr ? window->parentWidget()->window() : nullptr;
    const QRect around = parent != nullptr && parent->isVisible() ? parent->frameGeometry() : available;
    frame.moveCenter(around.center());
  }
  const QSize minimum = window->minimumSize().grownBy(margins);
  const QRect kept = keptInside(frame, minimum, available);
  // The content goes inside the frame kept; with the frame not known yet,
  // the room kept for one is at least what a window manager adds, so its
  // title bar stays on the screen.
  window->setGeometry(kept.marginsRemoved(margins));
}

void WindowPlacement::cascade(QWidget* window, const QWidget* from) {
  // Content to content: the frame, of the same kind as the first one's, is
  // then offset as much.
  window->setGeometry(QRect(from->geometry().topLeft() + QPoint(kCascade, kCascade), window->size()));
}

void WindowPlacement::handBackKeyboard(QWidget* window) {
  if (!window->isWindow() || window->parentWidget() == nullptr || QApplication::activeWindow() != window) return;
  QWidget* owner = window->parentWidget()->window();
  if (owner->isVisible()) owner->activateWindow();
}

void WindowPlacement::handKeyboardToPrevious(QWidget* window) {
  if (QApplication::activeWindow() != window) return;
  for (auto previous = mActivated.rbegin(); previous != mActivated.rend(); ++previous) {
    QWidget* candidate = *previous;
    if (candidate == nullptr || candidate == window || !candidate->isVisible() || candidate->isMinimized()) continue;
    candidate->activateWindow();
    return;
  }
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
  // A top-level widget hears its show event before it reaches the screen.
  // One the user brings back from the task bar stays where the user left it.
  if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (placedByUs(widget)) place(widget);
  } else if (event->type() == QEvent::Close && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->isWindow() && widget->parentWidget() == nullptr) {
      handKeyboardToPrevious(widget);
    } else {
      handBackKeyboard(widget);
    }
  } else if (event->type() == QEvent::WindowActivate && watched->isWidgetType() &&
             static_cast<QWidget*>(watched)->isWindow()) {
    auto* widget = static_cast<QWidget*>(watched);
    std::erase_if(mActivated, [widget](const QPointer<QWidget>& seen) { return seen == nullptr || seen == widget; });
    mActivated.emplace_back(widget);
    // A window a sheet keeps input from may still win the keyboard, when it
    // was shown just before the sheet: the keys would go nowhere, the
    // sheet's Return and Escape included. The sheet takes them.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != widget && modal->isVisible() && blockedBy(widget, modal)) {
      modal->activateWindow();
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace qv::ui

#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <vector>

class QScreen;
class QWidget;

namespace qv::ui {

// Keeps every top-level window of the process fully inside its screen's
// available area (the screen without panels and docks) each time it is
// shown: one the program never placed opens centred, one that would reach
// past an edge is moved (and, when larger than the area, shrunk as far as
// its minimum allows). Positions are those of the window's frame, title bar
// included, so that a window manager's decoration never ends up off screen.
// Pop-up menus and tool tips place themselves. A window that closes while it
// has the keyboard hands it back to the window it belongs to, and a window
// that a modal sheet blocks hands it on to the sheet: without a window
// manager nobody else would, and the keys typed next would be lost. GUI
// thread only.
class WindowPlacement final : public QObject {
  Q_OBJECT

 public:
  // Watches the whole application while it lives.
  explicit WindowPlacement(QObject* parent = nullptr);
  ~WindowPlacement() override;

  // The frame rectangle `frame` moved (and shrunk, down to `minimum`, the
  // smallest frame) so that it lies inside `available`; when even the
  // minimum does not fit, its top left corner, with the title bar, stays
  // on the area.
  static QRect keptInside(QRect frame, QSize minimum, const QRect& available);
  // The screen `point` (screen coordinates) lies on; the primary one when
  // it lies on none; null without screens.
  static QScreen* screenAt(QPoint point);
  // The frame of a pop-up of `size` that opens from `anchor` (a point of a
  // button, screen coordinates): centred on its x with its bottom at its y,
  // moved as little as needed to lie whole inside the available area of the
  // screen the anchor is on (or `screen`, when given).
  static QRect poppedUpAbove(QSize size, QPoint anchor, QScreen* screen = nullptr);
  // Places `window` as it is about to be shown (see above).
  static void place(QWidget* window);
  // Has `window` open offset from the window `from` by kCascade down and to
  // the right, as desktops open a second window over a first, so that the
  // first stays in sight where the screen allows.
  static void cascade(QWidget* window, const QWidget* from);
  static constexpr int kCascade = 32;
  // The window `window` belongs to takes the keyboard if `window` has it;
  // called as `window` is about to close (a close reaches it through the
  // filter). Not after: on X11 the server then gives the keyboard to the
  // screen itself, at a time later than the one the toolkit's request
  // carries, and so ignores the request.
  static void handBackKeyboard(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A window of its own (no owner) hands the keyboard, as it closes, to the
  // window that had it before, as a window manager would; without one the
  // keys typed next went nowhere.
  void handKeyboardToPrevious(QWidget* window);

  // The windows in the order they last had the keyboard, the latest last.
  std::vector<QPointer<QWidget>> mActivated;
};

}  // namespace qv::ui

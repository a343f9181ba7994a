#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/core/WindowControllers.h"

namespace qv::ui {

// Cuts every connection from the children of `window` to `window` itself.
// A window's destructor calls it first: while the toolkit's base classes
// wind the window down they close it, and the keyboard focus leaving an
// editor or a combo box makes it emit, which must not reach the parts of
// the window already destroyed.
void disconnectChildren(QObject* window);

// The delegate's window operations on a top-level widget. Fades animate the
// window opacity and slides the position over the standard animation time.
class QtWindow final : public IWindow {
 public:
  // The standard animation time of window changes.
  static constexpr int kAnimationMs = 250;

  // `widget` is not owned; once it is gone every call does nothing.
  explicit QtWindow(QWidget* widget);

  void makeKeyAndOrderFront(bool animated) override;
  bool isKeyWindow() const override;
  void setAlphaValue(double alpha, bool animated) override;
  WindowFrame frame() const override;
  void setFrame(const WindowFrame& frame, bool animated) override;
  // Hides the window without a close event: the window's own close (which
  // may quit, as the login window's does) is for the user.
  void close() override;

 private:
  void animate(const QByteArray& property, const QVariant& to);

  QPointer<QWidget> mWidget;
};

}  // namespace qv::ui

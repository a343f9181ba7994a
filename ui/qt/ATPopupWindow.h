#pragma once

#include <QPointer>
#include <QWidget>

namespace qv::ui {

// The borderless, see-through window of the gift and face pop-ups. It
// appears at once where it was placed, in front, with the keyboard, like
// any window (so its content can take keys), and hides again when closed.
class ATPopupWindow : public QWidget {
  Q_OBJECT

 public:
  // A top-level window; `parent`, when given, only ties its lifetime.
  explicit ATPopupWindow(QWidget* parent = nullptr);

  // The view shown, owned from now on; the window takes its current size. A former
  // content view is deleted.
  void setContentView(QWidget* content);
  QWidget* contentView() const { return mContent; }

  // Shows the window in front and gives it the keyboard.
  void popup();

 private:
  QPointer<QWidget> mContent;
};

}  // namespace qv::ui

#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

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

  // Puts the window above `anchor` (screen coordinates), centred on it,
  // its bottom at the anchor's y, moved only as far as needed to lie whole
  // on the screen's available area.
  void placeAbove(QPoint anchor);
  // Where the anchor of the last placeAbove lies across the window, from
  // its left edge; the window's middle before any.
  int anchorX() const { return mAnchorX.value_or(width() / 2); }

  // Shows the window in front and gives it the keyboard.
  void popup();

 private:
  QPointer<QWidget> mContent;
  std::optional<int> mAnchorX;
};

}  // namespace qv::ui

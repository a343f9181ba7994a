/*
 * Paints plain backgrounds for three widget kinds: a view in a fixed colour, a view with a
 * changeable fill, and a splitter whose dividers are flat rectangles in one colour. Each overrides
 * paintEvent to fill its whole rectangle, so the style's own drawing never shows.
 */
#include "ui/qt/QMBaseViews.h"

#include <QPainter>

namespace qv::ui {

namespace {

// A divider that paints itself in one colour, whatever the style would draw.
class PlainSplitterHandle final : public QSplitterHandle {
 public:
  PlainSplitterHandle(Qt::Orientation orientation, QSplitter* parent) : QSplitterHandle(orientation, parent) {}

 protected:
  // Filling the whole handle hides any grip or bevel the style would draw.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QMBaseSplitView::dividerColor()); }
};

}  // namespace

QMBaseView::QMBaseView(QWidget* parent) : QWidget(parent) {}

QColor QMBaseView::background() { return QColor(232, 235, 240); }

void QMBaseView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), background()); }

QMWhiteBaseVIew::QMWhiteBaseVIew(QWidget* parent) : QWidget(parent) {}

// update() schedules a repaint; without it the new colour would appear only at the next unrelated
// repaint.
void QMWhiteBaseVIew::changeColor(const QColor& color) {
  mBackground = color;
  update();
}

void QMWhiteBaseVIew::paintEvent(QPaintEvent*) {
  // The white fallback is applied only here, at paint time, so background() still returns the
  // invalid colour it was given.
  QPainter(this).fillRect(rect(), mBackground.isValid() ? mBackground : QColor(Qt::white));
}

QMBaseSplitView::QMBaseSplitView(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {}

// Two thirds white, the desktop's usual light grey.
QColor QMBaseSplitView::dividerColor() { return QColor(170, 170, 170); }

// QSplitter calls this for each new divider, so every handle of this view is a
// PlainSplitterHandle.
QSplitterHandle* QMBaseSplitView::createHandle() { return new PlainSplitterHandle(orientation(), this); }

}  // namespace qv::ui

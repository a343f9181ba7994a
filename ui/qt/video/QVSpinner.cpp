/*
 * Draws twelve white spokes around the widget's centre; while started, a timer moves the brightest
 * spoke one place every 80 ms, and stopping halts the timer and hides the widget.
 */
#include "ui/qt/video/QVSpinner.h"

#include <QPainter>

namespace qv::ui {

namespace {

constexpr int kSpokes = 12;
constexpr int kStepMs = 80;

}  // namespace

QVSpinner::QVSpinner(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
  mTimer.setInterval(kStepMs);
  connect(&mTimer, &QTimer::timeout, this, [this] {
    // Wraps at kSpokes, so the bright spoke turns once every 12 × 80 = 960 ms.
    mStep = (mStep + 1) % kSpokes;
    update();
  });
}

void QVSpinner::startAnimation() {
  // Starting an active timer restarts its interval, so frequent calls would keep the spokes from
  // ever moving.
  if (!mTimer.isActive()) mTimer.start();
  show();
}

void QVSpinner::stopAnimation() {
  mTimer.stop();
  hide();
}

void QVSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal side = qMin(width(), height());
  painter.translate(width() / 2.0, height() / 2.0);
  QPen pen(Qt::white);
  pen.setWidthF(side / 12.0);
  pen.setCapStyle(Qt::RoundCap);
  for (int i = 0; i < kSpokes; ++i) {
    // The spoke at the current step is brightest; the ones behind it fade.
    const int age = (mStep - i + kSpokes) % kSpokes;
    QColor color(Qt::white);
    // Age 0 is fully opaque; age 11 is 1/12.
    color.setAlphaF(1.0 - age / static_cast<qreal>(kSpokes));
    pen.setColor(color);
    painter.setPen(pen);
    painter.drawLine(QPointF(0, -side * 0.25), QPointF(0, -side * 0.45));
    // Each spoke is drawn 30 degrees further clockwise, starting at the top.
    painter.rotate(360.0 / kSpokes);
  }
}

}  // namespace qv::ui

#pragma once

#include <QTimer>
#include <QWidget>

namespace qv::ui {

// A waiting spinner: a ring of spokes that turns while animating and is
// hidden while stopped.
class QVSpinner : public QWidget {
  Q_OBJECT

 public:
  explicit QVSpinner(QWidget* parent = nullptr);
  void startAnimation();
  void stopAnimation();
  bool isAnimating() const { return mTimer.isActive(); }
  QSize sizeHint() const override { return {32, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer mTimer;
  int mStep = 0;
};

}  // namespace qv::ui

#pragma once

#include <QColor>
#include <QSplitter>
#include <QWidget>

namespace qv::ui {

// A view that fills itself with the windows' light blue-grey.
class QMBaseView : public QWidget {
  Q_OBJECT

 public:
  explicit QMBaseView(QWidget* parent = nullptr);
  static QColor background();

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A view that fills itself with one colour, white until told otherwise.
class QMWhiteBaseVIew : public QWidget {
  Q_OBJECT

 public:
  explicit QMWhiteBaseVIew(QWidget* parent = nullptr);
  // An invalid colour (none) fills white.
  void changeColor(const QColor& color);
  QColor background() const { return mBackground; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor mBackground = Qt::white;
};

// A split view whose dividers are light grey.
class QMBaseSplitView : public QSplitter {
  Q_OBJECT

 public:
  explicit QMBaseSplitView(Qt::Orientation orientation, QWidget* parent = nullptr);
  static QColor dividerColor();

 protected:
  QSplitterHandle* createHandle() override;
};

}  // namespace qv::ui

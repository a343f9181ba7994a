#pragma once

#include <QAbstractButton>
#include <QListView>
#include <QPoint>
#include <QScrollArea>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

namespace qv::ui {

class QMBaseButton;
class QMBaseTableView;
class QMCollectionView;
class QMHandleEventsView;

// Delegates of the views below. Every method is optional; a delegate is not
// owned, and whoever sets it clears it before it goes.
class QMHandleEventsViewDelegate {
 public:
  virtual ~QMHandleEventsViewDelegate() = default;
  virtual void handleEventsViewTouchDown(QMHandleEventsView* /*view*/) {}
  // `location` in the view's coordinates.
  virtual void handleEventsViewRigthTouchDown(QMHandleEventsView* /*view*/, QPoint /*location*/) {}
};

class QMBaseTableViewDelegate {
 public:
  virtual ~QMBaseTableViewDelegate() = default;
  virtual void mouseDownWithTableView(QMBaseTableView* /*table*/, int /*cellIndex*/) {}
  // `location` in the coordinates of the table's viewport (where its rows
  // are drawn, so a menu opens there through viewport()->mapToGlobal).
  virtual void rightMouseDownWithTableView(QMBaseTableView* /*table*/, int /*cellIndex*/, QPoint /*location*/) {}
};

class QMBaseButtonDelegate {
 public:
  virtual ~QMBaseButtonDelegate() = default;
  virtual void baseButtonMouseEntered(QMBaseButton* /*button*/) {}
  virtual void baseButtonMouseExited(QMBaseButton* /*button*/) {}
};

class QMCollectionViewItemSelectedProtocol {
 public:
  virtual ~QMCollectionViewItemSelectedProtocol() = default;
  virtual void collectionView(QMCollectionView* /*view*/, int /*itemSelectedIndex*/) {}
};

// An invisible view that tells its delegate of left and right clicks (laid
// over a mic's video, say).
class QMHandleEventsView : public QWidget {
  Q_OBJECT

 public:
  explicit QMHandleEventsView(QWidget* parent = nullptr);
  void setDelegate(QMHandleEventsViewDelegate* delegate) { mDelegate = delegate; }
  QMHandleEventsViewDelegate* delegate() const { return mDelegate; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QMHandleEventsViewDelegate* mDelegate = nullptr;
};

// A table that, after its own handling of a click, tells its delegate which
// row was clicked; a click below the last row tells nothing.
class QMBaseTableView : public QTableView {
  Q_OBJECT

 public:
  explicit QMBaseTableView(QWidget* parent = nullptr);
  void setMouseDelegate(QMBaseTableViewDelegate* delegate) { mMouseDelegate = delegate; }
  QMBaseTableViewDelegate* mouseDelegate() const { return mMouseDelegate; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QMBaseTableViewDelegate* mMouseDelegate = nullptr;
};

// A tree of rooms that only shows: clicks neither select nor expand, it
// never takes the keyboard, and hovering changes nothing.
class QMRoomListOutLineView : public QTreeView {
  Q_OBJECT

 public:
  explicit QMRoomListOutLineView(QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
};

// A scroll view that swallows clicks on itself (they go no further up) and
// never takes the keyboard; it draws no frame or background of its own.
class QMMouseEventsScrollView : public QScrollArea {
  Q_OBJECT

 public:
  explicit QMMouseEventsScrollView(QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// An invisible button: it draws nothing but takes clicks, and tells its
// delegate when the pointer enters and leaves it while its window is active.
class QMBaseButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit QMBaseButton(QWidget* parent = nullptr);
  void setDelegate(QMBaseButtonDelegate* delegate) { mDelegate = delegate; }
  QMBaseButtonDelegate* delegate() const { return mDelegate; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool windowActive() const;

  QMBaseButtonDelegate* mDelegate = nullptr;
  // Leaving is told only after an entry was.
  bool mInside = false;
};

// A grid that tells its delegate which item a click selected.
class QMCollectionView : public QListView {
  Q_OBJECT

 public:
  explicit QMCollectionView(QWidget* parent = nullptr);
  void setSelectedDelegate(QMCollectionViewItemSelectedProtocol* delegate) { mSelectedDelegate = delegate; }
  QMCollectionViewItemSelectedProtocol* selectedDelegate() const { return mSelectedDelegate; }
  // Tells the delegate of `item` when it is selected; a click on an item
  // does so after the grid's own handling.
  void collectionItemWillSelected(const QModelIndex& item);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QMCollectionViewItemSelectedProtocol* mSelectedDelegate = nullptr;
};

}  // namespace qv::ui

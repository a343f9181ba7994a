/*
 * Implements the mouse handling of small widget subclasses that either report clicks to a delegate
 * they do not own or swallow them. The handle-events view, table and grid pass left and right
 * presses on to their delegates. The table and grid let their base class handle a press first, so
 * selection and the current cell are already updated when the delegate hears of it. The room tree
 * and the scroll view accept their mouse events without calling the base handlers. The button
 * remembers whether an entry was reported, so that an exit is reported only after one.
 */
#include "ui/qt/QMEventViews.h"

#include <QItemSelectionModel>
#include <QMouseEvent>

namespace qv::ui {

QMHandleEventsView::QMHandleEventsView(QWidget* parent) : QWidget(parent) {}

void QMHandleEventsView::mousePressEvent(QMouseEvent* event) {
  // Accepting first keeps the press from reaching the parent even when there is no delegate;
  // presses of other buttons are accepted but reported to nobody.
  event->accept();
  if (mDelegate == nullptr) return;
  if (event->button() == Qt::LeftButton) {
    mDelegate->handleEventsViewTouchDown(this);
  } else if (event->button() == Qt::RightButton) {
    mDelegate->handleEventsViewRigthTouchDown(this, event->position().toPoint());
  }
}

QMBaseTableView::QMBaseTableView(QWidget* parent) : QTableView(parent) {}

void QMBaseTableView::mousePressEvent(QMouseEvent* event) {
  // The base handler runs first, so the table has already done its own selection and current-cell
  // handling before the delegate is told.
  QTableView::mousePressEvent(event);
  const QPoint location = event->position().toPoint();
  const int row = rowAt(location.y());
  // rowAt gives -1 for a point below the last row, which ends the handling before any delegate
  // call.
  if (row < 0 || mMouseDelegate == nullptr) return;
  if (event->button() == Qt::LeftButton) {
    mMouseDelegate->mouseDownWithTableView(this, row);
  } else if (event->button() == Qt::RightButton) {
    mMouseDelegate->rightMouseDownWithTableView(this, row, location);
  }
}

QMRoomListOutLineView::QMRoomListOutLineView(QWidget* parent) : QTreeView(parent) {
  // Focus and hover are turned off on the viewport as well as on the view, since an item view's
  // rows are drawn and hovered on its viewport.
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(false);
  setAttribute(Qt::WA_Hover, false);
  viewport()->setAttribute(Qt::WA_Hover, false);
}

// These are accepted without calling QTreeView's handlers, so clicks never select, expand, drag or
// start editing, and accepting also keeps them from the parent.
void QMRoomListOutLineView::mousePressEvent(QMouseEvent* event) { event->accept(); }
void QMRoomListOutLineView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void QMRoomListOutLineView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void QMRoomListOutLineView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

QMMouseEventsScrollView::QMMouseEventsScrollView(QWidget* parent) : QScrollArea(parent) {
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(false);
  // The viewport fills its own background separately, so both are turned off to let the parent
  // show through.
  viewport()->setAutoFillBackground(false);
}

void QMMouseEventsScrollView::mousePressEvent(QMouseEvent* event) { event->accept(); }

QMBaseButton::QMBaseButton(QWidget* parent) : QAbstractButton(parent) {}

// An empty paint keeps the button invisible, while QAbstractButton still takes clicks over its
// whole rectangle.
void QMBaseButton::paintEvent(QPaintEvent*) {}

bool QMBaseButton::windowActive() const { return window() != nullptr && window()->isActiveWindow(); }

void QMBaseButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  // An entry into an inactive window is neither recorded nor reported, so leaving later also
  // reports nothing because mInside stays false.
  if (!windowActive()) return;
  mInside = true;
  if (mDelegate != nullptr) mDelegate->baseButtonMouseEntered(this);
}

void QMBaseButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  // Clearing mInside pairs each reported exit with one reported entry; a second leave without a
  // new entry reports nothing.
  if (!mInside) return;
  mInside = false;
  if (mDelegate != nullptr) mDelegate->baseButtonMouseExited(this);
}

QMCollectionView::QMCollectionView(QWidget* parent) : QListView(parent) {
  // IconMode with Static movement lays the items out as a wrapping grid that cannot be dragged,
  // and Adjust lays them out again on each resize.
  setViewMode(QListView::IconMode);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setSelectionMode(QAbstractItemView::SingleSelection);
}

void QMCollectionView::collectionItemWillSelected(const QModelIndex& item) {
  if (mSelectedDelegate == nullptr || !item.isValid() || selectionModel() == nullptr) return;
  // Only a currently selected item is reported. In single selection a click on the already
  // selected item keeps it selected, so that item is reported again.
  if (selectionModel()->isSelected(item)) mSelectedDelegate->collectionView(this, item.row());
}

void QMCollectionView::mousePressEvent(QMouseEvent* event) {
  QListView::mousePressEvent(event);
  // indexAt gives an invalid index for empty space, which collectionItemWillSelected ignores.
  if (event->button() == Qt::LeftButton) collectionItemWillSelected(indexAt(event->position().toPoint()));
}

}  // namespace qv::ui

/*
 * Builds the face panel: a grid of fixed-size cells, one per face address, inside a white view
 * that a pop-up window takes over on its first showing. Each address is a model item and also an
 * index widget cell, and its picture is set through an image collection item. Selection changes
 * repaint the cells, and a click on a selected item reports its address to the delegate. While the
 * panel shows, the controller filters events for the whole application and closes the window as
 * facePanelEventAction decides. The window's Hide event ends the watching, so it stops however the
 * panel was closed.
 */
#include "ui/qt/QMFaceListViewController.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include "client/model/QVFaceTable.h"
#include "ui/core/input/QMFaceList.h"
#include "ui/qt/ATPopupWindow.h"
#include "ui/qt/QMBaseViews.h"
#include "ui/qt/QMImageCollectionViewItem.h"
#include "ui/qt/QVImageView.h"

namespace qv::ui {

namespace {

// This is the gap around each picture inside its cell: with kSize 32, the picture is 26 by 26 at
// (3, 3).
constexpr int kFacePadding = 3;

}  // namespace

FacePanelKey facePanelKeyOf(const QEvent* event) {
  // Only key presses carry a key; every other event, mouse presses included, gives kNone and
  // leaves the decision to facePanelEventAction.
  if (event->type() != QEvent::KeyPress) return FacePanelKey::kNone;
  switch (static_cast<const QKeyEvent*>(event)->key()) {
    case Qt::Key_Escape:
      return FacePanelKey::kEscape;
    case Qt::Key_Return:
      return FacePanelKey::kReturn;
    default:
      return FacePanelKey::kOther;
  }
}

QMFaceListCellView::QMFaceListCellView(QMViewUitily& viewUitily, QWidget* parent)
    : QWidget(parent), mImageView(new QVImageView(viewUitily, this)) {
  // The grid under the cell takes the click, selects and reports it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The name lets QMImageCollectionViewItem find this picture through findChild.
  mImageView->setObjectName(QMImageCollectionViewItem::kImageViewName);
  mImageView->setGeometry(kFacePadding, kFacePadding, kSize - 2 * kFacePadding, kSize - 2 * kFacePadding);
  resize(kSize, kSize);
}

void QMFaceListCellView::setSelected(bool selected) {
  if (selected == mSelected) return;
  mSelected = selected;
  update();
}

void QMFaceListCellView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), mSelected ? QColor(Qt::blue) : QColor(Qt::white));
}

QMFaceListViewController::QMFaceListViewController(QMViewUitily& viewUitily, const QVFaceTable& faces,
                                                   const std::string& emotionImageServer)
    : mViewUitily(viewUitily) {
  // The order of faceListAddresses sets the row order; an index into mFaceList equals a grid row,
  // which collectionView and cellAt rely on.
  for (const std::string& address : faceListAddresses(faces, emotionImageServer)) {
    mFaceList.append(QString::fromStdString(address));
  }

  auto* view = new QMWhiteBaseVIew;
  view->setObjectName(QStringLiteral("QMFaceListViewController"));
  // mView owns the view until makeWindow hands it to the window, and view() returns it until then.
  mView.reset(view);
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  mCollectionView = new QMCollectionView(view);
  mCollectionView->setObjectName(QStringLiteral("collectionView"));
  mCollectionView->setFrameShape(QFrame::NoFrame);
  mCollectionView->setGridSize(QSize(QMFaceListCellView::kSize, QMFaceListCellView::kSize));
  mCollectionView->setSpacing(0);
  mCollectionView->setUniformItemSizes(true);
  mCollectionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mCollectionView->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(mCollectionView);

  mModel = new QStandardItemModel(mCollectionView);
  for (const QString& address : mFaceList) {
    auto* item = new QStandardItem;
    item->setData(address, Qt::UserRole);
    item->setSizeHint(QSize(QMFaceListCellView::kSize, QMFaceListCellView::kSize));
    item->setEditable(false);
    mModel->appendRow(item);
  }
  mCollectionView->setModel(mModel);
  for (int row = 0; row < mFaceList.size(); ++row) {
    // Each cell is made without a parent; setIndexWidget gives it to the grid, which takes
    // ownership, so mCells holds pointers it does not own.
    auto* cell = new QMFaceListCellView(viewUitily);
    cell->setObjectName(QStringLiteral("face%1").arg(row));
    cell->setImageUrl(mFaceList[row]);
    mCollectionView->setIndexWidget(mModel->index(row, 0), cell);
    mCells.push_back(cell);
    // The item wraps the cell and loads its picture from the address through setRepresentedObject;
    // mItems keeps the items alive.
    mItems.push_back(std::make_unique<QMImageCollectionViewItem>(cell));
    mItems.back()->setRepresentedObject(mFaceList[row]);
  }
  connect(mCollectionView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { showSelection(); });
  mCollectionView->setSelectedDelegate(this);

  // This is a rounded-up division: 50 faces give (50 + 7) / 8 = 7 rows, more than kMaxRows, so the
  // panel shows 6 rows and a scroll bar. No faces give 0 rows, which is clamped to 1.
  const int neededRows = (static_cast<int>(mFaceList.size()) + kColumns - 1) / kColumns;
  const int rows = std::clamp(neededRows, 1, kMaxRows);
  // A scroll bar only when the faces do not fit; it would otherwise take the
  // room of a column.
  if (neededRows <= kMaxRows) mCollectionView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll bar's width is added only when it shows. Without it, the width is 8 * 32 + 12 + 0 +
  // 1 = 269.
  const int scrollBar = neededRows > kMaxRows ? mCollectionView->verticalScrollBar()->sizeHint().width() : 0;
  // The grid wraps a row as soon as it is not wider than its cells.
  view->setFixedSize(kColumns * QMFaceListCellView::kSize + 2 * kMargin + scrollBar + 1,
                     rows * QMFaceListCellView::kSize + 2 * kMargin);
}

QMFaceListViewController::~QMFaceListViewController() {
  // If the panel is destroyed while it shows, the application-wide filter and the state connection
  // are removed, then the window's own filter.
  if (mWatching) windowClosed();
  if (mWindow) mWindow->removeEventFilter(this);
}

// After makeWindow, mView is empty and the panel lives on as the window's content view.
QWidget* QMFaceListViewController::view() const { return mWindow ? mWindow->contentView() : mView.get(); }

QMFaceListCellView* QMFaceListViewController::cellAt(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < mCells.size() ? mCells[static_cast<std::size_t>(index)]
                                                                       : nullptr;
}

void QMFaceListViewController::makeWindow() {
  mWindow = std::make_unique<ATPopupWindow>();
  mWindow->setObjectName(QStringLiteral("facePanelWindow"));
  mWindow->setContentView(mView.release());
  mWindow->installEventFilter(this);
}

void QMFaceListViewController::popUpLocatedAtScreenRect(const QRect& rect) {
  // The window is made lazily. Watching starts only once: popping up again before a Hide installs
  // no second filter or connection.
  if (!mWindow) makeWindow();
  mWindow->placeAbove(rect.topLeft());
  mWindow->popup();
  if (mWatching) return;
  mWatching = true;
  qApp->installEventFilter(this);
  // The application going inactive closes the panel.
  mStateWatch = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) windowShouldClose();
  });
}

void QMFaceListViewController::closeAndSendAction(bool /*send*/) {
  // Closing hides the window, and the Hide event reaches eventFilter, which ends the watching.
  if (mWindow) mWindow->close();
}

void QMFaceListViewController::windowShouldClose() { closeAndSendAction(false); }

void QMFaceListViewController::windowClosed() {
  // Ending twice does nothing, because both the destructor and the Hide event call this.
  if (!mWatching) return;
  mWatching = false;
  qApp->removeEventFilter(this);
  disconnect(mStateWatch);
}

void QMFaceListViewController::collectionView(QMCollectionView* /*view*/, int itemSelectedIndex) {
  // The index comes from a grid row; one outside the list is ignored.
  if (itemSelectedIndex < 0 || itemSelectedIndex >= mFaceList.size()) return;
  if (mDelegate != nullptr) mDelegate->faceListViewSelectedKeyString(mFaceList[itemSelectedIndex].toStdString());
}

void QMFaceListViewController::showSelection() {
  const QItemSelectionModel* selection = mCollectionView->selectionModel();
  for (std::size_t row = 0; row < mCells.size(); ++row) {
    // The empty index is the model's root, so this asks about each top-level row.
    mCells[row]->setSelected(selection->isRowSelected(static_cast<int>(row), {}));
  }
}

bool QMFaceListViewController::inPanelWindow(QObject* receiver) const {
  // mWindow is set whenever this is reached, because watching starts only after makeWindow. A
  // QWindow is compared with the panel's native handle and a widget with its top-level widget; the
  // cast relies on eventFilter having checked for a widget.
  if (auto* window = qobject_cast<QWindow*>(receiver)) return window == mWindow->windowHandle();
  return static_cast<QWidget*>(receiver)->window() == mWindow.get();
}

bool QMFaceListViewController::eventFilter(QObject* watched, QEvent* event) {
  // A Hide of the panel window ends the watching whatever closed it; returning false lets the hide
  // go on.
  if (watched == mWindow.get() && event->type() == QEvent::Hide) {
    windowClosed();
    return false;
  }
  // Only presses and key presses while watching are looked at; every other event passes through
  // untouched.
  if (!mWatching || (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::KeyPress)) return false;
  // A click reaches both the window and its widgets; whichever comes first
  // decides, and closing twice does nothing more.
  if (!watched->isWindowType() && !watched->isWidgetType()) return false;
  const FacePanelKey key = facePanelKeyOf(event);
  // For example, Escape inside the panel closes it and is swallowed, while a click in another
  // window closes it and still reaches that window.
  const FacePanelEventAction action = facePanelEventAction(inPanelWindow(watched), key);
  if (action.close) closeAndSendAction(key == FacePanelKey::kReturn);
  return action.swallow;
}

}  // namespace qv::ui

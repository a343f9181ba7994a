/*
 * Builds the gift panel's widgets (a bordered box with a pointer, a row of category buttons, a
 * grid of gift cells, a count box and a balance label) and leaves what they do to
 * GiftPanelController, which calls back through the IGiftPanelView methods here. The box is owned
 * here until the first popup, which moves it into a newly made ATPopupWindow. While the panel
 * shows, an application-wide event filter passes each click and key press to giftPanelEventAction,
 * which decides whether to close the panel and whether to swallow the event; the window's Hide
 * event ends that watching. The grid's selection is mirrored onto the cells, and a clicked gift
 * goes to the controller, then out as giftChosen.
 */
#include "ui/qt/GiftPanel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStandardItemModel>

#include <algorithm>
#include <cmath>

#include "client/model/QVGiftItem.h"
#include "ui/qt/ATPopupWindow.h"
#include "ui/qt/QMFaceListViewController.h"
#include "ui/qt/QVImageView.h"

namespace qv::ui {

namespace {

// Gift pictures are kept with the downloaded images for good.
constexpr std::int32_t kGiftPictureSaveType = 1;

}  // namespace

QString groupedBalance(std::int64_t balance) {
  QLocale locale;
  // Clearing OmitGroupSeparator forces grouping even when the default locale turned it off; with
  // an English locale, 1234567 becomes "1,234,567".
  locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
  return locale.toString(static_cast<qlonglong>(balance));
}

// The border view.

ATBorderView::ATBorderView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void ATBorderView::setPointerTip(int x) {
  mPointerTip = x;
  update();
}

int ATBorderView::pointerTip() const {
  const int centre = width() / 2;
  // With no tip set, the pointer sits at the bottom's centre.
  if (!mPointerTip) return centre;
  // Off the rounded corners: there the pointer would stick out of the box.
  const int first = kRadius + kPointerWidth / 2;
  // The max keeps last at or above first, as std::clamp requires, when the view is narrower than 2
  // × (10 + 15) = 50 pixels. At the panel's 522 pixels the tip stays between 25 and 497.
  const int last = std::max(first, width() - kRadius - kPointerWidth / 2);
  return std::clamp(*mPointerTip, first, last);
}

void ATBorderView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  QPainterPath path;
  // The box stops kPointerHeight (15) pixels above the bottom, leaving that strip for the pointer.
  path.addRoundedRect(QRectF(bounds.x(), bounds.y(), bounds.width(), bounds.height() - kPointerHeight), kRadius,
                      kRadius);
  // e is the left end of the pointer's base, half its width left of the tip. With no tip at width
  // 522: tip 261, e 246, right end 276.
  const double e = pointerTip() - kPointerWidth / 2;
  const double base = bounds.bottom() + 1 - kPointerHeight;
  QPainterPath pointer;
  pointer.moveTo(e, base);
  pointer.lineTo(e + kPointerWidth / 2, base + kPointerHeight);
  pointer.lineTo(e + kPointerWidth, base);
  pointer.closeSubpath();
  // Uniting the pointer with the box gives one outline, so the fill has no seam where they meet.
  path = path.united(pointer);
  painter.fillPath(path, palette().color(QPalette::Window));
}

// Cells.

QMGiftListCellView::QMGiftListCellView(QMViewUitily& viewUitily, QWidget* parent)
    : QWidget(parent), mImage(new QVImageView(viewUitily, this)), mName(new QLabel(this)), mPrice(new QLabel(this)) {
  // Clicks pass through the cell to the grid beneath, so the grid's own selection handles them.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  mImage->setObjectName(QStringLiteral("giftImageView"));
  // The 40-pixel picture is centred across the cell: (62 − 40) / 2 = 11.
  mImage->setGeometry((kWidth - 40) / 2, 3, 40, 40);
  for (QLabel* label : {mName, mPrice}) {
    label->setAlignment(Qt::AlignCenter);
    // Plain text, so a gift's name is never read as markup.
    label->setTextFormat(Qt::PlainText);
  }
  mName->setObjectName(QStringLiteral("giftName"));
  mName->setGeometry(0, 44, kWidth, 16);
  mPrice->setObjectName(QStringLiteral("giftPrice"));
  mPrice->setGeometry(0, 60, kWidth, 16);
  resize(kWidth, kHeight);
}

void QMGiftListCellView::setSelected(bool selected) {
  // An unchanged state skips the repaint.
  if (selected == mSelected) return;
  mSelected = selected;
  update();
}

void QMGiftListCellView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), mSelected ? QColor(Qt::gray) : QColor(Qt::white));
}

// The panel.

QMGiftListViewController::QMGiftListViewController(QMViewUitily& viewUitily, QWidget* roomWindow,
                                                   QVSession& session, IRoomInputServices& services,
                                                   GiftPanelRoom room)
    : mViewUitily(viewUitily),
      mRoomWindow(roomWindow),
      mOwnedView(std::make_unique<ATBorderView>()),
      mView(static_cast<ATBorderView*>(mOwnedView.get())),
      mSegments(new QWidget(mView)),
      mSegmentGroup(new QButtonGroup(mSegments)),
      mGrid(new QMCollectionView(mView)),
      mModel(new QStandardItemModel(mGrid)),
      mCount(new QComboBox(mView)),
      mBalance(new QLabel(mView)),
      mController(*this, session, services, std::move(room)) {
  mView->setObjectName(QStringLiteral("GiftListTable"));
  mView->setFixedSize(kWidth, kHeight);
  mSegments->setObjectName(QStringLiteral("giftCategorySeg"));
  mSegmentGroup->setExclusive(true);
  // The id is the segment's index, given when setCategorySegments adds the button.
  connect(mSegmentGroup, &QButtonGroup::idClicked, this, [this](int index) {
    mController.updateGiftListWithIndex(index);
  });

  // setCategoryFrame counts y from the panel's bottom, so kHeight − kCategoryY is the top-down
  // position that y stands for; the grid starts 6 pixels below it.
  const int gridTop = kHeight - GiftPanelController::kCategoryY + 6;
  mGrid->setObjectName(QStringLiteral("giftListView"));
  // Two rows of cells plus 4 pixels: 2 × 78 + 4 = 160 high and 522 − 20 = 502 wide.
  mGrid->setGeometry(10, gridTop, kWidth - 20, 2 * QMGiftListCellView::kHeight + 4);
  mGrid->setGridSize(QSize(QMGiftListCellView::kWidth, QMGiftListCellView::kHeight));
  mGrid->setSpacing(0);
  mGrid->setUniformItemSizes(true);
  mGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mGrid->setFocusPolicy(Qt::NoFocus);
  mGrid->setModel(mModel);
  // With this delegate, the grid reports a clicked item to collectionView.
  mGrid->setSelectedDelegate(this);
  connect(mGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { showSelection(); });

  const int bottomRow = gridTop + mGrid->height() + 4;
  auto* countTitle = new QLabel(QStringLiteral("数量："), mView);
  countTitle->setGeometry(12, bottomRow, 40, 24);
  mCount->setObjectName(QStringLiteral("giftNumComboBox"));
  // Editable, so any count can be typed; the controller reads it through countText.
  mCount->setEditable(true);
  mCount->addItems({QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("30"), QStringLiteral("66"),
                    QStringLiteral("99"), QStringLiteral("188"), QStringLiteral("520"), QStringLiteral("1314")});
  mCount->setGeometry(52, bottomRow, 90, 24);
  connect(mCount, &QComboBox::editTextChanged, this, [this] {
    // mSettingCount is set while setCountText writes the box, so only the user's edits reach the
    // controller.
    if (!mSettingCount) mController.controlTextDidChange();
  });
  mBalance->setObjectName(QStringLiteral("balanceTextField"));
  mBalance->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  mBalance->setGeometry(kWidth - 232, bottomRow, 220, 24);

  // Runs last, once every widget exists, because the controller fills them through the view's
  // methods.
  mController.awake();
}

QMGiftListViewController::~QMGiftListViewController() {
  // Removes the application-wide filter if it is still installed, so qApp is not left holding this
  // object after it is destroyed.
  if (mWatching) windowClosed();
  if (mWindow) mWindow->removeEventFilter(this);
}

QMGiftListCellView* QMGiftListViewController::cellAt(int index) const {
  // A negative index is rejected before the cast, so it cannot wrap around to a large size_t; any
  // index out of range gives null.
  return index >= 0 && static_cast<std::size_t>(index) < mCells.size() ? mCells[static_cast<std::size_t>(index)]
                                                                       : nullptr;
}

void QMGiftListViewController::popUpLocatedAtScreenRect(const QRect& rect) {
  // The category row is rebuilt on each popup.
  mController.udpateGiftCategoryView();
  if (!mWindow) {
    mWindow = std::make_unique<ATPopupWindow>();
    mWindow->setObjectName(QStringLiteral("giftPanelWindow"));
    // From here the window owns the box and mOwnedView is empty; mView still points at the box.
    mWindow->setContentView(mOwnedView.release());
    // Watches the window itself so that its Hide event can end the watching.
    mWindow->installEventFilter(this);
  }
  mWindow->placeAbove(rect.topLeft());
  // The window's anchor x puts the pointer on the opening button even after the window moved aside
  // to stay on the screen.
  mView->setPointerTip(mWindow->anchorX());
  mWindow->popup();
  // A popup while already watching does not install the filter a second time.
  if (mWatching) return;
  mWatching = true;
  qApp->installEventFilter(this);
}

void QMGiftListViewController::closeAndSendAction(bool /*send*/) {
  // Closing hides the window, which eventFilter takes as the end of watching.
  if (mWindow) mWindow->close();
}

void QMGiftListViewController::windowClosed() {
  if (!mWatching) return;
  mWatching = false;
  qApp->removeEventFilter(this);
}

bool QMGiftListViewController::eventFilter(QObject* watched, QEvent* event) {
  // However the window closed, its Hide ends the watching; returning false lets the event carry
  // on.
  if (watched == mWindow.get() && event->type() == QEvent::Hide) {
    windowClosed();
    return false;
  }
  // Only mouse presses and key presses count, and only while the panel shows.
  if (!mWatching || (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::KeyPress)) return false;
  if (!watched->isWidgetType()) return false;
  const QWidget* window = static_cast<QWidget*>(watched)->window();
  const FacePanelKey key = facePanelKeyOf(event);
  // A press in the room window, in the panel or anywhere else; a room window that is gone matches
  // nothing and counts as elsewhere.
  const GiftPanelEventPlace place = window != nullptr && window == mRoomWindow ? GiftPanelEventPlace::kRoomWindow
                                    : window != nullptr && window == mWindow.get() ? GiftPanelEventPlace::kPanel
                                                                                   : GiftPanelEventPlace::kElsewhere;
  const FacePanelEventAction action = giftPanelEventAction(place, key);
  if (action.close) closeAndSendAction(key == FacePanelKey::kReturn);
  return action.swallow;
}

// IGiftPanelView.

void QMGiftListViewController::setCategorySegments(const std::vector<std::string>& names,
                                                   const std::vector<int>& widths) {
  // buttons() returns a copy of the list, so buttons can be removed and deleted while looping over
  // it.
  for (QAbstractButton* button : mSegmentGroup->buttons()) {
    mSegmentGroup->removeButton(button);
    delete button;
  }
  int x = 0;
  // Only as many segments are made as both names and widths allow.
  for (std::size_t k = 0; k < names.size() && k < widths.size(); ++k) {
    auto* button = new QPushButton(QString::fromStdString(names[k]), mSegments);
    button->setObjectName(QStringLiteral("giftCategory%1").arg(k));
    button->setCheckable(true);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(x, 0, widths[k], GiftPanelController::kCategoryHeight);
    button->show();
    // The id k is what idClicked later hands to updateGiftListWithIndex.
    mSegmentGroup->addButton(button, static_cast<int>(k));
    x += widths[k];
  }
}

void QMGiftListViewController::setCategoryFrame(int x, int y, int width, int height) {
  // Flips y to count from the top: y 10 and height 30 give top 262 − 10 − 30 = 222.
  mSegments->setGeometry(x, kHeight - y - height, width, height);
}

void QMGiftListViewController::selectCategory(int index) {
  if (QAbstractButton* button = mSegmentGroup->button(index)) button->setChecked(true);
}

void QMGiftListViewController::setGifts(const std::vector<std::shared_ptr<QVGiftItem>>& gifts) {
  mModel->clear();
  // mCells is emptied so it never holds the previous list's cells.
  mCells.clear();
  for (std::size_t k = 0; k < gifts.size(); ++k) {
    const auto& gift = gifts[k];
    auto* item = new QStandardItem;
    item->setSizeHint(QSize(QMGiftListCellView::kWidth, QMGiftListCellView::kHeight));
    item->setEditable(false);
    mModel->appendRow(item);
    auto* cell = new QMGiftListCellView(mViewUitily);
    cell->setObjectName(QStringLiteral("gift%1").arg(k));
    cell->giftName()->setText(QString::fromStdString(gift->name()));
    // The price is rounded to the nearest whole number (9.5 shows as "10Z点").
    cell->giftPrice()->setText(QStringLiteral("%1Z点").arg(static_cast<qlonglong>(std::lround(gift->price()))));
    // The gift's picture address, built from the catalogue's prefix.
    const std::string picture = gift->imageString();
    // A gift with no picture address keeps an empty image view.
    if (!picture.empty()) cell->giftImageView()->setImageViewWithPath(picture, kGiftPictureSaveType);
    // The cell is shown over row k, so row and cell index agree for cellAt and showSelection.
    mGrid->setIndexWidget(mModel->index(static_cast<int>(k), 0), cell);
    mCells.push_back(cell);
  }
}

void QMGiftListViewController::clearSelection() {
  mGrid->clearSelection();
  showSelection();
}

void QMGiftListViewController::showSelection() {
  const QModelIndexList selected = mGrid->selectionModel()->selectedIndexes();
  for (std::size_t k = 0; k < mCells.size(); ++k) {
    bool on = false;
    // A cell is on when any selected index lies in its row.
    for (const QModelIndex& index : selected) on = on || index.row() == static_cast<int>(k);
    mCells[k]->setSelected(on);
  }
}

std::string QMGiftListViewController::countText() const { return mCount->currentText().toStdString(); }

void QMGiftListViewController::setCountText(const std::string& text) {
  mSettingCount = true;
  mCount->setEditText(QString::fromStdString(text));
  mSettingCount = false;
}

void QMGiftListViewController::setBalance(std::int64_t balance) { mBalance->setText(groupedBalance(balance)); }

void QMGiftListViewController::collectionView(QMCollectionView* /*view*/, int itemSelectedIndex) {
  // The controller handles the gift first; the signal then lets the room window take the keyboard
  // back.
  mController.itemSelected(itemSelectedIndex);
  emit giftChosen();
}

}  // namespace qv::ui

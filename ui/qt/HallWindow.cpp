/*
 * Builds the hall window's widgets and turns their signals into calls on QMHallWindowController,
 * which decides what is shown while the window only draws it. The room outline (a tree) and the
 * anchors table sit in one stacked layout; each reload rebuilds rows by asking the controller for
 * counts and items. mItems maps every tree row to the HallOutlineItem it shows, so later signals
 * and lookups translate rows back to items. Row widgets draw the cell contents, and a theme row
 * fills its room menu through the controller each time it opens. HallWindowController owns the
 * window, the hall controller and the optional account views, wires them in order and tears them
 * down in reverse.
 */
#include "ui/qt/HallWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QTabBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <utility>

#include "client/model/QVRoomItem.h"
#include "client/model/QVRoomThemeItem.h"
#include "ui/qt/AppSetup.h"
#include "ui/qt/HallHeaderView.h"
#include "ui/qt/HallRoomWindow.h"
#include "ui/qt/QVImageView.h"
#include "ui/qt/WindowPlacement.h"

namespace qv::ui {

namespace {

using C = QMHallWindowController;

QString text(const std::string& value) { return QString::fromStdString(value); }

// Peers' and users' texts are never markup.
QLabel* plainLabel(QWidget* parent, const QString& name, const QString& value) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setText(value);
  // Mouse events pass through to the row, tree or table below, so a click on a label still selects
  // its row.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

QVImageView* pictureView(QMViewUitily& viewUitily, QWidget* parent, const QString& name, int size,
                         const std::string& defaultImage, const std::optional<std::string>& address) {
  auto* view = new QVImageView(viewUitily, parent);
  view->setObjectName(name);
  view->setFixedSize(size, size);
  view->setAttribute(Qt::WA_TransparentForMouseEvents);
  view->setImageNamed(text(defaultImage));
  // The default image shows at once; an address, when given, is handed on with the temporary save
  // type.
  if (address) view->setImageViewWithPath(*address, C::kTemporarySaveType);
  return view;
}

// A row of the hall's table: picture, name and a count named `countName`.
QHBoxLayout* tableRow(QWidget* row, QMViewUitily& viewUitily, const HallTableCellContent& content,
                      const QString& countName) {
  row->setObjectName(text(content.identifier));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->addWidget(pictureView(viewUitily, row, QStringLiteral("imageView"), 40, content.defaultImage,
                                content.pictureURL));
  layout->addWidget(plainLabel(row, QStringLiteral("nameTextField"), text(content.name)), 1);
  layout->addWidget(plainLabel(row, countName, text(content.countText)));
  return layout;
}

// A menu item's title shown as it stands: "&" marks no shortcut.
QString menuTitle(const std::string& title) { return text(title).replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

// Room rows.

QMRoomListCellView::QMRoomListCellView(QMViewUitily& viewUitily, const RoomCellContent& content,
                                       std::function<void(const RoomCellContent&)> onDelete, QWidget* parent)
    : QWidget(parent), mContent(content) {
  setObjectName(text(C::kRoomCellIdentifier));
  setProperty("roomListCellType", content.type);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);
  row->addWidget(pictureView(viewUitily, this, QStringLiteral("roomImageView"), 40, content.defaultImage,
                             content.pictureURL));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  texts->addWidget(plainLabel(this, QStringLiteral("nameTextField"), text(content.name)));
  texts->addWidget(plainLabel(this, QStringLiteral("idTextField"), text(content.idText)));
  row->addLayout(texts, 1);
  QLabel* online = plainLabel(this, QStringLiteral("onlineNumTextField"), text(content.onlineText));
  // The online count and delete button are always laid out but hidden when the content says so.
  online->setVisible(content.onlineShown);
  row->addWidget(online);
  mDeleteButton = new QPushButton(QStringLiteral("删除"), this);
  mDeleteButton->setObjectName(QStringLiteral("deleteButton"));
  mDeleteButton->setAutoDefault(false);
  mDeleteButton->setVisible(content.deleteButtonShown);
  row->addWidget(mDeleteButton);
  // The content passed is mContent, the copy taken at construction, so a click reports this row's
  // room whatever the hall's data has become.
  connect(mDeleteButton, &QPushButton::clicked, this, [this, onDelete = std::move(onDelete)] {
    if (onDelete) onDelete(mContent);
  });
}

// Anchor rows.

QMHallAnthorCellView::QMHallAnthorCellView(QMViewUitily& viewUitily, const HallTableCellContent& content,
                                           QWidget* parent)
    : QWidget(parent) {
  tableRow(this, viewUitily, content, QStringLiteral("heNumTextField"));
}

// Theme rows.

// The row's menu as the hall fills it: one room view per room.
class QMHallThemeCellView::Menu final : public IThemeRoomMenu {
 public:
  Menu(QMViewUitily& viewUitily, QMHallThemeCellView& row) : mViewUitily(viewUitily), mRow(row) {}
  // Each room becomes a widget inside a QWidgetAction parented to the row's menu, so the menu's
  // clear on the next opening deletes it.
  void addRoomItem(const std::shared_ptr<QVRoomItem>& room) override {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("QVRoomListCell"));
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(pictureView(mViewUitily, view, QStringLiteral("roomImageView"), 32, C::kRoomDefaultImage,
                                  room->picURL()));
    layout->addWidget(plainLabel(view, QStringLiteral("nameLabel"), text(room->name())), 1);
    layout->addWidget(plainLabel(view, QStringLiteral("idLabel"), text(room->idString())));
    const std::int32_t users = room->curUser();
    // A count below one shows as an empty label: 0 users leaves numLabel blank, 3 shows "3".
    layout->addWidget(plainLabel(view, QStringLiteral("numLabel"), users >= 1 ? QString::number(users) : QString()));
    auto* action = new QWidgetAction(mRow.mMenu);
    action->setDefaultWidget(view);
    mRow.mMenu->addAction(action);
  }
  // The menu is opening already.
  void popUp() override {}

 private:
  QMViewUitily& mViewUitily;
  QMHallThemeCellView& mRow;
};

QMHallThemeCellView::QMHallThemeCellView(QMViewUitily& viewUitily, const HallTableCellContent& content,
                                         QMHallWindowController& hall, QWidget* parent)
    : QWidget(parent), mHall(hall), mTheme(content.theme) {
  QHBoxLayout* row = tableRow(this, viewUitily, content, QStringLiteral("onlineNumTextField"));
  mPopUpButton = new QPushButton(QStringLiteral("▾"), this);
  mPopUpButton->setObjectName(QStringLiteral("popUpButton"));
  mPopUpButton->setAutoDefault(false);
  mPopUpButton->setFixedWidth(28);
  row->addWidget(mPopUpButton);
  mMenu = new QMenu(this);
  mMenu->setObjectName(QStringLiteral("roomMenu"));
  mMenuAdapter = std::make_unique<Menu>(viewUitily, *this);
  connect(mMenu, &QMenu::aboutToShow, this, [this] {
    // The row stays highlighted once its menu opens; paintEvent reads the flag.
    mIsSelected = true;
    // Each opening lists the rooms afresh, so they never show twice.
    mMenu->clear();
    // The hall fills the menu through the adapter's addRoomItem, for the theme this row was made
    // with.
    mHall.roomThemeWillSelectedWithMenu(mMenuAdapter.get(), mTheme);
    update();
  });
  connect(mPopUpButton, &QPushButton::clicked, this, [this] {
    // The menu gets the confined rectangle's width and at most its height, and opens at its top
    // left.
    const QRect confined = menuRect();
    mMenu->setFixedWidth(confined.width());
    mMenu->setMaximumHeight(confined.height());
    mMenu->popup(confined.topLeft());
  });
}

QMHallThemeCellView::~QMHallThemeCellView() = default;

QRect QMHallThemeCellView::menuRect() const {
  const QScreen* screen = this->screen();
  // Without a screen the height is 0 and the flips below measure from y 0.
  const int screenHeight = screen != nullptr ? screen->geometry().height() : 0;
  // The button's origin as the menu's rule measures it: its bottom left,
  // counted up from the screen's bottom.
  const QPoint topLeft = mPopUpButton->mapToGlobal(QPoint(0, 0));
  const int bottomUp = flippedY(topLeft.y(), mPopUpButton->height(), screenHeight);
  const WindowFrame rect = themeMenuRect(width(), topLeft.x(), bottomUp);
  // The rectangle from themeMenuRect is flipped back to top-down screen coordinates for QMenu.
  return {rect.x, flippedY(rect.y, rect.height, screenHeight), rect.width, rect.height};
}

void QMHallThemeCellView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), mIsSelected ? QColor(Qt::gray) : QColor(Qt::transparent));
}

void QMHallThemeCellView::mousePressEvent(QMouseEvent* event) {
  // A click toggles the highlight; accepting the event keeps it from reaching the table.
  mIsSelected = !mIsSelected;
  update();
  event->accept();
}

// The window.

HallWindow::HallWindow(QMViewUitily& viewUitily, const MenuCommands& commands) : mViewUitily(viewUitily) {
  setObjectName(QStringLiteral("QMHallWindowController"));
  setWindowTitle(QStringLiteral("Quaver 大厅"));
  resize(kWidth, kHeight);
  addApplicationMenu(menuBar(), commands);

  auto* content = new QWidget(this);
  content->setObjectName(QStringLiteral("contentView"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(buildHeader());

  mSearchField = new QLineEdit(content);
  mSearchField->setObjectName(QStringLiteral("searchRoomField"));
  mSearchField->setPlaceholderText(QStringLiteral("搜索房间"));
  mSearchField->setClearButtonEnabled(true);
  // The filter turns Return and the loss of focus into the end of a search; see eventFilter.
  mSearchField->installEventFilter(this);
  connect(mSearchField, &QLineEdit::textChanged, this, [this] {
    // textChanged fires for setText as well, which is why setSearchText only sets a changed text.
    if (mController != nullptr) mController->searchFieldTextDidChange();
  });
  column->addWidget(mSearchField);

  mSegments = new QTabBar(content);
  mSegments->setObjectName(QStringLiteral("segmentControl"));
  mSegments->addTab(QStringLiteral("房间"));
  mSegments->addTab(QStringLiteral("主播"));
  mSegments->addTab(QStringLiteral("我的"));
  mSegments->setExpanding(true);
  connect(mSegments, &QTabBar::tabBarClicked, this, [this](int index) {
    // tabBarClicked gives -1 for a click outside every tab; such clicks are dropped.
    if (mController != nullptr && index >= 0) mController->segmentSelected(index);
  });
  column->addWidget(mSegments);

  mSpinner = new QProgressBar(content);
  mSpinner->setObjectName(QStringLiteral("progressIndicator"));
  // A 0 to 0 range makes the bar an endless busy indicator, shown only while the spinner runs.
  mSpinner->setRange(0, 0);
  mSpinner->setTextVisible(false);
  mSpinner->setFixedHeight(6);
  mSpinner->hide();
  column->addWidget(mSpinner);

  auto* lists = new QWidget(content);
  mLists = new QStackedLayout(lists);
  mOutlineScroll = new QWidget(lists);
  mOutlineScroll->setObjectName(QStringLiteral("myRoomListScrollView"));
  auto* outlineBox = new QVBoxLayout(mOutlineScroll);
  outlineBox->setContentsMargins(0, 0, 0, 0);
  mOutline = new QTreeWidget(mOutlineScroll);
  mOutline->setObjectName(QStringLiteral("outLineView"));
  mOutline->setHeaderHidden(true);
  mOutline->setColumnCount(1);
  // A double click opens a room through outLineViewDoubleAction, so it must not also toggle a
  // group.
  mOutline->setExpandsOnDoubleClick(false);
  mOutline->setSelectionMode(QAbstractItemView::SingleSelection);
  mOutline->header()->setStretchLastSection(true);
  outlineBox->addWidget(mOutline);
  connect(mOutline, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* row) {
    const HallOutlineItem* item = itemOf(row);
    if (mController != nullptr && item != nullptr) mController->outlineItemWillExpand(*item);
  });
  // Selection goes through outlineSelectionChanged, which lets the controller refuse it.
  connect(mOutline, &QTreeWidget::itemSelectionChanged, this, &HallWindow::outlineSelectionChanged);
  mOutline->installEventFilter(this);
  connect(mOutline, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (mController != nullptr) mController->outLineViewDoubleAction();
  });

  mTableScroll = new QWidget(lists);
  mTableScroll->setObjectName(QStringLiteral("roomListScrollView"));
  auto* tableBox = new QVBoxLayout(mTableScroll);
  tableBox->setContentsMargins(0, 0, 0, 0);
  mTable = new QTableWidget(mTableScroll);
  mTable->setObjectName(QStringLiteral("tableView"));
  mTable->setColumnCount(1);
  mTable->horizontalHeader()->hide();
  mTable->horizontalHeader()->setStretchLastSection(true);
  mTable->verticalHeader()->hide();
  mTable->verticalHeader()->setDefaultSectionSize(C::kRoomRowHeight);
  mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  mTable->setSelectionMode(QAbstractItemView::SingleSelection);
  mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tableBox->addWidget(mTable);
  // Only the new row is used; it is -1 when no cell is current.
  connect(mTable, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (mController != nullptr) mController->tableViewSelectionDidChange(row);
  });
  mTable->installEventFilter(this);
  connect(mTable, &QTableWidget::cellDoubleClicked, this, [this] {
    if (mController != nullptr) mController->anthorViewDoubleAction();
  });
  mLists->addWidget(mOutlineScroll);
  mLists->addWidget(mTableScroll);
  column->addWidget(lists, 1);

  auto* bottom = new QWidget(content);
  bottom->setObjectName(QStringLiteral("bottomView"));
  bottom->setFixedHeight(30);
  bottom->setAutoFillBackground(true);
  QPalette palette = bottom->palette();
  palette.setColor(QPalette::Window, QColor(197, 197, 197));
  bottom->setPalette(palette);
  column->addWidget(bottom);
  setCentralWidget(content);

  mSearchMenu = new QMenu(this);
  mSearchMenu->setObjectName(QStringLiteral("searchMenu"));

  // A separate tool window, hidden until showRoomListPanel.
  mRoomListPanel = new QWidget(this, Qt::Tool);
  mRoomListPanel->setObjectName(QStringLiteral("roomListPanel"));
  mRoomListPanel->setWindowTitle(QStringLiteral("房间列表"));
  auto* panelBox = new QVBoxLayout(mRoomListPanel);
  auto* roomList = new QListWidget(mRoomListPanel);
  roomList->setObjectName(QStringLiteral("roomListView"));
  panelBox->addWidget(roomList);
  panelBox->addWidget(closeButtonFor(mRoomListPanel), 0, Qt::AlignRight);
  mRoomListPanel->resize(320, 400);
}

HallWindow::~HallWindow() {
  // With mController null, every handler above that checks it does nothing while the window and
  // its children are destroyed.
  mController = nullptr;
  disconnectChildren(this);
}

// Made without a parent; the column's addWidget reparents it into the content, where
// HallAccountViews finds it by name.
QWidget* HallWindow::buildHeader() { return new HallHeaderView(mViewUitily); }

bool HallWindow::eventFilter(QObject* watched, QEvent* event) {
  // Return on a selected row does what a double click on it does.
  if ((watched == mOutline || watched == mTable) && mController != nullptr && event->type() == QEvent::KeyPress) {
    // Reached only for key presses on the outline or table with a controller attached.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Groups are the top rows; their rooms are below them.
      if (watched == mOutline && mOutline->currentItem() != nullptr && mOutline->currentItem()->parent() != nullptr) {
        // Consumed, so the tree does not also act on Return; Return on a group row falls through.
        mController->outLineViewDoubleAction();
        return true;
      }
      // A current row of -1 means nothing is selected, and Return then falls through.
      if (watched == mTable && mTable->currentRow() >= 0) {
        mController->anthorViewDoubleAction();
        return true;
      }
    }
  }
  if (watched == mSearchField && mController != nullptr) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Return ends the search with true; the key is not consumed, so the field still receives it.
      if (key == Qt::Key_Return || key == Qt::Key_Enter) mController->controlTextDidEndEditing(true);
    } else if (event->type() == QEvent::FocusOut) {
      // A menu that pops up takes the keyboard for a moment; that is no end
      // of the editing.
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::PopupFocusReason) mController->controlTextDidEndEditing(false);
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void HallWindow::showEvent(QShowEvent* event) {
  // After the base handling, std::exchange returns the old flag and sets it, so only the first
  // showing focuses the search field.
  QMainWindow::showEvent(event);
  // What a user types first into the hall is a room to find.
  if (!std::exchange(mShownOnce, true)) mSearchField->setFocus();
}

void HallWindow::mousePressEvent(QMouseEvent* event) {
  // A click on the window's empty area drops the keyboard focus, ending any mood or search edit
  // before the press is handled.
  clearFirstResponder();
  QMainWindow::mousePressEvent(event);
}

// IHallWindowView.

void HallWindow::setSpinnerRunning(bool running) { mSpinner->setVisible(running); }

// isHidden reads the widget's own flag, so the answer holds even while the window itself is not
// shown.
bool HallWindow::spinnerRunning() const { return !mSpinner->isHidden(); }

void HallWindow::selectSegment(int segment) {
  // Blocked so that setting the tab from the controller sends no signal back through the tab bar.
  const QSignalBlocker quiet(mSegments);
  mSegments->setCurrentIndex(segment);
}

void HallWindow::showOutline() { mLists->setCurrentWidget(mOutlineScroll); }

void HallWindow::showAnchorsTable() { mLists->setCurrentWidget(mTableScroll); }

// The key names a top row across reloads, when its QTreeWidgetItem is replaced: a theme with node
// ID 7 gives "theme 7", a group named Recent gives "group Recent"; every other kind gives an empty
// key.
std::string HallWindow::keyOf(const HallOutlineItem& item) {
  switch (item.kind) {
    case HallOutlineItem::Kind::kTheme: return "theme " + std::to_string(item.theme->nodeID());
    case HallOutlineItem::Kind::kGroup: return "group " + item.groupName;
    default: return {};
  }
}

const HallOutlineItem* HallWindow::itemOf(QTreeWidgetItem* row) const {
  const auto found = mItems.find(row);
  return found == mItems.end() ? nullptr : &found->second;
}

QTreeWidgetItem* HallWindow::topRowOf(const HallOutlineItem& item) const {
  const std::string key = keyOf(item);
  // Only top rows are searched, comparing keys rather than items since rows are rebuilt.
  for (int i = 0; i < mOutline->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = mOutline->topLevelItem(i);
    if (const HallOutlineItem* shown = itemOf(row); shown != nullptr && keyOf(*shown) == key) return row;
  }
  return nullptr;
}

// Records the row's item before its widget is built, so itemOf finds it; needs mController set,
// which every caller checks.
QTreeWidgetItem* HallWindow::addRow(QTreeWidgetItem* parent, const HallOutlineItem& item) {
  auto* row = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(mOutline);
  mItems[row] = item;
  const HallOutlineItem* parentItem = parent != nullptr ? itemOf(parent) : nullptr;
  // The height comes from the controller per item; width 0 leaves the width to the tree.
  row->setSizeHint(0, QSize(0, mController->heightOfRowByItem(item)));
  if (mController->isSpecialGroup(item)) {
    // Whether the expand arrow shows depends on the parent's item, which is null for a top row.
    row->setChildIndicatorPolicy(C::isItemExpandable(parentItem) ? QTreeWidgetItem::ShowIndicator
                                                                 : QTreeWidgetItem::DontShowIndicator);
    QLabel* header = plainLabel(nullptr, text(C::kHeaderIdentifier), text(mController->headerText(item)));
    // A special group gets a plain text header label; every other row gets a room cell whose
    // delete button goes to the controller.
    mOutline->setItemWidget(row, 0, header);
  } else {
    auto* cell = new QMRoomListCellView(mViewUitily, mController->roomCell(item, parentItem),
                                        [this](const RoomCellContent& content) {
                                          if (mController != nullptr) mController->deleteRoomItem(content);
                                        });
    mOutline->setItemWidget(row, 0, cell);
  }
  return row;
}

void HallWindow::fillChildren(QTreeWidgetItem* row) {
  // takeChildren detaches the old child rows; each leaves mItems before it is deleted, so the map
  // keeps no freed row.
  for (QTreeWidgetItem* child : row->takeChildren()) {
    mItems.erase(child);
    delete child;
  }
  // Copied because addRow below inserts into mItems; row must already be in that map.
  const HallOutlineItem item = *itemOf(row);
  const int count = mController->numberOfChildrenOfItem(&item);
  for (int i = 0; i < count; ++i) {
    if (const std::optional<HallOutlineItem> child = mController->child(i, &item)) addRow(row, *child);
  }
}

void HallWindow::reloadOutline() {
  if (mController == nullptr) return;
  // Signals are blocked so that clearing and rebuilding the tree report no expansions or
  // selections to the controller.
  const QSignalBlocker quiet(mOutline);
  // Expansion is remembered by key because clear deletes every row: a group expanded before the
  // reload is expanded again, and a new top row starts collapsed.
  std::map<std::string, bool> expanded;
  for (int i = 0; i < mOutline->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = mOutline->topLevelItem(i);
    if (const HallOutlineItem* item = itemOf(row)) expanded[keyOf(*item)] = row->isExpanded();
  }
  mOutline->clear();
  mItems.clear();
  const int count = mController->numberOfChildrenOfItem(nullptr);
  for (int i = 0; i < count; ++i) {
    const std::optional<HallOutlineItem> item = mController->child(i, nullptr);
    if (!item) continue;
    QTreeWidgetItem* row = addRow(nullptr, *item);
    // Children are filled for every top row at once, whether or not it is expanded.
    fillChildren(row);
    const auto was = expanded.find(keyOf(*item));
    row->setExpanded(was != expanded.end() && was->second);
  }
}

void HallWindow::reloadOutlineTheme(const std::shared_ptr<QVRoomThemeItem>& theme) {
  if (mController == nullptr) return;
  const QSignalBlocker quiet(mOutline);
  // A theme with no top row on show is left alone; otherwise its item, header text and children
  // are rebuilt from the given theme.
  if (QTreeWidgetItem* row = topRowOf(HallOutlineItem::ofTheme(theme))) {
    mItems[row] = HallOutlineItem::ofTheme(theme);
    if (auto* header = qobject_cast<QLabel*>(mOutline->itemWidget(row, 0))) {
      header->setText(text(mController->headerText(mItems[row])));
    }
    fillChildren(row);
  }
}

void HallWindow::expandAllOutlineItems() {
  for (int i = 0; i < mOutline->topLevelItemCount(); ++i) mOutline->topLevelItem(i)->setExpanded(true);
}

void HallWindow::toggleOutlineGroup(const HallOutlineItem& group) {
  if (QTreeWidgetItem* row = topRowOf(group)) row->setExpanded(!row->isExpanded());
}

void HallWindow::outlineSelectionChanged() {
  // mSelecting marks a clear made here or in deselectAll, whose selection signal must not be
  // judged again.
  if (mController == nullptr || mSelecting) return;
  const QList<QTreeWidgetItem*> selected = mOutline->selectedItems();
  if (selected.isEmpty()) return;
  const HallOutlineItem* item = itemOf(selected.front());
  if (item == nullptr) return;
  // If the controller refuses the item, the selection is cleared.
  if (!mController->shouldSelectItem(*item)) {
    mSelecting = true;
    mOutline->clearSelection();
    mSelecting = false;
  }
}

void HallWindow::reloadAnchorsTable() {
  if (mController == nullptr) return;
  const QSignalBlocker quiet(mTable);
  // The row count comes from the controller; a row whose content it does not return stays empty.
  mTable->clearContents();
  const int rows = mController->numberOfRowsInTableView();
  mTable->setRowCount(rows);
  for (int row = 0; row < rows; ++row) {
    const std::optional<HallTableCellContent> cell = mController->tableCell(row);
    if (!cell) continue;
    // Content with a theme gets a theme row with its room menu; any other gets an anchor row.
    QWidget* view = cell->theme ? static_cast<QWidget*>(new QMHallThemeCellView(mViewUitily, *cell, *mController))
                                : static_cast<QWidget*>(new QMHallAnthorCellView(mViewUitily, *cell));
    mTable->setCellWidget(row, 0, view);
  }
}

void HallWindow::deselectAll() {
  // The flag keeps outlineSelectionChanged from judging this clear as a user's choice.
  mSelecting = true;
  mOutline->clearSelection();
  mSelecting = false;
  const QSignalBlocker quiet(mTable);
  mTable->clearSelection();
  // With -1, -1 no cell is current; the blocker keeps the controller from hearing about row -1.
  mTable->setCurrentCell(-1, -1);
}

void HallWindow::showRoomListPanel() {
  mRoomListPanel->show();
  mRoomListPanel->raise();
}

void HallWindow::closeRoomListPanel() { mRoomListPanel->hide(); }

std::string HallWindow::searchText() const { return mSearchField->text().toStdString(); }

void HallWindow::setSearchText(const std::string& value) {
  const QString next = text(value);
  // Comparing first avoids a textChanged, and so a searchFieldTextDidChange, when the text is
  // already shown.
  if (mSearchField->text() != next) mSearchField->setText(next);
}

void HallWindow::popUpSearchMenu(const std::string& title, const std::vector<SearchMenuItem>& items) {
  // The one search menu is reused: clear drops the previous actions along with their connections.
  mSearchMenu->clear();
  // menuTitle doubles each &: "A&B" becomes "A&&B", shown as A&B rather than underlining B.
  mSearchMenu->setTitle(menuTitle(title));
  mSearchMenu->setMinimumWidth(mSearchField->width());
  for (const SearchMenuItem& item : items) {
    QAction* action = mSearchMenu->addAction(menuTitle(item.title));
    // An item without a tag is shown but does nothing when chosen.
    if (!item.tag) continue;
    action->setData(*item.tag);
    connect(action, &QAction::triggered, this, [this, tag = *item.tag] {
      if (mController != nullptr) mController->roomSelected(tag);
    });
  }
  // Opens just below the field, at least as wide as it.
  mSearchMenu->popup(mSearchField->mapToGlobal(QPoint(0, mSearchField->height())));
}

void HallWindow::clearFirstResponder() {
  if (QWidget* focused = focusWidget()) focused->clearFocus();
}

QTreeWidgetItem* HallWindow::outlineRowOfRoom(std::int64_t roomID) const {
  for (const auto& [row, item] : mItems) {
    // Only rooms and entries carry an ID, a room in its room object and an entry in its own field;
    // the first match in mItems' iteration order is returned.
    if (item.kind != HallOutlineItem::Kind::kRoom && item.kind != HallOutlineItem::Kind::kEntry) continue;
    const std::int64_t id = item.kind == HallOutlineItem::Kind::kRoom ? item.room->ID() : item.entry.ID;
    if (id == roomID) return const_cast<QTreeWidgetItem*>(row);
  }
  return nullptr;
}

QTreeWidgetItem* HallWindow::outlineRowTitled(const QString& header) const {
  for (int i = 0; i < mOutline->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = mOutline->topLevelItem(i);
    // Matches a top row by its header label's text; rows holding room cells have no QLabel widget
    // and never match.
    if (auto* label = qobject_cast<QLabel*>(mOutline->itemWidget(row, 0)); label != nullptr && label->text() == header) {
      return row;
    }
  }
  return nullptr;
}

// The controller.

HallWindowController::HallWindowController(const MenuCommands& commands, BaseWindowServices services,
                                           QVSession& session, IHallServices& hallServices, HallRoomWindowSeams seams,
                                           HallAccountSeams account)
    : mWindow(std::make_unique<HallWindow>(*services.viewUitily, commands)),
      mAdapter(mWindow.get()),
      mSheets(mWindow.get()) {
  HallWindowEnvironment environment;
  environment.session = &session;
  environment.services = &hallServices;
  // A room window opens cascaded from the hall rather than over it, and
  // the account side watches it for its restores.
  if (seams.makeRoomWindow) {
    // mAccount is read when a room is made, not now, so the account views made below still get to
    // watch every room window.
    environment.makeRoomWindow = [this, make = std::move(seams.makeRoomWindow)](auto userClose, auto enterRoom) {
      std::unique_ptr<IHallRoomWindow> room = make(std::move(userClose), std::move(enterRoom));
      if (auto* shown = dynamic_cast<HallRoomWindow*>(room.get())) {
        WindowPlacement::cascade(shown->room().widget(), mWindow.get());
        if (mAccount) mAccount->watchRestores(shown->room().widget());
      }
      return room;
    };
  }
  // A copy for the account views, since services is moved into the hall controller.
  const BaseWindowServices base = services;
  mController = std::make_unique<QMHallWindowController>(mSheets, std::move(services), *mWindow,
                                                        std::move(environment));
  // Attached before windowDidLoad, so the window's signals reach the controller from the start.
  mWindow->attach(mController.get());
  // Without account services no account views are made and the hall gets no account controller.
  if (account.services != nullptr) {
    mAccount = std::make_unique<HallAccountViews>(*mWindow, *mController, base, std::move(account));
    mController->setAccountController(&mAccount->controller());
  }
  // Loading runs only once the window and any account views are wired.
  mController->windowDidLoad();
  if (mAccount) mAccount->controller().updateUserContent();
}

HallWindowController::~HallWindowController() {
  // Torn down in reverse: the window stops calling the hall controller, the hall forgets the
  // account controller, the account views go before the hall controller they reference, and that
  // controller before the window it draws on.
  mWindow->attach(nullptr);
  if (mAccount) mController->setAccountController(nullptr);
  mAccount.reset();
  mController.reset();
  mWindow.reset();
}

}  // namespace qv::ui

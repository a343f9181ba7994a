/*
 * Shows a room's users in a one-column table and wires the tab bar, search field and table to a
 * QMUserListController. UserListModel holds the shared user items, and UserListCellDelegate paints
 * each row from userRowLook: photo, level and seller icons, the coloured name, the id, and three
 * status icons on the right. A photo not yet on disk is requested once per URL, and the table
 * repaints when its notification arrives. RoomUserListView passes tab switches, search edits, menu
 * choices and clicks to mController, which may be null, and it owns the info panel shown for a
 * chosen user.
 */
#include "ui/qt/UserListView.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmapCache>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QTabBar>
#include <QTimer>

#include <utility>

#include "client/model/QVUserItem.h"
#include "ui/core/QMViewUitily.h"
#include "ui/qt/AppSetup.h"
#include "ui/qt/QVImageView.h"

namespace qv::ui {

namespace {

// Picture shown when a user has no photo URL or the photo has not been downloaded yet.
constexpr char kDefaultPhoto[] = "Default_user_photo";
constexpr int kPhotoSize = 32;
constexpr int kIconSize = 16;
// How long a panel takes to come up from half strength.
constexpr int kFadeInMs = 250;

QString text(const std::string& value) { return QString::fromStdString(value); }

// A picture file, kept once loaded.
QPixmap filePixmap(const QString& path) {
  QPixmap pixmap;
  // Pixmaps are keyed by path, so if QPixmapCache evicts an entry the file is simply loaded again.
  if (!QPixmapCache::find(path, &pixmap)) {
    pixmap.load(path);
    QPixmapCache::insert(path, pixmap);
  }
  return pixmap;
}

// An application picture by name.
QPixmap appPixmap(const QString& name) { return filePixmap(applicationImagePath(name)); }

// kBlack and any unlisted value fall through to black.
QColor colourOf(UserRowLook::Colour colour) {
  switch (colour) {
    case UserRowLook::Colour::kRed:
      return Qt::red;
    case UserRowLook::Colour::kPurple:
      return QColor(128, 0, 128);
    case UserRowLook::Colour::kBlack:
      break;
  }
  return Qt::black;
}

// Nothing is drawn when no image is named or its file gives a null pixmap; callers move x by their
// own rule either way.
void drawIcon(QPainter* painter, const QRect& place, const std::optional<std::string>& image) {
  if (!image) return;
  const QPixmap pixmap = appPixmap(text(*image));
  if (!pixmap.isNull()) painter->drawPixmap(place, pixmap);
}

}  // namespace

// The window is shown at half opacity first so the animation starts from something visible; the
// animation is parented to the window and deletes itself when it ends.
void fadeInWindow(QWidget* window) {
  window->setWindowOpacity(0.5);
  window->show();
  window->raise();
  window->activateWindow();
  auto* fade = new QPropertyAnimation(window, "windowOpacity", window);
  fade->setDuration(kFadeInMs);
  fade->setStartValue(0.5);
  fade->setEndValue(1.0);
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// The model.

void UserListModel::setUsers(UserItemList users) {
  // A full reset, so views drop every old row and index before the new list is read.
  beginResetModel();
  mUsers = std::move(users);
  endResetModel();
}

void UserListModel::reload() {
  // Repaints rows whose items changed in place; with 3 users that is rows 0 to 2. An empty list is
  // skipped, since index(-1, 0) would be invalid.
  if (!mUsers.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(mUsers.size()) - 1, 0));
}

std::shared_ptr<QVUserItem> UserListModel::user(int row) const {
  // Out-of-range rows give null, which data() and paint() turn into nothing shown.
  if (row < 0 || static_cast<std::size_t>(row) >= mUsers.size()) return nullptr;
  return mUsers[static_cast<std::size_t>(row)];
}

int UserListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(mUsers.size());
}

int UserListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant UserListModel::data(const QModelIndex& index, int role) const {
  const auto shown = user(index.row());
  // Only the display role is answered, with the user's name.
  if (!shown || role != Qt::DisplayRole) return {};
  return text(shown->name());
}

// The rows.

UserListCellDelegate::UserListCellDelegate(QMViewUitily& viewUitily, UserListModel& model, QWidget* table)
    : QStyledItemDelegate(table), mViewUitily(viewUitily), mModel(model), mTable(table) {}

QSize UserListCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The height is fixed and matches the vertical header's default section size set in
  // RoomUserListView.
  return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
}

// Checked in order: no URL gives the default picture, then a loadable cached file is used, and
// otherwise a download starts while the default is shown. Once a URL is in mWaiting, this delegate
// requests no further download or observer for it.
QPixmap UserListCellDelegate::photo(const UserRowLook& look) const {
  if (look.photoUrl.empty()) return appPixmap(kDefaultPhoto);
  if (const auto path = mViewUitily.cachedImagePath(look.photoUrl, look.photoSaveType)) {
    const QPixmap cached = filePixmap(text(*path));
    if (!cached.isNull()) return cached;
  }
  if (!mWaiting.contains(look.photoUrl)) {
    QPointer<QWidget> table = mTable;
    mWaiting[look.photoUrl] = mViewUitily.notifications().addObserver(look.photoUrl, [table](const Notification&) {
      // QPointer lets a late notification do nothing if the table is already gone.
      if (table) table->update();
    });
    mViewUitily.addDownImageWithImageUrl(look.photoUrl, look.photoSaveType);
  }
  return appPixmap(kDefaultPhoto);
}

void UserListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  const auto user = mModel.user(index.row());
  if (!user) return;
  const UserRowLook look = userRowLook(*user);
  // save()/restore() keep this row's opacity, pen and font from reaching other rows.
  painter->save();
  painter->setOpacity(look.alpha);
  const QRect row = option.rect;
  const int top = row.top();
  painter->drawPixmap(QRect(row.left() + 4, top + 4, kPhotoSize, kPhotoSize), photo(look));
  // 42 = photo left offset 4 + photo width 32 + a 6-pixel gap.
  int x = row.left() + 42;
  drawIcon(painter, QRect(x, top + 3, kIconSize, kIconSize), look.levelImage);
  // x moves whenever a level image is named, even if its file fails to load.
  if (look.levelImage) x += kIconSize + 2;
  if (look.seller) {
    drawIcon(painter, QRect(x, top + 3, kIconSize, kIconSize), QMViewUitily::userSellerFullImageName(true));
    x += kIconSize + 2;
  }
  const int right = row.right() - 4;
  // Three 18-pixel icon slots at the right edge; a row from 0 to 299 gives right 295 and iconsLeft
  // 241.
  const int iconsLeft = right - 3 * (kIconSize + 2);
  painter->setPen(colourOf(look.colour));
  painter->setFont(option.font);
  // With no level or seller icon, x is 42, so the name gets 241 - 42 - 2 = 197 pixels before
  // eliding.
  const QRect nameRect(x, top + 2, iconsLeft - x - 2, 18);
  painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                    painter->fontMetrics().elidedText(text(look.name), Qt::ElideRight, nameRect.width()));
  // The id line always starts at 42, under the icons as well as the name.
  painter->drawText(QRect(row.left() + 42, top + 20, iconsLeft - row.left() - 44, 18),
                    Qt::AlignLeft | Qt::AlignVCenter, text(look.idText));
  int icon = iconsLeft;
  // Each missing image leaves its slot empty, so power, state and source keep fixed positions.
  for (const auto& image : {look.powerImage, look.stateImage, look.sourceImage}) {
    drawIcon(painter, QRect(icon, top + 12, kIconSize, kIconSize), image);
    icon += kIconSize + 2;
  }
  painter->restore();
}

// The user-info panel.

UserInfoPanel::UserInfoPanel(QMViewUitily& viewUitily, QWidget* parent) : QDialog(parent, Qt::Tool) {
  setObjectName(QStringLiteral("userInfoPanel"));
  setWindowTitle(QStringLiteral("查看资料"));
  auto* layout = new QGridLayout(this);
  mPhoto = new QVImageView(viewUitily);
  mPhoto->setObjectName(QStringLiteral("photoImageView"));
  mPhoto->setFixedSize(80, 80);
  // The photo spans the first four grid rows in column 0.
  layout->addWidget(mPhoto, 0, 0, 4, 1);
  int line = 0;
  // Puts the caption in column 1 and a plain-text value label in column 2, then moves to the next
  // grid row.
  const auto field = [&](const char* name, const char* title) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(new QLabel(QString::fromUtf8(title)), line, 1);
    layout->addWidget(label, line++, 2);
    return label;
  };
  mName = field("nameTextField", "昵称");
  mID = field("idTextField", "号码");
  mAge = field("ageTextField", "生日");
  mSex = field("sexTextField", "性别");
  mArea = field("areaTextField", "地区");
  mIntro = field("introTextField", "心情");
  mProgress = new QProgressBar;
  mProgress->setObjectName(QStringLiteral("userInfoProgressIndicator"));
  mProgress->setFixedHeight(6);
  mProgress->setTextVisible(false);
  mProgress->hide();
  // The progress bar spans all three columns below the fields.
  layout->addWidget(mProgress, line++, 0, 1, 3);
  layout->addWidget(closeButtonFor(this), line, 2, Qt::AlignRight);
  setMinimumWidth(320);
}

void UserInfoPanel::fill(const UserInfoFields& fields) {
  mName->setText(text(fields.name));
  mID->setText(text(fields.id));
  mSex->setText(text(fields.sex));
  mArea->setText(text(fields.area));
  // A missing age or intro leaves the label's earlier text in place.
  if (fields.age) mAge->setText(text(*fields.age));
  if (fields.intro) mIntro->setText(text(*fields.intro));
  // The default picture stays up until the path-based load replaces it.
  mPhoto->setImageNamed(QString::fromLatin1(kDefaultPhoto));
  mPhoto->setImageViewWithPath(fields.photoUrl, fields.photoSaveType);
}

void UserInfoPanel::setProgress(bool running) {
  // A busy bar.
  mProgress->setRange(0, running ? 0 : 1);
  mProgress->setVisible(running);
}

void UserInfoPanel::present() { fadeInWindow(this); }

// The list.

RoomUserListView::RoomUserListView(QTabBar* segments, QLineEdit* search, QMBaseTableView* table,
                                   QMViewUitily& viewUitily, QWidget* window)
    : QObject(window),
      mSegments(segments),
      mSearch(search),
      mTable(table),
      mWindow(window),
      mModel(new UserListModel(this)),
      mInfoPanel(new UserInfoPanel(viewUitily, window)) {
  mTable->setModel(mModel);
  // The delegate repaints through the viewport it is given.
  mTable->setItemDelegate(new UserListCellDelegate(viewUitily, *mModel, mTable->viewport()));
  // The table only displays rows; clicks reach the controller through the mouse delegate.
  mTable->setSelectionMode(QAbstractItemView::NoSelection);
  mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  mTable->setFocusPolicy(Qt::NoFocus);
  mTable->setShowGrid(false);
  mTable->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  mTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  mTable->verticalHeader()->setDefaultSectionSize(UserListCellDelegate::kRowHeight);
  mTable->horizontalHeader()->setStretchLastSection(true);
  mTable->setMouseDelegate(this);
  // Each tab shows its label plus a count of 0 until the controller sets real labels.
  mSegments->setTabText(kQueueSegment, QString::fromUtf8(QMUserListController::kQueueLabel) + QStringLiteral("0"));
  mSegments->setTabText(kManagerSegment,
                        QString::fromUtf8(QMUserListController::kManagerLabel) + QStringLiteral("0"));
  mSegments->setTabText(kAllSegment, QString::fromUtf8(QMUserListController::kAllLabel) + QStringLiteral("0"));
  // Set before the signal is connected, so this first selection does not reach the controller.
  mSegments->setCurrentIndex(kQueueSegment);
  connect(mSegments, &QTabBar::currentChanged, this, [this] {
    if (mController != nullptr) mController->userListTypeSwitch();
  });
  connect(mSearch, &QLineEdit::textChanged, this, [this] {
    // mClearing keeps clearSearchText from reporting its own edit.
    if (!mClearing && mController != nullptr) mController->searchResult();
  });
}

RoomUserListView::~RoomUserListView() {
  // Detaches from the table, if it still exists, so it no longer calls into this object.
  if (mTable) mTable->setMouseDelegate(nullptr);
}

int RoomUserListView::selectedSegment() const { return mSegments->currentIndex(); }

std::string RoomUserListView::searchText() const { return mSearch->text().toStdString(); }

void RoomUserListView::clearSearchText() {
  mClearing = true;
  mSearch->clear();
  mClearing = false;
}

void RoomUserListView::showUsers(const UserItemList& users) { mModel->setUsers(users); }

void RoomUserListView::reloadUsers() { mModel->reload(); }

void RoomUserListView::setSegmentLabel(int segment, const std::string& label) {
  mSegments->setTabText(segment, text(label));
}

void RoomUserListView::popUpUserMenu(const std::string& title, const std::vector<UserMenuItem>& items) {
  // Any earlier menu is scheduled for deletion; each menu also deletes itself when closed.
  if (mMenu) mMenu->deleteLater();
  auto* menu = new QMenu(text(title), mWindow);
  menu->setObjectName(QStringLiteral("userMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const UserMenuItem& item : items) {
    QAction* action = menu->addAction(text(item.title));
    action->setProperty("tag", item.tag);
    // The item is reported by its tag, copied into the lambda.
    const int tag = item.tag;
    connect(action, &QAction::triggered, this, [this, tag] {
      if (mController != nullptr) mController->menuItemChosen(tag);
    });
  }
  mMenu = menu;
  // The window is activated so the menu gets the keyboard.
  mWindow->activateWindow();
  // After the click that asked for it has been handled.
  const QPoint at = QCursor::pos();
  // The cursor position is taken now; the timer uses the menu as context, so the popup is dropped
  // if the menu is deleted first.
  QTimer::singleShot(10, menu, [menu, at] { menu->popup(at); });
}

void RoomUserListView::copyToPasteboard(const std::string& value) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The clipboard is cleared before the new text is set.
  clipboard->clear();
  clipboard->setText(text(value));
}

void RoomUserListView::fillUserInfoPanel(const UserInfoFields& fields) { mInfoPanel->fill(fields); }

void RoomUserListView::setUserInfoProgress(bool running) { mInfoPanel->setProgress(running); }

void RoomUserListView::presentUserInfoPanel() { mInfoPanel->present(); }

void RoomUserListView::mouseDownWithTableView(QMBaseTableView* /*table*/, int cellIndex) {
  // The cell index is passed on as the row.
  if (mController != nullptr) mController->mouseDownRow(cellIndex);
}

void RoomUserListView::rightMouseDownWithTableView(QMBaseTableView* /*table*/, int cellIndex, QPoint /*location*/) {
  if (mController != nullptr) mController->rightMouseDownRow(cellIndex);
}

}  // namespace qv::ui

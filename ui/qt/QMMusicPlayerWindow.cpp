/*
 * Runs the music window: a single shared top-level window whose labels, buttons, volume slider and
 * play-list stand in for QMMusicPlayerWindowController, which it builds last and whose view calls
 * it answers. User input goes to the controller, and the controller pushes names, times, pictures
 * and row counts back through the setters and reloadData. Each play-list row is a
 * QMMuiscPlayCellView that owns a QMMuiscPlayCell and gets its object value from the controller on
 * every reload. A file sheet gathers new items, and the one window per process is kept in a
 * guarded pointer.
 */
#include "ui/qt/QMMusicPlayerWindow.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

#include "client/services/media/QVMusicPlayer.h"
#include "ui/qt/AppSetup.h"
#include "ui/qt/QtWindow.h"

namespace qv::ui {

namespace {

// Height in pixels given to every play-list row; the list's minimum height is six of them, 180
// pixels.
constexpr int kRowHeight = 30;
constexpr int kStatusSize = 16;

// Builds the QString from the string's size rather than a terminating null, reading the bytes as
// UTF-8.
QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Sets the button's icon from the application's picture of that name, or an empty icon when no
// file is found. The "imageName" property keeps the requested name even then.
void showImage(QPushButton* button, const std::string& name) {
  const QString path = applicationImagePath(qs(name));
  button->setIcon(path.isEmpty() ? QIcon() : QIcon(path));
  button->setProperty("imageName", qs(name));
}

// A function-local static, so the pointer is made on first use. Being a QPointer, it turns null by
// itself when the window is deleted by anyone.
QPointer<QMMusicPlayerWindow>& sharedWindow() {
  static QPointer<QMMusicPlayerWindow> window;
  return window;
}

}  // namespace

// ---- The add-files sheet ----

MusicFileSheet::MusicFileSheet(QWidget* window) : QFileDialog(window) {
  // The object names here and below are how the window's parts are found by name.
  setObjectName(QStringLiteral("addPlayItemSheet"));
  setWindowModality(Qt::WindowModal);
  // Qt's own dialog: the platform's cannot take files and folders together.
  setOption(QFileDialog::DontUseNativeDialog);
  // Lets Qt write the dialog's file dates the way the rest of the application does.
  writeDatesTheApplicationsWay(this);
  setFileMode(QFileDialog::ExistingFiles);
  setAcceptMode(QFileDialog::AcceptOpen);
  setDirectory(userFolder(QStandardPaths::MusicLocation));
}

// Accepts only when every chosen path exists and at least one was chosen. Otherwise the dialog
// stays open and nothing is opened or entered.
void MusicFileSheet::accept() {
  // The dialog would open a chosen folder; here it is one of the choices.
  const QStringList chosen = selectedFiles();
  for (const QString& path : chosen) {
    if (!QFileInfo::exists(path)) return;
  }
  if (!chosen.isEmpty()) QDialog::accept();
}

// ---- A row ----

QMMuiscPlayCellView::QMMuiscPlayCellView(IMainLoop& loop, QVMusicPlayer& player, QWidget* parent)
    : QWidget(parent),
      mName(new QLabel(this)),
      mStatus(new QLabel(this)),
      mCell(loop, player, *this) {
  // The buttons only forward to the row's QMMuiscPlayCell, which was built with this view and so
  // draws back through setNameText and setStatusImage.
  setObjectName(QStringLiteral("QMMuiscPlayCellView"));
  mName->setObjectName(QStringLiteral("nameTextField"));
  mName->setTextFormat(Qt::PlainText);
  mStatus->setObjectName(QStringLiteral("playStatusImageView"));
  mStatus->setFixedSize(kStatusSize, kStatusSize);
  mStatus->setProperty("imageName", QString());
  auto* play = new QPushButton(QStringLiteral("播放"), this);
  play->setObjectName(QStringLiteral("playButton"));
  auto* remove = new QPushButton(QStringLiteral("删除"), this);
  remove->setObjectName(QStringLiteral("removeButton"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 2, 6, 2);
  layout->addWidget(mStatus);
  layout->addWidget(mName, 1);
  layout->addWidget(play);
  layout->addWidget(remove);
  connect(play, &QPushButton::clicked, this, [this] { mCell.switchPlayMuisc(); });
  connect(remove, &QPushButton::clicked, this, [this] { mCell.removePlayItemMuisc(); });
}

void QMMuiscPlayCellView::setNameText(const std::string& text) { mName->setText(qs(text)); }

// An empty name, or a name with no picture file, clears the image and leaves "imageName" empty. So
// the property names only a picture actually shown.
void QMMuiscPlayCellView::setStatusImage(const std::string& name) {
  const QString path = name.empty() ? QString() : applicationImagePath(qs(name));
  mStatus->setPixmap(path.isEmpty() ? QPixmap() : QPixmap(path));
  mStatus->setProperty("imageName", path.isEmpty() ? QString() : qs(name));
}

// ---- The window ----

QMMusicPlayerWindow::QMMusicPlayerWindow(BaseWindowServices services, QVMusicPlayer& player)
    : QWidget(nullptr, Qt::Window), mLoop(*services.loop), mPlayer(player) {
  setObjectName(QStringLiteral("QMMusicPlayerWindowController"));
  setWindowTitle(QStringLiteral("音乐"));

  mName = new QLabel(QString::fromUtf8(QMMusicPlayerWindowController::kPlayingPrefix), this);
  mName->setObjectName(QStringLiteral("currentPlayNameLabel"));
  mName->setTextFormat(Qt::PlainText);
  mTime = new QLabel(this);
  mTime->setObjectName(QStringLiteral("currentPlayTimeLabel"));
  mTime->setTextFormat(Qt::PlainText);
  mPlay = new QPushButton(this);
  mPlay->setObjectName(QStringLiteral("playStatuButton"));
  mMute = new QPushButton(this);
  mMute->setObjectName(QStringLiteral("muteButton"));
  for (QPushButton* button : {mPlay, mMute}) {
    button->setFlat(true);
    button->setIconSize(QSize(24, 24));
  }
  mVolume = new QSlider(Qt::Horizontal, this);
  mVolume->setObjectName(QStringLiteral("volumeSlider"));
  mVolume->setRange(0, 100);
  // Set before the valueChanged connection below, so showing the player's volume (0.5 becomes 50)
  // is not sent back to the controller as a change.
  mVolume->setValue(static_cast<int>(std::lround(player.volume() * 100)));
  mAdd = new QPushButton(QStringLiteral("添加"), this);
  mAdd->setObjectName(QStringLiteral("addPlayItemButton"));
  mTable = new QListWidget(this);
  mTable->setObjectName(QStringLiteral("tableView"));
  mTable->setSelectionMode(QAbstractItemView::SingleSelection);
  mTable->setMinimumHeight(kRowHeight * 6);
  mTable->viewport()->installEventFilter(this);

  // A long file name gives way; the remaining time is always read whole.
  mName->setMinimumWidth(0);
  mName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  mTime->setMinimumWidth(mTime->fontMetrics().horizontalAdvance(QStringLiteral("-00:00:00")));
  mTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* top = new QHBoxLayout;
  top->addWidget(mName, 1);
  top->addWidget(mTime);
  auto* controls = new QHBoxLayout;
  controls->addWidget(mPlay);
  controls->addWidget(mMute);
  controls->addWidget(mVolume, 1);
  controls->addWidget(mAdd);
  controls->addWidget(closeButtonFor(this));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(controls);
  layout->addWidget(mTable, 1);
  resize(380, 320);

  // Made after every widget exists, because the controller works on them through this view. The
  // status and mute pictures and the rows are filled in right after.
  mController = std::make_unique<QMMusicPlayerWindowController>(mSheets, std::move(services), *this, player);
  // The pause picture while music is started and not paused, otherwise the play picture.
  setPlayStatusImage(player.startPlayerMusicStatu() && !player.isPause() ? QMMusicPlayerWindowController::kPauseImage
                                                                          : QMMusicPlayerWindowController::kPlayImage);
  setMuteImage(QMMusicPlayerWindowController::kVolumeImage);
  reloadData();

  connect(mPlay, &QPushButton::clicked, this, [this] { mController->playMuisc(); });
  connect(mMute, &QPushButton::clicked, this, [this] { mController->switchMute(); });
  // Slider steps 0 to 100 become a volume of 0.0 to 1.0; 75 gives 0.75.
  connect(mVolume, &QSlider::valueChanged, this,
          [this](int value) { mController->switchVolume(static_cast<float>(value) / 100.0f); });
  connect(mAdd, &QPushButton::clicked, this, [this] { addPlayItem(); });
  connect(mTable, &QListWidget::currentRowChanged, this, [this](int row) {
    // A row of -1 comes when the list loses its current row and is not passed on.
    if (row >= 0) mController->shouldSelectRow(static_cast<std::size_t>(row));
  });
}

QMMusicPlayerWindow::~QMMusicPlayerWindow() {
  // Runs before the controller is reset; the widgets are still alive at that point.
  disconnectChildren(this);
  // The player stops calling before the rows and labels go.
  mController.reset();
}

QMMusicPlayerWindow* QMMusicPlayerWindow::sharedMusicPlayerWindow(const BaseWindowServices& services,
                                                                  QVMusicPlayer& player) {
  QPointer<QMMusicPlayerWindow>& window = sharedWindow();
  // Only the first call, or the first after the window was deleted, uses the given services and
  // player.
  if (!window) window = new QMMusicPlayerWindow(services, player);
  return window;
}

// Does nothing when there is no window, since the guarded pointer is then null.
void QMMusicPlayerWindow::releaseSharedMusicPlayerWindow() { delete sharedWindow().data(); }

void QMMusicPlayerWindow::openAsChildOf(QWidget* parent) {
  // Reparenting only when the parent changes, because setParent hides the widget. A parent makes
  // it a tool window, and no parent makes it a top-level window.
  if (parentWidget() != parent) setParent(parent, parent != nullptr ? Qt::Tool : Qt::Window);
  show();
  raise();
}

void QMMusicPlayerWindow::closeAsChild() {
  // Dropping the parent first means deleting the room window no longer deletes this shared one.
  if (parentWidget() != nullptr) setParent(nullptr, Qt::Window);
  close();
}

QMMuiscPlayCellView* QMMusicPlayerWindow::row(int index) const {
  QListWidgetItem* item = mTable->item(index);
  return item != nullptr ? qobject_cast<QMMuiscPlayCellView*>(mTable->itemWidget(item)) : nullptr;
}

void QMMusicPlayerWindow::setCurrentPlayName(const std::string& text) { mName->setText(qs(text)); }

void QMMusicPlayerWindow::setCurrentPlayTime(const std::string& text) { mTime->setText(qs(text)); }

void QMMusicPlayerWindow::setPlayStatusImage(const std::string& name) { showImage(mPlay, name); }

void QMMusicPlayerWindow::setMuteImage(const std::string& name) { showImage(mMute, name); }

// Reuses the row widgets already in the list, drops any extra from the end, and adds new ones.
// With 3 rows and 5 items, items 4 and 3 go. With 1 item, row 0 is refilled and rows 1 and 2 are
// made.
void QMMusicPlayerWindow::reloadData() {
  const auto count = static_cast<int>(mController->numberOfRows());
  // Reloading is not the user choosing a row.
  const QSignalBlocker quiet(mTable);
  while (mTable->count() > count) delete mTable->takeItem(mTable->count() - 1);
  for (int index = 0; index < count; ++index) {
    QMMuiscPlayCellView* view = row(index);
    if (view == nullptr) {
      auto* item = new QListWidgetItem(mTable);
      item->setSizeHint(QSize(0, kRowHeight));
      view = new QMMuiscPlayCellView(mLoop, mPlayer, mTable);
      mTable->setItemWidget(item, view);
    }
    // An index with no object value gets an empty string.
    view->cell().setObjectValue(mController->objectValue(static_cast<std::size_t>(index)).value_or(std::string()));
  }
}

// The filter sits on the list's viewport, so a double-click anywhere in it reaches the controller.
// Returning true keeps the list from handling the click itself.
bool QMMusicPlayerWindow::eventFilter(QObject* watched, QEvent* event) {
  // Anywhere on the list, a row or not.
  if (watched == mTable->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    mController->musicDoubleAction(true);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void QMMusicPlayerWindow::addPlayItem() {
  // Only one sheet at a time; the guarded pointer turns null once the previous sheet is deleted.
  if (mSheet) return;
  mSheet = new MusicFileSheet(this);
  // The lambda holds the sheet itself, not the member, so it reads the dialog that finished. Only
  // an accepted dialog hands its paths on.
  connect(mSheet, &QDialog::finished, this, [this, sheet = mSheet](int result) {
    if (result == QDialog::Accepted) {
      std::vector<std::string> paths;
      for (const QString& path : sheet->selectedFiles()) paths.push_back(path.toStdString());
      mController->addPlayItems(paths);
    }
    sheet->deleteLater();
  });
  // open() shows the window-modal sheet and returns at once; the result comes through finished.
  mSheet->open();
}

}  // namespace qv::ui

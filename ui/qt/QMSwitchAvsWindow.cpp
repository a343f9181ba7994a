/*
 * Wraps a plain QWidget window for the media-server line chooser without being a widget itself,
 * holding the window and its parts in guarded pointers. Every view call first checks that the
 * window still exists. setRows rebuilds the radio rows by hand at fixed pixel places and moves the
 * spinner and buttons under them. QMSwitchAvsWindowController, made last, decides which rows,
 * which is selected and when to switch. The room window's news is passed straight to it.
 */
#include "ui/qt/QMSwitchAvsWindow.h"

#include <QButtonGroup>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "ui/qt/AppSetup.h"

namespace qv::ui {

namespace {

// 35 + 35 + 230 = 300 pixels: the row width with the left margin on both sides.
constexpr int kWindowWidth = QMSwitchAvsWindow::kLeft * 2 + QMSwitchAvsWindow::kRowWidth;
constexpr int kButtonHeight = 30;

QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

QMSwitchAvsWindow::QMSwitchAvsWindow(QWidget* roomWindow, BaseWindowServices services,
                                     SwitchAvsEnvironment environment)
    : mWindow(new QWidget(roomWindow, roomWindow != nullptr ? Qt::Tool : Qt::Window)) {
  mWindow->setObjectName(QStringLiteral("QMSwitchAvsWindowController"));
  mWindow->setWindowTitle(QStringLiteral("切换线路"));
  // Called for what it adds to the window. setRows later finds the button by the name
  // "closeButton".
  closeButtonFor(mWindow);
  mMatrix = new QWidget(mWindow);
  mMatrix->setObjectName(QStringLiteral("switchAvsMatrix"));
  mMatrix->move(kLeft, kTop);
  mGroup = new QButtonGroup(mMatrix);
  mGroup->setExclusive(true);
  auto* button = new QPushButton(QStringLiteral("切换"), mWindow);
  button->setObjectName(QStringLiteral("switchButton"));
  mSpinner = new QProgressBar(mWindow);
  mSpinner->setObjectName(QStringLiteral("progressIndicator"));
  // A range of 0 to 0 makes Qt draw a busy bar with no progress value.
  mSpinner->setRange(0, 0);
  mSpinner->setTextVisible(false);
  mSpinner->hide();
  QObject::connect(button, &QPushButton::clicked, mWindow, [this] { mController->switchAvsAction(); });

  mSheets = std::make_unique<QtSheetWindow>(mWindow);
  mController = std::make_unique<QMSwitchAvsWindowController>(*mSheets, std::move(services), *this,
                                                              std::move(environment));
}

QMSwitchAvsWindow::~QMSwitchAvsWindow() {
  // The controller goes first, then the sheets it uses, then the window. Deleting a window its
  // parent already deleted is a no-op, as the guarded pointer is then null.
  mController.reset();
  mSheets.reset();
  delete mWindow.data();
}

void QMSwitchAvsWindow::updateAvsInfoListContent() { mController->updateAvsInfoListContent(); }

void QMSwitchAvsWindow::updateAvsInfoListContentWithAvsItem(const std::shared_ptr<QVAVSInfoItem>& server) {
  mController->updateAvsInfoListContentWithAvsItem(server);
}

void QMSwitchAvsWindow::OnConnMediaServerDone() { mController->OnConnMediaServerDone(); }

void QMSwitchAvsWindow::OnConnMediaServerFailed() { mController->OnConnMediaServerFailed(); }

void QMSwitchAvsWindow::showAboveRoomWindow() {
  if (!mWindow) return;
  mWindow->show();
  mWindow->raise();
  mWindow->activateWindow();
}

void QMSwitchAvsWindow::close() {
  if (mWindow) mWindow->close();
}

void QMSwitchAvsWindow::setRows(const std::vector<SwitchAvsRow>& rows) {
  if (!mWindow) return;
  // Old rows are taken out of the group before deletion, so ids 0 to N-1 can be given again.
  for (QAbstractButton* old : mGroup->buttons()) {
    mGroup->removeButton(old);
    delete old;
  }
  const int count = static_cast<int>(rows.size());
  mMatrix->resize(kRowWidth, kRowHeight * count);
  for (int index = 0; index < count; ++index) {
    auto* radio = new QRadioButton(mMatrix);
    radio->setObjectName(QStringLiteral("avsRow%1").arg(index));
    // selectedRow reads the index back from this property.
    radio->setProperty("tag", index);
    QFont font = radio->font();
    // Points as the layout counts them: logical pixels, whatever the display's DPI.
    font.setPixelSize(kFontPointSize);
    radio->setFont(font);
    radio->setGeometry(0, kRowHeight * index, kRowWidth, kRowHeight);
    mGroup->addButton(radio, index);
    // Needed because children added to a widget already shown are not shown by Qt on their own.
    radio->show();
    setRow(static_cast<std::size_t>(index), rows[static_cast<std::size_t>(index)]);
  }
  // For 3 rows, 20 + 105 + 10 gives 135. The switch button sits at x 185 and the close button at x
  // 99, both 80 wide, and the window is 300 by 185.
  const int below = kTop + kRowHeight * count + 10;
  mSpinner->setGeometry(kLeft, below, 60, kButtonHeight);
  mWindow->findChild<QPushButton*>(QStringLiteral("switchButton"))
      ->setGeometry(kLeft + kRowWidth - 80, below, 80, kButtonHeight);
  mWindow->findChild<QPushButton*>(QStringLiteral("closeButton"))
      ->setGeometry(kLeft + kRowWidth - 166, below, 80, kButtonHeight);
  mWindow->setFixedSize(kWindowWidth, below + kButtonHeight + kTop);
}

void QMSwitchAvsWindow::setRow(std::size_t index, const SwitchAvsRow& row) {
  if (!mWindow) return;
  QAbstractButton* radio = mGroup->button(static_cast<int>(index));
  // An index with no row is ignored.
  if (radio == nullptr) return;
  radio->setText(qs(row.title));
  // A row that is not selected leaves the check alone; the exclusive group unchecks the old row
  // when another is checked.
  if (row.selected) radio->setChecked(true);
}

std::optional<std::size_t> QMSwitchAvsWindow::selectedRow() const {
  if (!mWindow || mGroup->checkedButton() == nullptr) return std::nullopt;
  return static_cast<std::size_t>(mGroup->checkedButton()->property("tag").toInt());
}

void QMSwitchAvsWindow::setListEnabled(bool enabled) {
  if (mWindow) mMatrix->setEnabled(enabled);
}

void QMSwitchAvsWindow::setSpinnerRunning(bool running) {
  if (mWindow) mSpinner->setVisible(running);
}

}  // namespace qv::ui

#include "ui/qt/AlertSheet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "client/platform/Log.h"
#include "ui/qt/WindowPlacement.h"

namespace qv::ui {

namespace {

constexpr int kSheetWidth = 420;

QLabel* addLabel(QVBoxLayout* layout, const QString& name, const std::string& text, bool bold) {
  auto* label = new QLabel;
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setWordWrap(true);
  label->setText(QString::fromStdString(text));
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  label->setVisible(!text.empty());
  layout->addWidget(label);
  return label;
}

QPushButton* addButton(QHBoxLayout* layout, const QString& name, const std::string& text) {
  auto* button = new QPushButton(QString::fromStdString(text));
  button->setObjectName(name);
  layout->addWidget(button);
  return button;
}

}  // namespace

QString sheetObjectName(Alert::Kind kind) {
  switch (kind) {
    case Alert::Kind::kTip:
      return QStringLiteral("tipView");
    case Alert::Kind::kConfirmation:
      return QStringLiteral("switchView");
    case Alert::Kind::kInput:
      return QStringLiteral("inputView");
    case Alert::Kind::kUpgrade:
      return QStringLiteral("upgradeAlert");
    case Alert::Kind::kForcedUpgrade:
      return QStringLiteral("forcedUpgradeAlert");
  }
  return {};
}

// No title bar, as a sheet has none: window managers (openbox among them)
// put the buttons to minimise and maximise a window on its title bar
// whatever the window asks for, and nothing on a window without one.
AlertSheet::AlertSheet(const Alert& alert, QWidget* window)
    : QDialog(window, Qt::Dialog | Qt::CustomizeWindowHint), mAlert(alert) {
  setObjectName(sheetObjectName(alert.kind));
  setWindowModality(Qt::WindowModal);
  // A title bar holds one line: a message of several shows its first.
  setWindowTitle(QString::fromStdString(alert.messageText).section(QLatin1Char('\n'), 0, 0));
  setMinimumWidth(kSheetWidth);

  auto* layout = new QVBoxLayout(this);
  addLabel(layout, QStringLiteral("messageText"), alert.messageText, true);
  addLabel(layout, QStringLiteral("informativeText"), alert.informativeText, false);
  if (alert.hasInput) {
    mInput = new QLineEdit(QString::fromStdString(alert.inputValue));
    mInput->setObjectName(QStringLiteral("inputField"));
    if (alert.secureInput) mInput->setEchoMode(QLineEdit::Password);
    mInput->setProperty("tag", Alert::kInputTag);
    mInput->setFixedSize(Alert::kInputWidth, Alert::kInputHeight);
    mInput->setPlaceholderText(QString::fromStdString(alert.inputPlaceholder));
    if (alert.inputMaxLength > 0) mInput->setMaxLength(alert.inputMaxLength);
    if (alert.inputDigitsOnly) {
      mInput->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), mInput));
    }
    layout->addWidget(mInput);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  if (!alert.alternateButton.empty()) {
    QPushButton* alternate = addButton(buttons, QStringLiteral("alternateButton"), alert.alternateButton);
    alternate->setAutoDefault(false);
    connect(alternate, &QPushButton::clicked, this, [this] { answer(Alert::kAlternateReturn); });
  }
  QPushButton* primary = addButton(buttons, QStringLiteral("defaultButton"), alert.defaultButton);
  primary->setDefault(true);
  connect(primary, &QPushButton::clicked, this, [this] { answer(Alert::kDefaultReturn); });
  layout->addLayout(buttons);
  if (mInput) mInput->setFocus();
}

QString AlertSheet::inputText() const { return mInput ? mInput->text() : QString(); }

bool AlertSheet::acceptsKeys() const {
  return mInput != nullptr || (mShown.isValid() && mShown.hasExpired(kKeyGuardMs));
}

void AlertSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (mShown.isValid()) return;
  mShown.start();
  if (mInput != nullptr) return;
  // Keys go to the focused button first, and from it to the sheet.
  installEventFilter(this);
  for (QWidget* part : findChildren<QWidget*>()) part->installEventFilter(this);
}

void AlertSheet::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // Its edge, which no frame draws.
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool AlertSheet::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
      if (!acceptsKeys()) return true;
      break;
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

void AlertSheet::answer(int returnCode) {
  if (mAnswered) return;
  mAnswered = true;
  // Whoever hears the answer may close the window, and this sheet with it.
  const QPointer<AlertSheet> alive(this);
  emit answered(returnCode, inputText());
  if (!alive) return;
  // A sheet is done without being closed.
  WindowPlacement::handBackKeyboard(this);
  done(returnCode);
}

void AlertSheet::reject() {
  if (mAlert.cancellable) {
    answer(Alert::kAlternateReturn);
  } else if (mAlert.alternateButton.empty()) {
    // A sheet with one button only informs: Escape dismisses it as that
    // button would.
    answer(Alert::kDefaultReturn);
  }
}

QtSheetWindow::QtSheetWindow(QWidget* window) : mWindow(window) {}

QtSheetWindow::~QtSheetWindow() {
  mWaiting.clear();
  if (mCurrent) {
    // Its answer would reach an owner that is going away.
    disconnect(mCurrent, nullptr, this, nullptr);
    delete mCurrent.data();
  }
}

void QtSheetWindow::beginSheet(const Alert& alert, Ended ended) {
  if (!mWindow) {
    Log("sheet dropped: %s \"%s\": its window is gone", qPrintable(sheetObjectName(alert.kind)),
        alert.messageText.c_str());
    return;
  }
  mWaiting.emplace_back(alert, std::move(ended));
  showNext();
}

void QtSheetWindow::showNext() {
  if (mCurrent || mWaiting.empty() || !mWindow) return;
  auto [alert, ended] = std::move(mWaiting.front());
  mWaiting.pop_front();
  auto* sheet = new AlertSheet(alert, mWindow);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  mCurrent = sheet;
  connect(sheet, &AlertSheet::answered, this, [this, sheet, ended = std::move(ended)](int code, const QString& text) {
    Log("sheet answered: %s with button %d", qPrintable(sheet->objectName()), code);
    mCurrent = nullptr;
    // The owner may go away on hearing the answer.
    const QPointer<QtSheetWindow> alive(this);
    if (ended) ended(code, text.toStdString());
    if (alive) showNext();
  });
  Log("sheet shown: %s \"%s\" on %s", qPrintable(sheet->objectName()), alert.messageText.c_str(),
      qPrintable(mWindow->objectName()));
  sheet->open();
}

}  // namespace qv::ui

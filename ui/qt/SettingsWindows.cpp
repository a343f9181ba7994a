/*
 * Builds the settings, about and feedback windows as Qt widgets and the wrappers that own them.
 * Each window forwards user actions to a core controller through a raw pointer set by attach, and
 * checks that pointer at the moment of each click. Each wrapper builds its members in declaration
 * order (window, QtWindow adapter, core controller) and then attaches the controller and calls its
 * first hook. Each wrapper that attaches also detaches in its destructor, before the controller it
 * points to is destroyed. Object names give every widget a fixed name to look it up by.
 */
#include "ui/qt/SettingsWindows.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/qt/AppSetup.h"

namespace qv::ui {

namespace {
// The box has no parent here; adding it to a layout reparents it to the layout's widget.
QCheckBox* checkBox(const QString& name, const QString& label) {
  auto* box = new QCheckBox(label);
  box->setObjectName(name);
  return box;
}

// The close button at the bottom right of `layout`.
void addCloseRow(QVBoxLayout* layout, QWidget* window, QWidget* beside = nullptr) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  // The optional widget sits after the stretch, so it stays at the right next to the close button;
  // the feedback window passes its submit button here.
  if (beside != nullptr) row->addWidget(beside);
  row->addWidget(closeButtonFor(window));
  layout->addLayout(row);
}
}  // namespace

SettingsWindow::SettingsWindow() {
  setObjectName(QStringLiteral("QMSettingsWindowController"));
  setWindowTitle(QStringLiteral("偏好设置"));
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  mSavePassword = checkBox(QStringLiteral("autoSavePasswordButton"), QStringLiteral("记住密码"));
  mAutoLogin = checkBox(QStringLiteral("autoLoginButton"), QStringLiteral("自动登录"));
  mAutoLaunch = checkBox(QStringLiteral("autoLaunch"), QStringLiteral("开机启动"));
  // The list order is the top-to-bottom order of the boxes.
  for (QCheckBox* box : {mSavePassword, mAutoLogin, mAutoLaunch}) layout->addWidget(box);
  // The stretch takes the spare height, so the close row stays at the bottom.
  layout->addStretch();
  addCloseRow(layout, this);
  setCentralWidget(content);
  // Nothing in it grows: one size, so that no window manager offers to
  // maximise it.
  setFixedSize(QSize(300, 160).expandedTo(minimumSizeHint()));

  // Builds one slot per controller method. mController is read when the box is clicked, not when
  // connecting, so a controller attached later is reached and a detached (null) one turns clicks
  // into no-ops.
  auto tell = [this](void (QMSettingsWindowController::*action)(bool)) {
    return [this, action](bool on) {
      if (mController != nullptr) (mController->*action)(on);
    };
  };
  // clicked fires only for the user's clicks, not for setChecked, so setSwitches never echoes
  // state back to the controller.
  connect(mSavePassword, &QCheckBox::clicked, this, tell(&QMSettingsWindowController::swicthSavePasswordAction));
  connect(mAutoLogin, &QCheckBox::clicked, this, tell(&QMSettingsWindowController::swicthAutoLoginAction));
  connect(mAutoLaunch, &QCheckBox::clicked, this, tell(&QMSettingsWindowController::swicthAutoLaunchAction));
}

// Without remembering, both login boxes are disabled and unchecked whatever the state says:
// savePassword true with rememberAvailable false shows an empty, greyed box. autoLaunch follows
// the state alone.
void SettingsWindow::setSwitches(const LoginSwitchState& state, bool rememberAvailable) {
  mSavePassword->setEnabled(rememberAvailable);
  mAutoLogin->setEnabled(rememberAvailable);
  mSavePassword->setChecked(rememberAvailable && state.savePassword);
  mAutoLogin->setChecked(rememberAvailable && state.autoLogin);
  mAutoLaunch->setChecked(state.autoLaunch);
}

// Members are initialised in their declared order, so mWindow exists before the adapter and the
// controller take it; keep that order in the header.
SettingsWindowController::SettingsWindowController(QVUitily& uitily, LoginItems* loginItems)
    : mWindow(std::make_unique<SettingsWindow>()),
      mAdapter(mWindow.get()),
      mController(*mWindow, uitily, loginItems) {
  // Attached before awakeFromNib runs, so clicks reach the controller from then on.
  mWindow->attach(&mController);
  mController.awakeFromNib();
}

// Members are destroyed in reverse order, the controller before the window; detaching first stops
// the window from holding a pointer to a destroyed controller.
SettingsWindowController::~SettingsWindowController() { mWindow->attach(nullptr); }

AboutWindow::AboutWindow() {
  setObjectName(QStringLiteral("QMAboutWindowController"));
  setWindowTitle(QStringLiteral("关于 Quaver"));
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  auto* name = new QLabel(QStringLiteral("Quaver"));
  QFont large = name->font();
  // For example, a 10-point default font becomes 16 points.
  large.setPointSizeF(large.pointSizeF() * 1.6);
  large.setBold(true);
  name->setFont(large);
  mVersion = new QLabel;
  mVersion->setObjectName(QStringLiteral("versionLabel"));
  for (QLabel* label : {name, mVersion}) {
    label->setAlignment(Qt::AlignHCenter);
    // Plain text, so the version string is shown as written and never read as markup.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
  }
  layout->addStretch();
  addCloseRow(layout, this);
  setCentralWidget(content);
  // As the settings window, one size.
  setFixedSize(QSize(280, 140).expandedTo(minimumSizeHint()));
}

void AboutWindow::setVersionText(const std::string& text) { mVersion->setText(QString::fromStdString(text)); }

// There is no attach: the about window has no control that calls its controller, which only gets
// the version once here.
AboutWindowController::AboutWindowController(const std::string& currentVersion)
    : mWindow(std::make_unique<AboutWindow>()), mAdapter(mWindow.get()), mController(*mWindow) {
  mController.windowDidLoad(currentVersion);
}

AboutWindowController::~AboutWindowController() = default;

FeedBackWindow::FeedBackWindow() {
  setObjectName(QStringLiteral("QMFeedBackWindowController"));
  setWindowTitle(QStringLiteral("意见反馈"));
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->addWidget(new QLabel(QStringLiteral("请写下您的意见或建议：")));
  mText = new QPlainTextEdit;
  mText->setObjectName(QStringLiteral("textView"));
  // Stretch factor 1 gives the text field all the spare height.
  layout->addWidget(mText, 1);
  mSubmit = new QPushButton(QStringLiteral("提交"));
  mSubmit->setObjectName(QStringLiteral("submitButton"));
  mSubmit->setAutoDefault(false);
  // Clicked, it leaves the keyboard in the text, where it goes back after
  // the tip that answers the sending.
  mSubmit->setFocusPolicy(Qt::TabFocus);
  addCloseRow(layout, this, mSubmit);
  setCentralWidget(content);
  // Resized, not fixed, so unlike the other two windows this one can be resized.
  resize(360, 260);
  // The text is read at the moment of the click; with no controller attached, the click is
  // ignored.
  connect(mSubmit, &QPushButton::clicked, this, [this] {
    if (mController != nullptr) mController->submitFeedBack(mText->toPlainText().toStdString());
  });
}

void FeedBackWindow::emptyText() { mText->clear(); }

// The controller is held in a unique_ptr so the destructor can destroy it before the window. Its
// clear callback reaches mWindow through this, so it must not run after the window is gone.
FeedBackWindowController::FeedBackWindowController(BaseWindowServices services,
                                                   QMFeedBackWindowController::Sender send)
    : mWindow(std::make_unique<FeedBackWindow>()),
      mAdapter(mWindow.get()),
      mSheets(mWindow.get()),
      mController(std::make_unique<QMFeedBackWindowController>(mSheets, std::move(services), std::move(send),
                                                               [this] { mWindow->emptyText(); })) {
  mWindow->attach(mController.get());
}

// Detach, then destroy the controller while the window it refers to still exists, and only then
// the window.
FeedBackWindowController::~FeedBackWindowController() {
  mWindow->attach(nullptr);
  mController.reset();
  mWindow.reset();
}

}  // namespace qv::ui

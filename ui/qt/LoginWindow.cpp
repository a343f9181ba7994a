/*
 * Builds the login window's widgets at fixed positions, sends each user action to an attached
 * QMWindowController through `tell`, and carries out the controller's view calls: field texts, the
 * account list, the photo, the login animation and the web login panel. While no controller is
 * attached, every forwarded action does nothing. LoginWindowController makes the window, its
 * adapter, its sheets and the controller together. It attaches the controller before calling
 * awakeFromNib, and detaches it before the window is destroyed. The web panel is made on its first
 * open and kept as a child of the window.
 */
#include "ui/qt/LoginWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/core/QMViewUitily.h"
#include "ui/qt/LoginWebPanel.h"
#include "ui/qt/QVImageView.h"

namespace qv::ui {

namespace {

using C = QMWindowController;

// The photo's left edge; it stays while the photo moves up and down.
constexpr int kPhotoX = (LoginWindow::kWidth - LoginWindow::kPhotoSize) / 2;
// Fixed rectangles in the content's coordinates. kProgress is centred: its x is half of what the
// 140-pixel bar leaves of the window's width.
constexpr QRect kTitle{0, 36, LoginWindow::kWidth, 40};
constexpr QRect kForm{24, 194, LoginWindow::kWidth - 48, 200};
constexpr QRect kProgress{(LoginWindow::kWidth - 140) / 2, 236, 140, 8};

// fromStdString reads the bytes as UTF-8, so each text crossing from the controller is taken as
// UTF-8.
QString text(const std::string& value) { return QString::fromStdString(value); }

// The background that fades while a login runs, with the form on it.
class LoginBackground final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // A top-to-bottom gradient from blue to near white, with its middle stop at 0.45 of the height.
  // It is painted under the opacity effect set in build, so the whole backdrop fades as one.
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(0x3d, 0x8e, 0xd8));
    gradient.setColorAt(0.45, QColor(0xe9, 0xf2, 0xfb));
    gradient.setColorAt(1, QColor(0xf7, 0xf9, 0xfc));
    painter.fillRect(rect(), gradient);
  }
};

// Returned without a parent: the layout it is added to takes it over.
QPushButton* linkButton(const QString& name, const QString& label) {
  auto* button = new QPushButton(label);
  button->setObjectName(name);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setAutoDefault(false);
  return button;
}

QCheckBox* checkBox(const QString& name, const QString& label) {
  auto* box = new QCheckBox(label);
  box->setObjectName(name);
  return box;
}

}  // namespace

AccountComboBox::AccountComboBox(QWidget* parent) : QComboBox(parent) {}

// The signal goes out before the list opens. With a direct connection, the controller's
// reloadAccountList (connected in connectWidgets) refills the items before they are shown.
void AccountComboBox::showPopup() {
  emit aboutToShowPopup();
  QComboBox::showPopup();
}

// Widgets are built and wired here, but the controller comes later through attach. Signals raised
// before that are dropped by `tell`.
LoginWindow::LoginWindow(QMViewUitily& viewUitily) : mViewUitily(viewUitily) {
  setObjectName(QStringLiteral("QMWindowController"));
  setWindowTitle(QStringLiteral("Quaver"));
  build(viewUitily);
  connectWidgets();
}

LoginWindow::~LoginWindow() { disconnectChildren(this); }

void LoginWindow::build(QMViewUitily& viewUitily) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("content"));
  content->setFixedSize(kWidth, kHeight);
  setCentralWidget(content);
  // The window is the form's size and no other, so that no window manager
  // offers to maximise it: maximised, the form sat in a corner of a grey
  // expanse.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  // Covers the whole content. Its opacity effect is the one `animate` fades, and the title and
  // form fade with it as its children.
  mBackground = new LoginBackground(content);
  mBackground->setObjectName(QStringLiteral("bgView"));
  mBackground->setGeometry(0, 0, kWidth, kHeight);
  mBackgroundOpacity = new QGraphicsOpacityEffect(mBackground);
  mBackgroundOpacity->setOpacity(1.0);
  mBackground->setGraphicsEffect(mBackgroundOpacity);

  auto* title = new QLabel(QStringLiteral("Quaver"), mBackground);
  title->setObjectName(QStringLiteral("titleLabel"));
  title->setGeometry(kTitle);
  title->setAlignment(Qt::AlignCenter);
  QFont titleFont = title->font();
  titleFont.setPointSize(22);
  titleFont.setBold(true);
  title->setFont(titleFont);
  title->setStyleSheet(QStringLiteral("color: white;"));

  auto* form = new QWidget(mBackground);
  form->setGeometry(kForm);
  auto* layout = new QVBoxLayout(form);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);

  mName = new AccountComboBox;
  mName->setObjectName(QStringLiteral("nameComBox"));
  mName->setEditable(true);
  // A typed name is never added to the list, and Return only logs in.
  mName->setInsertPolicy(QComboBox::NoInsert);
  // With no completer, typing never fills in a saved name by itself.
  mName->setDuplicatesEnabled(true);
  mName->setCompleter(nullptr);
  mName->setMinimumHeight(28);
  mName->lineEdit()->setPlaceholderText(text(C::kQuaverPlaceholder));
  layout->addWidget(mName);

  mPassword = new QLineEdit;
  mPassword->setObjectName(QStringLiteral("passwordTextField"));
  mPassword->setEchoMode(QLineEdit::Password);
  mPassword->setPlaceholderText(QStringLiteral("密码"));
  mPassword->setMinimumHeight(28);
  layout->addWidget(mPassword);

  auto* switches = new QHBoxLayout;
  mSave = checkBox(QStringLiteral("saveButton"), QStringLiteral("记住密码"));
  mAutoLogin = checkBox(QStringLiteral("autoLoginButton"), QStringLiteral("自动登录"));
  mLoginType = checkBox(QStringLiteral("loginTypeButton"), QStringLiteral("微博帐号"));
  switches->addWidget(mSave);
  switches->addWidget(mAutoLogin);
  switches->addStretch();
  switches->addWidget(mLoginType);
  layout->addLayout(switches);

  mRememberNote = new QLabel(text(C::kRememberUnavailableText));
  // Hidden until setRememberAvailable(false) shows it in place of the two switches.
  mRememberNote->setObjectName(QStringLiteral("rememberNote"));
  mRememberNote->setStyleSheet(QStringLiteral("color: #b03a2e;"));
  mRememberNote->hide();
  layout->addWidget(mRememberNote);

  auto* buttons = new QHBoxLayout;
  mLogin = new QPushButton(QStringLiteral("登录"));
  mLogin->setObjectName(QStringLiteral("loginButton"));
  mLogin->setMinimumHeight(30);
  mGuest = new QPushButton(QStringLiteral("游客登录"));
  mGuest->setObjectName(QStringLiteral("guestButton"));
  mGuest->setMinimumHeight(30);
  // Stretch factors 2 and 1 give the login button twice the guest button's share of the row.
  buttons->addWidget(mLogin, 2);
  buttons->addWidget(mGuest, 1);
  layout->addLayout(buttons);

  auto* others = new QHBoxLayout;
  mChirrup = linkButton(QStringLiteral("chirrupButton"), QStringLiteral("微博登录"));
  mQQ = linkButton(QStringLiteral("qqButton"), QStringLiteral("QQ登录"));
  others->addWidget(mChirrup);
  others->addWidget(mQQ);
  others->addStretch();
  layout->addLayout(others);

  auto* links = new QHBoxLayout;
  mRegister = linkButton(QStringLiteral("registerButton"), QStringLiteral("注册帐号"));
  mForgetPassword = linkButton(QStringLiteral("forgetPasswordButton"), QStringLiteral("忘记密码"));
  mSecurityTool = linkButton(QStringLiteral("securityToolButton"), QStringLiteral("帐号保护"));
  // Without a window manager the window has no title bar to close it with.
  mQuit = linkButton(QStringLiteral("quitButton"), QStringLiteral("退出"));
  links->addWidget(mRegister);
  links->addWidget(mForgetPassword);
  links->addStretch();
  links->addWidget(mSecurityTool);
  links->addWidget(mQuit);
  layout->addLayout(links);
  layout->addStretch();

  // Above the background, so that neither fades with it.
  mPhoto = new QVImageView(viewUitily, content);
  mPhoto->setObjectName(QStringLiteral("imageView"));
  // Starts at the idle layout's photoY, passed through flippedY with the photo's and the window's
  // heights. This is the same conversion `animate` uses for its targets, so the first animation
  // starts from a matching spot.
  mPhoto->setGeometry(kPhotoX, flippedY(C::kLoginIdle.photoY, kPhotoSize, kHeight), kPhotoSize, kPhotoSize);
  mProgress = new QProgressBar(content);
  mProgress->setObjectName(QStringLiteral("progressIndicator"));
  // A 0..0 range makes the bar a busy indicator with no progress value.
  mProgress->setRange(0, 0);
  mProgress->setTextVisible(false);
  mProgress->setGeometry(kProgress);
  mProgress->hide();

  setTabOrder(mName, mPassword);
}

// Each action is the one place a widget reaches the controller, so detaching silences all of them
// at once.
template <typename Action>
void LoginWindow::tell(Action action) {
  if (mController != nullptr) action(*mController);
}

void LoginWindow::connectWidgets() {
  connect(mName, &AccountComboBox::aboutToShowPopup, this, [this] { tell([](C& c) { c.reloadAccountList(); }); });
  // `activated` fires only for the user's pick, not for index changes made by setAccountList.
  connect(mName, qOverload<int>(&QComboBox::activated), this,
          [this](int index) { tell([index](C& c) { c.comboBoxSelectionDidChange(index); }); });
  // `textEdited` ignores setEditText, so setNameText and setAccountList do not echo back as user
  // edits.
  connect(mName->lineEdit(), &QLineEdit::textEdited, this, [this] { tell([](C& c) { c.controlTextDidChange(); }); });
  connect(mName->lineEdit(), &QLineEdit::returnPressed, this, [this] { tell([](C& c) { c.loginAction(); }); });
  connect(mPassword, &QLineEdit::returnPressed, this, [this] { tell([](C& c) { c.loginAction(); }); });
  // `clicked` fires only on user clicks, not on setChecked. As a result, setSaveChecked and
  // setAutoLoginChecked never call the controller back.
  connect(mSave, &QCheckBox::clicked, this, [this](bool on) { tell([on](C& c) { c.swicthSavePasswordAction(on); }); });
  connect(mAutoLogin, &QCheckBox::clicked, this,
          [this](bool on) { tell([on](C& c) { c.swicthAutoLoginAction(on); }); });
  connect(mLoginType, &QCheckBox::clicked, this, [this](bool on) { tell([on](C& c) { c.swicthLoginType(on); }); });
  connect(mLogin, &QPushButton::clicked, this, [this] { tell([](C& c) { c.loginAction(); }); });
  connect(mGuest, &QPushButton::clicked, this, [this] { tell([](C& c) { c.loginWithGuestAction(); }); });
  connect(mChirrup, &QPushButton::clicked, this, [this] { tell([](C& c) { c.chirrupLoginAction(); }); });
  connect(mQQ, &QPushButton::clicked, this, [this] { tell([](C& c) { c.qqLoginAction(); }); });
  connect(mRegister, &QPushButton::clicked, this, [this] { tell([](C& c) { c.registerAction(); }); });
  connect(mForgetPassword, &QPushButton::clicked, this, [this] { tell([](C& c) { c.forgetPassword(); }); });
  connect(mSecurityTool, &QPushButton::clicked, this, [this] { tell([](C& c) { c.qqguanjia(); }); });
  connect(mQuit, &QPushButton::clicked, this, [this] { tell([](C& c) { c.logOutApp(); }); });
  // The application menu is the hall's, and no hall shows with this window:
  // the menu's quit key quits from here, as the quit button does.
  auto* quit = new QAction(this);
  quit->setShortcut(QKeySequence::Quit);
  addAction(quit);
  connect(quit, &QAction::triggered, this, [this] { tell([](C& c) { c.logOutApp(); }); });
}

// For an editable box, currentText is the edit line's text, typed or picked.
std::string LoginWindow::nameText() const { return mName->currentText().toStdString(); }

void LoginWindow::setNameText(const std::string& value) { mName->setEditText(text(value)); }

std::string LoginWindow::passwordText() const { return mPassword->text().toStdString(); }

void LoginWindow::setPasswordText(const std::string& value) { mPassword->setText(text(value)); }

void LoginWindow::setNamePlaceholder(const std::string& value) { mName->lineEdit()->setPlaceholderText(text(value)); }

void LoginWindow::setAccountList(const std::vector<std::string>& names, int visibleRows, bool showsStateColumn) {
  // Filling the list must not touch what the user typed.
  const QString typed = mName->currentText();
  // Clearing and refilling would otherwise emit index and text changes. The blocker keeps the
  // controller from hearing any of the refill.
  const QSignalBlocker quiet(mName);
  mName->clear();
  for (const std::string& name : names) mName->addItem(text(name));
  // No row stays selected, and the typed text is put back. For example, with "bob" typed and names
  // {"ann", "bob"}, the list holds both names, the field still reads "bob", and with the state
  // column row 1 is checked while row 0 is not.
  mName->setCurrentIndex(-1);
  mName->setEditText(typed);
  mName->setMaxVisibleItems(visibleRows);
  mName->setProperty("showsStateColumn", showsStateColumn);
  if (!showsStateColumn) return;
  for (int row = 0; row < mName->count(); ++row) {
    mName->setItemData(row, mName->itemText(row) == typed ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
  }
}

void LoginWindow::setSaveChecked(bool on) { mSave->setChecked(on); }

void LoginWindow::setAutoLoginChecked(bool on) { mAutoLogin->setChecked(on); }

// The two switches are enabled or disabled together, and the note shows exactly when they are
// disabled.
void LoginWindow::setRememberAvailable(bool available) {
  mSave->setEnabled(available);
  mAutoLogin->setEnabled(available);
  mRememberNote->setVisible(!available);
}

void LoginWindow::showDefaultPhoto() { mPhoto->setImageNamed(QString::fromLatin1(C::kDefaultPhoto)); }

void LoginWindow::loadPhoto(const std::string& address, std::int32_t saveType) {
  mPhoto->setImageViewWithPath(address, saveType);
}

void LoginWindow::focusName() { mName->lineEdit()->setFocus(Qt::OtherFocusReason); }

void LoginWindow::focusPassword() { mPassword->setFocus(Qt::OtherFocusReason); }

void LoginWindow::clearFirstResponder() {
  if (QWidget* focused = focusWidget()) focused->clearFocus();
}

void LoginWindow::animate(const LoginAnimation& to) {
  // A group still running is stopped, and DeleteWhenStopped then deletes it. The new group takes
  // over from wherever the photo and opacity were left.
  if (mAnimation) mAnimation->stop();  // deletes itself
  mProgress->setVisible(to.progressRunning);
  // The form is out of reach while a login runs.
  mBackground->setEnabled(!to.progressRunning);
  // Only end values are set. Each animation therefore starts from the current position and
  // opacity, so a new target never makes the photo jump.
  const int duration = static_cast<int>(to.duration.count());
  auto* group = new QParallelAnimationGroup(this);
  auto* photo = new QPropertyAnimation(mPhoto, "pos", group);
  photo->setDuration(duration);
  // Only y moves: x stays the photo's current x, and the target y goes through flippedY as in
  // build.
  photo->setEndValue(QPoint(mPhoto->x(), flippedY(to.photoY, mPhoto->height(), content()->height())));
  auto* fade = new QPropertyAnimation(mBackgroundOpacity, "opacity", group);
  fade->setDuration(duration);
  fade->setEndValue(to.backgroundAlpha);
  group->addAnimation(photo);
  group->addAnimation(fade);
  mAnimation = group;
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

// Nothing opens without a controller, because the panel needs its page policy. The panel is made
// once and reused by later opens.
void LoginWindow::openLoginPanel(const std::string& address) {
  if (mController == nullptr) return;
  if (mPanel == nullptr) {
    LoginWebPanel::Hooks hooks;
    hooks.loginInfo = [this](const std::string& page, const std::string& name, const std::string& password) {
      // Checked at call time, so a page that calls after the window is detached is refused rather
      // than reaching a destroyed controller.
      return mController != nullptr && mController->SetLoginInfo(page, name, password);
    };
    hooks.openInBrowser = [this](const std::string& page) { mViewUitily.openWebPage(page); };
    // Parented to this window, so it is destroyed with the window. The controller's pagePolicy
    // must outlive the panel.
    mPanel = new LoginWebPanel(mController->pagePolicy(), std::move(hooks), this);
  }
  mPanel->open(address);
}

void LoginWindow::closeLoginPanel() {
  // Does nothing if the panel was never opened.
  if (mPanel != nullptr) mPanel->closePanel();
}

void LoginWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The load callback runs only once, even if the window is hidden and shown again.
  if (mLoaded) return;
  mLoaded = true;
  // Once the window is up, as its first turn of the event loop.
  QTimer::singleShot(0, this, [this] { tell([](C& c) { c.windowDidLoad(); }); });
}

void LoginWindow::closeEvent(QCloseEvent* event) {
  // The window never closes itself. windowShouldClose decides what happens.
  event->ignore();
  tell([](C& c) { c.windowShouldClose(); });
}

LoginWindowController::LoginWindowController(BaseWindowServices services, LoginWindowEnvironment environment)
    : mWindow(std::make_unique<LoginWindow>(*services.viewUitily)),
      mAdapter(mWindow.get()),
      mSheets(mWindow.get()),
      mController(std::make_unique<QMWindowController>(mSheets, std::move(services), *mWindow, std::move(environment))) {
  // Attached before awakeFromNib, so the window forwards to the controller from the start of the
  // controller's setup.
  mWindow->attach(mController.get());
  mController->awakeFromNib();
}

LoginWindowController::~LoginWindowController() {
  // The window and its panel go first, so that nothing they do on the way
  // reaches the controller.
  mWindow->attach(nullptr);
  // Already detached, so anything the window or its panel does while being destroyed reaches a
  // null controller and does nothing.
  mWindow.reset();
}

}  // namespace qv::ui

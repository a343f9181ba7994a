/*
 * Builds the profile window: photo, form fields, introduction, login switches, and a tool panel
 * that takes a new photo from the camera or a file. User actions pass through tell to the attached
 * QMUserInfoWindowController (C). The controller writes values back through setters that block
 * signals, or that keep the modified flag or the internal mSetting guard. Because of this, a value
 * set by the program is never reported back as a user edit. UserInfoWindowController owns the
 * window, its adapter, its sheets and the core controller, and attaches the controller before
 * calling awakeFromNib.
 */
#include "ui/qt/UserInfoWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "client/platform/Paths.h"
#include "ui/core/QMWindowController.h"
#include "ui/qt/AppSetup.h"
#include "ui/qt/QVImageView.h"
#include "ui/qt/QtImageDecoder.h"

namespace qv::ui {

namespace {

using C = QMUserInfoWindowController;

QString text(const std::string& value) { return QString::fromStdString(value); }

// Rows are packed 3 bytes per pixel, so a 640×480 picture has a 1920-byte stride and 921600 bytes.
// copy() makes the image own its pixels, so it no longer uses picture.rgb after return.
QImage imageOf(const CameraPicture& picture) {
  return QImage(picture.rgb.data(), picture.width, picture.height, picture.width * 3, QImage::Format_RGB888).copy();
}

// Copies the region that centredSquare returns for the image's width and height.
QImage squareOf(const QImage& image) {
  const SquareCrop crop = centredSquare(image.width(), image.height());
  return image.copy(crop.x, crop.y, crop.side, crop.side);
}

// Index -1, so no item is shown as chosen until the program or the user picks one.
QComboBox* popUp(const QString& name, const std::vector<std::string>& titles) {
  auto* box = new QComboBox;
  box->setObjectName(name);
  for (const std::string& title : titles) box->addItem(text(title));
  box->setCurrentIndex(-1);
  return box;
}

// findText gives -1 for an unknown title, which clears the selection. The blocker keeps the
// index-change signals quiet.
void select(QComboBox* box, const std::string& title) {
  const QSignalBlocker quiet(box);
  box->setCurrentIndex(box->findText(text(title)));
}

// selected may be -1, which leaves the refilled list with nothing chosen.
void fill(QComboBox* box, const std::vector<std::string>& titles, int selected) {
  const QSignalBlocker quiet(box);
  box->clear();
  for (const std::string& title : titles) box->addItem(text(title));
  box->setCurrentIndex(selected);
}

QPushButton* button(const QString& name, const QString& label) {
  auto* result = new QPushButton(label);
  result->setObjectName(name);
  result->setAutoDefault(false);
  return result;
}

QCheckBox* checkBox(const QString& name, const QString& label) {
  auto* box = new QCheckBox(label);
  box->setObjectName(name);
  return box;
}

// Sets a line edit's text as the program does, keeping whether the user has
// edited it since its editing began.
void setKeepingEdits(QLineEdit* field, const std::string& value) {
  // setText clears the modified flag. Restoring it lets a user edit that is still in progress be
  // sent when editing finishes.
  const bool modified = field->isModified();
  field->setText(text(value));
  field->setModified(modified);
}

}  // namespace

// textChanged also fires for setPlainText; mSetting filters those out, so only typing marks the
// text edited.
IntroductionTextView::IntroductionTextView(QWidget* parent) : QPlainTextEdit(parent) {
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (mSetting) return;
    mEdited = true;
    emit edited(toPlainText());
  });
}

void IntroductionTextView::setText(const QString& value) {
  mSetting = true;
  setPlainText(value);
  moveCursor(QTextCursor::End);
  mSetting = false;
}

void IntroductionTextView::keyPressEvent(QKeyEvent* event) {
  // Any Return or Enter, with or without modifiers, never inserts a line break. Losing focus then
  // runs focusOutEvent, which emits editingEnded.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Return ends the editing, and with it sends the introduction.
    clearFocus();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

// Emits only if the user typed since the last focus loss; the reset stops a second focus loss from
// sending the same text again.
void IntroductionTextView::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  if (!mEdited) return;
  mEdited = false;
  emit editingEnded(toPlainText());
}

CameraPreview::CameraPreview(QWidget* parent) : QWidget(parent) {}

void CameraPreview::showPicture(const CameraPicture& picture) {
  mImage = squareOf(imageOf(picture));
  update();
}

void CameraPreview::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (mImage.isNull()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The square image is fitted and centred: in a 300×200 widget it is drawn 200×200, with black
  // bars at the sides.
  QRect place(QPoint(0, 0), mImage.size().scaled(size(), Qt::KeepAspectRatio));
  place.moveCenter(rect().center());
  painter.drawImage(place, mImage);
}

// connectWidgets must come last, because it uses the widgets the two build steps create.
UserInfoWindow::UserInfoWindow(QMViewUitily& viewUitily) {
  setObjectName(QStringLiteral("QMUserInfoWindowController"));
  setWindowTitle(QStringLiteral("个人资料"));
  build(viewUitily);
  buildPhotoPanel(viewUitily);
  connectWidgets();
}

// Runs before the QMainWindow base deletes the child widgets.
UserInfoWindow::~UserInfoWindow() { disconnectChildren(this); }

void UserInfoWindow::build(QMViewUitily& viewUitily) {
  auto* background = new QWidget;
  background->setObjectName(QStringLiteral("handelEventsView"));
  // The filter reports presses on the background as backgroundClicked.
  background->installEventFilter(this);
  setCentralWidget(background);
  auto* layout = new QVBoxLayout(background);

  auto* head = new QHBoxLayout;
  mPhoto = new QVImageView(viewUitily);
  mPhoto->setObjectName(QStringLiteral("photoImageView"));
  mPhoto->setFixedSize(80, 80);
  mChangePhoto = button(QStringLiteral("changePhotoButton"), QStringLiteral("更换头像"));
  auto* photoColumn = new QVBoxLayout;
  photoColumn->addWidget(mPhoto);
  photoColumn->addWidget(mChangePhoto);
  photoColumn->addStretch();
  head->addLayout(photoColumn);

  auto* form = new QGridLayout;
  mName = new QLineEdit;
  mName->setObjectName(QStringLiteral("nametextField"));
  mId = new QLineEdit;
  mId->setObjectName(QStringLiteral("idTextField"));
  mId->setReadOnly(true);
  mMood = new QLineEdit;
  mMood->setObjectName(QStringLiteral("moodTextField"));
  mSex = popUp(QStringLiteral("sexPopUpButton"), C::kSexes);
  mBirthday = new QDateEdit;
  mBirthday->setObjectName(QStringLiteral("birthdayDataPicker"));
  mBirthday->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  mBirthday->setCalendarPopup(true);
  // clearBirthday sets this minimum date, which the picker shows as the special text below.
  mBirthday->setMinimumDate(QDate(1900, 1, 1));
  // The earliest day stands for none: the picker shows this in its place.
  mBirthday->setSpecialValueText(QStringLiteral("未填写"));
  mConstellation = popUp(QStringLiteral("constellationPopUpButton"), C::kConstellations);
  mZodiac = popUp(QStringLiteral("zodiacPopUpButton"), C::kZodiacs);
  // Shown, never sent: they follow from the birthday.
  mConstellation->setEnabled(false);
  mZodiac->setEnabled(false);
  mBlood = popUp(QStringLiteral("bloodPopUpButton"), C::kBloodTypes);
  // Province and city start empty; setProvinces and setCities fill them.
  mProvince = popUp(QStringLiteral("provincePopUpButton"), {});
  mCity = popUp(QStringLiteral("cityPopUpButton"), {});
  // Each pair becomes one grid row, in this order: label in column 0, field in column 1.
  const std::pair<const char*, QWidget*> rows[] = {
      {"昵称", mName}, {"帐号", mId},          {"心情", mMood},    {"性别", mSex},   {"生日", mBirthday},
      {"星座", mConstellation}, {"生肖", mZodiac}, {"血型", mBlood}, {"省份", mProvince}, {"城市", mCity},
  };
  int row = 0;
  for (const auto& [label, field] : rows) {
    form->addWidget(new QLabel(QString::fromUtf8(label)), row, 0);
    form->addWidget(field, row, 1);
    ++row;
  }
  head->addLayout(form, 1);
  layout->addLayout(head);

  layout->addWidget(new QLabel(QStringLiteral("个人介绍")));
  mIntro = new IntroductionTextView;
  mIntro->setObjectName(QStringLiteral("introTextField"));
  mIntro->setFixedHeight(72);
  layout->addWidget(mIntro);

  auto* switches = new QHBoxLayout;
  mSavePassword = checkBox(QStringLiteral("autoSavePasswordButton"), QStringLiteral("记住密码"));
  mAutoLogin = checkBox(QStringLiteral("autoLoginButton"), QStringLiteral("自动登录"));
  mAutoLaunch = checkBox(QStringLiteral("autoLaunch"), QStringLiteral("开机启动"));
  switches->addWidget(mSavePassword);
  switches->addWidget(mAutoLogin);
  switches->addWidget(mAutoLaunch);
  switches->addStretch();
  switches->addWidget(closeButtonFor(this));
  layout->addLayout(switches);
  resize(460, 460);
}

void UserInfoWindow::buildPhotoPanel(QMViewUitily& viewUitily) {
  // A tool window owned by this window. The filter below sees its Close event.
  mPanel = new QDialog(this, Qt::Tool);
  mPanel->setObjectName(QStringLiteral("changePhotoPanel"));
  mPanel->setWindowTitle(QStringLiteral("更换头像"));
  mPanel->installEventFilter(this);
  auto* layout = new QVBoxLayout(mPanel);
  auto* pictures = new QWidget;
  // The preview and the still view share the same fixed area; showCameraRunning keeps one of them
  // visible at a time.
  pictures->setFixedSize(kStillWidth, kStillHeight);
  mPreview = new CameraPreview(pictures);
  mPreview->setObjectName(QStringLiteral("mCaptureView"));
  mPreview->setGeometry(0, 0, kStillWidth, kStillHeight);
  mStill = new QVImageView(viewUitily, pictures);
  mStill->setObjectName(QStringLiteral("imageView"));
  mStill->setGeometry(0, 0, kStillWidth, kStillHeight);
  mStill->hide();
  layout->addWidget(pictures, 0, Qt::AlignHCenter);
  auto* buttons = new QHBoxLayout;
  mCamera = button(QStringLiteral("openCamera"), text(C::kTakeTitle));
  mLocalPictures = button(QStringLiteral("openLocalPictures"), QStringLiteral("本地图片"));
  mCancel = button(QStringLiteral("cancelButton"), QStringLiteral("取消"));
  mSubmit = button(QStringLiteral("submitButton"), QStringLiteral("上传"));
  // Upload stays disabled until the controller calls setUploadEnabled.
  mSubmit->setEnabled(false);
  for (QPushButton* each : {mCamera, mLocalPictures, mCancel, mSubmit}) buttons->addWidget(each);
  layout->addLayout(buttons);
}

// Every slot goes through here, so a detached window calls nothing.
template <typename Action>
void UserInfoWindow::tell(Action action) {
  if (mController != nullptr) action(*mController);
}

void UserInfoWindow::connectWidgets() {
  // Texts: cut while typing; sent when an editing that changed them ends.
  connect(mName, &QLineEdit::textEdited, this,
          [this](const QString& value) { tell([&](C& c) { c.nicknameDidChange(value.toStdString()); }); });
  connect(mMood, &QLineEdit::textEdited, this,
          [this](const QString& value) { tell([&](C& c) { c.moodDidChange(value.toStdString()); }); });
  connect(mIntro, &IntroductionTextView::edited, this,
          [this](const QString& value) { tell([&](C& c) { c.introductionDidChange(value.toStdString()); }); });
  // editingFinished fires on Return and on focus loss even with no change. The modified flag
  // limits sending to real edits, and clearing it stops a repeated finish from sending again.
  connect(mName, &QLineEdit::editingFinished, this, [this] {
    if (!mName->isModified()) return;
    mName->setModified(false);
    tell([this](C& c) { c.nicknameDidEndEditing(mName->text().toStdString()); });
  });
  connect(mMood, &QLineEdit::editingFinished, this, [this] {
    if (!mMood->isModified()) return;
    mMood->setModified(false);
    tell([this](C& c) { c.moodDidEndEditing(mMood->text().toStdString()); });
  });
  connect(mIntro, &IntroductionTextView::editingEnded, this,
          [this](const QString& value) { tell([&](C& c) { c.introductionDidEndEditing(value.toStdString()); }); });

  // Pop-ups: what the user picks.
  connect(mSex, &QComboBox::activated, this, [this](int index) { tell([index](C& c) { c.sexSelected(index); }); });
  // Sex is sent as an index; blood type, province and city as their shown text.
  connect(mBlood, &QComboBox::activated, this,
          [this] { tell([this](C& c) { c.bloodTypeSelected(mBlood->currentText().toStdString()); }); });
  connect(mProvince, &QComboBox::activated, this,
          [this] { tell([this](C& c) { c.provinceSelected(mProvince->currentText().toStdString()); }); });
  connect(mCity, &QComboBox::activated, this,
          [this] { tell([this](C& c) { c.citySelected(mCity->currentText().toStdString()); }); });
  // A click in the calendar pop-up is routed here too, and mShownBirthday filters out repeats of
  // the same date.
  connect(mBirthday, &QDateEdit::editingFinished, this, &UserInfoWindow::birthdayMayHaveChanged);
  connect(mBirthday->calendarWidget(), &QCalendarWidget::clicked, this, &UserInfoWindow::birthdayMayHaveChanged);

  connect(mSavePassword, &QCheckBox::clicked, this,
          [this](bool on) { tell([on](C& c) { c.swicthSavePasswordAction(on); }); });
  connect(mAutoLogin, &QCheckBox::clicked, this, [this](bool on) { tell([on](C& c) { c.swicthAutoLoginAction(on); }); });
  connect(mAutoLaunch, &QCheckBox::clicked, this,
          [this](bool on) { tell([on](C& c) { c.swicthAutoLaunchAction(on); }); });

  connect(mChangePhoto, &QPushButton::clicked, this, [this] { tell([](C& c) { c.changePhotoAction(); }); });
  connect(mCamera, &QPushButton::clicked, this, [this] { tell([](C& c) { c.photoAction(); }); });
  connect(mLocalPictures, &QPushButton::clicked, this, [this] { tell([](C& c) { c.openLocalPictures(); }); });
  connect(mCancel, &QPushButton::clicked, this, [this] { tell([](C& c) { c.cancelPhotoAction(); }); });
  connect(mSubmit, &QPushButton::clicked, this, [this] {
    // The upload waits for its answer.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    tell([](C& c) { c.donePhotoAction(); });
    QApplication::restoreOverrideCursor();
  });
}

// Picking the date already shown sends nothing; only a different date reaches birthdayPicked.
void UserInfoWindow::birthdayMayHaveChanged() {
  const QDate date = mBirthday->date();
  if (date == mShownBirthday) return;
  mShownBirthday = date;
  tell([&date](C& c) { c.birthdayPicked({date.year(), date.month(), date.day()}); });
}

bool UserInfoWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == centralWidget() && event->type() == QEvent::MouseButtonPress) {
    tell([](C& c) { c.backgroundClicked(); });
  } else if (watched == mPanel && event->type() == QEvent::Close) {
    tell([](C& c) { c.photoPanelDidClose(); });
  }
  // Events are passed on, never consumed.
  return QMainWindow::eventFilter(watched, event);
}

void UserInfoWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Opened, not brought back from the task bar: the first keys typed go
  // into the first field, the nickname, whatever had the keyboard when the
  // window last closed.
  if (!event->spontaneous()) mName->setFocus(Qt::OtherFocusReason);
}

void UserInfoWindow::closeEvent(QCloseEvent* event) {
  // Closing the panel with the window also produces its Close event, so the controller hears
  // photoPanelDidClose.
  if (mPanel->isVisible()) mPanel->close();
  QMainWindow::closeEvent(event);
}

void UserInfoWindow::showDefaultPhoto() { mPhoto->setImageNamed(QString::fromLatin1(QMWindowController::kDefaultPhoto)); }

void UserInfoWindow::loadPhoto(const std::string& address, std::int32_t saveType) {
  mPhoto->setImageViewWithPath(address, saveType);
}

void UserInfoWindow::setNickname(const std::string& value) { setKeepingEdits(mName, value); }

void UserInfoWindow::setMood(const std::string& value) { setKeepingEdits(mMood, value); }

// Set directly: the field is read-only, so there is no edit state to keep.
void UserInfoWindow::setIdText(const std::string& value) { mId->setText(text(value)); }

void UserInfoWindow::setIntroduction(const std::string& value) { mIntro->setText(text(value)); }

void UserInfoWindow::selectSex(int index) {
  const QSignalBlocker quiet(mSex);
  mSex->setCurrentIndex(index);
}

// A new maximum can clamp the shown date. mShownBirthday takes the clamped value, so the clamp is
// not later reported as the user's pick.
void UserInfoWindow::setLatestBirthday(const BirthDate& date) {
  const QSignalBlocker quiet(mBirthday);
  mBirthday->setMaximumDate(QDate(date.year, date.month, date.day));
  mShownBirthday = mBirthday->date();
}

void UserInfoWindow::setBirthday(const BirthDate& date) {
  const QSignalBlocker quiet(mBirthday);
  mBirthday->setDate(QDate(date.year, date.month, date.day));
  mShownBirthday = mBirthday->date();
}

void UserInfoWindow::clearBirthday() {
  const QSignalBlocker quiet(mBirthday);
  // The minimum date is the "none" value, shown as the special text.
  mBirthday->setDate(mBirthday->minimumDate());
  mShownBirthday = mBirthday->date();
}

void UserInfoWindow::selectConstellation(const std::string& title) { select(mConstellation, title); }

void UserInfoWindow::selectZodiac(const std::string& title) { select(mZodiac, title); }

void UserInfoWindow::selectBloodType(const std::string& title) { select(mBlood, title); }

void UserInfoWindow::setProvinces(const std::vector<std::string>& titles, int selected) {
  fill(mProvince, titles, selected);
}

void UserInfoWindow::setCities(const std::vector<std::string>& titles, int selected) { fill(mCity, titles, selected); }

void UserInfoWindow::clearCitySelection() {
  const QSignalBlocker quiet(mCity);
  mCity->setCurrentIndex(-1);
}

// Same rule as the settings window: without remembering, the two login boxes are disabled and
// unchecked.
void UserInfoWindow::setSwitches(const LoginSwitchState& state, bool rememberAvailable) {
  mSavePassword->setEnabled(rememberAvailable);
  mAutoLogin->setEnabled(rememberAvailable);
  mSavePassword->setChecked(rememberAvailable && state.savePassword);
  mAutoLogin->setChecked(rememberAvailable && state.autoLogin);
  mAutoLaunch->setChecked(state.autoLaunch);
}

// Dropping focus ends any editing: a line edit emits editingFinished and the introduction emits
// editingEnded.
void UserInfoWindow::clearFirstResponder() {
  if (QWidget* focused = focusWidget()) focused->clearFocus();
}

// The panel appears at half opacity and fades to full over kAnimationMs. The animation deletes
// itself when it stops.
void UserInfoWindow::openPhotoPanel() {
  mPanel->setWindowOpacity(0.5);
  mPanel->show();
  mPanel->raise();
  mPanel->activateWindow();
  auto* fade = new QPropertyAnimation(mPanel, "windowOpacity", mPanel);
  fade->setDuration(QtWindow::kAnimationMs);
  fade->setEndValue(1.0);
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void UserInfoWindow::closePhotoPanel() { mPanel->close(); }

// running true: kTakeTitle on the button and the live preview shown. running false: kRetakeTitle
// and the still shown.
void UserInfoWindow::showCameraRunning(bool running) {
  mCamera->setText(text(running ? C::kTakeTitle : C::kRetakeTitle));
  mPreview->setVisible(running);
  mStill->setVisible(!running);
}

void UserInfoWindow::showPreview(const CameraPicture& picture) { mPreview->showPicture(picture); }

void UserInfoWindow::setUploadEnabled(bool enabled) { mSubmit->setEnabled(enabled); }

void UserInfoWindow::showStill(const CameraPicture& picture) {
  mStill->setImage(imageOf(picture), QStringLiteral("camera"));
}

// On a decode failure, returns false and leaves the current still in place.
bool UserInfoWindow::showStillFile(const std::string& path) {
  const QString file = QString::fromStdString(path);
  const QImage image = QtImageDecoder::readFile(file);
  if (image.isNull()) return false;
  mStill->setImage(image, file);
  return true;
}

void UserInfoWindow::clearStill() { mStill->clearImage(); }

bool UserInfoWindow::hasStill() const { return !mStill->image().isNull(); }

// The crop is shrunk to the still view's height: a 480-pixel square in a 200-high view becomes
// 200×200, while smaller squares are kept. Returns the PNG bytes, or nullopt with no still or when
// encoding fails.
std::optional<std::string> UserInfoWindow::stillSquarePng() const {
  if (!hasStill()) return std::nullopt;
  QImage square = squareOf(mStill->image());
  // No larger than the still view shows it.
  if (square.height() > mStill->height()) {
    square = square.scaled(mStill->height(), mStill->height(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!square.save(&buffer, "PNG")) return std::nullopt;
  return bytes.toStdString();
}

// The dialog is modal to the panel and deletes itself on close. once makes sure chosen runs at
// most once across selection and rejection. Only the first selected file is passed on, and an
// empty list gives nullopt.
void UserInfoWindow::choosePictureFile(std::function<void(const std::optional<std::string>& path)> chosen) {
  auto* dialog = new QFileDialog(mPanel, QStringLiteral("选择图片"));
  dialog->setObjectName(QStringLiteral("openPanel"));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  writeDatesTheApplicationsWay(dialog);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setDirectory(userFolder(QStandardPaths::PicturesLocation));
  dialog->setNameFilter(QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff)"));
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto once = std::make_shared<std::function<void(const std::optional<std::string>&)>>(std::move(chosen));
  connect(dialog, &QFileDialog::filesSelected, dialog, [once](const QStringList& files) {
    if (!*once) return;
    auto call = std::exchange(*once, nullptr);
    call(files.isEmpty() ? std::nullopt : std::optional<std::string>(files.first().toStdString()));
  });
  connect(dialog, &QFileDialog::rejected, dialog, [once] {
    if (!*once) return;
    auto call = std::exchange(*once, nullptr);
    call(std::nullopt);
  });
  dialog->open();
}

UserInfoSystemDevices::UserInfoSystemDevices()
    : loginItems(LoginItems::folderOf(defaultPaths()), LoginItems::runningProgram()) {}

// Initialised in declared order, so the window exists before the adapter, the sheets and the
// controller, which gets *mWindow as its view.
UserInfoWindowController::UserInfoWindowController(BaseWindowServices services, UserInfoWindowEnvironment environment)
    : mWindow(std::make_unique<UserInfoWindow>(*services.viewUitily)),
      mAdapter(mWindow.get()),
      mSheets(mWindow.get()),
      mController(std::make_unique<QMUserInfoWindowController>(mSheets, std::move(services), *mWindow,
                                                               std::move(environment))) {
  mWindow->attach(mController.get());
  mController->awakeFromNib();
}

// Detaches, then destroys the window explicitly, before the controller is destroyed with the
// remaining members.
UserInfoWindowController::~UserInfoWindowController() {
  mWindow->attach(nullptr);
  mWindow.reset();
}

}  // namespace qv::ui

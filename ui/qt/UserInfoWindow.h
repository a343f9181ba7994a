#pragma once

#include <QDate>
#include <QDialog>
#include <QImage>
#include <QMainWindow>
#include <QPlainTextEdit>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/platform/media/V4l2VideoSource.h"
#include "ui/core/HallWindows.h"
#include "ui/core/LoginItems.h"
#include "ui/core/QMUserInfoWindowController.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/QtWindow.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;

namespace qv::ui {

class QMViewUitily;
class QVImageView;

// The introduction: Return ends the editing instead of starting a line, and
// the end of an editing that changed the text is reported once.
class IntroductionTextView final : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit IntroductionTextView(QWidget* parent = nullptr);
  // The text, as the program sets it; the cursor goes to its end and an
  // editing under way stays one.
  void setText(const QString& text);

 signals:
  void editingEnded(const QString& text);
  void edited(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool mEdited = false;
  bool mSetting = false;
};

// The camera preview: the centred square of the newest picture, scaled to
// fit.
class CameraPreview final : public QWidget {
  Q_OBJECT

 public:
  explicit CameraPreview(QWidget* parent = nullptr);
  void showPicture(const CameraPicture& picture);
  const QImage& image() const { return mImage; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage mImage;
};

// The profile window's widgets ("QMUserInfoWindowController"): on the
// background that ends editing when clicked ("handelEventsView") the photo
// ("photoImageView") with its change button ("changePhotoButton"), the
// fields ("nametextField", "idTextField", "moodTextField",
// "introTextField"), the pop-ups ("sexPopUpButton",
// "constellationPopUpButton", "zodiacPopUpButton", "bloodPopUpButton",
// "provincePopUpButton", "cityPopUpButton"), the birthday
// ("birthdayDataPicker") and the switches ("autoSavePasswordButton",
// "autoLoginButton", "autoLaunch"). The photo panel ("changePhotoPanel")
// holds the preview ("mCaptureView"), the still ("imageView"), and the
// buttons ("openCamera", "openLocalPictures", "cancelButton",
// "submitButton"); its file panel is "openPanel". The window opens with the
// keyboard in its first field, the nickname. GUI thread only.
class UserInfoWindow final : public QMainWindow, public IUserInfoView {
  Q_OBJECT

 public:
  static constexpr int kStillWidth = 240;
  static constexpr int kStillHeight = 180;

  // `viewUitily` must outlive the window.
  explicit UserInfoWindow(QMViewUitily& viewUitily);
  ~UserInfoWindow() override;

  // Null detaches; the controller must outlive its attachment.
  void attach(QMUserInfoWindowController* controller) { mController = controller; }

  QDialog* photoPanel() const { return mPanel; }

  // IUserInfoView.
  void showDefaultPhoto() override;
  void loadPhoto(const std::string& address, std::int32_t saveType) override;
  void setNickname(const std::string& text) override;
  void setMood(const std::string& text) override;
  void setIdText(const std::string& text) override;
  void setIntroduction(const std::string& text) override;
  void selectSex(int index) override;
  void setLatestBirthday(const BirthDate& date) override;
  void setBirthday(const BirthDate& date) override;
  void clearBirthday() override;
  void selectConstellation(const std::string& title) override;
  void selectZodiac(const std::string& title) override;
  void selectBloodType(const std::string& title) override;
  void setProvinces(const std::vector<std::string>& titles, int selected) override;
  void setCities(const std::vector<std::string>& titles, int selected) override;
  void clearCitySelection() override;
  void setSwitches(const LoginSwitchState& state, bool rememberAvailable) override;
  void clearFirstResponder() override;
  void openPhotoPanel() override;
  void closePhotoPanel() override;
  void showCameraRunning(bool running) override;
  void showPreview(const CameraPicture& picture) override;
  void setUploadEnabled(bool enabled) override;
  void showStill(const CameraPicture& picture) override;
  bool showStillFile(const std::string& path) override;
  void clearStill() override;
  bool hasStill() const override;
  std::optional<std::string> stillSquarePng() const override;
  void choosePictureFile(std::function<void(const std::optional<std::string>& path)> chosen) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build(QMViewUitily& viewUitily);
  void buildPhotoPanel(QMViewUitily& viewUitily);
  void connectWidgets();
  void birthdayMayHaveChanged();
  template <typename Action>
  void tell(Action action);

  QMUserInfoWindowController* mController = nullptr;
  QVImageView* mPhoto = nullptr;
  QLineEdit* mName = nullptr;
  QLineEdit* mId = nullptr;
  QLineEdit* mMood = nullptr;
  IntroductionTextView* mIntro = nullptr;
  QComboBox* mSex = nullptr;
  QComboBox* mConstellation = nullptr;
  QComboBox* mZodiac = nullptr;
  QComboBox* mBlood = nullptr;
  QComboBox* mProvince = nullptr;
  QComboBox* mCity = nullptr;
  QDateEdit* mBirthday = nullptr;
  QDate mShownBirthday;
  QPushButton* mChangePhoto = nullptr;
  QCheckBox* mSavePassword = nullptr;
  QCheckBox* mAutoLogin = nullptr;
  QCheckBox* mAutoLaunch = nullptr;

  QDialog* mPanel = nullptr;
  CameraPreview* mPreview = nullptr;
  QVImageView* mStill = nullptr;
  QPushButton* mCamera = nullptr;
  QPushButton* mLocalPictures = nullptr;
  QPushButton* mCancel = nullptr;
  QPushButton* mSubmit = nullptr;
};

// The camera and the login items of the running program, for the window
// that opens the profile.
struct UserInfoSystemDevices {
  V4l2VideoSource camera;
  LoginItems loginItems;
  UserInfoSystemDevices();
};

// The profile window's controller as the hall holds it: the window, its
// sheets and the profile logic, made together and gone together.
class UserInfoWindowController final : public IProfileWindowController {
 public:
  UserInfoWindowController(BaseWindowServices services, UserInfoWindowEnvironment environment);
  ~UserInfoWindowController() override;

  IWindow* window() override { return &mAdapter; }
  // What the hall forwards.
  void chgUserInfo(bool success, const std::string& reason, std::int32_t type) override {
    mController->chgUserInfo(success, reason, type);
  }
  void chgUserPhoto(std::int32_t result) override { mController->chgUserPhoto(result); }

  UserInfoWindow* widget() const { return mWindow.get(); }
  QMUserInfoWindowController& controller() const { return *mController; }

 private:
  std::unique_ptr<UserInfoWindow> mWindow;
  QtWindow mAdapter;
  QtSheetWindow mSheets;
  std::unique_ptr<QMUserInfoWindowController> mController;
};

}  // namespace qv::ui

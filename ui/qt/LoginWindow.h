#pragma once

#include <QComboBox>
#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "ui/core/QMWindowController.h"
#include "ui/core/WindowControllers.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/QtWindow.h"

class QAbstractAnimation;
class QCheckBox;
class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qv::ui {

class LoginWebPanel;
class QMViewUitily;
class QVImageView;

// The name box: an editable combo box whose list is read again each time it
// drops down.
class AccountComboBox final : public QComboBox {
  Q_OBJECT

 public:
  explicit AccountComboBox(QWidget* parent = nullptr);
  void showPopup() override;

 signals:
  void aboutToShowPopup();
};

// The login window's widgets ("QMWindowController"): the photo
// ("imageView"), the progress indicator ("progressIndicator"), and on the
// background that fades while a login runs ("bgView") the name box
// ("nameComBox"), the password field ("passwordTextField"), the switches
// ("saveButton", "autoLoginButton", "loginTypeButton"), the note shown when
// nothing can be remembered ("rememberNote"), the login buttons
// ("loginButton", "guestButton", "chirrupButton", "qqButton") and the links
// ("registerButton", "forgetPasswordButton", "securityToolButton") and the
// quit ("quitButton", and the quit key: the application menu is the
// hall's). The window has its form's size and no other. The web login
// panel ("loginPanel") is made on first use. The window's controller hears
// the widgets once attached. GUI thread only.
class LoginWindow final : public QMainWindow, public ILoginWindowView {
  Q_OBJECT

 public:
  // The content's size in points.
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 400;
  static constexpr int kPhotoSize = 80;

  // `viewUitily` must outlive the window.
  explicit LoginWindow(QMViewUitily& viewUitily);
  ~LoginWindow() override;

  // Null detaches; the controller must outlive its attachment. The web
  // login panel follows the attached controller's page rules.
  void attach(QMWindowController* controller) { mController = controller; }

  // ILoginWindowView.
  std::string nameText() const override;
  void setNameText(const std::string& text) override;
  std::string passwordText() const override;
  void setPasswordText(const std::string& text) override;
  void setNamePlaceholder(const std::string& text) override;
  void setAccountList(const std::vector<std::string>& names, int visibleRows, bool showsStateColumn) override;
  void setSaveChecked(bool on) override;
  void setAutoLoginChecked(bool on) override;
  void setRememberAvailable(bool available) override;
  void showDefaultPhoto() override;
  void loadPhoto(const std::string& address, std::int32_t saveType) override;
  void focusName() override;
  void focusPassword() override;
  void clearFirstResponder() override;
  void animate(const LoginAnimation& to) override;
  void openLoginPanel(const std::string& address) override;
  void closeLoginPanel() override;

  // Null until the first web login.
  LoginWebPanel* loginPanel() const { return mPanel; }
  QWidget* content() const { return centralWidget(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void build(QMViewUitily& viewUitily);
  void connectWidgets();
  // Runs `action` on the controller when one is attached.
  template <typename Action>
  void tell(Action action);

  QMViewUitily& mViewUitily;
  QMWindowController* mController = nullptr;
  bool mLoaded = false;

  QWidget* mBackground = nullptr;
  QGraphicsOpacityEffect* mBackgroundOpacity = nullptr;
  QVImageView* mPhoto = nullptr;
  QProgressBar* mProgress = nullptr;
  AccountComboBox* mName = nullptr;
  QLineEdit* mPassword = nullptr;
  QCheckBox* mSave = nullptr;
  QCheckBox* mAutoLogin = nullptr;
  QCheckBox* mLoginType = nullptr;
  QLabel* mRememberNote = nullptr;
  QPushButton* mLogin = nullptr;
  QPushButton* mGuest = nullptr;
  QPushButton* mChirrup = nullptr;
  QPushButton* mQQ = nullptr;
  QPushButton* mRegister = nullptr;
  QPushButton* mForgetPassword = nullptr;
  QPushButton* mSecurityTool = nullptr;
  QPushButton* mQuit = nullptr;
  LoginWebPanel* mPanel = nullptr;
  QPointer<QAbstractAnimation> mAnimation;
};

// The login window's controller as the application delegate holds it: the
// window, its sheets and the login logic, made together and gone together.
class LoginWindowController final : public ILoginWindowController {
 public:
  LoginWindowController(BaseWindowServices services, LoginWindowEnvironment environment);
  ~LoginWindowController() override;

  IWindow* window() override { return &mAdapter; }
  void updateSaveInfo() override { mController->updateSaveInfo(); }
  void addTipView(const std::string& text) override { mController->addTipView(text); }

  LoginWindow* widget() const { return mWindow.get(); }
  QMWindowController& controller() const { return *mController; }

 private:
  std::unique_ptr<LoginWindow> mWindow;
  QtWindow mAdapter;
  QtSheetWindow mSheets;
  std::unique_ptr<QMWindowController> mController;
};

}  // namespace qv::ui

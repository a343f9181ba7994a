#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "client/model/QVSavedAccounts.h"
#include "client/platform/NotificationCenter.h"
#include "client/services/QVOMGWebClientDelegate.h"
#include "ui/core/LoginPagePolicy.h"
#include "ui/core/LoginSwitches.h"
#include "ui/core/QMBaseWindowController.h"
#include "ui/core/WindowControllers.h"

namespace qv {
class QVUitily;
}  // namespace qv

namespace qv::ui {

class ILoginServices;

// How the login window looks while a login runs and when it is idle: the
// progress indicator running or not, the photo's place (its bottom edge's
// height above the window's bottom, in points, as the layout was drawn) and
// the form's opacity, changed together over `duration`.
struct LoginAnimation {
  bool progressRunning = false;
  int photoY = 0;
  double backgroundAlpha = 1.0;
  std::chrono::milliseconds duration{0};
  friend bool operator==(const LoginAnimation&, const LoginAnimation&) = default;
};

// The login window's widgets as its controller drives them. The Qt library
// implements it; tests record the calls. Main thread only.
class ILoginWindowView {
 public:
  virtual ~ILoginWindowView() = default;

  // The name box (editable, with the saved accounts as its list) and the
  // password field.
  virtual std::string nameText() const = 0;
  virtual void setNameText(const std::string& text) = 0;
  virtual std::string passwordText() const = 0;
  virtual void setPasswordText(const std::string& text) = 0;
  virtual void setNamePlaceholder(const std::string& text) = 0;
  // The name box's list: the saved accounts' login names, of which
  // `visibleRows` show at once (the rest scroll), with or without the list's
  // state column.
  virtual void setAccountList(const std::vector<std::string>& names, int visibleRows, bool showsStateColumn) = 0;
  // The remember-password and automatic-login boxes. Without a keyring both
  // are off and cannot be switched, and the window says why.
  virtual void setSaveChecked(bool on) = 0;
  virtual void setAutoLoginChecked(bool on) = 0;
  virtual void setRememberAvailable(bool available) = 0;
  // The photo: the default picture, or the picture at `address`, cached
  // with `saveType` (ImageCache.h); the view keeps what it shows until the
  // picture is there.
  virtual void showDefaultPhoto() = 0;
  virtual void loadPhoto(const std::string& address, std::int32_t saveType) = 0;
  virtual void focusName() = 0;
  virtual void focusPassword() = 0;
  // No control of the window keeps the keyboard.
  virtual void clearFirstResponder() = 0;
  virtual void animate(const LoginAnimation& to) = 0;
  // The web login panel: closes any page it shows, loads `address` and
  // fades in; closing hides it.
  virtual void openLoginPanel(const std::string& address) = 0;
  virtual void closeLoginPanel() = 0;
};

// What the login window works with besides the base window's services.
struct LoginWindowEnvironment {
  ILoginServices* services = nullptr;  // must outlive the controller
  QVUitily* uitily = nullptr;          // settings, saved accounts, network, keyring; must outlive it
  // "scheme://host[:port]" of the passport host: the web login pages, the
  // registration and the start page.
  std::string passportHost;
  // "scheme://host[:port]" of the outside security tool's site.
  std::string securityToolHost;
};

// The login window, the first window the application shows: a login with an
// account name and password (typed, or one of the saved accounts), the
// remember-password and automatic-login switches, a guest login, and the
// logins through other accounts in a web panel, whose page hands the
// account name and password back. While a login runs the photo moves and a
// progress indicator runs; the account manager's answer opens the hall or
// shows a tip, and the fields keep what they hold.
//
// From windowDidLoad on it is the delegate of the account manager and of
// the web-service manager, until the hall takes the roles over; going away,
// it lets go of any role still its own. Main thread only.
class QMWindowController final : public QMBaseWindowController, public QVOMGWebClientDelegate {
 public:
  static constexpr char kEmptyFieldsText[] = "帐号和密码不能为空！";
  static constexpr char kNoNetworkText[] = "网络不可用,请检查网络设置";
  static constexpr char kWrongPasswordText[] = "您的用户名或密码输入错误，请重试！";
  static constexpr char kLoginFailedText[] = "用户登录失败，请您重新尝试！";
  static constexpr char kLoginTimedOutText[] = "登录超时，请您重新尝试！";
  static constexpr char kQuaverPlaceholder[] = "输入Quaver账号";
  static constexpr char kChirrupPlaceholder[] = "输入HaldenChirrup账号";
  static constexpr char kRememberUnavailableText[] = "系统没有可用的密钥环，无法记住密码";
  static constexpr char kDefaultPhoto[] = "Default_user_photo.png";
  // The outside security tool's page on its site.
  static constexpr char kSecurityToolPath[] = "/index.html?ADTAG=web.mac.mgr.quaver";

  // The name box's list shows at most this many rows at once.
  static constexpr int kMaxVisibleAccounts = 5;
  static constexpr LoginAnimation kLoginRunning{true, 180, 0.0, std::chrono::milliseconds(300)};
  static constexpr LoginAnimation kLoginIdle{false, 220, 1.0, std::chrono::milliseconds(300)};

  // `window` and `view` must outlive the controller.
  QMWindowController(ISheetWindow& window, BaseWindowServices services, ILoginWindowView& view,
                     LoginWindowEnvironment environment);
  ~QMWindowController() override;

  // Once the widgets exist: the last login's photo, name and password.
  void awakeFromNib();
  // The last login's photo, name and password, then the switches.
  void updateUserInfo();
  // The switches as the settings hold them (or unavailable).
  void updateSaveInfo();
  // When the window first shows: the name box takes the keyboard, the
  // window becomes both managers' delegate, the update check and the word
  // file are asked for when there is a network, and then, with automatic
  // login on, the login starts.
  void windowDidLoad();
  // Closing the window quits the application; the window itself stays.
  bool windowShouldClose();

  // Actions.
  void loginAction();
  void loginWithName(const std::string& name, const std::string& password);
  void loginWithGuestAction();
  void chirrupLoginAction();
  void qqLoginAction();
  // A login page handed over an account name and password: from a trusted
  // page the panel closes and the login starts. False when refused.
  bool SetLoginInfo(const std::string& pageAddress, const std::string& name, const std::string& password);
  void swicthSavePasswordAction(bool on);
  void swicthAutoLoginAction(bool on);
  void swicthLoginType(bool on);
  void registerAction();
  void forgetPassword();
  void qqguanjia();
  void logOutApp();
  // The hall opens and this window closes, later on the main loop: the
  // controller goes away with its window.
  void enterHallWindowController();

  // The name box's list: read once from the saved accounts, shown, and
  // kept, so that a pick takes the account whose name was shown.
  void reloadAccountList();
  static int numberOfVisibleItems(std::size_t count);
  // The user picked the list's row `index`: its name, password and photo.
  void comboBoxSelectionDidChange(int index);
  // The user changed the name: the password no longer belongs to it.
  void controlTextDidChange();
  // The keyring answered late: its passwords fill in what is still empty.
  void secretsChanged();

  const LoginPagePolicy& pagePolicy() const { return mPagePolicy; }

  // QVOMGWebClientDelegate.
  void OnLoginWithType(std::int32_t result, std::int64_t userID, const std::string& failReason) override;

 private:
  // Makes the window the account manager's delegate, if it is not yet.
  void answerHere();
  void showPhoto(std::int32_t photoNum, std::int64_t userID);
  // A tip for an answer given at once; false when there is none.
  bool tipForImmediateAnswer(std::int32_t code);
  void openPage(const char* path);
  bool rememberAvailable() const;

  ILoginWindowView& mView;
  const LoginWindowEnvironment mEnvironment;
  ILoginServices& mServices;
  LoginSwitches mSwitches;
  const LoginPagePolicy mPagePolicy;
  std::vector<QVSavedAccount> mAccounts;
  ObserverToken mSecretsObserver;
  // An automatic login waits for its password from the keyring.
  bool mAutoLoginWaiting = false;
};

}  // namespace qv::ui

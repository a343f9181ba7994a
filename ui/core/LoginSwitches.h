#pragma once

namespace qv {
class QVUserDefaults;
}  // namespace qv

namespace qv::ui {

class LoginItems;

// What the remember-password, automatic-login and start-at-login boxes show.
struct LoginSwitchState {
  bool savePassword = false;
  bool autoLogin = false;
  bool autoLaunch = false;
  friend bool operator==(const LoginSwitchState&, const LoginSwitchState&) = default;
};

// The login switches as the login, profile and settings windows share them:
// a window's boxes show state() and hand each change here; the answer is
// what the boxes show afterwards. Every change is written out at once. Main
// thread.
class LoginSwitches {
 public:
  // `defaults`, and `loginItems` when given (the windows with a
  // start-at-login box), must outlive this object.
  explicit LoginSwitches(QVUserDefaults& defaults, LoginItems* loginItems = nullptr)
      : mDefaults(defaults), mLoginItems(loginItems) {}

  // "saveUserPassword", "autoLogin" and "QV_USER_AUTO_LAUNCH".
  LoginSwitchState state() const;
  // "saveUserPassword" follows the box. Turned off, the remembered password
  // ("Password") goes too, and automatic login goes off: without a password
  // it could only fail.
  LoginSwitchState switchSavePassword(bool on);
  // "autoLogin" follows the box. Turned on, remembering the password goes on
  // too: automatic login needs it.
  LoginSwitchState switchAutoLogin(bool on);
  // "QV_USER_AUTO_LAUNCH" follows the box; on, this program's login item is
  // written, off, every login item that runs it goes. The setting stays
  // what the user chose even when the login items could not be changed.
  LoginSwitchState switchAutoLaunch(bool on);
  // At start: a change of the box that a kill or a failure left unfinished
  // (the setting changed, the login items perhaps not) is finished, the
  // login items following the setting. Otherwise they are left as they are:
  // those the user made or edited by hand are the user's. What an
  // interrupted write of the item left goes too.
  void agreeAutoLaunchAtStart();

 private:
  // Adds or removes the login items; whether that was done.
  bool followAutoLaunch(bool on);

  QVUserDefaults& mDefaults;
  LoginItems* const mLoginItems;
};

}  // namespace qv::ui

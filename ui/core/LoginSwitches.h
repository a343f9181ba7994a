#pragma once

namespace qv {
class QVUserDefaults;
}  // namespace qv

namespace qv::ui {

// What the remember-password and the automatic-login boxes show.
struct LoginSwitchState {
  bool savePassword = false;
  bool autoLogin = false;
  friend bool operator==(const LoginSwitchState&, const LoginSwitchState&) = default;
};

// The remember-password and automatic-login switches as the login, profile
// and settings windows share them: a window's boxes show state() and hand
// each change here; the answer is what both boxes show afterwards. Every
// change is written out at once. Main thread.
class LoginSwitches {
 public:
  // `defaults` must outlive this object.
  explicit LoginSwitches(QVUserDefaults& defaults) : mDefaults(defaults) {}

  // "saveUserPassword" and "autoLogin".
  LoginSwitchState state() const;
  // "saveUserPassword" follows the box. Turned off, the remembered password
  // ("Password") goes too, and automatic login goes off: without a password
  // it could only fail.
  LoginSwitchState switchSavePassword(bool on);
  // "autoLogin" follows the box. Turned on, remembering the password goes on
  // too: automatic login needs it.
  LoginSwitchState switchAutoLogin(bool on);

 private:
  QVUserDefaults& mDefaults;
};

}  // namespace qv::ui

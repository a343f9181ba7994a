#pragma once

#include "ui/core/LoginSwitches.h"

namespace qv {
class QVUitily;
}  // namespace qv

namespace qv::ui {

class LoginItems;

// The settings window's boxes as its controller drives them. The Qt library
// implements it; tests record. Main thread only.
class ISettingsView {
 public:
  virtual ~ISettingsView() = default;
  // The three boxes; without a keyring the first two are off and cannot be
  // switched.
  virtual void setSwitches(const LoginSwitchState& state, bool rememberAvailable) = 0;
};

// The settings window: the remember-password, automatic-login and
// start-at-login boxes, coupled as the login and profile windows couple
// them. Main thread only.
class QMSettingsWindowController final {
 public:
  // `view`, `uitily` and `loginItems` (when given) must outlive the
  // controller.
  QMSettingsWindowController(ISettingsView& view, QVUitily& uitily, LoginItems* loginItems);

  // Once the boxes exist: they show the settings.
  void awakeFromNib() { showSwitches(mSwitches.state()); }

  void swicthSavePasswordAction(bool on) { showSwitches(mSwitches.switchSavePassword(on)); }
  void swicthAutoLoginAction(bool on) { showSwitches(mSwitches.switchAutoLogin(on)); }
  void swicthAutoLaunchAction(bool on) { showSwitches(mSwitches.switchAutoLaunch(on)); }

 private:
  void showSwitches(const LoginSwitchState& state);

  ISettingsView& mView;
  QVUitily& mUitily;
  LoginSwitches mSwitches;
};

}  // namespace qv::ui

#include "ui/core/LoginSwitches.h"

#include "client/model/QVSettingsKeys.h"
#include "client/model/QVUserDefaults.h"
#include "ui/core/LoginItems.h"

namespace qv::ui {

LoginSwitchState LoginSwitches::state() const {
  return {mDefaults.boolForKey(keys::kSaveUserPassword), mDefaults.boolForKey(keys::kAutoLogin),
          mDefaults.boolForKey(keys::kAutoLaunch)};
}

LoginSwitchState LoginSwitches::switchSavePassword(bool on) {
  mDefaults.setBool(keys::kSaveUserPassword, on);
  if (!on) {
    mDefaults.removeObjectForKey(keys::kPassword);
    mDefaults.setBool(keys::kAutoLogin, false);
  }
  mDefaults.synchronize();
  return state();
}

LoginSwitchState LoginSwitches::switchAutoLogin(bool on) {
  mDefaults.setBool(keys::kAutoLogin, on);
  if (on) mDefaults.setBool(keys::kSaveUserPassword, true);
  mDefaults.synchronize();
  return state();
}

LoginSwitchState LoginSwitches::switchAutoLaunch(bool on) {
  mDefaults.setBool(keys::kAutoLaunch, on);
  if (mLoginItems != nullptr) {
    if (on) {
      mLoginItems->addAppAsLoginItem();
    } else {
      mLoginItems->deleteAppFromLoginItem();
    }
  }
  mDefaults.synchronize();
  return state();
}

}  // namespace qv::ui

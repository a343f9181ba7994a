#include "ui/core/LoginSwitches.h"

#include "client/model/QVSettingsKeys.h"
#include "client/model/QVUserDefaults.h"
#include "client/platform/Log.h"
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
  // The choice is kept first: a kill before the login item follows leaves
  // it to agreeAutoLaunchAtStart(), never the old choice in its place.
  mDefaults.synchronize();
  if (mLoginItems != nullptr) {
    if (on) {
      mLoginItems->addAppAsLoginItem();
    } else {
      mLoginItems->deleteAppFromLoginItem();
    }
  }
  return state();
}

void LoginSwitches::agreeAutoLaunchAtStart() {
  if (mLoginItems == nullptr) return;
  mLoginItems->removeLeftovers();
  if (!mDefaults.contains(keys::kAutoLaunch)) return;
  const bool on = mDefaults.boolForKey(keys::kAutoLaunch);
  if (on == mLoginItems->hasAppAsLoginItem()) return;
  Log("login items: the start-at-login setting is %s but the login items said otherwise; they follow it",
      on ? "on" : "off");
  if (on) {
    mLoginItems->addAppAsLoginItem();
  } else {
    mLoginItems->deleteAppFromLoginItem();
  }
}

}  // namespace qv::ui

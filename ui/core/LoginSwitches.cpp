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
  if (mLoginItems != nullptr) {
    // The choice and a mark that the login items may not follow it yet reach
    // the disk before they change, and the mark goes once they do: the next
    // start finishes a change that a kill (or a failure) cut short, and only
    // such a change, never touching the entries the user made by hand.
    mDefaults.setBool(keys::kAutoLaunchUnfinished, true);
    mDefaults.flushFile();
    if (followAutoLaunch(on)) mDefaults.removeObjectForKey(keys::kAutoLaunchUnfinished);
  }
  mDefaults.synchronize();
  return state();
}

void LoginSwitches::agreeAutoLaunchAtStart() {
  if (mLoginItems == nullptr) return;
  mLoginItems->removeLeftovers();
  if (!mDefaults.boolForKey(keys::kAutoLaunchUnfinished)) return;
  const bool on = mDefaults.boolForKey(keys::kAutoLaunch);
  Log("login items: the last change of the start-at-login setting (to %s) was cut short; finishing it",
      on ? "on" : "off");
  if (on == mLoginItems->hasAppAsLoginItem() || followAutoLaunch(on)) {
    mDefaults.removeObjectForKey(keys::kAutoLaunchUnfinished);
  }
}

bool LoginSwitches::followAutoLaunch(bool on) {
  return on ? mLoginItems->addAppAsLoginItem() : mLoginItems->deleteAppFromLoginItem();
}

}  // namespace qv::ui

/*
 * Passes each box change to LoginSwitches and shows the resulting state; password remembering is
 * offered only when canRememberPassword says so.
 */
#include "ui/core/QMSettingsWindowController.h"

#include "client/model/QVUitily.h"

namespace qv::ui {

QMSettingsWindowController::QMSettingsWindowController(ISettingsView& view, QVUitily& uitily, LoginItems* loginItems)
    : mView(view), mUitily(uitily), mSwitches(uitily.userDefaults(), loginItems) {}

void QMSettingsWindowController::showSwitches(const LoginSwitchState& state) {
  mView.setSwitches(state, mUitily.canRememberPassword());
}

}  // namespace qv::ui

/*
 * Shows alerts as sheets on one window and sends each sheet's end back by the alert's kind:
 * confirmations to switchAlertDidEnd, inputs to inputAlertDidEnd, and everything else to
 * alertDidEnd, where upgrade prompts may open the upgrade address and a forced one terminates.
 * Sheet callbacks and posted work hold only a weak reference to mAlive, so one that arrives after
 * the controller is destroyed does nothing. The update notice stamps a stored date for the
 * optional prompt and runs both prompts through the main loop.
 */
#include "ui/core/QMBaseWindowController.h"

#include <cassert>
#include <utility>

#include "client/model/QVSettingsKeys.h"
#include "client/model/QVUserDefaults.h"
#include "client/platform/Log.h"
#include "client/platform/MainLoop.h"
#include "ui/core/QMViewUitily.h"
#include "ui/core/WebAddress.h"

namespace qv::ui {

QMBaseWindowController::QMBaseWindowController(ISheetWindow& window, BaseWindowServices services)
    : mWindow(window), mServices(std::move(services)), mAlive(std::make_shared<QMBaseWindowController*>(this)) {
  // Only checked in builds without NDEBUG; every later call dereferences these services unchecked.
  assert(mServices.loop && mServices.defaults && mServices.viewUitily && mServices.upgradeAddress &&
         mServices.terminate && "the base window controller needs every service");
}

QMBaseWindowController::~QMBaseWindowController() = default;

void QMBaseWindowController::addTipView(const std::string& text) { show(Alert::tip(text)); }

void QMBaseWindowController::addTipSwitchView(const std::string& text) { show(Alert::confirmation(text)); }

void QMBaseWindowController::openWebPage(const std::string& address) {
  // A tip shows only when the utility reports failure and the address passes isBrowsableAddress; a
  // failing address that does not pass gets no tip here.
  if (!mServices.viewUitily->openWebPage(address) && isBrowsableAddress(address)) {
    addTipView(kNoBrowserText + address);
  }
}

void QMBaseWindowController::input(const std::string& text, const std::optional<std::string>& defaultValue) {
  show(Alert::input(text, defaultValue));
}

void QMBaseWindowController::secureInput(const std::string& text) {
  Alert alert = Alert::input(text, std::nullopt);
  alert.secureInput = true;
  show(alert);
}

void QMBaseWindowController::showUpgradeAlertView(const std::string& text) { show(Alert::upgrade(text)); }

void QMBaseWindowController::showForcedUpgradeAlert(const std::string& text) {
  // The flag is set before the sheet shows and nothing in this file clears it, so
  // shouldTipForcedUpgrade stays true from then on.
  mShouldTipForcedUpgrade = true;
  show(Alert::forcedUpgrade(text));
}

void QMBaseWindowController::showUpgradeAlert(const std::string& text, bool needCheckDate) {
  if (needCheckDate) {
    const std::optional<WallTime> shown = mServices.defaults->dateForKey(keys::kShowUpgradeAlertTime);
    // With the 10800-second interval (3 hours), a date stored 2 hours ago returns here, while one
    // stored 4 hours ago, or no date at all, lets the prompt show.
    if (shown && mServices.loop->wallNow() - *shown < kUpgradeAlertInterval) return;
  }
  later([text](QMBaseWindowController& self) { self.showUpgradeAlertView(text); });
}

void QMBaseWindowController::OnVersionUpdate(const std::string& content, const std::string& /*address*/,
                                             int type) {
  if (type == kOptionalUpgrade) {
    const WallTime now = mServices.loop->wallNow();
    const std::optional<WallTime> stamp = mServices.defaults->dateForKey(keys::kShowUpgradeAlert);
    // The stamp is refreshed only when it is missing or older than the interval, so notices within
    // 3 hours keep the first stamp; the prompt shows either way, and synchronize then persists the
    // date.
    if (!stamp || now - *stamp > kUpgradeAlertInterval) mServices.defaults->setDate(keys::kShowUpgradeAlert, now);
    showUpgradeAlert(content, false);
    mServices.defaults->synchronize();
  } else if (type == kForcedUpgrade) {
    later([content](QMBaseWindowController& self) { self.showForcedUpgradeAlert(content); });
  }
}

void QMBaseWindowController::alertDidEnd(const Alert& alert, int returnCode) {
  // Only Alert::kDefaultReturn counts as accepted; any other code is a decline.
  const bool accepted = returnCode == Alert::kDefaultReturn;
  switch (alert.kind) {
    case Alert::Kind::kForcedUpgrade:
      if (accepted) mServices.viewUitily->openUpgradeUrl(mServices.upgradeAddress());
      Log("forced upgrade: the application ends");
      // Runs whether or not the upgrade was accepted, after the optional opening of the address.
      mServices.terminate();
      break;
    case Alert::Kind::kUpgrade:
      if (accepted) mServices.viewUitily->openUpgradeUrl(mServices.upgradeAddress());
      break;
    default:
      break;
  }
}

void QMBaseWindowController::show(const Alert& alert) {
  // The alert is copied into the callback, so its kind survives until the sheet ends, even though
  // the caller's Alert is gone by then.
  mWindow.beginSheet(alert, [alive = std::weak_ptr(mAlive), alert](int returnCode, const std::string& text) {
    const auto self = alive.lock();
    if (!self) return;
    // Two dereferences: the shared pointer, then the stored controller pointer.
    QMBaseWindowController& controller = **self;
    switch (alert.kind) {
      case Alert::Kind::kConfirmation:
        controller.switchAlertDidEnd(alert, returnCode);
        break;
      case Alert::Kind::kInput:
        controller.inputAlertDidEnd(alert, returnCode, text);
        break;
      default:
        controller.alertDidEnd(alert, returnCode);
        break;
    }
  });
}

void QMBaseWindowController::later(std::function<void(QMBaseWindowController&)> call) {
  mServices.loop->post([alive = std::weak_ptr(mAlive), call = std::move(call)] {
    // Same liveness check as show: a call posted before destruction is dropped if it runs after.
    if (const auto self = alive.lock()) call(**self);
  });
}

}  // namespace qv::ui

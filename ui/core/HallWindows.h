#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/core/WindowControllers.h"

namespace qv::ui {

// The windows the hall opens and keeps for the rest of the login, as the
// hall drives them.

// The profile window: the account manager's results, forwarded.
class IProfileWindowController : public IWindowController {
 public:
  virtual void chgUserInfo(bool success, const std::string& reason, std::int32_t type) = 0;
  virtual void chgUserPhoto(std::int32_t result) = 0;
};

// The feedback window: the service's answer, forwarded.
class IFeedBackWindowController : public IWindowController {
 public:
  virtual void feedBackResult(bool success) = 0;
};

// The recharge window: shown again, it reloads its products.
class IRechargeWindowController : public IWindowController {
 public:
  virtual void getProductListContent() = 0;
};

// Makes each of them on first use.
struct HallWindowFactories {
  std::function<std::unique_ptr<IProfileWindowController>()> profile;
  std::function<std::unique_ptr<IFeedBackWindowController>()> feedback;
  std::function<std::unique_ptr<IRechargeWindowController>()> recharge;
};

// Shows the recharge window kept in `kept`: made by `make` on first use,
// else its products reloaded; then in front with the keyboard.
void showRechargeWindow(std::unique_ptr<IRechargeWindowController>& kept,
                        const std::function<std::unique_ptr<IRechargeWindowController>()>& make);

// Shows a window the way the application brings its secondary windows up:
// in front with the keyboard, at half opacity, then fading to opaque over
// the standard animation time. Nothing for no window.
void fadeIn(IWindow* window);

}  // namespace qv::ui

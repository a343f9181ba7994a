/*
 * The hall brings up its secondary windows through these helpers: fadeIn raises a window and
 * animates its opacity, and showRechargeWindow makes or refreshes the one kept recharge window
 * before raising it.
 */
#include "ui/core/HallWindows.h"

namespace qv::ui {

namespace {
// Secondary windows fade in from this opacity.
constexpr double kFadeStartAlpha = 0.5;
}  // namespace

void fadeIn(IWindow* window) {
  if (!window) return;
  window->makeKeyAndOrderFront(false);
  // This is set without animation, so the animated step starts from half opacity.
  window->setAlphaValue(kFadeStartAlpha, false);
  window->setAlphaValue(1.0, true);
}

void showRechargeWindow(std::unique_ptr<IRechargeWindowController>& kept,
                        const std::function<std::unique_ptr<IRechargeWindowController>()>& make) {
  if (kept) {
    kept->getProductListContent();
  } else if (make) {
    kept = make();
  }
  if (!kept) return;
  if (IWindow* window = kept->window()) window->makeKeyAndOrderFront(false);
}

}  // namespace qv::ui

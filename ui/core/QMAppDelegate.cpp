/*
 * Keeps the application's windows. The login and hall controllers are swapped as the session
 * begins and ends, while the settings and about controllers are made from their factories on first
 * request and brought to the front. Controllers are created lazily and owned by unique_ptr. A
 * controller's window may be absent, so closing and raising check for it first. Launch and
 * termination calls go to the app services.
 */
#include "ui/core/QMAppDelegate.h"

#include <cassert>

#include "ui/core/AppServices.h"
#include "ui/core/HallWindows.h"

namespace qv::ui {

namespace {
// The hall starts this many points above its place and slides down into it.
constexpr int kHallSlidePoints = 50;

void bringToFront(IWindowController* controller) {
  if (IWindow* window = controller->window()) window->makeKeyAndOrderFront(false);
}

void closeWindowOf(IWindowController* controller) {
  if (controller == nullptr) return;
  if (IWindow* window = controller->window()) window->close();
}

// The factory must be set: an empty one trips the assert in debug builds, and calling an empty
// std::function otherwise throws bad_function_call.
std::unique_ptr<IWindowController> make(const std::function<std::unique_ptr<IWindowController>()>& factory) {
  assert(factory && "every window the delegate opens needs a factory");
  return factory();
}
}  // namespace

QMAppDelegate::QMAppDelegate(IAppServices& services, WindowFactories factories)
    : mServices(services), mFactories(std::move(factories)) {}

QMAppDelegate::~QMAppDelegate() = default;

void QMAppDelegate::applicationDidFinishLaunching() {
  mServices.setLimitGiftShow(false);
  mServices.didFinishLaunching();
  mServices.openPlayer();
  showWindowController();
}

ILoginWindowController& QMAppDelegate::loginController() {
  if (!mWindowController) {
    assert(mFactories.login && "the login window needs a factory");
    mWindowController = mFactories.login();
  }
  return *mWindowController;
}

void QMAppDelegate::showWindowController() { fadeIn(loginController().window()); }

// The hall is shown before the login window closes, so it is already up when the login window
// goes.
void QMAppDelegate::closeLoginWindowController() {
  showHallWindowController();
  closeWindowOf(mWindowController.get());
  mWindowController.reset();
}

void QMAppDelegate::showHallWindowController() {
  if (!mHallWindowController) mHallWindowController = make(mFactories.hall);
  IWindow* window = mHallWindowController->window();
  // A hall that is already key is left where it is. Otherwise it is raised, moved by
  // kHallSlidePoints on y without animation, and then animated back to its own frame.
  if (window && window->isKeyWindow()) return;
  if (!window) return;
  window->makeKeyAndOrderFront(true);
  const WindowFrame place = window->frame();
  WindowFrame above = place;
  above.y -= kHallSlidePoints;
  window->setFrame(above, false);
  window->setFrame(place, true);
}

void QMAppDelegate::reopenLoginWindow(const std::optional<std::string>& tip) {
  // The existing login controller is reused, or a new one is made from the login factory if none
  // is held.
  ILoginWindowController& login = loginController();
  login.updateSaveInfo();
  fadeIn(login.window());
  closeWindowOf(mHallWindowController.get());
  mHallWindowController.reset();
  // The windows the session opened go with it rather than wait behind the
  // login window; the hall takes its own along.
  closeWindowOf(mSettingsWindowController.get());
  closeWindowOf(mAboutWindowController.get());
  if (tip && !tip->empty()) login.addTipView(*tip);
}

// Reopen always answers true, and which window comes forward depends only on whether the services
// report a login.
bool QMAppDelegate::applicationShouldHandleReopen(bool /*hasVisibleWindows*/) {
  if (mServices.isLogin()) {
    showHallWindowController();
  } else {
    showWindowController();
  }
  return true;
}

void QMAppDelegate::showSettingsWindow() {
  if (!mSettingsWindowController) mSettingsWindowController = make(mFactories.settings);
  bringToFront(mSettingsWindowController.get());
}

void QMAppDelegate::showAbout() {
  if (!mAboutWindowController) mAboutWindowController = make(mFactories.about);
  bringToFront(mAboutWindowController.get());
}

void QMAppDelegate::applicationWillTerminate() { mServices.applicationWillTerminate(); }

}  // namespace qv::ui

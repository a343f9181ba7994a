#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/core/WindowControllers.h"

namespace qv::ui {

class IAppServices;

// The application's delegate: starts the managers when launching has
// finished, switches between the login window and the hall, answers a
// reopen (a second launch), opens the settings and about windows from the
// menu, and runs the quit duties. Windows reach the hall's controller through
// it. Main thread only.
class QMAppDelegate {
 public:
  // `services` must outlive the delegate.
  QMAppDelegate(IAppServices& services, WindowFactories factories);
  ~QMAppDelegate();
  QMAppDelegate(const QMAppDelegate&) = delete;
  QMAppDelegate& operator=(const QMAppDelegate&) = delete;

  // Launch: the gift-notice limit off, the web-service manager's launch
  // duties, the audio player, then the login window.
  void applicationDidFinishLaunching();
  // Shows the login window, fading it in from half opacity.
  void showWindowController();
  // After a successful login: the hall opens and the login window goes.
  void closeLoginWindowController();
  // Shows the hall, sliding it down into place unless it already has the
  // keyboard.
  void showHallWindowController();
  // Back to the login window after a logout (no tip) or a sign-in elsewhere
  // (a tip for the user); the hall goes, and the settings and about windows
  // close.
  void reopenLoginWindow(const std::optional<std::string>& tip);
  // A reopen of the running application: the hall when signed in, else the
  // login window. Always handled.
  bool applicationShouldHandleReopen(bool hasVisibleWindows);
  void showSettingsWindow();
  void showAbout();
  // The toolkit's standard about panel is never shown.
  void orderFrontStandardAboutPanel() {}
  void applicationWillTerminate();

  // Null while the hall is shown.
  ILoginWindowController* windowController() const { return mWindowController.get(); }
  // Null while signed out.
  IWindowController* hallWindowController() const { return mHallWindowController.get(); }
  IWindowController* settingsWindowController() const { return mSettingsWindowController.get(); }
  IWindowController* aboutWindowController() const { return mAboutWindowController.get(); }

 private:
  ILoginWindowController& loginController();

  IAppServices& mServices;
  const WindowFactories mFactories;
  std::unique_ptr<ILoginWindowController> mWindowController;
  std::unique_ptr<IWindowController> mHallWindowController;
  // Made on first use and kept to the end.
  std::unique_ptr<IWindowController> mSettingsWindowController;
  std::unique_ptr<IWindowController> mAboutWindowController;
};

}  // namespace qv::ui

#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "ui/core/QMAppDelegate.h"
#include "ui/qt/ShellWindows.h"

class QSocketNotifier;

namespace qv::ui {

class IAppServices;
class SingleInstance;

// The running application around its delegate: the launch once Qt's event
// loop turns, the application menu's commands, a quit signal (SIGTERM,
// SIGINT) turned into an orderly quit, a second launch turned into a reopen,
// the quit duties when the event loop ends (also when the last window
// closes), and every window opening inside the screen (WindowPlacement). GUI
// thread only.
class AppShell final : public QObject {
  Q_OBJECT

 public:
  // Makes the window factories from the menu's commands; the login and hall
  // windows replace the shell windows through this.
  using FactoryMaker = std::function<WindowFactories(const MenuCommands&)>;

  // `services` must outlive the shell. Without `makeFactories` every window
  // is a shell window.
  explicit AppShell(IAppServices& services, FactoryMaker makeFactories = shellWindowFactories);
  ~AppShell() override;

  QMAppDelegate& delegate() { return *mDelegate; }

  // Watches the quit pipe of ProcessSignals (when installed), answers
  // `instance`'s reopen requests (when given) and queues the launch.
  void start(SingleInstance* instance);

 private:
  void onQuitSignal();
  void onAboutToQuit();

  std::unique_ptr<QMAppDelegate> mDelegate;
  QSocketNotifier* mQuitNotifier = nullptr;
  bool mTerminated = false;
};

}  // namespace qv::ui

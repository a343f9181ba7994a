/*
 * Connects the application's delegate to Qt. The constructor builds the menu commands and the
 * window factories. start() then watches the quit-signal pipe and later launches' reopen requests,
 * and queues the launch. Both the menu's quit and a quit signal end the event loop through
 * QCoreApplication::exit, whose aboutToQuit runs the delegate's termination once.
 */
#include "ui/qt/AppShell.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "client/platform/Log.h"
#include "ui/core/ProcessSignals.h"
#include "ui/qt/SingleInstance.h"
#include "ui/qt/WindowPlacement.h"

namespace qv::ui {

AppShell::AppShell(IAppServices& services, FactoryMaker makeFactories) {
  MenuCommands commands;
  // These commands call through mDelegate, which is set only after the factories are made, so
  // making the factories must not run them.
  commands.showAbout = [this] { mDelegate->showAbout(); };
  commands.showSettingsWindow = [this] { mDelegate->showSettingsWindow(); };
  commands.quit = [] { QCoreApplication::exit(0); };
  new WindowPlacement(this);
  mDelegate = std::make_unique<QMAppDelegate>(services, makeFactories(commands));
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &AppShell::onAboutToQuit);
}

AppShell::~AppShell() = default;

void AppShell::start(SingleInstance* instance) {
  if (ProcessSignals::quitFd() >= 0) {
    mQuitNotifier = new QSocketNotifier(ProcessSignals::quitFd(), QSocketNotifier::Read, this);
    connect(mQuitNotifier, &QSocketNotifier::activated, this, &AppShell::onQuitSignal);
  }
  if (instance) {
    connect(instance, &SingleInstance::reopenRequested, this, [this] {
      Log("instance: a later launch asked for the windows");
      mDelegate->applicationShouldHandleReopen(false);
    });
  }
  // With zero delay, the launch runs once the event loop turns, after start has returned.
  QTimer::singleShot(0, this, [this] { mDelegate->applicationDidFinishLaunching(); });
}

void AppShell::onQuitSignal() {
  if (!ProcessSignals::takeQuitRequest()) return;
  Log("quit signal: running the quit duties");
  QCoreApplication::exit(0);
}

void AppShell::onAboutToQuit() {
  // Qt may announce the end more than once (a quit during the last window's
  // close); the duties run once.
  if (mTerminated) return;
  mTerminated = true;
  mDelegate->applicationWillTerminate();
  Log("quit duties done");
}

}  // namespace qv::ui

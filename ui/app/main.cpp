// The application's entry point.

#include <QApplication>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "ClientAppServices.h"
#include "ProcessWindows.h"
#include "client/platform/MainLoop.h"
#include "client/platform/Paths.h"
#include "ui/core/ProcessSignals.h"
#include "ui/qt/AppSetup.h"
#include "ui/qt/AppShell.h"
#include "ui/qt/ProcessRoomWindowParts.h"
#include "ui/qt/ProcessViewUitily.h"
#include "ui/qt/QtMainLoop.h"
#include "ui/qt/SingleInstance.h"

int main(int argc, char** argv) {
  if (const std::optional<std::string> why = qv::defaultPaths().unusableReason()) {
    std::fprintf(stderr, "quaver: %s\n", why->c_str());
    return 1;
  }
  qv::ui::ProcessSignals::install();
  qv::ui::prepareApplication();
  QApplication application(argc, argv);
  qv::ui::installQtTranslations();

  qv::ui::SingleInstance instance;
  if (instance.start(qv::ui::SingleInstance::defaultSocketPath()) == qv::ui::SingleInstance::Role::kHandedOver) {
    return 0;
  }
  // Before anything asks for the process's main loop.
  qv::setDefaultMainLoop(std::make_unique<qv::ui::QtMainLoop>());

  qv::ui::ClientAppServices services;
  qv::ui::AppShell shell(services, qv::ui::processWindowFactories);
  // Windows reach the delegate through the view utility.
  qv::ui::sharedViewUitily().setAppDelegate(&shell.delegate());
  shell.start(&instance);
  const int status = application.exec();
  qv::ui::releaseProcessRoomWindows();
  qv::ui::sharedViewUitily().setAppDelegate(nullptr);
  return status;
}

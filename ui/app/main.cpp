// The application's entry point. --verbose shows the log's lines on
// standard error as well.

#include <QApplication>
#include <QString>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "ClientAppServices.h"
#include "ProcessWindows.h"
#include "RoomKernel/base/Diagnostics.h"
#include "client/platform/LogFile.h"
#include "client/platform/MainLoop.h"
#include "client/platform/Paths.h"
#include "ui/core/ProcessSignals.h"
#include "ui/qt/AppSetup.h"
#include "ui/qt/AppShell.h"
#include "ui/qt/ProcessRoomWindowParts.h"
#include "ui/qt/ProcessViewUitily.h"
#include "ui/qt/QtMainLoop.h"
#include "ui/qt/SingleInstance.h"

namespace {

QtMessageHandler gQtDefaultHandler = nullptr;

// Qt's own warnings are diagnostics like the libraries': they go to the log.
void qtMessageToLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  roomkernel::PrintDiagnostic(stderr, "qt: %s", message.toUtf8().constData());
  // A fatal one is also said where the user sees it, and Qt ends the
  // process as it always does.
  if (type == QtFatalMsg && gQtDefaultHandler != nullptr) gQtDefaultHandler(type, context, message);
}

bool hasArgument(int argc, char** argv, const char* wanted) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], wanted) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<std::string> why = qv::defaultPaths().unusableReason()) {
    std::fprintf(stderr, "quaver: %s\n", why->c_str());
    return 1;
  }
  qv::startProcessLog(qv::defaultPaths(), "quaver", hasArgument(argc, argv, "--verbose"));
  gQtDefaultHandler = qInstallMessageHandler(qtMessageToLog);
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

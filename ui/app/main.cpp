// The application's entry point. --help and --version are answered before
// anything opens a display; --verbose shows the log's lines on standard
// error as well; --endpoints points the kernels at other servers; Qt's own
// options are passed on to Qt.

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QString>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "ClientAppServices.h"
#include "DesktopCommandLine.h"
#include "GlProbeApart.h"
#include "ProcessWindows.h"
#include "RoomKernel/base/Diagnostics.h"
#include "RoomKernel/base/Endpoints.h"
#include "WebEngineSandbox.h"
#include "client/platform/CommandLine.h"
#include "client/platform/Log.h"
#include "client/platform/LogFile.h"
#include "client/platform/MainLoop.h"
#include "client/platform/Paths.h"
#include "client/services/QVWebClientManager.h"
#include "ui/core/ProcessSignals.h"
#include "ui/qt/AppSetup.h"
#include "ui/qt/AppShell.h"
#include "ui/qt/ChatWebView.h"
#include "ui/qt/ProcessRoomWindowParts.h"
#include "ui/qt/ProcessViewUitily.h"
#include "ui/qt/QtMainLoop.h"
#include "ui/qt/SingleInstance.h"
#include "ui/core/video/VideoDrawing.h"
#include "ui/qt/video/VideoDrawingProbe.h"

namespace {

QtMessageHandler gQtDefaultHandler = nullptr;
// Until the application is made, what Qt says may be why the program cannot
// start: held, and shown on the terminal if the start fails.
std::atomic<bool> gStarting{true};
// --verbose: every line is on the terminal already.
bool gVerbose = false;
// Set on the main thread while starting, read there.
std::vector<std::string> gStartLines;
// The display Qt could not reach (empty: none was named), once it said so:
// that is then why the start fails.
std::optional<std::string> gDisplayMissing;

// The display Qt could not connect to, when `text` says so.
std::optional<std::string> unreachableDisplay(const char* category, const std::string& text) {
  constexpr std::string_view kXcb = "could not connect to display";
  if (category == nullptr || std::string_view(category) != "qt.qpa.xcb" || !text.starts_with(kXcb)) {
    return std::nullopt;
  }
  std::string name = text.substr(kXcb.size());
  name.erase(0, name.find_first_not_of(' '));
  return name;
}

// A start that failed: why, on the terminal (the log has it already), and
// an ordinary failure status rather than Qt's abort, for nothing crashed.
[[noreturn]] void endFailedStart() {
  if (gDisplayMissing) {
    // What Qt says after it (no platform could be loaded) only repeats it.
    qv::tellUser("quaver: cannot open the display " +
                 (gDisplayMissing->empty() ? std::string("(DISPLAY is not set)") : "\"" + *gDisplayMissing + "\"") +
                 "; run it from a desktop session, or under xvfb-run");
  } else if (const int terminal = qv::terminalStandardError(); terminal >= 0 && !gVerbose) {
    for (const std::string& line : gStartLines) {
      const std::string shown = "quaver: qt: " + line + "\n";
      [[maybe_unused]] const ssize_t written = ::write(terminal, shown.data(), shown.size());
    }
  }
  qv::endProgramNow(1);
}

// Qt's own warnings are diagnostics like the libraries': they go to the log.
void qtMessageToLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const std::string text = message.trimmed().toStdString();
  roomkernel::PrintDiagnostic(stderr, "qt: %s", text.c_str());
  if (gStarting.load()) {
    if (std::optional<std::string> display = unreachableDisplay(context.category, text)) {
      gDisplayMissing = std::move(display);
    }
    for (const QString& line : message.trimmed().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      gStartLines.push_back(line.toStdString());
    }
    if (type == QtFatalMsg) endFailedStart();
    return;
  }
  // A fatal one is also said where the user sees it, and Qt ends the
  // process as it always does.
  if (type == QtFatalMsg && gQtDefaultHandler != nullptr) gQtDefaultHandler(type, context, message);
}

qv::CommandLine::Description commandLine() {
  qv::CommandLine::Description description;
  description.program = "quaver";
  description.version = qv::kQuaverShortVersion;
  description.summary = "The Quaver desktop client: live video chat rooms.";
  description.options = {
      {"endpoints", "FILE", "talk to the servers named in FILE (\"key = value\" lines) instead of the product's"},
      {"verbose", "", "show the log's lines on standard error as well"},
  };
  description.moreOptions =
      "Qt's standard options are accepted as well (-platform xcb, -display :1, -style fusion, -reverse, ...), and "
      "--webEngineArgs passes what follows it to the web pages' engine.";
  description.environment = qv::sharedEnvironmentHelp();
  description.environment.push_back({"QUAVER_ART_DIR", "the pictures (by default art/ in the program's data)"});
  description.environment.push_back({"XDG_RUNTIME_DIR", "where a second start finds the running program"});
  description.environment.push_back(
      {"QTWEBENGINE_DISABLE_SANDBOX", "set: the web pages run without their sandbox, which root needs"});
  return description;
}

// The program stays up for hours with some forty threads, most of them the
// web engine's. glibc gives a thread that allocates while another holds the
// heap a heap of its own, up to eight per core, and each keeps the pages its
// freed blocks leave. Two heaps serve the threads that allocate often (once
// running, the media engine's rings and decoders allocate nothing). Left to
// itself glibc also raises its thresholds whenever a large block is freed,
// after which pictures and frames come from the heap and their pages stay
// there; fixed thresholds give them back. In a room the two save about 2 MB.
// Settings the user makes through glibc's own variables win.
void settleHeap() {
  if (std::getenv("GLIBC_TUNABLES") != nullptr || std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
  constexpr int kLargeBlock = 128 * 1024;
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, kLargeBlock);
  mallopt(M_TRIM_THRESHOLD, kLargeBlock);
}

}  // namespace

int main(int argc, char** argv) {
  qv::openClosedStandardStreams();
  settleHeap();
  if (qEnvironmentVariableIsSet(qv::ui::kGlProbeVariable)) {
    qv::ui::prepareApplication();
    // Where Qt cannot start (no display), this program then fails to start
    // as well and says why.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
      if (type == QtFatalMsg) std::_Exit(qv::ui::kGlProbeQtFailed);
    });
    QGuiApplication probe(argc, argv);
    // Nothing of the probe's is worth tearing down.
    std::_Exit(qv::ui::printGlRenderer());
  }
  qv::ui::DesktopCommandLine options(commandLine());
  if (const std::optional<int> status = options.parse(argc, argv)) return *status;
  gVerbose = options.has("verbose");
  if (const std::optional<std::string> why = qv::defaultPaths().unusableReason()) {
    std::fprintf(stderr, "quaver: %s\n", why->c_str());
    return 1;
  }
  const std::filesystem::path log = qv::startProcessLog(qv::defaultPaths(), "quaver", options.has("verbose"));
  if (const std::optional<std::string> file = options.value("endpoints"); file && !UseEndpointsFile(*file)) {
    qv::tellUser("quaver: the endpoints file " + *file + " cannot be used" +
                 (log.empty() ? std::string() : "; why is in " + log.string()));
    return qv::programEnds(1);
  }
  // Where the video views would not draw with OpenGL (a software renderer,
  // as on a display without a GPU), nothing else in this process needs it
  // either (Qt Quick and the web engine then draw in software too): the
  // renderer is asked in a process of its own and this one connects to the
  // display without OpenGL, never loading the driver, which for a software
  // renderer holds some 50 MB (its compiler's code and tables) for nothing.
  // A driver that hangs or fails in the probe would do the same here: then
  // nothing of this process draws with OpenGL.
  const qv::ui::GlProbeAnswer gl = qv::ui::probeGlApart(options.qtOptions());
  if (!gl.answered) qv::Log("video views: %s; drawing without OpenGL", gl.failure.c_str());
  qv::ui::useGlRendererFoundApart(gl.renderer);
  const bool withoutGl = qv::ui::videoDrawingFor(gl.renderer) == qv::ui::VideoDrawing::raster &&
                         !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
  if (withoutGl) qputenv("QT_XCB_GL_INTEGRATION", "none");
  gQtDefaultHandler = qInstallMessageHandler(qtMessageToLog);
  qv::ui::ProcessSignals::install();
  qv::ui::prepareApplication();
  QApplication application(options.qtArgc(), options.qtArgv());
  gStarting = false;
  gStartLines.clear();
  // Read once, by the display connection: the programs this one starts
  // (a browser for a link) choose for themselves.
  if (withoutGl) {
    qunsetenv("QT_XCB_GL_INTEGRATION");
    // Said after the display connection's complaint that it could make no
    // context (for the web engine's shared one), which is then expected.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
      qv::Log("video views: OpenGL left out of this process, %s (\"%s\")",
              gl.answered ? "its renderer being software" : "the probe having failed",
              gl.renderer ? gl.renderer->c_str() : "none");
    }
  }
  qv::ui::installQtTranslations();

  qv::ui::SingleInstance instance;
  if (instance.start(qv::ui::SingleInstance::defaultSocketPath()) == qv::ui::SingleInstance::Role::kHandedOver) {
    return qv::programEnds(0);
  }
  if (const qv::ui::WebEngineSandbox sandbox = qv::ui::WebEngineSandbox::ofProcess(); sandbox.refuses()) {
    qv::ui::tellWebEngineRefusesRoot();
    return qv::programEnds(1);
  } else if (sandbox.root) {
    qv::Log("web engine: running as root with its sandbox switched off, as the environment asks");
  }
  qv::ui::chooseProcessDrawing();
  qv::ui::removeLeftChatLogFolders(QDir::tempPath());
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
  return qv::programEnds(status);
}

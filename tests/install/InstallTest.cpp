// The programs as a user installs them: `cmake --install` into a prefix of
// the tests' own (the install_tree test makes it), then run from another
// folder with nothing pointing back into the source or build tree. The
// console logs in, enters a room and chats against the local service; the
// desktop program opens its login window; the libraries' diagnostics land in
// the log under the state folder, not on the terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/client/console/ConsoleProcess.h"
#include "tests/client/support/TempDir.h"
#include "tests/install/WindowProbe.h"
#include "tests/ui/gui/X11Windows.h"
#include "ui/core/LoginItems.h"

namespace qv::install::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::console::testing::ChildProcess;

constexpr auto kWait = 60s;
const fs::path kPrefix = QV_INSTALL_PREFIX;

// Lines only the libraries write (kernel banners, kernel and client
// diagnostics): the terminal must not see them.
const char* const kLibraryMarks[] = {"SDKKernel Version", "omg-2.0", "RoomKernel", "OMGKernel", "client: ",
                                     "CChatRoomVideo", "CMicrophone"};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> libraryLinesIn(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    for (const char* mark : kLibraryMarks) {
      if (line.find(mark) != std::string::npos) found.push_back(line);
    }
  }
  return found;
}

// A grab of `window` among the build's screenshots.
void keepScreenshot(unsigned long window, const std::string& file) {
  std::ostringstream id;
  id << "0x" << std::hex << window;
  const fs::path shots = QV_SCREENSHOT_DIR;
  fs::create_directories(shots);
  const std::string grab = "import -window " + id.str() + " '" + (shots / file).string() + "'";
  EXPECT_EQ(std::system(grab.c_str()), 0) << grab;
}

// A log line begins with its time: "2026-12-13T22:15:33.123Z ".
bool stamped(const std::string& line) {
  static const std::regex kStamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z .*)");
  return std::regex_match(line, kStamp);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A program of the installed copy, started in `folder` with nothing in its
// environment that names the data of the build tree.
std::vector<std::string> installed(const std::string& program, const fs::path& folder,
                                   std::vector<std::string> arguments) {
  std::vector<std::string> argv{"/usr/bin/env",  "-u", "QUAVER_RESOURCE_DIR", "-u", "QUAVER_ART_DIR",
                                "-C",            folder.string(), (kPrefix / "bin" / program).string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

TEST(InstalledFilesTest, ProgramsDataLauncherAndIconAreInTheirPlaces) {
  for (const char* file :
       {"bin/quaver", "bin/quaver-console", "share/quaver/quaverSetting.json", "share/quaver/QVChatFaceList.json",
        "share/quaver/html_css.htm", "share/quaver/serviceKeys.json", "share/quaver/art/app/Btn_apply_mic.png",
        "share/applications/quaver.desktop", "share/icons/hicolor/48x48/apps/quaver.png",
        "share/icons/hicolor/128x128/apps/quaver.png", "share/icons/hicolor/256x256/apps/quaver.png",
        "share/man/man1/quaver.1.gz", "share/man/man1/quaver-console.1.gz", "share/doc/quaver/copyright",
        "share/doc/quaver/changelog.gz"}) {
    EXPECT_TRUE(fs::is_regular_file(kPrefix / file)) << file;
  }
  // The local service and its pictures are tooling, not the product.
  EXPECT_FALSE(fs::exists(kPrefix / "bin/quaver-local-service"));
  EXPECT_FALSE(fs::exists(kPrefix / "share/quaver/art/server"));

  // The launcher runs the installed program by its path and shows its icon.
  const std::string entry = readFile(kPrefix / "share/applications/quaver.desktop");
  EXPECT_TRUE(ui::LoginItems::entryRuns(entry, kPrefix / "bin/quaver")) << entry;
  EXPECT_NE(entry.find("\nIcon=quaver\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos) << entry;
}

// Answered on standard output before anything else: no display, no home
// folder, nothing written.
TEST(InstalledFilesTest, ProgramsAnswerHelpAndVersionWithoutADisplayAndRefuseAnUnknownOption) {
  qv::testing::TempDir dir;
  const fs::path home = dir.path() / "home";
  fs::create_directories(home);
  const std::map<std::string, std::string> bare{{"HOME", home.string()},        {"DISPLAY", ""},
                                                {"WAYLAND_DISPLAY", ""},        {"XDG_CONFIG_HOME", ""},
                                                {"XDG_DATA_HOME", ""},          {"XDG_STATE_HOME", ""}};
  for (const std::string program : {"quaver", "quaver-console"}) {
    SCOPED_TRACE(program);
    const std::string err = (dir.path() / (program + ".err")).string();
    {
      ChildProcess help(installed(program, dir.path(), {"--help"}), bare, err);
      EXPECT_EQ(help.wait(kWait), 0);
      const std::vector<std::string> lines = help.lines();
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front(), "Usage: " + program + " [OPTION]...");
      const std::string text = help.transcript();
      for (const char* named : {"--endpoints=FILE", "--verbose", "--version", "QUAVER_ENDPOINTS", "QUAVER_RESOURCE_DIR",
                                "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        EXPECT_NE(text.find(named), std::string::npos) << named << " in:\n" << text;
      }
      EXPECT_EQ(readFile(err), "");
    }
    {
      ChildProcess version(installed(program, dir.path(), {"--version"}), bare, err);
      EXPECT_EQ(version.wait(kWait), 0);
      EXPECT_EQ(version.lines(), std::vector<std::string>{program + " 1.0.0"});
    }
    {
      ChildProcess unknown(installed(program, dir.path(), {"--colour"}), bare, err);
      EXPECT_EQ(unknown.wait(kWait), 2);
      EXPECT_EQ(unknown.lines(), std::vector<std::string>{});
      EXPECT_EQ(readFile(err), program + ": unknown option '--colour'\nTry '" + program +
                                   " --help' for more information.\n");
    }
    EXPECT_TRUE(fs::is_empty(home)) << "nothing written";

    // An endpoints file that cannot be read ends the program at once, with
    // the reason in the log and where to find it on the terminal.
    const fs::path missing = dir.path() / "no-such-endpoints.txt";
    std::map<std::string, std::string> user = bare;
    user["XDG_STATE_HOME"] = (dir.path() / "state").string();
    ChildProcess refused(installed(program, dir.path(), {"--endpoints", missing.string()}), user, err);
    EXPECT_EQ(refused.wait(kWait), 1);
    EXPECT_EQ(readFile(err), program + ": the endpoints file " + missing.string() + " cannot be used; why is in " +
                                 (dir.path() / "state" / "quaver" / (program + ".log")).string() + "\n");
  }
}

// The desktop program takes Qt's standard options beside its own; started
// without a display (none named, or one that is not there) it says so in
// one line and ends with status 1, not with Qt's abort, and so does its
// OpenGL probe, which tries the display first (an abort would leave a core
// file and a crash report): the log has how the probe ended.
TEST(InstalledFilesTest, DesktopProgramTakesQtsOptionsAndWithoutADisplaySaysSoInOneLine) {
  qv::testing::TempDir dir;
  const fs::path home = dir.path() / "home";
  fs::create_directories(home);
  std::map<std::string, std::string> user{{"HOME", home.string()},
                                          {"DISPLAY", ""},
                                          {"WAYLAND_DISPLAY", ""},
                                          {"QT_QPA_PLATFORM", ""},
                                          {"XDG_CONFIG_HOME", (home / "config").string()},
                                          {"XDG_DATA_HOME", (home / "data").string()},
                                          {"XDG_STATE_HOME", (home / "state").string()},
                                          {"XDG_RUNTIME_DIR", home.string()},
                                          {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
  const std::string err = (dir.path() / "quaver.err").string();
  {
    ChildProcess version(installed("quaver", dir.path(), {"-platform", "offscreen", "-reverse", "--version"}), user,
                         err);
    EXPECT_EQ(version.wait(kWait), 0) << readFile(err);
    EXPECT_EQ(version.lines(), std::vector<std::string>{"quaver 1.0.0"});
  }
  {
    ChildProcess unknown(installed("quaver", dir.path(), {"-platform", "xcb", "--colour"}), user, err);
    EXPECT_EQ(unknown.wait(kWait), 2);
    EXPECT_EQ(readFile(err), "quaver: unknown option '--colour'\nTry 'quaver --help' for more information.\n");
  }
  const fs::path log = home / "state" / "quaver" / "quaver.log";
  const std::string probeFailed = "video views: Qt could not run the OpenGL probe";
  for (const auto& [display, named] : {std::pair<std::string, std::string>{"", "(DISPLAY is not set)"},
                                       std::pair<std::string, std::string>{":7391", "\":7391\""}}) {
    SCOPED_TRACE(display);
    user["DISPLAY"] = display;
    fs::remove(log);
    ChildProcess alone(installed("quaver", dir.path(), {}), user, err);
    EXPECT_EQ(alone.wait(kWait), 1);
    EXPECT_EQ(readFile(err), "quaver: cannot open the display " + named +
                                 "; run it from a desktop session, or under xvfb-run\n");
    EXPECT_NE(readFile(log).find("could not connect to display"), std::string::npos);
    EXPECT_NE(readFile(log).find(probeFailed), std::string::npos) << readFile(log);
  }
  {
    fs::remove(log);
    ChildProcess nosuch(installed("quaver", dir.path(), {"-platform", "nosuch"}), user, err);
    EXPECT_EQ(nosuch.wait(kWait), 1);
    EXPECT_TRUE(readFile(err).starts_with("quaver: qt: Could not find the Qt platform plugin \"nosuch\""))
        << readFile(err);
    EXPECT_NE(readFile(log).find(probeFailed), std::string::npos) << readFile(log);
  }
}

class InstalledProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    endpoints = (dir.path() / "endpoints.txt").string();
    // The local service is tooling: the build tree's copy.
    service = std::make_unique<ChildProcess>(
        std::vector<std::string>{QV_LOCAL_SERVICE_BIN, "--endpoints", endpoints, "--quiet"},
        std::map<std::string, std::string>{}, (dir.path() / "service.err").string());
    ASSERT_TRUE(service->started());
    ASSERT_TRUE(service->waitFor("ready", kWait)) << service->transcript();
    fs::create_directories(elsewhere);
  }

  // The environment of a user `name` with a home of its own.
  std::map<std::string, std::string> home(const std::string& name) {
    const fs::path folder = dir.path() / name;
    fs::create_directories(folder);
    return {{"HOME", folder.string()},
            {"XDG_CONFIG_HOME", (folder / "config").string()},
            {"XDG_DATA_HOME", (folder / "data").string()},
            {"XDG_STATE_HOME", (folder / "state").string()},
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
  }
  // The same for the desktop program, with a runtime folder of its own.
  std::map<std::string, std::string> desktopHome(const std::string& name) {
    std::map<std::string, std::string> environment = home(name);
    const fs::path runtime = dir.path() / name / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    environment["XDG_RUNTIME_DIR"] = runtime.string();
    return environment;
  }
  fs::path stateOf(const std::string& name) const { return dir.path() / name / "state" / "quaver"; }
  fs::path errFileOf(const std::string& name) const { return dir.path() / (name + ".err"); }

  std::unique_ptr<ChildProcess> console(const std::string& name, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"--endpoints", endpoints, "--meter-audio"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto child = std::make_unique<ChildProcess>(installed("quaver-console", elsewhere, arguments), home(name),
                                                errFileOf(name).string());
    EXPECT_TRUE(child->waitFor("ready", kWait)) << child->transcript();
    return child;
  }

  static ::testing::AssertionResult ask(ChildProcess& child, const std::string& line, const std::string& reply) {
    child.mark();
    child.send(line);
    if (child.waitFor(reply, kWait)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << reply << "\" after \"" << line << "\" in:\n"
                                         << child.transcript();
  }

  qv::testing::TempDir dir;
  fs::path elsewhere = dir.path() / "elsewhere";
  std::string endpoints;
  std::unique_ptr<ChildProcess> service;
};

TEST_F(InstalledProgramsTest, ConsoleFromAnotherFolderLogsInEntersARoomAndChatsWithDiagnosticsInItsLog) {
  auto alice = console("alice");
  auto bob = console("bob", {"--verbose"});
  ASSERT_TRUE(ask(*alice, "login alice alice-pw", "login: ok"));
  ASSERT_TRUE(ask(*alice, "enter 101", "room: entered 大厅(101)"));
  ASSERT_TRUE(ask(*bob, "login bob bob-pw", "login: ok"));
  ASSERT_TRUE(ask(*bob, "enter 101", "room: entered 大厅(101)"));
  bob->mark();
  alice->send("say hello from the installed copy");
  EXPECT_TRUE(bob->waitFor("hello from the installed copy", kWait)) << bob->transcript();
  alice->send("quit");
  bob->send("quit");
  EXPECT_EQ(alice->wait(kWait), 0);
  EXPECT_EQ(bob->wait(kWait), 0);

  // The terminal has the console's own lines; the log has the libraries'.
  EXPECT_EQ(libraryLinesIn(alice->lines()), std::vector<std::string>{}) << alice->transcript();
  const std::string aliceErr = readFile(errFileOf("alice"));
  EXPECT_EQ(libraryLinesIn(linesOf(aliceErr)), std::vector<std::string>{}) << aliceErr;
  const std::string log = readFile(stateOf("alice") / "quaver-console.log");
  for (const char* line : {"quaver-console started (pid", "SDKKernel Version 1.0.0.3 Build", "omg-2.0"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << " in:\n" << log;
  }
  // Nothing was looked for in the data of the trees the copy was made from.
  for (const char* tree : {QV_SOURCE_DIR "/resources/", QV_BUILD_DIR "/share/"}) {
    EXPECT_EQ(log.find(tree), std::string::npos) << tree << " in:\n" << log;
    EXPECT_EQ(alice->transcript().find(tree), std::string::npos) << tree;
  }
  // --verbose: the log's lines on standard error as well.
  const std::string bobErr = readFile(errFileOf("bob"));
  EXPECT_NE(bobErr.find("omg-2.0"), std::string::npos) << bobErr;
  EXPECT_NE(readFile(stateOf("bob") / "quaver-console.log").find("omg-2.0"), std::string::npos);
}

TEST_F(InstalledProgramsTest, DesktopProgramFromAnotherFolderShowsTheLoginWindow) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run it through tools/test.sh (Xvfb)";
  // The endpoints named on the command line, as the console takes them.
  auto quaver = std::make_unique<ChildProcess>(installed("quaver", elsewhere, {"--endpoints", endpoints}),
                                               desktopHome("desktop"), errFileOf("desktop").string());
  ASSERT_TRUE(quaver->started());

  // env hands over to the program: the same process.
  std::vector<unsigned long> windows;
  std::string title;
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < deadline) {
    windows = ui::testing::viewableWindowsOfProcess(quaver->pid());
    if (!windows.empty() && (title = titleOf(windows.front())) == "Quaver" && coloursIn(windows.front()) > 8) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(windows.empty()) << readFile(errFileOf("desktop"));
  EXPECT_EQ(title, "Quaver") << "the login window";
  EXPECT_GT(coloursIn(windows.front()), 8U) << "drawn";
  keepScreenshot(windows.front(), "installed-login.png");
  const std::string mapped = readFile("/proc/" + std::to_string(quaver->pid()) + "/maps");

  ASSERT_EQ(::kill(quaver->pid(), SIGTERM), 0);
  EXPECT_EQ(quaver->wait(kWait), 0);
  EXPECT_EQ(libraryLinesIn(quaver->lines()), std::vector<std::string>{}) << quaver->transcript();
  const std::string err = readFile(errFileOf("desktop"));
  EXPECT_EQ(libraryLinesIn(linesOf(err)), std::vector<std::string>{}) << err;
  const std::string log = readFile(stateOf("desktop") / "quaver.log");
  EXPECT_NE(log.find("quaver started (pid"), std::string::npos) << log;
  EXPECT_NE(log.find("client: "), std::string::npos) << "the launch duties' lines: " << log;
  EXPECT_NE(log.find("endpoints: overrides active from " + endpoints), std::string::npos) << log;
  // Every line has its time, whoever wrote it (the web engine and its
  // processes write to standard error).
  for (const std::string& line : linesOf(log)) EXPECT_TRUE(stamped(line)) << line;
  // Where the video views draw with the painter (a software renderer, as
  // Xvfb's), the OpenGL driver stays out of the process: its renderer was
  // asked in a process of its own.
  if (log.find("video views: drawn by the widget painter (OpenGL renderer") != std::string::npos) {
    EXPECT_NE(log.find("video views: OpenGL left out of this process"), std::string::npos) << log;
    for (const char* driver : {"_dri.so", "libLLVM"}) EXPECT_EQ(mapped.find(driver), std::string::npos) << driver;
  }
}

// As root the web engine runs only with its sandbox switched off, which the
// program never does by itself: it says why and what to do, on the
// terminal, in the log and in a dialog, instead of ending without a word at
// the first web view.
TEST_F(InstalledProgramsTest, DesktopProgramAsRootWithoutTheSandboxSwitchSaysWhyAndWhatToDo) {
  if (::getuid() != 0) GTEST_SKIP() << "runs only as root";
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run it through tools/test.sh (Xvfb)";
  std::vector<std::string> argv = installed("quaver", elsewhere, {"--endpoints", endpoints});
  argv.insert(argv.begin() + 1, {"-u", "QTWEBENGINE_DISABLE_SANDBOX", "-u", "QTWEBENGINE_CHROMIUM_FLAGS"});
  ChildProcess quaver(argv, desktopHome("root"), errFileOf("root").string());
  ASSERT_TRUE(quaver.started());

  const std::string said = "quaver: cannot run as root";
  std::vector<unsigned long> windows;
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < deadline &&
         (readFile(errFileOf("root")).find(said) == std::string::npos ||
          (windows = ui::testing::viewableWindowsOfProcess(quaver.pid())).empty())) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(windows.empty()) << "the dialog; said: " << readFile(errFileOf("root"));
  EXPECT_NE(readFile(errFileOf("root")).find("QTWEBENGINE_DISABLE_SANDBOX=1"), std::string::npos);
  keepScreenshot(windows.front(), "installed-root-refusal.png");

  // A quit signal closes it like its button.
  ASSERT_EQ(::kill(quaver.pid(), SIGTERM), 0);
  EXPECT_EQ(quaver.wait(kWait), 1);
  const std::string log = readFile(stateOf("root") / "quaver.log");
  EXPECT_NE(log.find("Z " + said), std::string::npos) << log;
  EXPECT_EQ(log.find("ended early"), std::string::npos) << log;
}

}  // namespace
}  // namespace qv::install::testing

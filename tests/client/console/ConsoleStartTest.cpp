// The console started as some launchers and service managers start
// programs: with one of its standard streams closed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testbed/web/FakeWebServer.h"
#include "tests/client/console/ConsoleProcess.h"
#include "tests/client/support/TempDir.h"

namespace qv::console::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 20'000;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The console with `closed` closed and its other standard streams on
// /dev/null and files, to the end of its input; its status.
std::optional<int> runWithClosed(int closed, const fs::path& home, const std::string& endpoints) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = (home / "stdout.txt").string();
  const std::string err = (home / "stderr.txt").string();
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addclose(&actions, closed);
  std::vector<std::string> argv{QV_CONSOLE_BIN, "--endpoints", endpoints};
  std::vector<std::string> environment = environmentWith({{"HOME", home.string()},
                                                          {"XDG_CONFIG_HOME", (home / "config").string()},
                                                          {"XDG_DATA_HOME", (home / "data").string()},
                                                          {"XDG_STATE_HOME", (home / "state").string()},
                                                          {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
  std::vector<char*> args = execVector(argv);
  std::vector<char*> envp = execVector(environment);
  pid_t child = -1;
  const int failed = posix_spawn(&child, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return std::nullopt;
  const int watch = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  pollfd ended{watch, POLLIN, 0};
  const bool done = watch >= 0 && ::poll(&ended, 1, kWaitMs) == 1;
  if (watch >= 0) ::close(watch);
  if (!done) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!done || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// The log file was opened as the missing descriptor and then taken for
// standard error, so that every line came back through the pipe to be
// stamped again, and the log was rotated within a second. Each line has
// one time stamp, and the log stays in its file.
TEST(ConsoleStartTest, WithAStandardStreamClosedTheLogStampsEachLineOnceInItsOwnFile) {
  testbed::FakeWebServer web;
  const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )");
  for (const int closed : {0, 1, 2}) {
    SCOPED_TRACE("fd " + std::to_string(closed) + " closed");
    qv::testing::TempDir dir;
    const std::string endpoints = (dir.path() / "endpoints.txt").string();
    std::ofstream(endpoints) << "account.primary = 127.0.0.1\naccount.port = 9\npush.host = 127.0.0.1\n"
                                "push.port = 9\nweb.all = "
                             << web.BaseUrl() << "\n";
    EXPECT_EQ(runWithClosed(closed, dir.path(), endpoints), 0) << readFile(dir.path() / "stderr.txt");
    const fs::path log = dir.path() / "state" / "quaver" / "quaver-console.log";
    const std::string logged = readFile(log);
    EXPECT_NE(logged.find("quaver-console started"), std::string::npos) << logged;
    EXPECT_FALSE(fs::exists(log.string() + ".1"));
    std::istringstream lines(logged);
    for (std::string line; std::getline(lines, line);) {
      const auto stamps = std::distance(std::sregex_iterator(line.begin(), line.end(), stamp), std::sregex_iterator());
      EXPECT_TRUE(std::regex_search(line, stamp, std::regex_constants::match_continuous) && stamps == 1) << line;
    }
    // Standard output carries the console's own lines, where it is open.
    if (closed != 1) {
      EXPECT_NE(readFile(dir.path() / "stdout.txt").find("bye"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace qv::console::testing

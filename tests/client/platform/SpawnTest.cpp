#include "client/platform/Spawn.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "client/platform/LogFile.h"
#include "client/platform/Paths.h"
#include "tests/client/support/TempDir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string linkOf(const fs::path& path) {
  std::error_code error;
  return fs::read_symlink(path, error).string();
}

// A field of /proc/<pid>/status ("SigBlk", "SigIgn").
std::string statusField(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name + ":")) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  }
  return "?";
}

// Once it sleeps, the program has opened and closed what its start-up
// opens (its locale's files): what it holds then is what it was given.
bool awaitSleeping(pid_t child) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    long call = -1;
    if (std::ifstream("/proc/" + std::to_string(child) + "/syscall") >> call &&
        (call == SYS_clock_nanosleep || call == SYS_nanosleep)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The program's state as a started program sees it, in a line of problems
// (empty: none).
std::string problemsOf(pid_t child, const std::string& terminal) {
  if (!awaitSleeping(child)) return "never slept; ";
  std::string problems;
  std::set<std::string> fds;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd")) {
    fds.insert(entry.path().filename().string());
  }
  if (fds != std::set<std::string>{"0", "1", "2"}) {
    problems += "descriptors:";
    for (const std::string& fd : fds) problems += " " + fd + "=" + linkOf("/proc/" + std::to_string(child) + "/fd/" + fd);
    problems += "; ";
  }
  const std::string errors = linkOf("/proc/" + std::to_string(child) + "/fd/2");
  if (errors != terminal) problems += "standard error " + errors + " not " + terminal + "; ";
  if (statusField(child, "SigBlk") != "0000000000000000") problems += "blocked " + statusField(child, "SigBlk") + "; ";
  // glibc's own signals (between the classic ones and SIGRTMIN) are ignored
  // by every program it spawns, and taken back by the C library of the
  // program started; no program has a use for them.
  std::uint64_t libcSignals = 0;
  for (int signal = 32; signal < SIGRTMIN; ++signal) libcSignals |= std::uint64_t{1} << (signal - 1);
  if ((std::stoull(statusField(child, "SigIgn"), nullptr, 16) & ~libcSignals) != 0) {
    problems += "ignored " + statusField(child, "SigIgn") + "; ";
  }
  return problems;
}

// Started from a process whose standard error goes into its log, with
// signals blocked and ignored as a program's threads and set-up leave them
// and descriptors left open across exec (a library's socket pair, a pipe):
// the program starts with none of it.
TEST(SpawnTest, AStartedProgramGetsTheTerminalsStandardErrorAndNothingElseOfOurs) {
  qv::testing::TempDir dir;
  EXPECT_EXIT(
      {
        const std::string terminal = linkOf("/proc/self/fd/2");
        startProcessLog(Paths({}, {}, {}, dir.path()), "probe", false);
        int pair[2];
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0 || ::pipe(ends) != 0) std::_Exit(90);
        for (const int ignored : {SIGPIPE, SIGHUP, SIGTTIN, SIGTTOU}) ::signal(ignored, SIG_IGN);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGPIPE);
        sigaddset(&blocked, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

        std::string why;
        const std::optional<pid_t> child = spawnProgram({"sleep", "60"}, {}, &why);
        if (!child) {
          tellUser(why);
          std::_Exit(91);
        }
        const std::string problems = problemsOf(*child, terminal);
        ::kill(*child, SIGKILL);
        ::waitpid(*child, nullptr, 0);
        tellUser(linkOf("/proc/self/fd/2").starts_with("pipe:") ? "routed" : "not routed");
        tellUser(problems.empty() ? "clean" : problems);
        std::exit(programEnds(0));
      },
      ::testing::ExitedWithCode(0), ::testing::AllOf(::testing::HasSubstr("routed\nclean\n")));
}

// What this process sets in its environment for itself (its web engine's
// flags, a display connection's choice) is not for the programs it starts:
// they get the environment it was started with, and what the start adds.
TEST(SpawnTest, AStartedProgramGetsTheEnvironmentThisProcessWasStartedWith) {
  const char* home = std::getenv("HOME");
  const std::string startHome = home != nullptr ? home : "unset";
  ASSERT_EQ(std::getenv("QUAVER_SET_AFTER_START"), nullptr);
  ::setenv("QUAVER_SET_AFTER_START", "--process-per-site", 1);
  ::setenv("HOME", "/changed/after/start", 1);

  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  SpawnSetup setup;
  setup.output = ends[1];
  setup.environment = {"QUAVER_ADDED=yes"};
  std::string why;
  const std::optional<pid_t> child = spawnProgram(
      {"/bin/sh", "-c", R"(printf '%s|%s|%s' "${QUAVER_SET_AFTER_START-unset}" "${HOME-unset}" "$QUAVER_ADDED")"},
      setup, &why);
  ::close(ends[1]);
  ::unsetenv("QUAVER_SET_AFTER_START");
  if (home != nullptr) {
    ::setenv("HOME", startHome.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  ASSERT_TRUE(child) << why;
  std::string said;
  char buffer[256];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  ::waitpid(*child, nullptr, 0);
  EXPECT_EQ(said, "unset|" + startHome + "|yes");
}

// A program the user asked for is on its own: a session of its own (a
// Ctrl+C at our terminal is not its), reaped when it ends, and one that
// cannot be started is said so.
TEST(SpawnTest, ADetachedProgramRunsInASessionOfItsOwnAndIsReaped) {
  qv::testing::TempDir dir;
  const fs::path said = dir.path() / "stat";
  ASSERT_TRUE(startDetachedProgram({"/bin/sh", "-c", "cat /proc/$$/stat > " + said.string() + ".part && mv " +
                                                       said.string() + ".part " + said.string()}));
  // Its pid and session: fields 1 and 6 of its stat.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(said) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream in(said);
  std::string pid, name, state, parent, group, session;
  ASSERT_TRUE(in >> pid >> name >> state >> parent >> group >> session);
  EXPECT_EQ(session, pid);
  EXPECT_NE(std::stoi(session), static_cast<int>(::getsid(0)));
  // Gone from the process table once it ends: no zombie left behind.
  while (fs::exists("/proc/" + pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(fs::exists("/proc/" + pid)) << "not reaped";

  EXPECT_FALSE(startDetachedProgram({"no-such-program-of-ours"}));
  EXPECT_FALSE(startDetachedProgram({}));
}

}  // namespace
}  // namespace qv

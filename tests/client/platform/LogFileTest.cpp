#include "client/platform/LogFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "RoomKernel/base/Diagnostics.h"
#include "client/platform/Paths.h"
#include "tests/client/support/TempDir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The log's files, newest first, as far as they exist.
std::vector<std::string> logFiles(const fs::path& folder, int kept) {
  std::vector<std::string> files;
  if (fs::exists(folder / "test.log")) files.push_back(readFile(folder / "test.log"));
  for (int i = 1; i <= kept + 1; ++i) {
    const fs::path older = folder / ("test.log." + std::to_string(i));
    if (fs::exists(older)) files.push_back(readFile(older));
  }
  return files;
}

// "line 007": nine bytes with its line break.
std::string numbered(int i) {
  char text[16];
  std::snprintf(text, sizeof(text), "line %03d", i);
  return text;
}

TEST(RotatingLogFileTest, KeepsAFewFilesOfBoundedSizeWithTheNewestLines) {
  qv::testing::TempDir dir;
  const fs::path folder = dir.path() / "state" / "quaver";
  RotatingLogFile log(folder, "test.log", {.maxBytes = 100, .keptFiles = 2});
  ASSERT_TRUE(log.open(nullptr));
  // Eleven lines fill a file; forty fill three and begin a fourth.
  for (int i = 0; i < 40; ++i) log.writeLine(numbered(i));
  const std::vector<std::string> files = logFiles(folder, 2);
  ASSERT_EQ(files.size(), 3U) << "the log and two older files, no more";
  for (const std::string& file : files) EXPECT_LE(file.size(), 100U) << file;
  // Newest first, the lines run on without a gap across the files, and the
  // oldest file's lines are gone.
  std::string kept;
  for (int i = 11; i < 40; ++i) kept += numbered(i) + "\n";
  EXPECT_EQ(files[2] + files[1] + files[0], kept);
  EXPECT_TRUE(files[0].ends_with(numbered(39) + "\n"));
  // Owner only: the lines name hosts, rooms and users.
  struct stat status {};
  ASSERT_EQ(::stat(folder.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700U);
  ASSERT_EQ(::stat((folder / "test.log").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600U);
}

TEST(RotatingLogFileTest, AppendsToTheLogOfAnEarlierRunAndCutsALineLongerThanAFile) {
  qv::testing::TempDir dir;
  {
    RotatingLogFile earlier(dir.path(), "test.log", {.maxBytes = 64, .keptFiles = 1});
    ASSERT_TRUE(earlier.open(nullptr));
    earlier.writeLine("first run");
  }
  RotatingLogFile log(dir.path(), "test.log", {.maxBytes = 64, .keptFiles = 1});
  ASSERT_TRUE(log.open(nullptr));
  log.writeLine("second run");
  EXPECT_EQ(readFile(dir.path() / "test.log"), "first run\nsecond run\n");

  // 80 bytes of "é" (two bytes each): cut to the bound, and not inside a
  // character.
  std::string accents;
  for (int i = 0; i < 40; ++i) accents += "\xc3\xa9";
  log.writeLine(accents);
  EXPECT_EQ(readFile(dir.path() / "test.log"), accents.substr(0, 62) + "\n");
  EXPECT_EQ(readFile(dir.path() / "test.log.1"), "first run\nsecond run\n");
}

TEST(RotatingLogFileTest, SaysWhyWhenTheFolderCannotBeMade) {
  qv::testing::TempDir dir;
  std::ofstream(dir.path() / "file") << "in the way";
  RotatingLogFile log(dir.path() / "file" / "quaver", "test.log", {});
  std::string why;
  EXPECT_FALSE(log.open(&why));
  EXPECT_NE(why.find((dir.path() / "file" / "quaver").string()), std::string::npos) << why;
  log.writeLine("goes nowhere, harmlessly");
}

// The process's log takes over standard error, so each case runs in a
// child process of its own (a death test): what the child leaves on the
// standard error it was started with is the terminal's.
class ProcessLogTest : public ::testing::Test {
 protected:
  // In the child: the log kept in the test's folder, then a library's line,
  // an unfinished one and a child process's, as they would come.
  void startAndWrite(bool mirror) const {
    startProcessLog(Paths({}, {}, {}, dir.path()), "probe", mirror);
    std::fprintf(stderr, "ALSA lib pcm.c:2666: Unknown PCM default\n");
    for (const std::string_view bytes : {"AL lib: (EE) no device\n[1:2:ERROR:gpu] one write, ", "two writes\n"}) {
      if (::write(STDERR_FILENO, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::_Exit(89);
    }
    if (std::system("echo 'from a child process' >&2") != 0) std::_Exit(90);
    roomkernel::PrintDiagnostic(stderr, "qt: the settings:\n  GL Type: disabled\n\n  use-gl disabled\n");
  }

  // In the child: waits until `text` is in the log, as the log's thread
  // takes it.
  void awaitInLog(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (readFile(log()).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) std::_Exit(91);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  fs::path log() const { return dir.path() / "probe.log"; }

  qv::testing::TempDir dir;
};

const char* const kWritten[] = {"ALSA lib pcm.c:2666: Unknown PCM default", "AL lib: (EE) no device",
                                "[1:2:ERROR:gpu] one write, two writes", "from a child process"};

TEST_F(ProcessLogTest, WhatAnyoneWritesToStandardErrorIsLoggedStampedAndShownOnlyWhenVerbose) {
  using ::testing::HasSubstr;
  using ::testing::Not;
  EXPECT_EXIT(
      {
        startAndWrite(false);
        std::exit(programEnds(0));
      },
      ::testing::ExitedWithCode(0), Not(::testing::AnyOf(HasSubstr("ALSA"), HasSubstr("child"), HasSubstr("ended"))));
  // Every line of the log begins with its time, in order.
  const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (.*))");
  std::vector<std::string> logged;
  std::istringstream lines(readFile(log()));
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, stamped)) << line;
    logged.push_back(match[1]);
  }
  ASSERT_FALSE(logged.empty());
  EXPECT_THAT(logged.front(), HasSubstr("probe started (pid"));
  EXPECT_THAT(logged, ::testing::IsSupersetOf(kWritten));
  // A diagnostic of several lines: each has its time.
  EXPECT_THAT(logged, ::testing::IsSupersetOf({"qt: the settings:", "  GL Type: disabled", "  use-gl disabled"}));

  // --verbose: on the terminal as well, as written.
  EXPECT_EXIT(
      {
        startAndWrite(true);
        std::exit(programEnds(0));
      },
      ::testing::ExitedWithCode(0),
      ::testing::AllOf(HasSubstr("\nALSA lib pcm.c:2666: Unknown PCM default\n"), HasSubstr("\nfrom a child process\n"),
                       Not(HasSubstr("ended"))));
}

TEST_F(ProcessLogTest, AFatalEndReachesTheTerminalWithTheLastLinesAndTheLog) {
  using ::testing::HasSubstr;
  const std::string where = "the log: " + log().string();
  // An abort: a fatal signal.
  EXPECT_EXIT(
      {
        startAndWrite(false);
        std::fprintf(stderr, "probe: Assertion `ok' failed.\n");
        awaitInLog("Assertion");
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT),
      ::testing::AllOf(HasSubstr("probe: Assertion `ok' failed.\n"), HasSubstr("probe: ended by SIGABRT"),
                       HasSubstr(where)));
  // A library that calls exit() itself, as the web engine does as root.
  EXPECT_EXIT(
      {
        startAndWrite(false);
        std::fprintf(stderr, "Running as root without --no-sandbox is not supported.\n");
        std::exit(1);
      },
      ::testing::ExitedWithCode(1),
      ::testing::AllOf(HasSubstr("Running as root without --no-sandbox is not supported.\n"),
                       HasSubstr("probe: ended early by a call to exit(); " + where)));
  EXPECT_THAT(readFile(log()), HasSubstr("Z Running as root without --no-sandbox is not supported.\n"));
}

// The modes saved at the start are put back by a program that dies in the
// terminal's foreground (it may have turned the echo off to read a
// password), and never by one in the background, whose terminal's modes are
// the foreground program's: here a `read -s` turned the echo off.
TEST_F(ProcessLogTest, AFatalEndPutsTheTerminalsModesBackOnlyFromTheForeground) {
  for (const bool foreground : {true, false}) {
    SCOPED_TRACE(foreground ? "in the foreground" : "in the background");
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    EXPECT_EXIT(
        {
          // A session of its own with the pseudo-terminal as its terminal,
          // and, for the background, a foreground job beside it.
          if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0 || ::dup2(slave, STDIN_FILENO) < 0) std::_Exit(92);
          const pid_t job = foreground ? 0 : ::fork();
          if (job == 0 && !foreground) {
            ::setpgid(0, 0);
            ::pause();  // until the terminal hangs up with the session's end
            std::_Exit(0);
          }
          startProcessLog(Paths({}, {}, {}, dir.path()), "probe", false);
          if (!foreground && (::setpgid(job, job) != 0 || ::tcsetpgrp(STDIN_FILENO, job) != 0)) std::_Exit(93);
          // The foreground's program turns the echo off; from the background
          // the write goes through only with SIGTTOU ignored.
          termios modes{};
          ::tcgetattr(STDIN_FILENO, &modes);
          modes.c_lflag &= ~tcflag_t{ECHO};
          ::signal(SIGTTOU, SIG_IGN);
          if (::tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0) std::_Exit(94);
          ::signal(SIGTTOU, SIG_DFL);
          std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "probe: ended by SIGABRT");
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ((after.c_lflag & ECHO) != 0, foreground);
    ::close(master);
    ::close(slave);
  }
}

// Engine threads, Qt and the web engine's helpers write to standard error
// up to the very end: the log's thread goes on taking their lines while
// exit() runs and the statics are destroyed, and a writer that never pauses
// holds up neither the exit nor the drain. (The sanitizer build tells a
// use of freed memory by the report and the status.)
TEST_F(ProcessLogTest, AWriterOnStandardErrorWhileTheProgramExitsHarmsNothing) {
  using ::testing::HasSubstr;
  using ::testing::Not;
  // The race is lost in most runs, not in every one.
  for (int run = 0; run < 3; ++run) {
    EXPECT_EXIT(
        {
          startProcessLog(Paths({}, {}, {}, dir.path()), "probe", false);
          std::thread([] {
            const std::string_view line = "engine: a line longer than a short string holds\n";
            for (;;) {
              if (::write(STDERR_FILENO, line.data(), line.size()) < 0) return;
            }
          }).detach();
          awaitInLog("engine: a line longer");
          std::exit(programEnds(0));
        },
        ::testing::ExitedWithCode(0), Not(HasSubstr("Sanitizer")));
  }
}

// Deep enough to overflow any thread's stack. Each frame keeps its whole
// buffer (indexed by the depth, so no compiler can shrink it to the byte
// used): the stack ends within a few thousand calls, before the
// ThreadSanitizer's own record of 64Ki calls, whose overflow would fault
// again in every instrumented function, the handler among them.
int descend(int depth) {
  volatile char frame[1024];
  const std::size_t at = static_cast<std::size_t>(depth) % sizeof frame;
  frame[at] = static_cast<char>(depth);
  if (depth < 1'000'000'000) return descend(depth + 1) + frame[at];
  return frame[at];
}

// An overflow leaves no stack for the handler but the alternate one. A
// sanitizer's handler, when there is one, ends the process after ours.
TEST_F(ProcessLogTest, AStackOverflowIsToldLikeAnyFatalEnd) {
  EXPECT_EXIT(
      {
        startProcessLog(Paths({}, {}, {}, dir.path()), "probe", false);
        std::exit(descend(0));
      },
      [](int status) { return WIFSIGNALED(status) ? WTERMSIG(status) == SIGSEGV : WEXITSTATUS(status) != 0; },
      ::testing::HasSubstr("probe: ended by SIGSEGV (bad memory access); the log: " + log().string()));
}

}  // namespace
}  // namespace qv

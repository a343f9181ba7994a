// The console at a terminal: quaver-console on a pseudo-terminal, typed at
// as a person types, its output drawn on a small model of the screen. A
// line that arrives while the user types goes above the prompt and the
// typed text stays; a password is never shown, typed ahead or not; the
// terminal is put back at the end. A second console on pipes speaks to it
// through the local service.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/client/console/ConsoleProcess.h"
#include "tests/client/support/TempDir.h"

extern char** environ;

namespace qv::console::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 20s;
// Wide enough that no line wraps.
constexpr int kColumns = 200;

// What a terminal shows: rows of cells, written by the bytes a program
// sends (text, carriage return, line feed, backspace, and the cursor and
// erase sequences a line editor uses). A wide character takes two cells.
class Screen {
 public:
  void feed(std::string_view bytes) {
    for (const char byte : bytes) take(static_cast<unsigned char>(byte));
  }
  // The row's text without trailing blanks.
  std::string row(std::size_t index) const {
    if (index >= mRows.size()) return {};
    std::string text;
    for (const std::string& cell : mRows[index]) text += cell;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  std::size_t cursorRow() const { return mRow; }
  std::optional<std::size_t> rowWith(const std::string& text) const {
    for (std::size_t i = 0; i < mRows.size(); ++i) {
      if (row(i).find(text) != std::string::npos) return i;
    }
    return std::nullopt;
  }
  std::string text() const {
    std::string all;
    for (std::size_t i = 0; i < mRows.size(); ++i) all += row(i) + "\n";
    return all;
  }

 private:
  void take(unsigned char byte) {
    if (!mEscape.empty()) return escape(byte);
    if (mUtf8Left > 0) {
      mCharacter += static_cast<char>(byte);
      mPoint = (mPoint << 6) | (byte & 0x3F);
      if (--mUtf8Left == 0) put(mCharacter, wide(mPoint) ? 2 : 1);
      return;
    }
    switch (byte) {
      case 0x1B:
        mEscape = "\x1b";
        return;
      case '\r':
        mColumn = 0;
        return;
      case '\n':
        ++mRow;
        return;
      case '\b':
        if (mColumn > 0) --mColumn;
        return;
      case '\a':
        return;
      default:
        break;
    }
    if (byte >= 0xC0) {
      mUtf8Left = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
      mPoint = byte & (0x3F >> mUtf8Left);
      mCharacter = std::string(1, static_cast<char>(byte));
      return;
    }
    if (byte >= 0x20) put(std::string(1, static_cast<char>(byte)), 1);
  }

  static bool wide(char32_t point) {
    return (point >= 0x1100 && point <= 0x115F) || (point >= 0x2E80 && point <= 0xA4CF) ||
           (point >= 0xAC00 && point <= 0xD7A3) || (point >= 0xF900 && point <= 0xFAFF) ||
           (point >= 0xFE30 && point <= 0xFE4F) || (point >= 0xFF00 && point <= 0xFF60) ||
           (point >= 0xFFE0 && point <= 0xFFE6);
  }

  std::vector<std::string>& line() {
    if (mRows.size() <= mRow) mRows.resize(mRow + 1);
    std::vector<std::string>& cells = mRows[mRow];
    if (cells.size() < kColumns) cells.resize(kColumns, " ");
    return cells;
  }

  void put(const std::string& character, std::size_t width) {
    std::vector<std::string>& cells = line();
    if (mColumn + width > cells.size()) return;
    cells[mColumn] = character;
    if (width == 2) cells[mColumn + 1] = "";
    mColumn += width;
  }

  // CSI sequences: cursor moves and erasing; the rest (modes, keypad) draw
  // nothing.
  void escape(unsigned char byte) {
    mEscape += static_cast<char>(byte);
    if (mEscape.size() == 2 && byte != '[') {
      mEscape.clear();
      return;
    }
    if (mEscape.size() == 2 || (byte >= 0x20 && byte <= 0x3F)) return;
    const std::string params = mEscape.substr(2, mEscape.size() - 3);
    mEscape.clear();
    const int count = params.empty() || params[0] == '?' ? 1 : std::max(1, std::atoi(params.c_str()));
    switch (byte) {
      case 'A':
        mRow = mRow >= static_cast<std::size_t>(count) ? mRow - count : 0;
        break;
      case 'B':
        mRow += count;
        break;
      case 'C':
        mColumn = std::min<std::size_t>(mColumn + count, kColumns - 1);
        break;
      case 'D':
        mColumn = mColumn >= static_cast<std::size_t>(count) ? mColumn - count : 0;
        break;
      case 'K': {
        std::vector<std::string>& cells = line();
        const std::size_t from = params == "1" || params == "2" ? 0 : mColumn;
        const std::size_t to = params == "1" ? mColumn + 1 : cells.size();
        for (std::size_t i = from; i < to && i < cells.size(); ++i) cells[i] = " ";
        break;
      }
      default:
        break;
    }
  }

  std::vector<std::vector<std::string>> mRows;
  std::size_t mRow = 0;
  std::size_t mColumn = 0;
  std::string mEscape;
  std::string mCharacter;
  char32_t mPoint = 0;
  int mUtf8Left = 0;
};

// quaver-console with a pseudo-terminal as its standard input and output.
class PtyConsole {
 public:
  PtyConsole(const std::string& endpoints, const std::filesystem::path& home) {
    std::vector<std::string> argv{QV_CONSOLE_BIN, "--endpoints", endpoints, "--meter-audio"};
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const std::size_t equals = text.find('=');
      if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    environment["HOME"] = home.string();
    environment["XDG_CONFIG_HOME"] = (home / "config").string();
    environment["XDG_DATA_HOME"] = (home / "data").string();
    environment["XDG_STATE_HOME"] = (home / "state").string();
    environment["DBUS_SESSION_BUS_ADDRESS"] = "disabled:";
    environment["TERM"] = "vt100";
    environment["LC_ALL"] = "C.UTF-8";
    environment["INPUTRC"] = "/dev/null";
    std::vector<std::string> envText;
    for (const auto& [key, value] : environment) envText.push_back(key + "=" + value);
    // Made before the fork: the child only executes.
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string errFile = (home / "stderr.txt").string();

    winsize size{};
    size.ws_row = 40;
    size.ws_col = kColumns;
    mPid = ::forkpty(&mMaster, nullptr, nullptr, &size);
    if (mPid == 0) {
      const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) ::dup2(err, STDERR_FILENO);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
  }
  ~PtyConsole() {
    if (mPid > 0 && !mStatus) {
      ::kill(mPid, SIGKILL);
      ::waitpid(mPid, nullptr, 0);
    }
    if (mMaster >= 0) ::close(mMaster);
  }

  bool started() const { return mPid > 0 && mMaster >= 0; }
  void type(std::string_view keys) { ::write(mMaster, keys.data(), keys.size()); }

  // Reads what the console draws until `ready` holds for the screen.
  ::testing::AssertionResult waitUntil(const std::function<bool(const Screen&)>& ready, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!ready(mScreen)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd wait{mMaster, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
        return ::testing::AssertionFailure() << "no " << what << " on the screen:\n" << mScreen.text();
      }
      char bytes[4096];
      const ssize_t count = ::read(mMaster, bytes, sizeof bytes);
      if (count <= 0) return ::testing::AssertionFailure() << "the terminal closed before " << what << ":\n" << mScreen.text();
      mScreen.feed(std::string_view(bytes, static_cast<std::size_t>(count)));
    }
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult waitFor(const std::string& text) {
    return waitUntil([&](const Screen& screen) { return screen.rowWith(text).has_value(); }, "\"" + text + "\"");
  }
  // The row the cursor is on, where the user types: the prompt and what is
  // typed, ending in `text`. The prompt names the user by nickname once
  // the room has told it.
  ::testing::AssertionResult waitForTypingRow(const std::string& text) {
    return waitUntil([&](const Screen& screen) { return screen.row(screen.cursorRow()).ends_with(text); },
                     "typing row ending in \"" + text + "\"");
  }

  std::optional<int> wait() {
    // Whatever it still draws is read, so that it never blocks on a full
    // terminal.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(mPid, &status, WNOHANG) == mPid) {
        mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return mStatus;
      }
      pollfd wait{mMaster, POLLIN, 0};
      char bytes[4096];
      if (::poll(&wait, 1, 50) > 0) {
        const ssize_t count = ::read(mMaster, bytes, sizeof bytes);
        if (count > 0) mScreen.feed(std::string_view(bytes, static_cast<std::size_t>(count)));
      }
    }
    return std::nullopt;
  }

  const Screen& screen() const { return mScreen; }
  // The terminal's settings, as the console left them.
  termios settings() const {
    termios now{};
    ::tcgetattr(mMaster, &now);
    return now;
  }

 private:
  pid_t mPid = -1;
  int mMaster = -1;
  std::optional<int> mStatus;
  Screen mScreen;
};

class ConsoleTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    endpoints = (dir.path() / "endpoints.txt").string();
    service = std::make_unique<ChildProcess>(
        std::vector<std::string>{QV_LOCAL_SERVICE_BIN, "--endpoints", endpoints, "--quiet"},
        std::map<std::string, std::string>{}, (dir.path() / "service.err").string());
    ASSERT_TRUE(service->started());
    ASSERT_TRUE(service->waitFor("ready", kWait)) << service->transcript();
  }

  qv::testing::TempDir dir;
  std::string endpoints;
  std::unique_ptr<ChildProcess> service;
};

TEST_F(ConsoleTerminalTest, AnArrivingLineGoesAboveThePromptAndWhatIsTypedStaysWhilePasswordsStayUnseen) {
  std::filesystem::create_directories(dir.path() / "bob");
  const std::filesystem::path home = dir.path() / "bob";
  ChildProcess bob({QV_CONSOLE_BIN, "--endpoints", endpoints, "--meter-audio"},
                   {{"HOME", home.string()},
                    {"XDG_CONFIG_HOME", (home / "config").string()},
                    {"XDG_DATA_HOME", (home / "data").string()},
                    {"XDG_STATE_HOME", (home / "state").string()},
                    {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}},
                   (home / "stderr.txt").string());
  ASSERT_TRUE(bob.waitFor("ready", kWait)) << bob.transcript();
  bob.send("login bob bob-pw");
  ASSERT_TRUE(bob.waitFor("login: ok", kWait)) << bob.transcript();
  bob.send("enter 101");
  ASSERT_TRUE(bob.waitFor("room: entered", kWait)) << bob.transcript();

  std::filesystem::create_directories(dir.path() / "alice");
  PtyConsole alice(endpoints, dir.path() / "alice");
  ASSERT_TRUE(alice.started());
  ASSERT_TRUE(alice.waitFor("ready"));
  ASSERT_TRUE(alice.waitForTypingRow(">"));

  // The password typed ahead, right behind the line that asks for it: it
  // is read as the password and never shown, and what is typed afterwards
  // shows again.
  alice.type("login alice\ralice-pw\r");
  ASSERT_TRUE(alice.waitFor("login: ok alice(5001)"));
  ASSERT_TRUE(alice.waitForTypingRow("alice(5001)>"));
  EXPECT_EQ(alice.screen().row(*alice.screen().rowWith("password for alice:")), "password for alice:");
  alice.type("enter 101\r");
  ASSERT_TRUE(alice.waitFor("room: entered 大厅(101)"));
  ASSERT_TRUE(alice.waitForTypingRow("@大厅(101)>"));
  EXPECT_TRUE(alice.screen().rowWith("alice(5001)> enter 101")) << alice.screen().text();
  EXPECT_FALSE(alice.screen().rowWith("alice-pw")) << alice.screen().text();

  // Half a line typed, then a line arrives: above the prompt, on a row of
  // its own, and the prompt and the typed half are drawn again below it.
  alice.type("say hel");
  ASSERT_TRUE(alice.waitForTypingRow("@大厅(101)> say hel"));
  bob.send("say 你好 alice");
  ASSERT_TRUE(alice.waitFor("public 鲍勃(5002): 你好 alice"));
  ASSERT_TRUE(alice.waitForTypingRow("@大厅(101)> say hel"));
  const std::size_t arrived = *alice.screen().rowWith("public 鲍勃(5002): 你好 alice");
  EXPECT_EQ(alice.screen().row(arrived), "public 鲍勃(5002): 你好 alice") << alice.screen().text();
  EXPECT_GT(alice.screen().cursorRow(), arrived);
  bob.mark();
  alice.type("lo\r");
  EXPECT_TRUE(bob.waitFor("public 爱丽丝(5001): hello", kWait)) << bob.transcript();

  // The history: the line before comes back with the up arrow; a line with
  // a password is never kept.
  ASSERT_TRUE(alice.waitForTypingRow("@大厅(101)>"));
  alice.type("\x1b[A");
  EXPECT_TRUE(alice.waitForTypingRow("@大厅(101)> say hello"));
  alice.type("\x1b[A\x1b[A");
  EXPECT_TRUE(alice.waitForTypingRow("@大厅(101)> login alice"));

  alice.type("\x15quit\r");
  EXPECT_EQ(alice.wait(), 0) << alice.screen().text();
  EXPECT_TRUE(alice.screen().rowWith("bye")) << alice.screen().text();
  // The terminal as it was: lines, echo and signals.
  const termios after = alice.settings();
  EXPECT_NE(after.c_lflag & ICANON, 0U);
  EXPECT_NE(after.c_lflag & ECHO, 0U);
  EXPECT_NE(after.c_lflag & ISIG, 0U);
  bob.send("quit");
  EXPECT_EQ(bob.wait(kWait), 0);
}

}  // namespace
}  // namespace qv::console::testing

/*
 * Runs the console on a pseudo-terminal and keeps a model of what it draws. Screen turns the bytes
 * written to the terminal into rows of cells: printable characters, UTF-8 sequences (two cells for
 * wide code points), carriage return, line feed, backspace, and CSI cursor-move and erase
 * sequences. PtyConsole starts the console with forkpty and writes keystrokes to the master side.
 * Every read goes through readSome into its one Screen, so waitUntil, waitFor, waitForTypingRow
 * and wait all build on the same picture. wait records the exit status, and the destructor uses
 * that to decide whether it must still kill and reap the child.
 */
#include "tests/client/console/PtyConsole.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "tests/client/console/ConsoleProcess.h"

namespace qv::console::testing {
namespace {

// The limit for one whole waitUntil or wait call, not for each read.
constexpr auto kWait = std::chrono::seconds(20);

// Code points in these ranges take two cells and all others one, so a code point outside them is
// drawn one cell wide.
bool wide(char32_t point) {
  return (point >= 0x1100 && point <= 0x115F) || (point >= 0x2E80 && point <= 0xA4CF) ||
         (point >= 0xAC00 && point <= 0xD7A3) || (point >= 0xF900 && point <= 0xFAFF) ||
         (point >= 0xFE30 && point <= 0xFE4F) || (point >= 0xFF00 && point <= 0xFF60) ||
         (point >= 0xFFE0 && point <= 0xFFE6);
}

}  // namespace

void Screen::feed(std::string_view bytes) {
  for (const char byte : bytes) take(static_cast<unsigned char>(byte));
}

// A wide character leaves an empty string in its second cell, so the joined text has no gap. A row
// never written gives "".
std::string Screen::row(std::size_t index) const {
  if (index >= mRows.size()) return {};
  std::string text;
  for (const std::string& cell : mRows[index]) text += cell;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Searches from the top, so an older row with the same text is found before a newer one.
std::optional<std::size_t> Screen::rowWith(const std::string& text) const {
  for (std::size_t i = 0; i < mRows.size(); ++i) {
    if (row(i).find(text) != std::string::npos) return i;
  }
  return std::nullopt;
}

std::string Screen::text() const {
  std::string all;
  for (std::size_t i = 0; i < mRows.size(); ++i) all += row(i) + "\n";
  return all;
}

// An escape in progress takes every byte first, then an unfinished UTF-8 sequence; only after that
// are single bytes read as controls or text.
void Screen::take(unsigned char byte) {
  if (!mEscape.empty()) return escape(byte);
  if (mUtf8Left > 0) {
    mCharacter += static_cast<char>(byte);
    // Each continuation byte adds six bits. Lead 0xE4 leaves 0x4 and expects two more bytes; 0xBD
    // and 0xA0 then give (0x4 << 12) | (0x3D << 6) | 0x20.
    mPoint = (mPoint << 6) | (byte & 0x3F);
    if (--mUtf8Left == 0) put(mCharacter, wide(mPoint) ? 2 : 1);
    return;
  }
  switch (byte) {
    case 0x1B:
      mEscape = '\x1b';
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
    default:
      break;
  }
  if (byte >= 0xC0) {
    // The count of continuation bytes follows the lead byte, and 0x3F >> n keeps its 5, 4 or 3
    // payload bits for n of 1, 2 or 3.
    mUtf8Left = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    mPoint = byte & (0x3F >> mUtf8Left);
    mCharacter = std::string(1, static_cast<char>(byte));
    return;
  }
  // Bytes from 0x20 up, including lone continuation bytes, take one cell. The remaining controls,
  // such as tab and bell, draw nothing.
  if (byte >= 0x20) put(std::string(1, static_cast<char>(byte)), 1);
}

// Creates rows down to the cursor and pads this one to kColumns blanks, so put and the erase code
// can index any column. Skipped rows stay empty until written.
std::vector<std::string>& Screen::line() {
  if (mRows.size() <= mRow) mRows.resize(mRow + 1);
  std::vector<std::string>& cells = mRows[mRow];
  if (cells.size() < kColumns) cells.resize(kColumns, " ");
  return cells;
}

void Screen::put(const std::string& character, std::size_t width) {
  std::vector<std::string>& cells = line();
  // A character that would pass the last column is dropped rather than wrapped, and the cursor
  // stays where it is.
  if (mColumn + width > cells.size()) return;
  cells[mColumn] = character;
  // The second half of a wide character is empty so that row() joins it without an extra space.
  if (width == 2) cells[mColumn + 1] = "";
  mColumn += width;
}

// CSI sequences: cursor moves and erasing; the rest (modes, keypad) draw
// nothing.
void Screen::escape(unsigned char byte) {
  mEscape += static_cast<char>(byte);
  // ESC followed by anything but '[' is taken as a two-byte sequence and drawn as nothing.
  if (mEscape.size() == 2 && byte != '[') {
    mEscape.clear();
    return;
  }
  // Parameter bytes 0x20–0x3F keep collecting; the first byte outside that range ends the
  // sequence. For example, "\x1b[3D" gives params "3" and moves column 5 to 2.
  if (mEscape.size() == 2 || (byte >= 0x20 && byte <= 0x3F)) return;
  const std::string params = mEscape.substr(2, mEscape.size() - 3);
  mEscape.clear();
  // A missing or zero count means 1, as does a private '?' mode. atoi reads only the leading
  // number, so "2;5" counts 2.
  const std::size_t count =
      params.empty() || params[0] == '?' ? 1 : static_cast<std::size_t>(std::max(1, std::atoi(params.c_str())));
  switch (byte) {
    case 'A':
      // Moving up stops at row 0 and moving left at column 0. Moving down has no bound, since rows
      // are made when written.
      mRow = mRow >= count ? mRow - count : 0;
      break;
    case 'B':
      mRow += count;
      break;
    case 'C':
      mColumn = std::min(mColumn + count, kColumns - 1);
      break;
    case 'D':
      mColumn = mColumn >= count ? mColumn - count : 0;
      break;
    case 'K': {
      std::vector<std::string>& cells = line();
      // Erase in line: no parameter or 0 clears from the cursor to the end, 1 clears from the
      // start through the cursor, and 2 clears the whole row.
      const std::size_t from = params == "1" || params == "2" ? 0 : mColumn;
      const std::size_t to = params == "1" ? mColumn + 1 : cells.size();
      for (std::size_t i = from; i < to && i < cells.size(); ++i) cells[i] = ' ';
      break;
    }
    default:
      break;
  }
}

// The console gets its own HOME and XDG directories under `home`, so its files stay apart from
// other consoles in the same test.
PtyConsole::PtyConsole(const std::string& program, const std::string& endpoints, const std::filesystem::path& home) {
  std::vector<std::string> argv{program, "--endpoints", endpoints, "--meter-audio"};
  std::vector<std::string> envText = environmentWith({{"HOME", home.string()},
                                                      {"XDG_CONFIG_HOME", (home / "config").string()},
                                                      {"XDG_DATA_HOME", (home / "data").string()},
                                                      {"XDG_STATE_HOME", (home / "state").string()},
                                                      {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                                                      {"TERM", "vt100"},
                                                      {"LC_ALL", "C.UTF-8"},
                                                      {"INPUTRC", "/dev/null"}});
  // Made before the fork: the child only executes.
  std::vector<char*> args = execVector(argv);
  // These pointers point into argv and envText, which stay alive because the child execs before
  // the constructor returns.
  std::vector<char*> envp = execVector(envText);
  const std::string errFile = (home / "stderr.txt").string();

  winsize size{};
  size.ws_row = 40;
  // The terminal's width matches the model's column count, so the console and the Screen agree on
  // where a line ends.
  size.ws_col = static_cast<unsigned short>(Screen::kColumns);
  mPid = ::forkpty(&mMaster, nullptr, nullptr, &size);
  if (mPid == 0) {
    // Standard error goes to a file so the console's diagnostics are kept and never drawn on the
    // screen.
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) ::dup2(err, STDERR_FILENO);
    sigset_t none;
    // The signal mask is inherited across exec, so it is cleared here. Otherwise signals blocked
    // in the test process would stay blocked in the console.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
}

// Kills and reaps only a child that wait() has not seen exit.
PtyConsole::~PtyConsole() {
  if (mPid > 0 && !mStatus) {
    ::kill(mPid, SIGKILL);
    ::waitpid(mPid, nullptr, 0);
  }
  if (mMaster >= 0) ::close(mMaster);
}

// Loops over partial writes and stops without a report on the first failed write.
void PtyConsole::type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t written = ::write(mMaster, keys.data(), keys.size());
    if (written <= 0) return;
    keys.remove_prefix(static_cast<std::size_t>(written));
  }
}

// One poll and at most one read of 4096 bytes. Returns false on timeout, on error or when the
// terminal has closed, and true only when bytes reached the screen.
bool PtyConsole::readSome(std::chrono::milliseconds timeout) {
  pollfd wait{mMaster, POLLIN, 0};
  // A negative time left becomes 0, a poll that does not wait.
  if (::poll(&wait, 1, static_cast<int>(std::max<long long>(0, timeout.count()))) <= 0) return false;
  char bytes[4096];
  const ssize_t count = ::read(mMaster, bytes, sizeof bytes);
  if (count <= 0) return false;
  mScreen.feed(std::string_view(bytes, static_cast<std::size_t>(count)));
  return true;
}

::testing::AssertionResult PtyConsole::waitUntil(const std::function<bool(const Screen&)>& ready,
                                                 const std::string& what) {
  // The condition is checked before any read, so one that already holds returns at once; all reads
  // share one deadline.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!ready(mScreen)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The failure carries the whole screen so that the test output shows what was drawn instead.
    if (left.count() <= 0 || !readSome(left)) {
      return ::testing::AssertionFailure() << "no " << what << " on the screen:\n" << mScreen.text();
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult PtyConsole::waitFor(const std::string& text) {
  // Matches the text anywhere on any row, old or current.
  return waitUntil([&](const Screen& screen) { return screen.rowWith(text).has_value(); }, "\"" + text + "\"");
}

::testing::AssertionResult PtyConsole::waitForTypingRow(const std::string& text) {
  // Only the cursor's row counts, and it must end with the text, so characters typed after it make
  // it fail.
  return waitUntil([&](const Screen& screen) { return screen.row(screen.cursorRow()).ends_with(text); },
                   "typing row ending in \"" + text + "\"");
}

// Checks waitpid without blocking, then reads for up to 50 ms, until the child exits or kWait
// passes; nullopt means it was still running.
std::optional<int> PtyConsole::wait() {
  // What it still draws is read, so that it never blocks on a full
  // terminal.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(mPid, &status, WNOHANG) == mPid) {
      // Killed by a signal reads as 128 plus its number: SIGKILL, 9, gives 137.
      mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return mStatus;
    }
    readSome(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

// tcgetattr on the master reads the terminal's current modes. If it fails, the settings come back
// all zero.
termios PtyConsole::settings() const {
  termios now{};
  ::tcgetattr(mMaster, &now);
  return now;
}

}  // namespace qv::console::testing

#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

namespace qv::console::testing {

// What a terminal shows: rows of cells, written by the bytes a program
// sends (text, carriage return, line feed, backspace, and the cursor and
// erase sequences a line editor uses). A wide character takes two cells.
// Wide enough that no line wraps.
class Screen {
 public:
  static constexpr std::size_t kColumns = 200;

  void feed(std::string_view bytes);
  // The row's text without trailing blanks.
  std::string row(std::size_t index) const;
  std::size_t cursorRow() const { return mRow; }
  std::optional<std::size_t> rowWith(const std::string& text) const;
  std::string text() const;

 private:
  void take(unsigned char byte);
  void escape(unsigned char byte);
  void put(const std::string& character, std::size_t width);
  std::vector<std::string>& line();

  std::vector<std::vector<std::string>> mRows;
  std::size_t mRow = 0;
  std::size_t mColumn = 0;
  std::string mEscape;
  std::string mCharacter;
  char32_t mPoint = 0;
  int mUtf8Left = 0;
};

// quaver-console with a pseudo-terminal as its standard input and output
// (a vt100 of Screen::kColumns columns, UTF-8, no key bindings of the
// user's), its standard error in <home>/stderr.txt. Killed if still running
// at the end.
class PtyConsole {
 public:
  PtyConsole(const std::string& program, const std::string& endpoints, const std::filesystem::path& home);
  ~PtyConsole();
  PtyConsole(const PtyConsole&) = delete;
  PtyConsole& operator=(const PtyConsole&) = delete;

  bool started() const { return mPid > 0 && mMaster >= 0; }
  pid_t pid() const { return mPid; }
  void type(std::string_view keys);

  // Reads what the console draws until `ready` holds for the screen.
  ::testing::AssertionResult waitUntil(const std::function<bool(const Screen&)>& ready, const std::string& what);
  ::testing::AssertionResult waitFor(const std::string& text);
  // The row the cursor is on, where the user types, ends in `text`.
  ::testing::AssertionResult waitForTypingRow(const std::string& text);
  // Its exit status, reading what it still draws; nothing on time-out.
  std::optional<int> wait();

  const Screen& screen() const { return mScreen; }
  // The terminal's settings, as the console left them.
  termios settings() const;

 private:
  bool readSome(std::chrono::milliseconds timeout);

  pid_t mPid = -1;
  int mMaster = -1;
  std::optional<int> mStatus;
  Screen mScreen;
};

}  // namespace qv::console::testing

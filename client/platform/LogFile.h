#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace qv {

class Paths;

// A log kept as a few files of bounded size in one folder: <name> takes the
// lines; when the next line would carry it past the bound it becomes
// <name>.1, the older files move up by one (the last is dropped) and a fresh
// <name> begins. The folder so never holds more than keptFiles + 1 of them,
// each at most maxBytes long (a longer line is cut to fit).
class RotatingLogFile {
 public:
  struct Limits {
    std::uintmax_t maxBytes = 1024 * 1024;
    int keptFiles = 3;
  };

  RotatingLogFile(std::filesystem::path folder, std::string name, Limits limits);
  ~RotatingLogFile();
  RotatingLogFile(const RotatingLogFile&) = delete;
  RotatingLogFile& operator=(const RotatingLogFile&) = delete;

  // Makes the folder (readable by its owner only) and opens the file for
  // appending; false with the reason in `why` when either fails.
  bool open(std::string* why);
  // Appends one line and its line break. Any thread; a line that cannot be
  // written is lost, never retried.
  void writeLine(std::string_view line);

  std::filesystem::path file() const { return mFolder / mName; }

 private:
  void rotateLocked();
  bool openLocked(std::string* why);

  const std::filesystem::path mFolder;
  const std::string mName;
  const Limits mLimits;
  std::mutex mLock;
  int mFd = -1;              // guarded by mLock
  std::uintmax_t mSize = 0;  // guarded by mLock
};

// The process's log: from here on, every diagnostic line of the libraries
// and of the client goes to <state folder>/<program>.log with the time in
// front, and with `mirror` also to the terminal as it is. The process's
// standard error (fd 2, which every library and every child process, the
// web engine's among them, writes to) is routed into the log as well: a
// thread of the log reads it through a pipe and stamps each line. The
// standard error the program was started with stays the terminal's: for
// `mirror`, for tellUser(), and for a fatal end (a fatal signal, or an exit
// the program did not choose, see programEnds()), which shows there the
// last lines written to standard error and where the log is.
//
// When no log can be kept the lines go to standard error and the reason is
// said there once, so that standard output still carries only what the
// program says. Called once, early in main, before the program starts
// threads of its own; answers the log file's path (empty when none).
std::filesystem::path startProcessLog(const Paths& paths, std::string_view program, bool mirror);

// A line the user must read (why the program cannot go on, what to do): on
// the terminal and, with its time, in the log. Any thread.
void tellUser(std::string_view line);

// The program ends by its own choice with `status` (main's return, an exit
// it decided on): answers `status`. An exit without it (a library that
// calls exit()) is told on the terminal as a fatal end.
int programEnds(int status);

// The program ends at once with `status`, by its own choice, from a place
// where returning or running destructors is not safe (a library's callback
// for an error it would abort on): what standard error still holds reaches
// the log first.
[[noreturn]] void endProgramNow(int status);

// The standard error the program was started with, for the programs it
// starts (whose lines are not the log's): fd 2 itself while standard error
// is not routed into the log, -1 when the program had none. Any thread.
int terminalStandardError();

// Puts /dev/null on each of fds 0-2 that is closed (as some launchers and
// service managers start programs), so that no file the program opens
// later takes the place of a standard stream: the log's file would
// otherwise become fd 2 and take its own lines back through the pipe.
// Standard output's is open for reading only, so that a write to it still
// fails as on the closed one. First thing in main, before anything opens a
// file.
void openClosedStandardStreams();

}  // namespace qv

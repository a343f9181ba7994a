#include "client/platform/LogFile.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <system_error>
#include <thread>

#include "RoomKernel/base/Diagnostics.h"
#include "client/platform/Paths.h"

// Present in a build with a sanitizer: where its reports go.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace qv {
namespace {

// Async-signal-safe: also used while the process ends on a fatal signal.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// At most `limit` bytes of `line`, not ending inside a UTF-8 sequence.
std::string_view cutTo(std::string_view line, std::size_t limit) {
  if (line.size() <= limit) return line;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  return line.substr(0, end);
}

}  // namespace

RotatingLogFile::RotatingLogFile(std::filesystem::path folder, std::string name, Limits limits)
    : mFolder(std::move(folder)), mName(std::move(name)), mLimits(limits) {}

RotatingLogFile::~RotatingLogFile() {
  if (mFd >= 0) ::close(mFd);
}

bool RotatingLogFile::open(std::string* why) {
  std::error_code error;
  std::filesystem::create_directories(mFolder, error);
  if (error) {
    if (why != nullptr) *why = "cannot make " + mFolder.string() + ": " + error.message();
    return false;
  }
  // Lines name hosts, rooms and users: nobody else's business.
  ::chmod(mFolder.c_str(), 0700);
  std::lock_guard<std::mutex> lock(mLock);
  return openLocked(why);
}

bool RotatingLogFile::openLocked(std::string* why) {
  const std::filesystem::path path = file();
  mFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (mFd < 0) {
    if (why != nullptr) *why = "cannot open " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  mSize = ::fstat(mFd, &status) == 0 ? static_cast<std::uintmax_t>(status.st_size) : 0;
  return true;
}

void RotatingLogFile::rotateLocked() {
  ::close(mFd);
  mFd = -1;
  const std::string base = file().string();
  // A missing older file is no error: the chain is simply shorter.
  for (int i = mLimits.keptFiles - 1; i >= 1; --i) {
    std::rename((base + '.' + std::to_string(i)).c_str(), (base + '.' + std::to_string(i + 1)).c_str());
  }
  if (mLimits.keptFiles > 0) {
    std::rename(base.c_str(), (base + ".1").c_str());
  } else {
    ::unlink(base.c_str());
  }
  openLocked(nullptr);
}

void RotatingLogFile::writeLine(std::string_view line) {
  const std::size_t room = mLimits.maxBytes > 1 ? static_cast<std::size_t>(mLimits.maxBytes - 1) : 0;
  std::string record(cutTo(line, room));
  record += '\n';
  std::lock_guard<std::mutex> lock(mLock);
  if (mFd < 0) return;
  if (mSize > 0 && mSize + record.size() > mLimits.maxBytes) {
    rotateLocked();
    if (mFd < 0) return;
  }
  writeAll(mFd, record);
  mSize += record.size();
}

namespace {

// All of it lives to the end of the process: engine threads may log, and
// child processes may write, while it exits.
RotatingLogFile* gLog = nullptr;
bool gMirror = false;
// The standard error the program was started with (close-on-exec); -1 when
// it had none or standard error is not routed.
int gTerminalFd = -1;
// The read end of the pipe that fd 2 writes into; -1 when not routed.
int gErrorsFd = -1;
// What the pipe's reader keeps between reads. Never freed: the log's thread
// goes on taking lines while the process exits and its statics are
// destroyed (an engine thread, a web engine helper, Qt's last warnings).
struct ErrorPump {
  // One reader of the pipe at a time: the log's thread, or the drain at exit.
  std::mutex lock;
  std::string partial;  // guarded by lock: a line not yet ended
  // Set while the exit waits for the pipe or drains it: the log's thread,
  // which would otherwise take the lock straight back for as long as a
  // writer keeps writing, waits its turn. Read before the lock is taken.
  std::atomic<bool> draining{false};
  std::condition_variable drained;
};
ErrorPump* gPump = nullptr;
std::atomic<bool> gEndChosen{false};
// The modes of the terminal on standard input as the program found them:
// a program that dies while it reads a password unseen must not leave the
// user's terminal without echo.
termios gTerminalModes{};
bool gHaveTerminalModes = false;
pid_t gProcess = 0;  // the process whose log this is
// What a fatal end says on the terminal, made while formatting was safe.
char gProgram[64] = "";
char gEndNote[1024] = "";

// Standard error lines written this long before a fatal end are shown with
// it: what a library says right before it aborts or exits explains the end.
constexpr std::int64_t kRecentMs = 5000;
// A line longer than this is cut into pieces: the pipe's reader never holds
// more.
constexpr std::size_t kLongestLine = 64 * 1024;
// A pipe of this size rides out a burst of lines while the log writes.
constexpr int kPipeBytes = 1024 * 1024;
// The most the log's thread takes from the pipe at one hold of its lock,
// which the drain at exit may have to wait for.
constexpr std::size_t kPumpBytes = 64 * 1024;
// Signals that end the process and can still be told about.
constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

std::int64_t monotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The last lines taken from standard error, for a fatal end. Written by the
// pipe's reader only (under gPump->lock); read also by a signal handler,
// which can take no lock: each slot's sequence number is odd while the slot
// is written, and a slot that changed while it was read is skipped.
class RecentLines {
 public:
  void add(std::string_view line) {
    Slot& slot = mSlots[mNext.load(std::memory_order_relaxed) % kSlots];
    slot.sequence.fetch_add(1, std::memory_order_acq_rel);
    slot.length = std::min(line.size(), sizeof slot.text);
    std::memcpy(slot.text, line.data(), slot.length);
    slot.timeMs = monotonicMs();
    slot.sequence.fetch_add(1, std::memory_order_acq_rel);
    mNext.fetch_add(1, std::memory_order_release);
  }
  // Writes those of the last kRecentMs to `fd`, oldest first. Async-signal-safe.
  void writeTo(int fd) const {
    const std::int64_t since = monotonicMs() - kRecentMs;
    const unsigned next = mNext.load(std::memory_order_acquire);
    for (unsigned i = next < kSlots ? 0 : next - kSlots; i != next; ++i) {
      const Slot& slot = mSlots[i % kSlots];
      const unsigned before = slot.sequence.load(std::memory_order_acquire);
      if ((before & 1U) != 0 || slot.timeMs < since) continue;
      char text[sizeof slot.text + 1];
      const std::size_t length = slot.length;
      std::memcpy(text, slot.text, length);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (slot.sequence.load(std::memory_order_relaxed) != before) continue;
      text[length] = '\n';
      writeAll(fd, std::string_view(text, length + 1));
    }
  }

 private:
  static constexpr unsigned kSlots = 8;
  struct Slot {
    std::atomic<unsigned> sequence{0};
    std::int64_t timeMs = 0;
    std::size_t length = 0;
    char text[480] = {};
  };
  Slot mSlots[kSlots];
  std::atomic<unsigned> mNext{0};
};
RecentLines gRecent;

std::string timeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const long millis = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return text;
}

void toFd(int fd, std::string_view line) {
  if (fd < 0) return;
  std::string record(line);
  record += '\n';
  writeAll(fd, record);
}

void toStandardError(std::string_view line) { toFd(STDERR_FILENO, line); }

// Where the user reads: the standard error the program was started with
// (none when it had none); fd 2 itself when that is not routed.
int terminalFd() { return gErrorsFd >= 0 ? gTerminalFd : STDERR_FILENO; }

// Each line of a message stamped: a message of several lines (the web
// engine's settings, a dump) is several lines of the log.
void toLog(std::string_view message) {
  const std::string stamp = timeStamp();
  while (!message.empty()) {
    const std::size_t end = std::min(message.find('\n'), message.size());
    std::string_view line = message.substr(0, end);
    message.remove_prefix(std::min(end + 1, message.size()));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty()) continue;
    gLog->writeLine(stamp + std::string(line));
    if (gMirror) toFd(terminalFd(), line);
  }
}

// One line that some library or child process wrote to standard error.
void takeErrorLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  if (line.empty()) return;
  // Kept for a fatal end first: one may come at any moment.
  gRecent.add(line);
  toLog(line);
}

// Reads what the pipe holds now, `limit` bytes at most, and logs its whole
// lines; false when the pipe is gone. The limit keeps a writer that never
// pauses from holding the reader here for good. Needs gPump->lock.
bool pumpErrorsLocked(std::size_t limit) {
  std::string& partial = gPump->partial;
  char buffer[8192];
  for (std::size_t taken = 0; taken < limit;) {
    const ssize_t count = ::read(gErrorsFd, buffer, std::min(sizeof buffer, limit - taken));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) return true;
    if (count <= 0) return false;
    taken += static_cast<std::size_t>(count);
    partial.append(buffer, static_cast<std::size_t>(count));
    std::size_t begin = 0;
    for (std::size_t end = partial.find('\n'); end != std::string::npos; end = partial.find('\n', begin)) {
      takeErrorLine(std::string_view(partial).substr(begin, end - begin));
      begin = end + 1;
    }
    partial.erase(0, begin);
    if (partial.size() >= kLongestLine) {
      takeErrorLine(partial);
      partial.clear();
    }
  }
  return true;
}

void pumpErrors() {
  for (;;) {
    pollfd wait{gErrorsFd, POLLIN, 0};
    if (::poll(&wait, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    std::unique_lock<std::mutex> lock(gPump->lock);
    gPump->drained.wait(lock, [] { return !gPump->draining.load(); });
    if (!pumpErrorsLocked(kPumpBytes)) break;
  }
  // Nobody reads the pipe any more: writers would block once it is full.
  if (gTerminalFd >= 0) ::dup2(gTerminalFd, STDERR_FILENO);
}

// How the process ended and where its log is, on the terminal.
void writeEndLine(const char* how) {
  writeAll(gTerminalFd, gProgram);
  writeAll(gTerminalFd, how);
  writeAll(gTerminalFd, gEndNote);
}

// At exit: what is still in the pipe goes to the log; an exit the program
// did not choose is told on the terminal.
void drainAtExit() {
  // A child forked without a new program has no reader of the pipe.
  if (::getpid() != gProcess) return;
  gPump->draining = true;
  {
    std::lock_guard<std::mutex> lock(gPump->lock);
    // What was written before the exit began; later lines are the thread's.
    int waiting = 0;
    if (::ioctl(gErrorsFd, FIONREAD, &waiting) == 0 && waiting > 0) {
      pumpErrorsLocked(static_cast<std::size_t>(waiting));
    }
    takeErrorLine(gPump->partial);
    gPump->partial.clear();
    gPump->draining = false;
  }
  gPump->drained.notify_all();
  if (gEndChosen.load() || gTerminalFd < 0) return;
  if (!gMirror) gRecent.writeTo(gTerminalFd);
  writeEndLine(": ended early by a call to exit(); ");
}

const char* signalName(int signal) {
  switch (signal) {
    case SIGABRT:
      return ": ended by SIGABRT (aborted); ";
    case SIGSEGV:
      return ": ended by SIGSEGV (bad memory access); ";
    case SIGBUS:
      return ": ended by SIGBUS (bad memory access); ";
    case SIGILL:
      return ": ended by SIGILL (illegal instruction); ";
    case SIGFPE:
      return ": ended by SIGFPE (arithmetic error); ";
    default:
      return ": ended by SIGTRAP; ";
  }
}

struct sigaction gEarlierActions[std::size(kFatalSignals)];

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Async-signal-safe. Only from the terminal's foreground and only when they
// changed: from the background the modes are the foreground program's (a
// shell, an editor, a `read -s` without echo), which are not ours to put back.
void restoreTerminalModes() {
  if (!gHaveTerminalModes || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
  termios now{};
  if (::tcgetattr(STDIN_FILENO, &now) != 0 || sameModes(now, gTerminalModes)) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &gTerminalModes);
}

// Async-signal-safe throughout.
void onFatalSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  restoreTerminalModes();
  // From here on what is written to standard error (a sanitizer's report,
  // the earlier handler's) reaches the terminal at once.
  if (gTerminalFd >= 0) ::dup2(gTerminalFd, STDERR_FILENO);
  if (gTerminalFd >= 0 && !gMirror) gRecent.writeTo(gTerminalFd);
  // What is still in the pipe was written last, by whoever ends the
  // process: as it is, after the lines taken already.
  char buffer[4096];
  for (ssize_t count; (count = ::read(gErrorsFd, buffer, sizeof buffer)) > 0;) {
    writeAll(gTerminalFd, std::string_view(buffer, static_cast<std::size_t>(count)));
  }
  if (gTerminalFd >= 0) writeEndLine(signalName(signal));
  std::size_t index = 0;
  while (kFatalSignals[index] != signal) ++index;
  const struct sigaction& earlier = gEarlierActions[index];
  ::sigaction(signal, &earlier, nullptr);
  errno = savedErrno;
  if ((earlier.sa_flags & SA_SIGINFO) != 0 && earlier.sa_sigaction != nullptr) {
    earlier.sa_sigaction(signal, info, context);
  } else if (earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN) {
    earlier.sa_handler(signal);
  }
  // Delivered with its default action once this handler returns; a fault
  // that repeats ends the process the same way.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// A stack overflow is told like any fatal end only if its handler has a
// stack to run on. One made already (a sanitizer's) serves as well. It is
// this thread's alone, kept to the end: the main thread's, which runs the
// windows or the console's loop. Other threads start without one (unless a
// sanitizer gives each its own), so an overflow on one ends the process by
// SIGSEGV without the end line.
void giveAlternateSignalStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  // The handler formats nothing, but an earlier one it calls may need more.
  const std::size_t size = std::max<std::size_t>(static_cast<std::size_t>(SIGSTKSZ), 64 * 1024);
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = size;
  if (::sigaltstack(&stack, nullptr) != 0) ::munmap(memory, size);
}

// Standard error into the log: fd 2 becomes the write end of a pipe that a
// thread of the log reads. Children inherit fd 2, so their lines come too.
bool routeStandardError(std::string* why) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    *why = std::string("no pipe for standard error: ") + std::strerror(errno);
    return false;
  }
  ::fcntl(ends[0], F_SETPIPE_SZ, kPipeBytes);
  ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  std::fflush(stderr);
  gTerminalFd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (::dup2(ends[1], STDERR_FILENO) < 0) {
    *why = std::string("standard error cannot be routed: ") + std::strerror(errno);
    ::close(ends[0]);
    ::close(ends[1]);
    if (gTerminalFd >= 0) ::close(gTerminalFd);
    gTerminalFd = -1;
    return false;
  }
  ::close(ends[1]);
  gErrorsFd = ends[0];
  gProcess = ::getpid();
  gPump = new ErrorPump;
  // The thread takes no signal: the program's own signal set-up (a thread
  // that waits for SIGINT, a handler) must not lose one to it.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread(pumpErrors).detach();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  std::atexit(drainAtExit);

  giveAlternateSignalStack();
  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // A job moved to the background between the check of the foreground and
  // the write of the modes is not stopped while it dies.
  sigaddset(&action.sa_mask, SIGTTOU);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    ::sigaction(kFatalSignals[i], &action, &gEarlierActions[i]);
  }
  // A sanitizer's report is a fatal end of its own: straight to the terminal.
  if (__sanitizer_set_report_fd != nullptr && gTerminalFd >= 0) {
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::uintptr_t>(gTerminalFd)));
  }
  return true;
}

}  // namespace

std::filesystem::path startProcessLog(const Paths& paths, std::string_view program, bool mirror) {
  const std::string name = std::string(program) + ".log";
  std::string why = "no state folder (neither $XDG_STATE_HOME nor $HOME is set)";
  if (!paths.stateDir().empty()) {
    auto log = std::make_unique<RotatingLogFile>(paths.stateDir(), name, RotatingLogFile::Limits{});
    if (log->open(&why)) {
      gLog = log.release();
      gMirror = mirror;
      gHaveTerminalModes = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &gTerminalModes) == 0;
      std::snprintf(gProgram, sizeof gProgram, "%.*s", static_cast<int>(program.size()), program.data());
      std::snprintf(gEndNote, sizeof gEndNote, "the log: %s\n", gLog->file().c_str());
      std::string routing;
      if (!routeStandardError(&routing)) {
        toStandardError(std::string(program) + ": " + routing + "; it stays on the terminal");
      }
      roomkernel::SetDiagnosticWriter(toLog);
      roomkernel::PrintDiagnostic(stderr, "%.*s started (pid %d)", static_cast<int>(program.size()),
                                  program.data(), static_cast<int>(::getpid()));
      return gLog->file();
    }
  }
  toStandardError(std::string(program) + ": no log kept: " + why + "; diagnostics go to standard error");
  roomkernel::SetDiagnosticWriter(toStandardError);
  return {};
}

void tellUser(std::string_view line) {
  if (gLog == nullptr) return toStandardError(line);
  gLog->writeLine(timeStamp() + std::string(line));
  toFd(terminalFd(), line);
}

int programEnds(int status) {
  gEndChosen.store(true);
  return status;
}

void endProgramNow(int status) {
  programEnds(status);
  if (gPump != nullptr) drainAtExit();
  std::_Exit(status);
}

int terminalStandardError() { return terminalFd(); }

void openClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor: `fd` itself, those below it being open.
    // Standard output takes no writes, as when closed: what the program
    // answers there (its help) is known to be lost, not taken as read.
    const int null = ::open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

}  // namespace qv

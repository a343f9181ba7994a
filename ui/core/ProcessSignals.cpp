/*
 * Sets the process's signal dispositions and keeps a self-pipe for the quit signals. The handler
 * writes one byte to the write end, and the main loop watches the read end and drains it with
 * takeQuitRequest. Both ends live in file-scope globals, and quitFd stays -1 until install has
 * made the pipe.
 */
#include "ui/core/ProcessSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "client/platform/Log.h"

namespace qv::ui {

namespace {
// Written by the handler, read by the main thread; plain ints because the
// handler may touch nothing else.
volatile sig_atomic_t gWriteFd = -1;
int gReadFd = -1;

constexpr std::array kIgnored = {SIGHUP, SIGQUIT, SIGTTOU, SIGTTIN, SIGVTALRM, SIGPIPE};
constexpr std::array kQuit = {SIGTERM, SIGINT};

// Stays async-signal-safe by calling only write and restoring errno, so the interrupted code sees
// its own errno afterwards.
void onQuitSignal(int) {
  const int savedErrno = errno;
  const char byte = 'q';
  // A full pipe already holds a request, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t written = ::write(gWriteFd, &byte, 1);
  errno = savedErrno;
}

void setDisposition(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}
}  // namespace

bool ProcessSignals::install() {
  for (const int signal : kIgnored) setDisposition(signal, SIG_IGN);
  setDisposition(SIGCHLD, SIG_DFL);
  // A second install keeps the pipe it already has and only sets the dispositions again.
  if (gReadFd < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      Log("signals: no pipe for the quit signals (%s); SIGTERM and SIGINT end the process at once",
          std::strerror(errno));
      for (const int signal : kQuit) setDisposition(signal, SIG_DFL);
      return false;
    }
    gReadFd = fds[0];
    gWriteFd = fds[1];
  }
  for (const int signal : kQuit) setDisposition(signal, onQuitSignal);
  return true;
}

int ProcessSignals::quitFd() { return gReadFd; }

bool ProcessSignals::takeQuitRequest() {
  if (gReadFd < 0) return false;
  bool quit = false;
  std::array<char, 64> bytes{};
  for (;;) {
    // The read end is non-blocking, so the loop ends on EAGAIN once the pipe is empty, or on zero
    // bytes. Any number of queued signals collapse into a single true.
    const ssize_t got = ::read(gReadFd, bytes.data(), bytes.size());
    if (got > 0) {
      quit = true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return quit;
  }
}

}  // namespace qv::ui

#include "GlProbeApart.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "client/platform/Spawn.h"
#include "ui/qt/video/VideoDrawingProbe.h"

namespace qv::ui {

namespace {

// A renderer's name is a line; anything longer is not one.
constexpr std::size_t kMaxAnswerBytes = 1024;
// How long a killed probe may take to end before it is left to a thread.
constexpr std::chrono::milliseconds kKilledPatience{1000};
// How often a probe that cannot be watched is asked whether it ended.
constexpr std::chrono::milliseconds kEndPollInterval{10};

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `fd` is readable or the deadline passes; false on the latter.
bool awaitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// Waits until `child` ends or the deadline passes; true, with its status,
// on the former. Where it cannot be watched (`watch` -1: no pidfd_open on
// kernels before 5.3 or under seccomp profiles that refuse it), its end is
// polled for.
bool awaitEnd(pid_t child, int watch, Clock::time_point deadline, int* status) {
  for (;;) {
    const pid_t ended = ::waitpid(child, status, WNOHANG);
    if (ended == child) return true;
    if ((ended < 0 && errno != EINTR) || Clock::now() >= deadline) return false;
    if (watch >= 0) {
      awaitReadable(watch, deadline);
    } else {
      std::this_thread::sleep_for(std::min<Clock::duration>(kEndPollInterval, deadline - Clock::now()));
    }
  }
}

// Owns a descriptor for the length of the probe.
struct Fd {
  explicit Fd(int value) : fd(value) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
};

std::string seconds(std::chrono::milliseconds patience) {
  return std::to_string(patience.count() / 1000) + "." + std::to_string(patience.count() % 1000 / 100) + " s";
}

}  // namespace

GlProbeAnswer probeGlApart(const std::vector<std::string>& qtOptions) {
  std::vector<std::string> command{"/proc/self/exe"};
  command.insert(command.end(), qtOptions.begin(), qtOptions.end());
  return probeGlWith(command, kGlProbePatience);
}

GlProbeAnswer probeGlWith(const std::vector<std::string>& command, std::chrono::milliseconds patience) {
  GlProbeAnswer answer;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    answer.failure = std::string("no pipe for the OpenGL probe: ") + std::strerror(errno);
    return answer;
  }
  const Fd reading(ends[0]);
  SpawnSetup setup;
  setup.output = ends[1];
  // The driver's and Qt's complaints are the probing process's to make.
  setup.quiet = true;
  setup.environment.emplace_back(kGlProbeVariable).append("=1");
  const std::optional<pid_t> child = spawnProgram(command, setup, &answer.failure);
  ::close(ends[1]);
  if (!child) return answer;
  const Fd watch(static_cast<int>(::syscall(SYS_pidfd_open, *child, 0)));

  const auto deadline = Clock::now() + patience;
  std::string said;
  bool ended = false;
  while (!ended && said.size() <= kMaxAnswerBytes && awaitReadable(reading.fd, deadline)) {
    char buffer[256];
    const ssize_t got = ::read(reading.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = true;
    } else {
      said.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // Its output closed, the probe may still hang on its way out (in the
  // driver's teardown): its end is awaited within the same time.
  int status = 0;
  if (!ended || !awaitEnd(*child, watch.fd, deadline, &status)) {
    ::kill(*child, SIGKILL);
    // Killed, it is gone at once, unless the driver holds it in the kernel.
    if (!awaitEnd(*child, watch.fd, Clock::now() + kKilledPatience, &status)) {
      reapInBackground(*child, "the OpenGL probe");
    }
    if (said.size() > kMaxAnswerBytes) {
      answer.failure = "the OpenGL probe said more than a renderer's name";
    } else {
      answer.failure = "the OpenGL probe gave no answer within " + seconds(patience);
    }
    return answer;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    answer.answered = true;
    answer.renderer = said;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kNoGlContext) {
    answer.answered = true;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kGlProbeQtFailed) {
    answer.failure = "Qt could not run the OpenGL probe";
  } else if (WIFEXITED(status)) {
    answer.failure = "the OpenGL probe failed with status " + std::to_string(WEXITSTATUS(status));
  } else {
    answer.failure = "the OpenGL probe was ended by signal " + std::to_string(WTERMSIG(status));
  }
  return answer;
}

}  // namespace qv::ui

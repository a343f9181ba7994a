#include "GlProbeApart.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "ui/qt/video/VideoDrawingProbe.h"

extern char** environ;

namespace qv::ui {

namespace {

// A software renderer answers in well under a second; a driver that takes
// longer than this is not waited for.
constexpr std::chrono::seconds kPatience{10};
// A renderer's name is a line; anything longer is not one.
constexpr std::size_t kMaxAnswerBytes = 1024;

}  // namespace

GlProbeAnswer probeGlApart() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  // The driver's and Qt's complaints are the probing process's to make.
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
  variables.push_back(std::string(kGlProbeVariable) + "=1");
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  char name[] = "quaver";
  char* arguments[] = {name, nullptr};
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, "/proc/self/exe", &actions, nullptr, arguments, environment.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (spawned != 0) {
    ::close(ends[0]);
    return {};
  }

  std::string said;
  bool finished = false;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!finished) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd answer{ends[0], POLLIN, 0};
    const int ready = ::poll(&answer, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[256];
    const ssize_t got = ::read(ends[0], buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      finished = got == 0;
      break;
    }
    said.append(buffer, static_cast<std::size_t>(got));
    if (said.size() > kMaxAnswerBytes) break;
  }
  ::close(ends[0]);
  if (!finished) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!finished || !WIFEXITED(status)) return {};
  if (WEXITSTATUS(status) == 0) return {true, said};
  if (WEXITSTATUS(status) == kNoGlContext) return {true, std::nullopt};
  return {};
}

}  // namespace qv::ui

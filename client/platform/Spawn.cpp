#include "client/platform/Spawn.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "client/platform/Log.h"
#include "client/platform/LogFile.h"

extern char** environ;

namespace qv {
namespace {

std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The environment this process was started with, copied before main()
// runs: what the process sets for itself later (its web engine's flags) is
// not for the programs it starts, a browser on the same engine among them.
const std::vector<std::string> kStartEnvironment = [] {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}();

// The environment this process was started with, `changes` in place.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> entries;
  for (const std::string& entry : kStartEnvironment) {
    const std::string name = nameOf(entry);
    bool replaced = false;
    for (const std::string& change : changes) replaced = replaced || nameOf(change) == name;
    if (!replaced) entries.push_back(entry);
  }
  entries.insert(entries.end(), changes.begin(), changes.end());
  return entries;
}

// Owns the two spawn structures for the length of one start.
struct SpawnParts {
  SpawnParts() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~SpawnParts() {
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
  }
  SpawnParts(const SpawnParts&) = delete;
  SpawnParts& operator=(const SpawnParts&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

}  // namespace

std::optional<pid_t> spawnProgram(const std::vector<std::string>& arguments, const SpawnSetup& setup,
                                  std::string* why) {
  if (arguments.empty() || arguments.front().empty()) {
    if (why != nullptr) *why = "no program named";
    return std::nullopt;
  }
  SpawnParts parts;
  if (setup.output >= 0) ::posix_spawn_file_actions_adddup2(&parts.actions, setup.output, STDOUT_FILENO);
  // The pipe into this process's log is for this process's own lines: a
  // child's would push them out of the log's rotation, and a child that
  // outlives this process would write into a pipe nobody reads.
  const int terminal = terminalStandardError();
  if (setup.quiet || terminal < 0) {
    ::posix_spawn_file_actions_addopen(&parts.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  } else if (terminal != STDERR_FILENO) {
    ::posix_spawn_file_actions_adddup2(&parts.actions, terminal, STDERR_FILENO);
  }
  // Whatever this process or a library under it left without close-on-exec.
  ::posix_spawn_file_actions_addclosefrom_np(&parts.actions, STDERR_FILENO + 1);

  // Dispositions this process ignores (SIGPIPE, SIGHUP, SIGTTIN, SIGTTOU)
  // and signals its threads block would otherwise carry over the exec.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (setup.ownSession) flags |= POSIX_SPAWN_SETSID;
  ::posix_spawnattr_setsigmask(&parts.attributes, &none);
  ::posix_spawnattr_setsigdefault(&parts.attributes, &all);
  ::posix_spawnattr_setflags(&parts.attributes, flags);

  std::vector<std::string> argumentCopies(arguments);
  std::vector<char*> argv;
  for (std::string& argument : argumentCopies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> entries = environmentWith(setup.environment);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t child = -1;
  const int failed = ::posix_spawnp(&child, argv[0], &parts.actions, &parts.attributes, argv.data(), envp.data());
  if (failed != 0) {
    if (why != nullptr) *why = "cannot start " + arguments.front() + ": " + std::strerror(failed);
    return std::nullopt;
  }
  return child;
}

void reapInBackground(pid_t child, std::string name) {
  // The waiting thread takes no signal meant for the program's own threads.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread([child, name = std::move(name)] {
    int status = 0;
    pid_t ended = -1;
    do {
      ended = ::waitpid(child, &status, 0);
    } while (ended < 0 && errno == EINTR);
    if (ended != child) return;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      Log("%s (pid %d) ended with status %d", name.c_str(), static_cast<int>(child), WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      Log("%s (pid %d) ended by signal %d", name.c_str(), static_cast<int>(child), WTERMSIG(status));
    }
  }).detach();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool startDetachedProgram(const std::vector<std::string>& arguments) {
  SpawnSetup setup;
  setup.ownSession = true;
  std::string why;
  const std::optional<pid_t> child = spawnProgram(arguments, setup, &why);
  if (!child) {
    Log("%s", why.c_str());
    return false;
  }
  reapInBackground(*child, arguments.front());
  return true;
}

}  // namespace qv

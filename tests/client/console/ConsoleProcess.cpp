/*
 * Runs a child program for the console tests, with its standard input and output on pipes and
 * standard error in a file. The constructor spawns the child and starts a reader thread. That
 * thread splits the output into lines under `mLock` and wakes waiters through `mChanged`.
 * `waitFor`, `waitUntil`, `find` and `lines` read that shared list, and `mark` moves the point
 * where `waitFor` starts looking. `wait` treats the end of the output as the child's end and then
 * reaps it. The destructor closes the input, terminates a child not yet reaped, and joins the
 * reader.
 */
#include "tests/client/console/ConsoleProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

// The base that `environmentWith` copies before applying changes.
extern char** environ;

namespace qv::console::testing {

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    // Entries without '=' are skipped; the name ends at the first '=', so a value may itself
    // contain '='.
    if (equals != nullptr) environment[std::string(*entry, static_cast<std::size_t>(equals - *entry))] = equals + 1;
  }
  // Changes override inherited names, and the map keeps one entry per name, ordered by name.
  for (const auto& [key, value] : changes) environment[key] = value;
  std::vector<std::string> entries;
  for (const auto& [key, value] : environment) entries.push_back(key + "=" + value);
  return entries;
}

std::vector<char*> execVector(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  // The pointers point into the strings' buffers, so `words` must outlive the result and must not
  // be modified meanwhile.
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

ChildProcess::ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> env,
                           const std::string& errFile) {
  int in[2];
  int out[2];
  // Both pipes are close-on-exec, so the child keeps only the ends that dup2 places on 0 and 1; on
  // failure `mPid` stays -1 and `started()` is false.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The child starts with the default signal handling, whatever the test
  // runner set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Without these flags, posix_spawn ignores the mask and default set prepared above.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> envText = environmentWith(env);
  std::vector<char*> envp = execVector(envText);
  std::vector<char*> args = execVector(argv);

  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a path to the program.
  const int spawned = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return;
  }
  mPid = pid;
  mInput = in[1];
  // The reader thread owns out[0] and closes it itself.
  mReader = std::thread([this, fd = out[0]] { readOutput(fd); });
}

ChildProcess::~ChildProcess() {
  if (mInput >= 0) ::close(mInput);
  if (mPid > 0 && !mStatus) {
    ::kill(mPid, SIGTERM);
    // The child gets ten seconds after SIGTERM before it is killed outright and reaped.
    if (!wait(std::chrono::seconds(10))) {
      ::kill(mPid, SIGKILL);
      int status = 0;
      ::waitpid(mPid, &status, 0);
    }
  }
  if (mReader.joinable()) mReader.join();
}

void ChildProcess::send(const std::string& line) {
  const std::string bytes = line + "\n";
  std::size_t written = 0;
  while (mInput >= 0 && written < bytes.size()) {
    const ssize_t n = ::write(mInput, bytes.data() + written, bytes.size() - written);
    // A failed or zero-byte write gives up, leaving the rest of the line unsent.
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

void ChildProcess::readOutput(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    // Only complete lines are published; a fragment waits in `pending` and is lost if the output
    // ends without a newline.
    std::size_t end = 0;
    std::lock_guard<std::mutex> lock(mLock);
    while ((end = pending.find('\n')) != std::string::npos) {
      mLines.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
    mChanged.notify_all();
  }
  ::close(fd);
  std::lock_guard<std::mutex> lock(mLock);
  mClosed = true;
  mChanged.notify_all();
}

std::optional<std::string> ChildProcess::waitFor(const std::string& text, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mLock);
  std::optional<std::string> found;
  // The predicate also succeeds once output is closed, so a closed stream ends the wait with
  // nothing found.
  mChanged.wait_for(lock, timeout, [&] {
    for (std::size_t i = mMark; i < mLines.size(); ++i) {
      if (mLines[i].find(text) != std::string::npos) {
        found = mLines[i];
        return true;
      }
    }
    return mClosed;
  });
  return found;
}

bool ChildProcess::waitUntil(const std::function<bool(const std::vector<std::string>&)>& ready,
                             std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mLock);
  // `ready` is checked again, so a close or time-out without it holding returns false.
  return mChanged.wait_for(lock, timeout, [&] { return ready(mLines) || mClosed; }) && ready(mLines);
}

void ChildProcess::mark() {
  std::lock_guard<std::mutex> lock(mLock);
  mMark = mLines.size();
}

std::vector<std::string> ChildProcess::lines() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mLines;
}

std::optional<std::size_t> ChildProcess::find(const std::string& text, std::size_t from) const {
  std::lock_guard<std::mutex> lock(mLock);
  for (std::size_t i = from; i < mLines.size(); ++i) {
    if (mLines[i].find(text) != std::string::npos) return i;
  }
  return std::nullopt;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  // Once the child is reaped, the cached status is returned without waiting.
  if (mStatus) return mStatus;
  // Waits on the output's end (the child's exit closes it), then reaps.
  {
    std::unique_lock<std::mutex> lock(mLock);
    if (!mChanged.wait_for(lock, timeout, [&] { return mClosed; })) return std::nullopt;
  }
  int status = 0;
  if (::waitpid(mPid, &status, 0) != mPid) return std::nullopt;
  // A death by signal reads as 128 plus the signal number; SIGTERM (15) gives 143.
  mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return mStatus;
}

std::string ChildProcess::transcript() const {
  std::string text;
  // Each line is indented behind a bar, for failure messages.
  for (const std::string& line : lines()) text += "  | " + line + "\n";
  return text;
}

}  // namespace qv::console::testing

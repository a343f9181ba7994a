#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace qv::console::testing {

// This process's environment with `changes` made, as "NAME=VALUE" entries
// for a child.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes);

// `words` as exec takes them: pointers into `words`, then a null.
std::vector<char*> execVector(std::vector<std::string>& words);

// A child process with its standard input and output on pipes: the test
// writes lines to it and waits, with a time-out, for lines it printed.
// Standard error goes to a file of the test's own (kept for a failure).
class ChildProcess {
 public:
  ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> env, const std::string& errFile);
  // Sends SIGTERM to a child still running and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return mPid > 0; }
  pid_t pid() const { return mPid; }
  void send(const std::string& line);
  // Waits until a line printed since the last `mark()` (or the start)
  // contains `text`; returns that line.
  std::optional<std::string> waitFor(const std::string& text, std::chrono::milliseconds timeout);
  // Waits until `ready` holds for the lines printed so far.
  bool waitUntil(const std::function<bool(const std::vector<std::string>&)>& ready,
                 std::chrono::milliseconds timeout);
  // Later waits look only at lines printed after this.
  void mark();
  std::vector<std::string> lines() const;
  // Index of the first line at or after `from` that contains `text`.
  std::optional<std::size_t> find(const std::string& text, std::size_t from = 0) const;
  // Waits for the child to end; its exit status, or nothing on time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  std::string transcript() const;

 private:
  void readOutput(int fd);

  pid_t mPid = -1;
  int mInput = -1;
  std::thread mReader;
  mutable std::mutex mLock;
  std::condition_variable mChanged;
  std::vector<std::string> mLines;  // guarded by mLock
  std::size_t mMark = 0;            // guarded by mLock
  bool mClosed = false;             // guarded by mLock
  std::optional<int> mStatus;
};

}  // namespace qv::console::testing

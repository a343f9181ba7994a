#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace qv {

// How a started program's standard streams and environment differ from
// this process's (its environment: the one this process was started with).
struct SpawnSetup {
  // Becomes the program's standard output; -1: this process's own.
  int output = -1;
  // Its standard error goes to /dev/null (a probe whose complaints are the
  // caller's to make).
  bool quiet = false;
  // In a session of its own, out of this process's job control: a program
  // the user asked for outlives a Ctrl+C at the terminal the program was
  // started from.
  bool ownSession = false;
  // "NAME=value" entries that replace or add to the environment this
  // process was started with.
  std::vector<std::string> environment;
};

// Starts `arguments[0]` (looked up on PATH when it names no folder) with
// `arguments` as its argv. The program begins clean of what this process
// set up for itself: no signal blocked, every signal at its default action,
// no descriptor but 0-2, and as standard error the one this process was
// started with (terminalStandardError(), /dev/null where there was none),
// never the pipe into this process's log. Answers its pid, for the caller
// to reap (waitpid or reapInBackground), or nullopt with the reason in
// `why`. Any thread.
std::optional<pid_t> spawnProgram(const std::vector<std::string>& arguments, const SpawnSetup& setup,
                                  std::string* why);

// Waits for `child` on a thread of its own, so that it leaves no zombie and
// nobody blocks on it (a child stuck in a driver may never end); an
// unsuccessful end is logged under `name`.
void reapInBackground(pid_t child, std::string name);

// A program the user asked for (a browser for a link, a chat client), left
// to run on its own in a session of its own and reaped when it ends. False,
// with the reason logged, when it could not be started.
bool startDetachedProgram(const std::vector<std::string>& arguments);

}  // namespace qv

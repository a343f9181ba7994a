#include "ui/core/ProcessSignals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::ui {
namespace {

bool isIgnored(int signal) {
  struct sigaction current {};
  ::sigaction(signal, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

bool isDefault(int signal) {
  struct sigaction current {};
  ::sigaction(signal, nullptr, &current);
  return current.sa_handler == SIG_DFL;
}

bool quitByteWaiting() {
  pollfd watched{ProcessSignals::quitFd(), POLLIN, 0};
  return ::poll(&watched, 1, 0) == 1;
}

// Runs in a child process, so the test binary keeps its own dispositions;
// each failed check gives its own exit status.
int checkInChild() {
  // A parent that ignores SIGCHLD must not leave it ignored here.
  ::signal(SIGCHLD, SIG_IGN);
  if (!ProcessSignals::install()) return 10;
  for (const int signal : {SIGHUP, SIGQUIT, SIGTTOU, SIGTTIN, SIGVTALRM, SIGPIPE}) {
    if (!isIgnored(signal)) return 20;
    ::raise(signal);  // still alive afterwards
  }
  if (!isDefault(SIGCHLD)) return 30;
  if (quitByteWaiting() || ProcessSignals::takeQuitRequest()) return 40;
  ::raise(SIGTERM);
  if (!quitByteWaiting()) return 50;
  if (!ProcessSignals::takeQuitRequest()) return 51;
  if (ProcessSignals::takeQuitRequest()) return 52;  // drained
  ::raise(SIGINT);
  ::raise(SIGINT);
  if (!ProcessSignals::takeQuitRequest()) return 60;
  // A second install keeps the same pipe.
  const int fd = ProcessSignals::quitFd();
  if (!ProcessSignals::install() || ProcessSignals::quitFd() != fd) return 70;
  return 0;
}

TEST(ProcessSignalsTest, QuitSignalsReachThePipeOthersAreIgnoredAndChildrenAreReaped) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(checkInChild());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the numbered checks in checkInChild()";
}

}  // namespace
}  // namespace qv::ui

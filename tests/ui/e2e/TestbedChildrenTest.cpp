// A test that dies (a crash, a failed assertion, a kill) leaves none of the
// programs it started running: the local service and the console member end
// with it, and end cleanly. The test runs itself again as the one that dies:
// that run starts both programs, says their ids and waits to be killed.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "tests/ui/e2e/LocalTestbed.h"

namespace qv::ui {
namespace {

constexpr char kHolderVariable[] = "QV_TESTBED_CHILDREN_HOLDER";

// The run that is killed: holds a service and a console member until then.
void holdChildren() {
  testing::TestHome home;
  testing::LocalService service(home);
  ASSERT_TRUE(service.ready()) << service.said().toStdString();
  testing::ConsoleMember member(home, QStringLiteral("bob"));
  ASSERT_TRUE(member.ready()) << member.said().toStdString();
  std::printf("holding %lld %lld\n", static_cast<long long>(service.pid()), static_cast<long long>(member.pid()));
  std::fflush(stdout);
  for (;;) ::pause();
}

TEST(TestbedChildrenTest, TheServiceAndTheConsoleEndCleanlyWithAKilledTest) {
  if (qEnvironmentVariableIsSet(kHolderVariable)) {
    holdChildren();
    return;
  }
  // The holder's children come to this process when the holder dies, so
  // that their ends can be waited for and their statuses read.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  testing::TestHome home;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kHolderVariable), QStringLiteral("1"));
  // The holder's own temporary home lies in this one, which is removed.
  environment.insert(QStringLiteral("TMPDIR"), home.path());
  QProcess holder;
  holder.setProcessEnvironment(environment);
  holder.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=TestbedChildrenTest.TheServiceAndTheConsoleEndCleanlyWithAKilledTest")});
  QByteArray said;
  ASSERT_TRUE(testing::waitForLine(holder, said, "holding ")) << said.toStdString();
  const QList<QByteArray> words = said.mid(said.indexOf("holding ")).split('\n').first().split(' ');
  ASSERT_EQ(words.size(), 3) << said.toStdString();
  const pid_t service = static_cast<pid_t>(words[1].toLongLong());
  const pid_t member = static_cast<pid_t>(words[2].toLongLong());
  ASSERT_GT(service, 0);
  ASSERT_GT(member, 0);

  holder.kill();
  ASSERT_TRUE(holder.waitForFinished(testing::kE2eWaitMs));
  for (const auto& [name, child] : {std::pair{"service", service}, std::pair{"console", member}}) {
    // A copy: clang 14 cannot capture a structured binding in a lambda.
    const pid_t pid = child;
    int status = 0;
    pid_t ended = 0;
    EXPECT_TRUE(testing::waitFor([&] { return (ended = ::waitpid(pid, &status, WNOHANG)) != 0; }, testing::kE2eWaitMs))
        << name << " " << pid << " still runs";
    if (ended == 0) {
      // Still running, and this process's child now: ended here.
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      continue;
    }
    ASSERT_EQ(ended, pid) << name << " was not handed to this process";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " ended with status " << status;
  }
}

}  // namespace
}  // namespace qv::ui

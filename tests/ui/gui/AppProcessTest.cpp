// The quaver program itself, spawned with a home of its own: it lives through
// the signals it ignores, hands a second launch over to the first, clears
// at start what a killed run left, and quits in order on SIGTERM, reporting
// the online time it owes to the statistics service on the way.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "GuiTestSupport.h"
#include "X11Windows.h"
#include "client/platform/Paths.h"
#include "client/services/QVServiceKeys.h"
#include "testbed/web/FakeLaunchServices.h"
#include "testbed/web/FakeWebServer.h"
#include "tests/client/support/TempDir.h"
#include "ui/core/LoginItems.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 30'000;

class AppProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString home = QString::fromStdString(dir.path().string());
    runtime = home + QStringLiteral("/run");
    ASSERT_EQ(::mkdir(runtime.toLocal8Bit().constData(), 0700), 0);
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // The launch duties reach the web services: on loopback only.
    const QString endpoints = home + QStringLiteral("/endpoints");
    QFile file(endpoints);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("web.all = ") + QByteArray::fromStdString(web.BaseUrl()) + "\n");
    file.close();
    environment.insert(QStringLiteral("QUAVER_ENDPOINTS"), endpoints);
    // An earlier session of user 41 ended without reaching the statistics
    // service: its 75 s are owed.
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/config/quaver")));
    QFile settings(home + QStringLiteral("/config/quaver/settings.json"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(R"({"values": {"PROMOTION_ONLINETIME": {"41": 75}}})");
  }

  void start(QProcess& process) {
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Its diagnostics on standard error as well as in its log.
    process.start(QStringLiteral(QV_QUAVER_BINARY), {QStringLiteral("--verbose")});
    ASSERT_TRUE(process.waitForStarted(kWaitMs));
  }

  // Waits until `process` has written `text` on its standard error.
  bool saysOnStderr(QProcess& process, QByteArray& seen, const QByteArray& text) {
    return testing::waitFor(
        [&] {
          seen += process.readAllStandardError();
          return seen.contains(text);
        },
        kWaitMs);
  }

  qv::testing::TempDir dir;
  testbed::FakeWebServer web;
  testbed::CFakeLaunchServices launch{
      web, QVServiceKeys::load(defaultPaths().bundleResource("serviceKeys", "json"))
               .keyNamed(servicekeys::kStatisticsSalt)
               .value_or("")};
  QString runtime;
  QProcessEnvironment environment;
};

TEST_F(AppProcessTest, SurvivesIgnoredSignalsHandsOverASecondLaunchAndReportsOnlineTimeOnSigterm) {
  QProcess app;
  start(app);
  QByteArray said;
  // Up once it listens for later launches.
  ASSERT_TRUE(testing::waitFor([&] { return QFile::exists(runtime + QStringLiteral("/quaver/instance")); }, kWaitMs));

  ASSERT_EQ(::kill(static_cast<pid_t>(app.processId()), SIGPIPE), 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(app.processId()), SIGHUP), 0);

  // A later launch ends at once; the first one, still alive after the
  // signals, answers it.
  QProcess second;
  start(second);
  ASSERT_TRUE(second.waitForFinished(kWaitMs));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  ASSERT_TRUE(saysOnStderr(app, said, "instance: a later launch asked for the windows"));
  EXPECT_EQ(app.state(), QProcess::Running);

  ASSERT_EQ(::kill(static_cast<pid_t>(app.processId()), SIGTERM), 0);
  ASSERT_TRUE(app.waitForFinished(kWaitMs));
  said += app.readAllStandardError();
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << said.toStdString();
  EXPECT_EQ(app.exitCode(), 0) << said.toStdString();
  EXPECT_TRUE(said.contains("版本号")) << "the launch duties ran: " << said.toStdString();
  EXPECT_TRUE(said.contains("quit signal: running the quit duties")) << said.toStdString();
  EXPECT_TRUE(said.contains("quit duties done")) << said.toStdString();
  const auto reports = launch.OnlineTimeReports();
  ASSERT_EQ(reports.size(), 1U) << said.toStdString();
  EXPECT_EQ(reports[0].Value("userid"), "41");
  EXPECT_EQ(reports[0].Value("ontime"), "75");
  EXPECT_TRUE(reports[0].mbSignatureValid);
  // The quit duties' own change (the owed time settled) is on disk, though
  // the settings are written behind their changes.
  QFile settings(QString::fromStdString(dir.path().string()) + QStringLiteral("/config/quaver/settings.json"));
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
  const QByteArray kept = settings.readAll();
  EXPECT_FALSE(kept.contains("PROMOTION_ONLINETIME")) << kept.toStdString();
  EXPECT_TRUE(kept.contains("isFirstLAUNCH")) << kept.toStdString();
}

// The login window with a saved account in its name box, ended by the quit
// signal: in the sanitizer build a call into a window being destroyed ends
// the program with status 1.
TEST_F(AppProcessTest, WithASavedAccountItQuitsOnSigtermWithStatusZero) {
  const QString home = QString::fromStdString(dir.path().string());
  ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/data/quaver/Resource")));
  QFile accounts(home + QStringLiteral("/data/quaver/Resource/more_accountList"));
  ASSERT_TRUE(accounts.open(QIODevice::WriteOnly));
  accounts.write(R"({"alice": {"UDID": "alice", "Name": "alice", "chirrup": false, "photoNum": 0, "UserID": 41,)"
                 R"( "lastUsed": 1}})");
  accounts.close();
  QFile settings(home + QStringLiteral("/config/quaver/settings.json"));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write(R"({"values": {"UDID": "alice"}})");
  settings.close();

  QProcess app;
  start(app);
  QByteArray said;
  // Up once its window shows.
  ASSERT_TRUE(testing::waitFor(
      [&] { return !testing::viewableWindowsOfProcess(static_cast<pid_t>(app.processId())).empty(); }, kWaitMs));
  ASSERT_EQ(::kill(static_cast<pid_t>(app.processId()), SIGTERM), 0);
  ASSERT_TRUE(app.waitForFinished(kWaitMs));
  said += app.readAllStandardError();
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << said.toStdString();
  EXPECT_EQ(app.exitCode(), 0) << said.toStdString();
  EXPECT_FALSE(said.contains("runtime error")) << said.toStdString();
  EXPECT_TRUE(said.contains("quit duties done")) << said.toStdString();
}

// An earlier run, killed in a room, left its chat logs' folder; the user
// copied the program's launcher into the autostart folder by hand, start at
// login being off. A start removes the folder, leaves the folder of a run
// still going and leaves the launcher.
TEST_F(AppProcessTest, AStartRemovesWhatAKilledRunLeftAndLeavesTheUsersAutostartEntry) {
  const QString home = QString::fromStdString(dir.path().string());
  const QString tmp = home + QStringLiteral("/tmp");
  environment.insert(QStringLiteral("TMPDIR"), tmp);
  const pid_t killed = ::fork();
  if (killed == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(killed, nullptr, 0), killed);
  const QString left = tmp + QStringLiteral("/quaver-logs-%1-Ab12Cd").arg(killed);
  const QString going = tmp + QStringLiteral("/quaver-logs-%1-Cd34Ef").arg(QCoreApplication::applicationPid());
  for (const QString& folder : {left, going}) {
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/stills")));
    QFile page(folder + QStringLiteral("/log-1-1.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  }
  QFile settings(home + QStringLiteral("/config/quaver/settings.json"));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
  settings.write(R"({"values": {"QV_USER_AUTO_LAUNCH": false}})");
  settings.close();
  const std::string launcher = LoginItems::entryText(QV_QUAVER_BINARY);
  const QString autostart = home + QStringLiteral("/config/autostart");
  ASSERT_TRUE(QDir().mkpath(autostart));
  QFile copy(autostart + QStringLiteral("/quaver.desktop"));
  ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
  copy.write(launcher.c_str());
  copy.close();
  // An entry write a kill cut short, whose removal says that the login
  // window has looked at the autostart folder.
  QFile temporary(autostart + QStringLiteral("/.quaver.desktop.Ef56Gh"));
  ASSERT_TRUE(temporary.open(QIODevice::WriteOnly));
  temporary.close();

  QProcess app;
  start(app);
  QByteArray said;
  ASSERT_TRUE(saysOnStderr(app, said, "unfinished temporary file(s) left in")) << said.toStdString();
  ASSERT_EQ(::kill(static_cast<pid_t>(app.processId()), SIGTERM), 0);
  ASSERT_TRUE(app.waitForFinished(kWaitMs));
  said += app.readAllStandardError();
  EXPECT_FALSE(QFile::exists(left)) << said.toStdString();
  EXPECT_TRUE(said.contains("chat logs: removed " + QFile::encodeName(left))) << said.toStdString();
  EXPECT_TRUE(QFile::exists(going + QStringLiteral("/log-1-1.html")));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << said.toStdString();
  EXPECT_EQ(copy.readAll().toStdString(), launcher);
}

TEST_F(AppProcessTest, WithoutAHomeFolderItRefusesToStartWithAClearMessage) {
  environment.insert(QStringLiteral("HOME"), QString());
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString());
  environment.insert(QStringLiteral("XDG_DATA_HOME"), QString());
  QProcess app;
  start(app);
  ASSERT_TRUE(app.waitForFinished(kWaitMs));
  EXPECT_EQ(app.exitCode(), 1);
  EXPECT_TRUE(app.readAllStandardError().contains("no folder for the settings and data"));
}

}  // namespace
}  // namespace qv::ui

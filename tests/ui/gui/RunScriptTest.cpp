// The README's command, run as a new user runs it (on programs already
// built): it starts the local service and the desktop client on it, the
// client's login window comes up, and when the client quits on SIGTERM the
// script stops the service, removes its run folder and says the client's
// status. The terminal shows the script's lines only: the libraries'
// diagnostics are in the client's log, in the user's state folder.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <vector>

#include "GuiTestSupport.h"
#include "X11Windows.h"
#include "tests/client/support/TempDir.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 60'000;

// The pid the script names after `what` ("... (pid N").
pid_t pidAfter(const QByteArray& said, const QString& what) {
  const QRegularExpression pattern(QRegularExpression::escape(what) + QStringLiteral(R"( \(pid (\d+))"));
  const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(said));
  return match.hasMatch() ? static_cast<pid_t>(match.captured(1).toLongLong()) : 0;
}

bool hasManyColours(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) {
      if (image.pixel(x, y) != first) return true;
    }
  }
  return false;
}

TEST(RunScriptTest, BringsTheClientUpOnTheLocalServiceAndStopsTheServiceWhenTheClientQuits) {
  qv::testing::TempDir dir;
  qv::testing::TempDir state;
  const QString runs = QString::fromStdString(dir.path().string());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("TMPDIR"), runs);
  environment.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString(state.path().string()));
  QProcess script;
  script.setProcessEnvironment(environment);
  script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  script.start(QStringLiteral("bash"),
               {QStringLiteral(QV_RUN_SCRIPT), QStringLiteral("--bin"), QStringLiteral(QV_BIN_DIR)});
  ASSERT_TRUE(script.waitForStarted(kWaitMs));

  QByteArray said;
  pid_t client = 0;
  ASSERT_TRUE(testing::waitFor(
      [&] {
        said += script.readAllStandardOutput();
        client = pidAfter(said, QStringLiteral("desktop client starting"));
        return client != 0 || script.state() != QProcess::Running;
      },
      kWaitMs));
  ASSERT_NE(client, 0) << said.toStdString();
  const pid_t service = pidAfter(said, QStringLiteral("local service running"));
  ASSERT_NE(service, 0) << said.toStdString();
  EXPECT_EQ(::kill(service, 0), 0);

  // The login window: a window of the client's own, with something drawn in
  // it.
  std::vector<unsigned long> windows;
  ASSERT_TRUE(testing::waitFor([&] { return !(windows = testing::viewableWindowsOfProcess(client)).empty(); },
                              kWaitMs))
      << said.toStdString();
  QImage login;
  EXPECT_TRUE(testing::waitFor(
      [&] {
        login = QGuiApplication::primaryScreen()->grabWindow(windows.front()).toImage();
        return !login.isNull() && login.width() > 100 && hasManyColours(login);
      },
      kWaitMs));
  const QString folder = QStringLiteral(QV_SCREENSHOT_DIR);
  QDir().mkpath(folder);
  login.save(folder + QStringLiteral("/run-script-login.png"));

  ASSERT_EQ(::kill(client, SIGTERM), 0);
  ASSERT_TRUE(script.waitForFinished(kWaitMs));
  said += script.readAllStandardOutput();
  EXPECT_EQ(script.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(script.exitCode(), 0) << said.toStdString();
  EXPECT_TRUE(said.contains("run: desktop client exited with status 0")) << said.toStdString();
  EXPECT_TRUE(said.contains("run: local service stopped")) << said.toStdString();
  EXPECT_TRUE(::kill(service, 0) != 0 && errno == ESRCH) << "the service is gone";
  EXPECT_TRUE(QDir(runs).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
      << "the run's folder is removed";

  const QString logPath = QString::fromStdString((state.path() / "quaver" / "quaver.log").string());
  EXPECT_TRUE(said.contains("run: the client's log: " + logPath.toUtf8())) << said.toStdString();
  QFile logFile(logPath);
  ASSERT_TRUE(logFile.open(QIODevice::ReadOnly)) << "the log outlasts the run";
  const QByteArray log = logFile.readAll();
  EXPECT_TRUE(log.contains("quaver started (pid " + QByteArray::number(client) + ")")) << log.toStdString();
  for (const QByteArray& line : said.split('\n')) {
    EXPECT_TRUE(line.isEmpty() || line.startsWith("run: ")) << "not the script's: " << line.toStdString();
  }
}

}  // namespace
}  // namespace qv::ui

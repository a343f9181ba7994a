#pragma once
// The pieces the end-to-end window tests share: a home of their own, the
// local service run as its own program (as the README starts it), a console
// member beside the windows, and the user's road from the login window into
// a room of the hall.
#include <QByteArray>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTreeWidget>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/client/support/TempDir.h"
#include "tests/ui/gui/GuiTestSupport.h"
#include "ui/qt/HallWindow.h"

namespace qv::ui::testing {

inline constexpr int kE2eWaitMs = 30'000;

// Waits until `child` has printed a line holding `text`; `said` keeps what
// it printed so far.
inline bool waitForLine(QProcess& child, QByteArray& said, const QByteArray& text) {
  return testing::waitFor(
      [&] {
        said += child.readAllStandardOutput();
        return said.contains(text);
      },
      kE2eWaitMs);
}

// `child` ends with this process however it ends (a crash, a failed
// assertion, a kill): the kernel sends it SIGTERM, which the local service
// and the console take as "quit". The signal follows the thread that starts
// the child, so children are started from the test's own thread.
inline void endWithParent(QProcess& child) {
  const pid_t parent = ::getpid();
  child.setChildProcessModifier([parent] {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before the line above took effect.
    if (::getppid() != parent) ::_exit(1);
  });
}

// The process's home and folders point into a temporary folder; set before
// anything reads them.
class TestHome {
 public:
  TestHome() {
    const std::string home = mDir.path().string();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  }
  QString path() const { return QString::fromStdString(mDir.path().string()); }
  QString endpoints() const { return path() + QStringLiteral("/endpoints"); }

 private:
  qv::testing::TempDir mDir;
};

// quaver-local-service with its endpoints file in the home; the process's
// QUAVER_ENDPOINTS names it once the service is ready.
class LocalService {
 public:
  explicit LocalService(const TestHome& home) {
    mProcess.setProcessChannelMode(QProcess::MergedChannels);
    endWithParent(mProcess);
    mProcess.start(QStringLiteral(QV_LOCAL_SERVICE_BINARY), {QStringLiteral("--endpoints"), home.endpoints()});
    mReady = mProcess.waitForStarted(kE2eWaitMs) && waitForLine(mProcess, mSaid, "ready");
    if (mReady) ::setenv("QUAVER_ENDPOINTS", home.endpoints().toLocal8Bit().constData(), 1);
  }
  ~LocalService() { stop(); }
  bool ready() const { return mReady; }
  qint64 pid() const { return mProcess.processId(); }
  bool stop() {
    if (mProcess.state() == QProcess::NotRunning) return true;
    mProcess.write("quit\n");
    const bool done = mProcess.waitForFinished(kE2eWaitMs);
    mSaid += mProcess.readAll();
    return done;
  }
  // Everything it printed so far (its log).
  const QByteArray& said() {
    mSaid += mProcess.readAll();
    return mSaid;
  }

 private:
  QProcess mProcess;
  QByteArray mSaid;
  bool mReady = false;
};

// A quaver-console member with a home of its own under `home`.
class ConsoleMember {
 public:
  ConsoleMember(const TestHome& home, const QString& name) {
    const QString own = home.path() + QLatin1Char('/') + name;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), own);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), own + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), own + QStringLiteral("/data"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    mProcess.setProcessEnvironment(environment);
    mProcess.setProcessChannelMode(QProcess::MergedChannels);
    endWithParent(mProcess);
    mProcess.start(QStringLiteral(QV_CONSOLE_BINARY), {QStringLiteral("--endpoints"), home.endpoints()});
    mReady = mProcess.waitForStarted(kE2eWaitMs) && waitFor("ready");
  }
  ~ConsoleMember() {
    if (mProcess.state() == QProcess::NotRunning) return;
    mProcess.write("quit\n");
    if (!mProcess.waitForFinished(kE2eWaitMs)) mProcess.kill();
  }
  bool ready() const { return mReady; }
  qint64 pid() const { return mProcess.processId(); }
  void command(const QByteArray& line) { mProcess.write(line + '\n'); }
  bool waitFor(const QByteArray& text) { return waitForLine(mProcess, mSaid, text); }
  // Signs in and enters `room`.
  bool enter(const QByteArray& name, const QByteArray& password, std::int64_t room) {
    command("login " + name + ' ' + password);
    if (!waitFor("login: ok")) return false;
    command("enter " + QByteArray::number(static_cast<qlonglong>(room)));
    // The console names the room with its id in brackets: "room: entered 大厅(101)".
    if (!waitFor("room: entered ")) return false;
    return waitFor("(" + QByteArray::number(static_cast<qlonglong>(room)) + ")\n");
  }
  bool quit() {
    command("quit");
    return mProcess.waitForFinished(kE2eWaitMs);
  }
  const QByteArray& said() {
    mSaid += mProcess.readAllStandardOutput();
    return mSaid;
  }

 private:
  QProcess mProcess;
  QByteArray mSaid;
  bool mReady = false;
};

// The login window once it shows.
inline QWidget* waitForLoginWindow() {
  QWidget* login = nullptr;
  if (!testing::waitFor([&] { return (login = visibleWindow("QMWindowController")) != nullptr; }, kE2eWaitMs)) {
    return nullptr;
  }
  return QTest::qWaitForWindowExposed(login, kE2eWaitMs) ? login : nullptr;
}

// Types the name and password into the login window and clicks its button;
// false when a field is missing.
inline bool typeLogin(QWidget* login, const QString& user, const QString& password) {
  auto* name = login->findChild<QWidget*>("nameComBox");
  if (name == nullptr) return false;
  QLineEdit* nameField = qobject_cast<QLineEdit*>(name) != nullptr ? qobject_cast<QLineEdit*>(name)
                                                                    : name->findChild<QLineEdit*>();
  auto* passwordField = login->findChild<QLineEdit*>("passwordTextField");
  auto* button = login->findChild<QPushButton*>("loginButton");
  if (nameField == nullptr || passwordField == nullptr || button == nullptr) return false;
  nameField->setFocus();
  nameField->selectAll();
  QTest::keyClicks(nameField, user);
  passwordField->setFocus();
  passwordField->selectAll();
  QTest::keyClicks(passwordField, password);
  QTest::mouseClick(button, Qt::LeftButton);
  return true;
}

// The hall window once it shows.
inline HallWindow* waitForHall() {
  HallWindow* hall = nullptr;
  if (!testing::waitFor(
          [&] { return (hall = qobject_cast<HallWindow*>(visibleWindow("QMHallWindowController"))) != nullptr; },
          kE2eWaitMs)) {
    return nullptr;
  }
  return QTest::qWaitForWindowExposed(hall, kE2eWaitMs) ? hall : nullptr;
}

// Opens the theme row titled `themeTitle` in the hall's outline and
// double-clicks the row of `room` as a user would; false when a row does not
// come.
inline bool doubleClickRoom(HallWindow* hall, const QString& themeTitle, std::int64_t room) {
  QTreeWidget* outline = hall->outLineView();
  QTreeWidgetItem* theme = nullptr;
  if (!testing::waitFor([&] { return (theme = hall->outlineRowTitled(themeTitle)) != nullptr; }, kE2eWaitMs)) {
    return false;
  }
  QTreeWidgetItem* row = hall->outlineRowOfRoom(room);
  if (row == nullptr || outline->visualItemRect(row).height() == 0) {
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualItemRect(theme).center());
  }
  if (!testing::waitFor(
          [&] {
            row = hall->outlineRowOfRoom(room);
            return row != nullptr && outline->visualItemRect(row).height() > 0;
          },
          kE2eWaitMs)) {
    return false;
  }
  QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualItemRect(row).center());
  QTest::mouseDClick(outline->viewport(), Qt::LeftButton, {}, outline->visualItemRect(row).center());
  return true;
}

// The room window once it shows, exposed.
inline QWidget* waitForRoomWindow() {
  QWidget* room = nullptr;
  if (!testing::waitFor([&] { return (room = visibleWindow("QMRoomWindowController")) != nullptr; }, kE2eWaitMs)) {
    return nullptr;
  }
  return QTest::qWaitForWindowExposed(room, kE2eWaitMs) ? room : nullptr;
}

// Chooses the item `action` of the hall's account menu ("moreButton") as a
// user would; false when the menu or its item does not come.
inline bool chooseInAccountMenu(HallWindow* hall, const char* action) {
  auto* more = hall->findChild<QPushButton*>("moreButton");
  if (more == nullptr) return false;
  QTest::mouseClick(more, Qt::LeftButton);
  QMenu* menu = nullptr;
  if (!testing::waitFor(
          [&] {
            menu = hall->findChild<QMenu*>("moreMenu");
            return menu != nullptr && menu->isVisible();
          },
          kE2eWaitMs)) {
    return false;
  }
  QAction* item = menu->findChild<QAction*>(action);
  if (item == nullptr) return false;
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
  return true;
}

// Chooses "退出账号" in the hall's account menu.
inline bool chooseLogOut(HallWindow* hall) { return chooseInAccountMenu(hall, "logOutQuaver"); }

}  // namespace qv::ui::testing

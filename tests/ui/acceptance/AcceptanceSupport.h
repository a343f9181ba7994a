#pragma once
// What the acceptance roads share: one screenshot per step, the chat logs'
// DOM read in the application world, a count of a grab's colours, and the
// scan for secrets left in files and logs.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>
#include <QTableView>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "ClientAppServices.h"
#include "ProcessWindows.h"
#include "client/platform/MainLoop.h"
#include "tests/ui/e2e/LocalTestbed.h"
#include "tests/ui/gui/GuiTestSupport.h"
#include "ui/qt/AppShell.h"
#include "ui/qt/ChatWebView.h"
#include "ui/qt/ProcessViewUitily.h"
#include "ui/qt/QtMainLoop.h"

namespace qv::ui::testing {

inline constexpr int kWaitMs = kE2eWaitMs;
inline constexpr std::int64_t kOpenRoom = 101;
// The secrets the run types or hands out; none may be left behind.
inline const QList<QByteArray> kPasswords = {"alice-pw", "bob-pw"};
inline const QByteArray kRoomPassword = "1234";

// One screenshot per step, in a folder of the run's own.
inline QString shoot(QWidget* window, const char* step) {
  QDir().mkpath(QStringLiteral(QV_SCREENSHOT_DIR "/acceptance"));
  return saveScreenshot(window, QStringLiteral("acceptance/") + QString::fromLatin1(step));
}

// How many colours a grab of `widget` holds: a window that failed to paint
// is one or two flat colours.
inline int coloursIn(QWidget* widget) {
  const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  }
  return static_cast<int>(colours.size());
}

// The row of the user list's table that shows `name`; -1 when none does.
inline int rowNamed(QTableView* table, const QString& name) {
  for (int row = 0; row < table->model()->rowCount(); ++row) {
    if (table->model()->index(row, 0).data().toString() == name) return row;
  }
  return -1;
}

inline void clickRow(QTableView* table, int row, Qt::MouseButton button) {
  table->scrollTo(table->model()->index(row, 0));
  QTest::mouseClick(table->viewport(), button, {}, table->visualRect(table->model()->index(row, 0)).center());
}

// The value of `script` in a chat log, run in the application's world.
inline QJsonValue evaluate(ChatWebView* view, const QString& script) {
  return evaluateJson(view->page(), script, kWaitMs);
}

// Whether every picture of `view` has loaded and the page has drawn since,
// so that a screenshot shows the faces.
inline bool picturesDrawn(ChatWebView* view) {
  if (!testing::waitFor(
          [&] {
            return evaluate(view, QStringLiteral("[...document.images].every(i => i.complete && i.naturalWidth > 0)"))
                .toBool();
          },
          kWaitMs)) {
    return false;
  }
  evaluate(view, QStringLiteral("(window.drawn = false, requestAnimationFrame(() =>"
                                " requestAnimationFrame(() => { window.drawn = true; })), 0)"));
  return testing::waitFor([&] { return evaluate(view, QStringLiteral("window.drawn === true")).toBool(); }, kWaitMs);
}

// Whether a line holding `text` and a face comes into the log: the face as
// an <img> of the face host's picture, the text as text.
inline bool lineWithFaceComes(ChatWebView* view, const QString& text) {
  const QString script =
      QStringLiteral("[...document.body.children].some(l => l.textContent.includes('%1') &&"
                     " [...l.querySelectorAll('img')].some(i => i.src.includes('/zell/EmotionsImage/')))")
          .arg(text);
  return testing::waitFor([&] { return evaluate(view, script).toBool(); }, kWaitMs);
}

// Whether `bytes` hold the digits `number` on their own, not inside a longer
// number (a port or a channel id that happens to contain them).
inline bool holdsNumber(const QByteArray& bytes, const QByteArray& number) {
  const auto isDigit = [&](qsizetype at) { return at >= 0 && at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9'; };
  for (qsizetype at = bytes.indexOf(number); at >= 0; at = bytes.indexOf(number, at + 1)) {
    if (!isDigit(at - 1) && !isDigit(at + number.size())) return true;
  }
  return false;
}

// Every file under `folder` that holds one of `secrets` (the room password,
// short and all digits, only in files of text, where it would be readable,
// and only as a number of its own).
inline QStringList filesHoldingSecrets(const QString& folder) {
  QStringList found;
  QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = file.readAll();
    for (const QByteArray& secret : kPasswords) {
      if (bytes.contains(secret)) found << file.fileName() + QStringLiteral(": ") + QString::fromLatin1(secret);
    }
    if (!bytes.contains('\0') && holdsNumber(bytes, kRoomPassword)) found << file.fileName() + QStringLiteral(": room");
  }
  return found;
}

// The process's standard error goes to a file for the run (the secret scan
// reads it) and comes back, with what it caught, at the end.
class CaughtStderr {
 public:
  explicit CaughtStderr(const QString& path) : mPath(path) {
    std::fflush(stderr);
    mSaved = ::dup(2);
    const int file = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 2);
    ::close(file);
  }
  ~CaughtStderr() { restore(); }
  QByteArray restore() {
    if (mSaved < 0) return {};
    std::fflush(stderr);
    ::dup2(mSaved, 2);
    ::close(mSaved);
    mSaved = -1;
    QFile file(mPath);
    const QByteArray caught = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // Back where it would have gone; a write that fails there has nowhere
    // to be told.
    std::fwrite(caught.constData(), 1, static_cast<std::size_t>(caught.size()), stderr);
    std::fflush(stderr);
    return caught;
  }

 private:
  QString mPath;
  int mSaved = -1;
};

// The program as its main starts it, in this process: the Qt main loop, the
// process's managers and windows, and the shell started (the login window
// comes). Going, it takes the shell back from the process's view utility.
class ProgramInProcess {
 public:
  ProgramInProcess() : mLoopInstalled(installLoop()), mShell(mServices, processWindowFactories) {
    sharedViewUitily().setAppDelegate(&mShell.delegate());
    mShell.start(nullptr);
  }
  ~ProgramInProcess() { sharedViewUitily().setAppDelegate(nullptr); }
  ProgramInProcess(const ProgramInProcess&) = delete;
  ProgramInProcess& operator=(const ProgramInProcess&) = delete;

 private:
  static bool installLoop() {
    setDefaultMainLoop(std::make_unique<QtMainLoop>());
    return true;
  }
  bool mLoopInstalled;
  ClientAppServices mServices;
  AppShell mShell;
};

}  // namespace qv::ui::testing

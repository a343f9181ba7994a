/*
 * Runs the Qt event loop for the GUI tests through waitFor, and every other wait here is built on
 * it: runScript and evaluateJson wait on a web page's script answer, and waitForSheet and
 * pressSheetButton wait on an AlertSheet showing or going. takeTip chains those two: it finds the
 * tip, reads its label, then presses its default button. Each pass of waitFor also delivers
 * deferred deletes, so widgets closed with deleteLater are really gone when a wait ends.
 * activateAndWait asks for activation again in one-second slices, and saveScreenshot writes grabs
 * into the build's screenshot folder.
 */
#include "GuiTestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <memory>

#include "ui/qt/AlertSheet.h"

namespace qv::ui::testing {

// The condition is tested before any event runs, so one that already holds gives true at once,
// even with a timeoutMs of 0.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  constexpr int kLookEveryMs = 10;
  const QDeadlineTimer deadline(timeoutMs);
  // Wakes the loop when no other event comes.
  QTimer tick;
  // The repeating timer's own events end a WaitForMoreEvents wait on an idle display, so no pass
  // blocks far past its 10 ms slice or past the deadline.
  tick.start(kLookEveryMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    // Events as they come until the next look: some conditions (a grab's
    // pixels) cost too much to test after every event.
    const QDeadlineTimer nextLook(kLookEveryMs);
    // Events run until the 10 ms slice has passed, and then done is asked again; with a 50 ms
    // timeout it is asked at about 0, 10, 20, 30 and 40 ms.
    do {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } while (!nextLook.hasExpired());
    // Objects given to deleteLater are not deleted by processEvents called outside an event loop,
    // so they are sent here; without this a QPointer to a closed sheet would never become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

std::optional<QVariant> runScript(QWebEnginePage* page, const QString& script, quint32 world, int timeoutMs) {
  // Shared with the callback, which may still come after the wait gave up.
  auto answer = std::make_shared<std::optional<QVariant>>();
  // The callback holds its own copy of the shared pointer, so an answer that comes after a
  // timed-out wait writes into storage that still exists.
  page->runJavaScript(script, world, [answer](const QVariant& value) { *answer = value; });
  if (!waitFor([&] { return answer->has_value(); }, timeoutMs)) return std::nullopt;
  return *answer;
}

QJsonValue evaluateJson(QWebEnginePage* page, const QString& script, int timeoutMs) {
  const std::optional<QVariant> answer = runScript(page, QStringLiteral("JSON.stringify(%1)").arg(script),
                                                   QWebEngineScript::ApplicationWorld, timeoutMs);
  if (!answer) return {};
  // JSON.stringify turns any result into text. The brackets let a bare value such as 42 or "x"
  // parse, because QJsonDocument reads only an object or an array at the top. An undefined result
  // gives empty text, "[]" parses to an empty array, and at(0) then gives an undefined value.
  return QJsonDocument::fromJson("[" + answer->toString().toUtf8() + "]").array().at(0);
}

bool activateAndWait(QWidget* window, int timeoutMs) {
  window->show();
  QElapsedTimer clock;
  clock.start();
  // Each pass waits up to a second, so the default 20 000 ms allows about 20 requests, and the
  // total may run past timeoutMs by up to a second.
  while (clock.elapsed() < timeoutMs) {
    window->raise();
    window->activateWindow();
    if (QTest::qWaitForWindowActive(window, 1000)) return true;
  }
  return false;
}

QWidget* visibleWindow(const QString& objectName) {
  // The first visible match in topLevelWidgets order wins, and hidden windows of the same name are
  // passed over.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == objectName && widget->isVisible()) return widget;
  }
  return nullptr;
}

QString saveScreenshot(QWidget* widget, const QString& name) {
  const QString folder = QStringLiteral(QV_SCREENSHOT_DIR);
  QDir().mkpath(folder);
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  widget->grab().save(path);
  return path;
}

namespace {
// The shared limit of both sheet helpers.
constexpr int kSheetWaitMs = 20'000;
}  // namespace

AlertSheet* waitForSheet(QWidget* window, const QString& name) {
  AlertSheet* found = nullptr;
  const bool shown = waitFor(
      [&] {
        // The child is looked up again on each pass, because the sheet may be made only after the
        // wait has started.
        found = window->findChild<AlertSheet*>(name);
        return found != nullptr && found->isVisible();
      },
      kSheetWaitMs);
  // A sheet that is found but never becomes visible in time gives null as well.
  return shown ? found : nullptr;
}

bool pressSheetButton(AlertSheet* sheet, const QString& button) {
  auto* target = sheet->findChild<QPushButton*>(button);
  if (target == nullptr) return false;
  // The guard becomes null if the click leads to the sheet being deleted, so the wait below ends
  // on a deleted sheet as well as on a hidden one.
  const QPointer<AlertSheet> watched(sheet);
  QTest::mouseClick(target, Qt::LeftButton);
  return testing::waitFor([&] { return watched.isNull() || !watched->isVisible(); }, kSheetWaitMs);
}

QString takeTip(QWidget* window) {
  AlertSheet* tip = waitForSheet(window, QStringLiteral("tipView"));
  if (tip == nullptr) return {};
  // The label is read before the button is pressed, because afterwards the sheet may already be
  // deleted.
  const QString text = tip->findChild<QLabel*>(QStringLiteral("informativeText"))->text();
  // A tip that does not go away gives a marker text, so an equality check fails with a readable
  // value rather than with the real text.
  return pressSheetButton(tip, QStringLiteral("defaultButton")) ? text : QStringLiteral("<tip stayed>");
}

}  // namespace qv::ui::testing

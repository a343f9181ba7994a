#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QWebEnginePage;

namespace qv::ui {
class AlertSheet;
}

namespace qv::ui::testing {

// Runs the event loop until `done` holds, looking again every 10 ms; false
// when `timeoutMs` pass first. Where QTest::qWaitFor
// sleeps 10 ms between passes of the loop, this one waits in the loop: the
// web engine moves a page along one task at a time through this thread's
// events, and with a sleep after each pass a page load or a script's answer
// took seconds instead of a fraction of one.
bool waitFor(const std::function<bool()>& done, int timeoutMs);
// The answer of `script` run in `page`, in the script world `world`; none
// when it does not come in time (the late answer is then dropped).
std::optional<QVariant> runScript(QWebEnginePage* page, const QString& script, quint32 world, int timeoutMs);
// The value of the expression `script` in `page`, run in the application's
// script world (page scripts may be off) and brought back through JSON;
// a null value when no answer comes in time.
QJsonValue evaluateJson(QWebEnginePage* page, const QString& script, int timeoutMs);

// Shows `window` and waits until it holds the keyboard focus. Without a
// window manager an activation asked for before the window is mapped can be
// lost on a loaded display, so it is asked for again until it takes.
bool activateAndWait(QWidget* window, int timeoutMs = 20'000);
// The visible top-level widget of that object name, if any.
QWidget* visibleWindow(const QString& objectName);
// Saves a grab of `widget` as <build>/screenshots/<name>.png for a person to
// look at; returns the file's path.
QString saveScreenshot(QWidget* widget, const QString& name);
// The sheet of that object name ("tipView") on `window` once it shows; null
// when none shows in time.
AlertSheet* waitForSheet(QWidget* window, const QString& name);
// Clicks the sheet's button ("defaultButton", "alternateButton") as a user
// would; true once the sheet is gone.
bool pressSheetButton(AlertSheet* sheet, const QString& button);
// The text of the tip that shows on `window`, answered with its default
// button; empty when none shows in time.
QString takeTip(QWidget* window);

}  // namespace qv::ui::testing

#pragma once

#include <QString>
#include <QWidget>

namespace qv::ui {
class AlertSheet;
}

namespace qv::ui::testing {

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

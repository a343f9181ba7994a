#pragma once

#include <QString>
#include <QWidget>

namespace qv::ui::testing {

// The visible top-level widget of that object name, if any.
QWidget* visibleWindow(const QString& objectName);
// Saves a grab of `widget` as <build>/screenshots/<name>.png for a person to
// look at; returns the file's path.
QString saveScreenshot(QWidget* widget, const QString& name);

}  // namespace qv::ui::testing

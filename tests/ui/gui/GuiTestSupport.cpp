#include "GuiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

namespace qv::ui::testing {

QWidget* visibleWindow(const QString& objectName) {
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

}  // namespace qv::ui::testing

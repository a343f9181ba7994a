#include "GuiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "ui/qt/AlertSheet.h"

namespace qv::ui::testing {

bool activateAndWait(QWidget* window, int timeoutMs) {
  window->show();
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeoutMs) {
    window->raise();
    window->activateWindow();
    if (QTest::qWaitForWindowActive(window, 1000)) return true;
  }
  return false;
}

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

namespace {
constexpr int kSheetWaitMs = 20'000;
}  // namespace

AlertSheet* waitForSheet(QWidget* window, const QString& name) {
  AlertSheet* found = nullptr;
  const bool shown = QTest::qWaitFor(
      [&] {
        found = window->findChild<AlertSheet*>(name);
        return found != nullptr && found->isVisible();
      },
      kSheetWaitMs);
  return shown ? found : nullptr;
}

bool pressSheetButton(AlertSheet* sheet, const QString& button) {
  auto* target = sheet->findChild<QPushButton*>(button);
  if (target == nullptr) return false;
  const QPointer<AlertSheet> watched(sheet);
  QTest::mouseClick(target, Qt::LeftButton);
  return QTest::qWaitFor([&] { return watched.isNull() || !watched->isVisible(); }, kSheetWaitMs);
}

QString takeTip(QWidget* window) {
  AlertSheet* tip = waitForSheet(window, QStringLiteral("tipView"));
  if (tip == nullptr) return {};
  const QString text = tip->findChild<QLabel*>(QStringLiteral("informativeText"))->text();
  return pressSheetButton(tip, QStringLiteral("defaultButton")) ? text : QStringLiteral("<tip stayed>");
}

}  // namespace qv::ui::testing

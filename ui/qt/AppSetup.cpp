#include "ui/qt/AppSetup.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSurfaceFormat>

namespace qv::ui {

void prepareApplication() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setVersion(2, 1);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  QSurfaceFormat::setDefaultFormat(format);
  QCoreApplication::setOrganizationName(QStringLiteral("Quaver"));
  QCoreApplication::setApplicationName(QStringLiteral("Quaver"));
}

QString artDir() {
  const QString configured = qEnvironmentVariable("QUAVER_ART_DIR");
  return configured.isEmpty() ? QStringLiteral(QV_UI_ART_DIR) : configured;
}

QString applicationImagePath(const QString& name) {
  if (name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
  const QString folder = artDir() + QStringLiteral("/app/");
  for (const QString& candidate : {name, name + QStringLiteral(".png")}) {
    if (QFileInfo(folder + candidate).isFile()) return folder + candidate;
  }
  return {};
}

}  // namespace qv::ui

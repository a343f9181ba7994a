#include "ui/qt/AppSetup.h"

#include <QCoreApplication>
#include <QSurfaceFormat>

#include "ui/core/ApplicationImages.h"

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
  const auto file = applicationImagePath(artDir().toStdString(), name.toStdString());
  return file ? QString::fromStdString(file->string()) : QString();
}

}  // namespace qv::ui

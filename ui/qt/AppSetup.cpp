#include "ui/qt/AppSetup.h"

#include <QCoreApplication>
#include <QSurfaceFormat>
#include <QWebEngineUrlScheme>

#include "client/platform/Paths.h"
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
  // The chat logs' room links: known to the web engine, so that a click on
  // one comes to the log's page to decide (which never loads it) instead of
  // going to whatever the desktop has for unknown schemes.
  QWebEngineUrlScheme roomLinks("enterroom");
  roomLinks.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  roomLinks.setFlags(QWebEngineUrlScheme::LocalScheme);
  QWebEngineUrlScheme::registerScheme(roomLinks);
}

QString artDir() {
  const QString configured = qEnvironmentVariable("QUAVER_ART_DIR");
  if (!configured.isEmpty()) return configured;
  return QString::fromStdString((defaultPaths().bundleDir() / "art").string());
}

QString applicationImagePath(const QString& name) {
  const auto file = applicationImagePath(artDir().toStdString(), name.toStdString());
  return file ? QString::fromStdString(file->string()) : QString();
}

}  // namespace qv::ui

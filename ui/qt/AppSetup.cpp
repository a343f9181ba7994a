#include "ui/qt/AppSetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QKeySequence>
#include <QLocale>
#include <QShortcut>
#include <QTranslator>
#include <QSurfaceFormat>
#include <QWebEngineUrlScheme>
#include <QWidget>

#include "client/platform/Log.h"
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
  // The web engine's processes, by their memory: one page process per site
  // rather than one per page, so the three chat logs of a room (local pages,
  // one site) share a renderer while pages from the network, such as the web
  // login, keep processes of their own; and no spare launcher for
  // unsandboxed helpers, which this program never starts (its GPU and network
  // work runs inside it). Each renderer and launcher held 15-30 MB.
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  for (const QByteArray& flag : {QByteArrayLiteral("--process-per-site"), QByteArrayLiteral("--no-unsandboxed-zygote")}) {
    if (!flags.split(' ').contains(flag)) flags += (flags.isEmpty() ? "" : " ") + flag;
  }
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

QTranslator* installQtTranslations() {
  // The windows are Chinese whatever the system's language, so Qt's words
  // are too.
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
    Log("qt: no Chinese translation of Qt's own dialogs in %s; they stay in English", qPrintable(folder));
    delete translator;
    return nullptr;
  }
  QCoreApplication::installTranslator(translator);
  return translator;
}

QString userFolder(QStandardPaths::StandardLocation kind) {
  const QString folder = QStandardPaths::writableLocation(kind);
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
  return QDir::homePath();
}

void closeOnEscape(QWidget* panel) {
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), panel);
  escape->setContext(Qt::WindowShortcut);
  QObject::connect(escape, &QShortcut::activated, panel, &QWidget::close);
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

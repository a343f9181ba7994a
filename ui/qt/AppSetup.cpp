#include "ui/qt/AppSetup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTreeView>
#include <QLibraryInfo>
#include <QKeySequence>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QTranslator>
#include <QSurfaceFormat>
#include <QWebEngineUrlScheme>
#include <QWidget>

#include "client/platform/Log.h"
#include "client/platform/Paths.h"
#include "ui/core/ApplicationImages.h"

namespace qv::ui {

namespace {

// Qt's Chinese catalogue has no words for the kinds of file its file
// dialogs list that are not files (a folder above all): those come from
// here, behind it.
class FileKindTranslator final : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                    int /*n*/) const override {
    if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
    if (qstrcmp(sourceText, "Folder") == 0) return QStringLiteral("文件夹");
    if (qstrcmp(sourceText, "Drive") == 0) return QStringLiteral("驱动器");
    if (qstrcmp(sourceText, "Alias") == 0) return QStringLiteral("替身");
    return {};
  }
};

// The column of the dates, as the file system model numbers them.
constexpr int kDateColumn = 3;

}  // namespace

QString FileDateDelegate::dateText(const QModelIndex& index) const {
  const auto* files = qobject_cast<const QFileSystemModel*>(index.model());
  return files != nullptr ? QLocale().toString(files->lastModified(index), QLocale::ShortFormat) : QString();
}

void FileDateDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const QString text = dateText(index);
  if (!text.isEmpty()) option->text = text;
}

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
  // work runs inside it). Each renderer and launcher held 15-30 MB. The
  // script engine keeps its defaults: its flags reach every page process,
  // the web login's pages too, which are not ours to run without compilers.
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  const QList<QByteArray> given = flags.split(' ');
  for (const QByteArray& flag : {QByteArrayLiteral("--process-per-site"), QByteArrayLiteral("--no-unsandboxed-zygote")}) {
    if (!given.contains(flag)) flags += (flags.isEmpty() ? "" : " ") + flag;
  }
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

QTranslator* installQtTranslations() {
  // The windows are Chinese whatever the system's language, so Qt's words
  // are too, and its dates, numbers and file types.
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  QLocale::setDefault(chinese);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
    Log("qt: no Chinese translation of Qt's own dialogs in %s; they stay in English", qPrintable(folder));
    delete translator;
    return nullptr;
  }
  QCoreApplication::installTranslator(translator);
  QCoreApplication::installTranslator(new FileKindTranslator(translator));
  return translator;
}

QString userFolder(QStandardPaths::StandardLocation kind) {
  const QString folder = QStandardPaths::writableLocation(kind);
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
  return QDir::homePath();
}

void writeDatesTheApplicationsWay(QFileDialog* dialog) {
  // Only the list of details shows the dates. A delegate rather than a proxy
  // model: the dialog reads the names typed into it through its own model.
  if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
    details->setItemDelegateForColumn(kDateColumn, new FileDateDelegate(details));
  }
}

QPushButton* closeButtonFor(QWidget* window) {
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
  escape->setContext(Qt::WindowShortcut);
  // Qt gives a window's shortcuts to the tool windows it owns as well (a
  // panel over it): Escape there closes the panel, not the window under it.
  QObject::connect(escape, &QShortcut::activated, window, [window] {
    QWidget* active = QApplication::activeWindow();
    const bool ownPanel = active != nullptr && active != window && active->parentWidget() != nullptr &&
                          active->parentWidget()->window() == window;
    (ownPanel ? active : window)->close();
  });
  auto* button = new QPushButton(QStringLiteral("关闭"), window);
  button->setObjectName(QStringLiteral("closeButton"));
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, window, &QWidget::close);
  return button;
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

#pragma once

#include <QStandardPaths>
#include <QString>
#include <QStyledItemDelegate>

class QFileDialog;
class QPushButton;
class QTranslator;
class QWidget;

namespace qv::ui {

// What the process sets before the QApplication exists, in the application
// and in every GUI test: web views and video views share OpenGL contexts, the
// default surface is the OpenGL 2.1 compatibility profile the video views
// draw with, the names under which Qt keeps its own state, the chat logs'
// room-link scheme and the web engine's process model (a page process per
// site, no launcher for unsandboxed helpers).
void prepareApplication();

// Once the QApplication exists: Qt's own dialogs and widgets (file, font,
// colour, the editors' menus) speak the application's language, Chinese,
// from the translations the system's Qt ships, completed with the file
// kinds those leave out ("Folder"); the default locale becomes Chinese too,
// so that the dates and file types the dialogs show follow. The translator
// installed (the application owns it; deleting it takes the completion
// along), or null, with a log line, when they are not installed; the
// dialogs then stay in English.
QTranslator* installQtTranslations();

// Where a file dialog starts: the user's folder of that kind (XDG: music,
// pictures) when it exists, else the home folder, never the working folder.
QString userFolder(QStandardPaths::StandardLocation kind);
// Has Qt's own file dialog `dialog` write its files' dates the application's
// way (the default locale's) rather than the system's, which Qt reads from
// the environment before the application can set anything.
void writeDatesTheApplicationsWay(QFileDialog* dialog);

// What writeDatesTheApplicationsWay puts on the dialog's list of details: a
// file's date in the default locale's short format.
class FileDateDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Empty for an index of anything but a file system model.
  QString dateText(const QModelIndex& index) const;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// Escape closes the secondary window or panel `window`, as it closes pop-ups
// and sheets, and so does the button returned ("closeButton", 关闭), which
// the caller lays out: without a window manager a window has no title bar
// to close it with.
QPushButton* closeButtonFor(QWidget* window);

// The folder of the generated pictures: $QUAVER_ART_DIR, else art/ among
// the program's data (Paths::bundleDir()). app/ holds the application's
// images.
QString artDir();
// The file of an application image given by name, with or without its type
// ("Btn_apply_mic", "Icon_network3.png"); empty when there is none.
QString applicationImagePath(const QString& name);

}  // namespace qv::ui

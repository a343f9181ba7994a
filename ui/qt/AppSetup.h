#pragma once

#include <QStandardPaths>
#include <QString>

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
// from the translations the system's Qt ships. The translator installed
// (the application owns it), or null, with a log line, when they are not
// installed; the dialogs then stay in English.
QTranslator* installQtTranslations();

// Where a file dialog starts: the user's folder of that kind (XDG: music,
// pictures) when it exists, else the home folder, never the working folder.
QString userFolder(QStandardPaths::StandardLocation kind);

// Escape closes `panel` (a tool panel of a window), as it closes pop-ups
// and sheets.
void closeOnEscape(QWidget* panel);

// The folder of the generated pictures: $QUAVER_ART_DIR, else art/ among
// the program's data (Paths::bundleDir()). app/ holds the application's
// images.
QString artDir();
// The file of an application image given by name, with or without its type
// ("Btn_apply_mic", "Icon_network3.png"); empty when there is none.
QString applicationImagePath(const QString& name);

}  // namespace qv::ui

#pragma once

#include <QString>

namespace qv::ui {

// What the process sets before the QApplication exists, in the application
// and in every GUI test: web views and video views share OpenGL contexts, the
// default surface is the OpenGL 2.1 compatibility profile the video views
// draw with, the names under which Qt keeps its own state, and the chat
// logs' room-link scheme.
void prepareApplication();

// The folder of the generated pictures: $QUAVER_ART_DIR, else art/ among
// the program's data (Paths::bundleDir()). app/ holds the application's
// images.
QString artDir();
// The file of an application image given by name, with or without its type
// ("Btn_apply_mic", "Icon_network3.png"); empty when there is none.
QString applicationImagePath(const QString& name);

}  // namespace qv::ui

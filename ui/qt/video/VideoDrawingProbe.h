#pragma once

#include "ui/core/video/VideoDrawing.h"

namespace qv::ui {

// The drawing this process's video views use: decided once, at the first
// call, from an OpenGL context made on the side (the renderer it reports, or
// that none could be made) and logged. GUI thread, with the QGuiApplication
// made.
VideoDrawing processVideoDrawing();

// Decides the process's drawing (processVideoDrawing()) and, where it is the
// painter, has Qt Quick, which hosts the web views, draw with its software
// renderer as well: a window that holds an OpenGL-drawn view is composed
// through OpenGL at every repaint of any of its widgets, and without hardware
// that composition costs more than everything else the window does. After
// the QApplication is made, before any window.
void chooseProcessDrawing();

}  // namespace qv::ui

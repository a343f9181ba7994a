#pragma once

#include <optional>
#include <string>

#include "ui/core/video/VideoDrawing.h"

namespace qv::ui {

// The drawing this process's video views use: decided once, at the first
// call, from an OpenGL context made on the side (the renderer it reports, or
// that none could be made) and logged. GUI thread, with the QGuiApplication
// made.
VideoDrawing processVideoDrawing();

// The probe made in a process of its own, so that the one that shows the
// windows need not load the OpenGL driver at all where it would not draw
// with it (a software renderer's takes some 50 MB). printGlRenderer is that
// process's whole work, with a QGuiApplication made as prepareApplication()
// prepares it: writes the renderer on standard output and returns 0, or
// returns kNoGlContext when no context could be made. Before the first
// processVideoDrawing(), useGlRendererFoundApart hands its answer (nullopt:
// no context) to the process that decides, which then makes no probe of its
// own.
inline constexpr int kNoGlContext = 3;
int printGlRenderer();
void useGlRendererFoundApart(std::optional<std::string> renderer);

// Decides the process's drawing (processVideoDrawing()) and, where it is the
// painter, has Qt Quick, which hosts the web views, draw with its software
// renderer as well: a window that holds an OpenGL-drawn view is composed
// through OpenGL at every repaint of any of its widgets, and without hardware
// that composition costs more than everything else the window does. After
// the QApplication is made, before any window.
void chooseProcessDrawing();

}  // namespace qv::ui

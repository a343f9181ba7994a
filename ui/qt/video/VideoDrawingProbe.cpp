/*
 * Decides once per process whether video views draw with OpenGL or the widget painter, from the
 * renderer name of a probe context made here or handed in from a separate probing process. The
 * choice is logged, and for the painter Qt Quick is also switched to software.
 */
#include "ui/qt/video/VideoDrawingProbe.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>
#include <optional>
#include <string>

#include "client/platform/Log.h"

namespace qv::ui {

namespace {

// The renderer of a context made like the video views' own; nullopt when
// none can be made or made current.
std::optional<std::string> probeGlRenderer() {
  QOpenGLContext context;
  if (!context.create()) return std::nullopt;
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  // Either failure yields nullopt, read later as no context made.
  if (!surface.isValid() || !context.makeCurrent(&surface)) return std::nullopt;
  const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  // A null renderer string still counts as a context made, unlike nullopt.
  std::string name = renderer != nullptr ? renderer : "";
  context.doneCurrent();
  return name;
}

// Set by useGlRendererFoundApart: the answer of a probe in another process.
std::optional<std::optional<std::string>>& rendererFoundApart() {
  // The outer optional says whether an answer was handed in; the inner is that answer.
  static std::optional<std::optional<std::string>> found;
  return found;
}

VideoDrawing decide() {
  // A handed-in answer, even nullopt, skips the local probe.
  const std::optional<std::string> renderer = rendererFoundApart() ? *rendererFoundApart() : probeGlRenderer();
  const VideoDrawing drawing = videoDrawingFor(renderer);
  Log("video views: %s (%s)", drawing == VideoDrawing::raster ? "drawn by the widget painter" : "drawn with OpenGL",
      renderer ? ("OpenGL renderer \"" + *renderer + "\"").c_str() : "no OpenGL context could be made");
  return drawing;
}

}  // namespace

void useGlRendererFoundApart(std::optional<std::string> renderer) { rendererFoundApart() = std::move(renderer); }

int printGlRenderer() {
  const std::optional<std::string> renderer = probeGlRenderer();
  if (!renderer) return kNoGlContext;
  std::fputs(renderer->c_str(), stdout);
  // A failed flush returns 1, distinct from 0 and kNoGlContext.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

VideoDrawing processVideoDrawing() {
  // A static local, so decide runs only at the first call; later useGlRendererFoundApart calls
  // change nothing.
  static const VideoDrawing drawing = decide();
  return drawing;
}

void chooseProcessDrawing() {
  if (processVideoDrawing() == VideoDrawing::raster) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace qv::ui

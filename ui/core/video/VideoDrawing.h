#pragma once

#include <optional>
#include <string_view>

namespace qv::ui {

// How the video views draw their pictures.
enum class VideoDrawing {
  // The widget painter: one scaled picture per new frame. Chosen where
  // OpenGL would run on the processor anyway, where it costs far more than
  // the painter (and turns every repaint of the window into a composition).
  raster,
  // An OpenGL texture updated in place, drawn as one quad.
  openGL,
};

// Whether an OpenGL renderer string (GL_RENDERER) names a renderer that draws
// on the processor (Mesa's llvmpipe, softpipe and swrast, SwiftShader).
bool isSoftwareGlRenderer(std::string_view renderer);

// The drawing for the renderer a probe context reported; nullopt when no
// OpenGL context could be made at all.
VideoDrawing videoDrawingFor(std::optional<std::string_view> glRenderer);

}  // namespace qv::ui

#include "ui/core/video/VideoDrawing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace qv::ui {

namespace {

// Lower case: renderer strings differ in case between versions ("llvmpipe
// (LLVM 15.0.6, 256 bits)", "Software Rasterizer", "Google SwiftShader").
constexpr std::array<std::string_view, 5> kSoftwareRenderers = {"llvmpipe", "softpipe", "swrast",
                                                                 "software rasterizer", "swiftshader"};

}  // namespace

bool isSoftwareGlRenderer(std::string_view renderer) {
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::any_of(kSoftwareRenderers.begin(), kSoftwareRenderers.end(),
                     [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

VideoDrawing videoDrawingFor(std::optional<std::string_view> glRenderer) {
  // An empty renderer string says nothing of hardware: a driver that cannot
  // name itself is not trusted to draw fast either.
  if (!glRenderer || glRenderer->empty() || isSoftwareGlRenderer(*glRenderer)) return VideoDrawing::raster;
  return VideoDrawing::openGL;
}

}  // namespace qv::ui

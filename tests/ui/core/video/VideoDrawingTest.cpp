/*
 * Tests videoDrawingFor, which chooses raster drawing when there is no OpenGL context, the
 * renderer name is empty, or it names a software renderer (matched regardless of case, as LLVMPIPE
 * shows), and OpenGL for hardware and virtual GPUs.
 */
#include "ui/core/video/VideoDrawing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace qv::ui {
namespace {

TEST(VideoDrawingTest, ThePainterWhereOpenGLWouldRunOnTheProcessor) {
  struct Case {
    std::optional<std::string_view> renderer;
    VideoDrawing drawing;
  };
  const Case cases[] = {
      {std::nullopt, VideoDrawing::raster},  // no context could be made
      {"", VideoDrawing::raster},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", VideoDrawing::raster},
      {"softpipe", VideoDrawing::raster},
      {"Mesa DRI Intel(R) HD Graphics (swrast)", VideoDrawing::raster},
      {"Software Rasterizer", VideoDrawing::raster},
      {"Google SwiftShader", VideoDrawing::raster},
      {"LLVMPIPE", VideoDrawing::raster},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", VideoDrawing::openGL},
      {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", VideoDrawing::openGL},
      {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", VideoDrawing::openGL},
      {"virgl", VideoDrawing::openGL},
  };
  for (const Case& c : cases) {
    // nullopt means no context and is labelled so in the trace.
    SCOPED_TRACE(c.renderer ? std::string(*c.renderer) : "(no context)");
    EXPECT_EQ(videoDrawingFor(c.renderer), c.drawing);
  }
}

}  // namespace
}  // namespace qv::ui

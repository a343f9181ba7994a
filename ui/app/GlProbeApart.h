#pragma once

#include <optional>
#include <string>

namespace qv::ui {

// Set in the environment of the program run as its own OpenGL probe
// (main() then does only that).
inline constexpr char kGlProbeVariable[] = "QUAVER_GL_PROBE";

// What the probe process said: `answered` false when it could not be run,
// ended otherwise than the probe ends, or took too long (a driver that
// hangs); then the process that shows the windows probes for itself.
struct GlProbeAnswer {
  bool answered = false;
  std::optional<std::string> renderer;  // nullopt: no context could be made
};

// Runs this program again (/proc/self/exe) as the probe and waits for it,
// a few seconds at most. Before the QApplication and before any signal
// handling is set up.
GlProbeAnswer probeGlApart();

}  // namespace qv::ui

#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qv::ui {

// Set in the environment of the program run as its own OpenGL probe
// (main() then does only that).
inline constexpr char kGlProbeVariable[] = "QUAVER_GL_PROBE";

// The probe's status when Qt could not run it (no display to open, no such
// platform): Qt's own end there is an abort, with a core file and a crash
// report for what is only an answer.
inline constexpr int kGlProbeQtFailed = 4;

// A software renderer answers in well under a second; a driver that takes
// longer than this is not waited for.
inline constexpr std::chrono::milliseconds kGlProbePatience{10'000};

// What the probe process said: `answered` false when it could not be run,
// ended otherwise than the probe ends, or took too long (a driver that
// hangs), with the reason in `failure`; the windows are then drawn without
// OpenGL, which is never asked for in the process that shows them.
struct GlProbeAnswer {
  bool answered = false;
  std::optional<std::string> renderer;  // nullopt: no context could be made
  std::string failure;
};

// Runs this program again (/proc/self/exe) as the probe, with Qt's own
// options of its command line (the display to ask), and waits for it,
// kGlProbePatience at most. Before the QApplication and before any signal
// handling is set up.
GlProbeAnswer probeGlApart(const std::vector<std::string>& qtOptions);

// The same with `command` as the probe (its argv; kGlProbeVariable is set
// in its environment) and `patience` as the limit. A probe still running
// then is killed and reaped in the background: one stuck in a driver may
// not end even then.
GlProbeAnswer probeGlWith(const std::vector<std::string>& command, std::chrono::milliseconds patience);

}  // namespace qv::ui

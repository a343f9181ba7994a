#pragma once

#include <string>

namespace qv::ui {

// The web engine (the chat logs, the web login) runs its pages in a
// sandbox, which cannot work for root: as root it refuses to start unless
// its sandbox is switched off (QTWEBENGINE_DISABLE_SANDBOX, or --no-sandbox
// among QTWEBENGINE_CHROMIUM_FLAGS), and ends the process when the first
// web view opens. The program never switches it off by itself: a root user
// who wants the pages unsandboxed says so.
struct WebEngineSandbox {
  bool root = false;
  bool switchedOff = false;

  // The process's.
  static WebEngineSandbox ofProcess();
  // Root without the switch: the program cannot run.
  bool refuses() const { return root && !switchedOff; }
};

// Says why the program cannot run as root and what to do, on the terminal,
// in the log and in a dialog, and answers once the dialog is closed (or a
// quit signal came).
void tellWebEngineRefusesRoot();

}  // namespace qv::ui

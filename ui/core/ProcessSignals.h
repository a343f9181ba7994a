#pragma once

namespace qv::ui {

// The process's signal set-up, made once by the entry point before the
// toolkit starts:
// - SIGTERM and SIGINT (a desktop logout, Ctrl+C) are turned into a byte on a
//   pipe, so that the main loop, watching the pipe, runs the quit duties and
//   the application exits with status 0 and loses no data;
// - SIGCHLD keeps its default, because the web engine's helper processes and
//   the browser opener need their children reaped;
// - SIGHUP, SIGQUIT, SIGTTOU, SIGTTIN, SIGVTALRM and SIGPIPE are ignored, so a
//   closed terminal or a write to a closed socket does not end the process.
class ProcessSignals {
 public:
  // Sets the dispositions above and opens the pipe. Returns false (and logs
  // why) when the pipe cannot be made; the dispositions are set anyway, with
  // SIGTERM and SIGINT then left at their default.
  static bool install();
  // The pipe's read end, watched by the main loop; -1 before install().
  static int quitFd();
  // Reads what is waiting on the pipe; true when a quit signal came. Never
  // blocks.
  static bool takeQuitRequest();
};

}  // namespace qv::ui

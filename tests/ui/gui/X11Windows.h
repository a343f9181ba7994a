#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace qv::ui::testing {

// The display's top-level windows that another process shows: mapped,
// viewable, and marked with that process's id (_NET_WM_PID). Their X ids.
std::vector<unsigned long> viewableWindowsOfProcess(pid_t pid);

// Where window `window` shows on the root window with whatever frame a
// window manager put around it (x, y, width, height); the window itself
// when none did. False when the display cannot be asked.
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
bool frameOnRoot(unsigned long window, ScreenRect& frame);

// Whether window `window` (with its frame) lies above window `other` on the
// screen, as the display stacks them.
bool stackedAbove(unsigned long window, unsigned long other);

// Whether window `window` has a title bar, and with it the buttons to
// minimise, maximise or close it: as the window manager framed it where one
// runs (its _NET_FRAME_EXTENTS), else as the window asks one to (its Motif
// hints).
bool hasTitleBar(unsigned long window);

// Whether window `window` can be maximised: as the window manager allows
// where one runs (its _NET_WM_ALLOWED_ACTIONS; none until it has set them),
// else as the window asks (its WM_NORMAL_HINTS: not when its minimum size is
// its maximum). None when the display cannot be asked.
std::optional<bool> maximisable(unsigned long window);

// Whether a window manager runs on the display (it announces itself with
// _NET_SUPPORTING_WM_CHECK on the root window).
bool windowManagerRuns();

// Takes window `window` off the screen or puts it back from outside the
// program, as a window manager does when the user goes to another desktop
// and back. False when the display cannot be asked.
bool setMappedFromOutside(unsigned long window, bool mapped);

// A desktop panel along the bottom of the screen, `height` pixels high, as
// a panel program shows one: a dock window that reserves its strip, which a
// window manager then leaves out of the work area. It goes with the
// object.
class BottomPanel {
 public:
  explicit BottomPanel(int height);
  ~BottomPanel();
  BottomPanel(const BottomPanel&) = delete;
  BottomPanel& operator=(const BottomPanel&) = delete;
  bool shown() const { return mWindow != 0; }

 private:
  void* mDisplay = nullptr;
  unsigned long mWindow = 0;
};

}  // namespace qv::ui::testing

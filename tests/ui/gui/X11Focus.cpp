// Kept apart from the tests: Xlib's macros (None, KeyPress, Bool) collide
// with Qt's names.
#include "X11Focus.h"

#include <X11/Xlib.h>

namespace qv::ui::testing {

bool focusAnotherApplication() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  // The root window stands for the other application: no window of this
  // process keeps the focus.
  XSetInputFocus(display, DefaultRootWindow(display), RevertToNone, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

}  // namespace qv::ui::testing

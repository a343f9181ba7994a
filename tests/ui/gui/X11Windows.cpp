// Kept apart from the tests: Xlib's macros (None, KeyPress, Bool) collide
// with Qt's names.
#include "X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qv::ui::testing {

namespace {
// Reads one 32-bit item of the pid property as a CARDINAL and answers true only when exactly one
// item of that type and format came back and it equals `pid`. A failed read, a wrong type, or a
// property the window lacks all give false, and the returned buffer is freed before returning.
bool ownedBy(Display* display, Window window, Atom pidAtom, pid_t pid) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success) {
    return false;
  }
  // Format 32 comes as longs, whatever their size.
  const bool owned = data != nullptr && type == XA_CARDINAL && format == 32 && count == 1 &&
                     static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
  if (data != nullptr) XFree(data);
  return owned;
}
}  // namespace

// Looks only at the root's direct children, taken from one tree query, and opens and closes its
// own connection each call. An empty vector means no display, no pid atom, a failed query, or no
// match.
std::vector<unsigned long> viewableWindowsOfProcess(pid_t pid) {
  std::vector<unsigned long> found;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return found;
  // Passing True means the atom is not created. If no client ever interned it, no window can carry
  // it, so the tree is not walked at all.
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (pidAtom != 0 && XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      // A window can disappear between the tree query and this call; a zero return skips it
      // instead of reading stale attributes.
      if (XGetWindowAttributes(display, children[i], &attributes) == 0) continue;
      if (attributes.map_state != IsViewable || attributes.c_class != InputOutput) continue;
      // Only viewable InputOutput windows get here, so unmapped windows and InputOnly helper
      // windows are never returned.
      if (ownedBy(display, children[i], pidAtom, pid)) found.push_back(children[i]);
    }
  }
  // XQueryTree allocates the child list; it is freed before the connection closes.
  if (children != nullptr) XFree(children);
  XCloseDisplay(display);
  return found;
}

namespace {
// The frame of `window`: its ancestor whose parent is the root; 0 when the
// display cannot say.
Window frameOf(Display* display, Window window) {
  // Walks parent links upward until the parent is the root. For a client C reparented into frame F
  // under root R, the first step moves top to F and the second returns F; a window placed straight
  // on the root returns itself.
  const Window rootWindow = DefaultRootWindow(display);
  Window top = window;
  for (;;) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A failed query, for example on a destroyed window, yields 0, which every caller treats as an
    // unknown frame.
    if (XQueryTree(display, top, &root, &parent, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    if (parent == rootWindow || parent == 0) return top;
    top = parent;
  }
}
}  // namespace

// XQueryTree lists the root's children bottom to top, so a larger index means higher in the stack.
// With children [A, B, C], window framed by C and other framed by A, upperAt is 2 and lowerAt is
// 0, giving true. The same window on both sides, or a frame missing from the list, gives false.
bool stackedAbove(unsigned long window, unsigned long other) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const Window upper = frameOf(display, window);
  const Window lower = frameOf(display, other);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  int upperAt = -1;
  int lowerAt = -1;
  // Bottom first.
  if (upper != 0 && lower != 0 &&
      XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count; ++i) {
      if (children[i] == upper) upperAt = static_cast<int>(i);
      if (children[i] == lower) lowerAt = static_cast<int>(i);
    }
  }
  if (children != nullptr) XFree(children);
  XCloseDisplay(display);
  return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}

// The frame's parent is the root, so its x and y are already root coordinates. The border counts
// on both sides: an 800x600 frame with border 1 reports 802x602. On false, `frame` is left
// untouched.
bool frameOnRoot(unsigned long window, ScreenRect& frame) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const Window top = frameOf(display, window);
  bool ok = top != 0;
  XWindowAttributes attributes;
  if (ok && XGetWindowAttributes(display, top, &attributes) != 0) {
    frame = {attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
             attributes.height + 2 * attributes.border_width};
  } else {
    ok = false;
  }
  XCloseDisplay(display);
  return ok;
}

bool hasTitleBar(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  // Read as longs, whatever their size (format 32).
  const auto read = [&](const char* name, long length, std::vector<unsigned long>& values) {
    values.clear();
    const Atom atom = XInternAtom(display, name, True);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (atom != 0 && XGetWindowProperty(display, window, atom, 0, length, False, AnyPropertyType, &type, &format,
                                        &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
      const auto* longs = reinterpret_cast<const unsigned long*>(data);
      values.assign(longs, longs + count);
    }
    if (data != nullptr) XFree(data);
    return !values.empty();
  };
  std::vector<unsigned long> values;
  // A window with neither property readable counts as titled.
  bool titled = true;
  // Frame extents win whenever all four are present, e.g. {2, 2, 28, 2} means a 28-pixel top edge,
  // so the window is titled. Motif hints count only when flag bit 2 says the decorations field is
  // valid; decorations 0 then mean untitled.
  if (read("_NET_FRAME_EXTENTS", 4, values) && values.size() == 4) {
    // Left, right, top, bottom.
    titled = values[2] > 0;
  } else if (read("_MOTIF_WM_HINTS", 5, values) && values.size() >= 3 && (values[0] & 2) != 0) {
    // Flags, functions, decorations: everything (1) or the title (8).
    titled = (values[2] & (1 | 8)) != 0;
  }
  XCloseDisplay(display);
  return titled;
}

std::optional<bool> maximisable(unsigned long window) {
  // Asked on a separate connection before this function opens its own.
  const bool managed = windowManagerRuns();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  std::optional<bool> answer;
  if (managed) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // False interns the atoms if absent, so the comparisons below always use real atom values.
    const Atom allowed = XInternAtom(display, "_NET_WM_ALLOWED_ACTIONS", False);
    if (XGetWindowProperty(display, window, allowed, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && type == XA_ATOM && format == 32) {
      const Atom horizontal = XInternAtom(display, "_NET_WM_ACTION_MAXIMIZE_HORZ", False);
      const Atom vertical = XInternAtom(display, "_NET_WM_ACTION_MAXIMIZE_VERT", False);
      // Format 32 comes as longs, whatever their size.
      const auto* actions = reinterpret_cast<const unsigned long*>(data);
      // The answer stays empty until the manager has written the list; once the list exists,
      // either maximise action is enough to make it true.
      answer = false;
      for (unsigned long i = 0; i < count; ++i) {
        if (actions[i] == horizontal || actions[i] == vertical) answer = true;
      }
    }
    if (data != nullptr) XFree(data);
  } else {
    XSizeHints hints{};
    long supplied = 0;
    // Fixed only when both minimum and maximum are supplied and equal: min and max both 400x300
    // give not maximisable, while a minimum alone leaves it maximisable.
    const bool fixed = XGetWMNormalHints(display, window, &hints, &supplied) != 0 &&
                       (hints.flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize) &&
                       hints.min_width == hints.max_width && hints.min_height == hints.max_height;
    answer = !fixed;
  }
  XCloseDisplay(display);
  return answer;
}

bool windowManagerRuns() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  bool runs = false;
  if (check != 0) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success) {
      // Only a single WINDOW item on the root counts; any other shape leaves runs false.
      runs = data != nullptr && count == 1;
    }
    if (data != nullptr) XFree(data);
  }
  XCloseDisplay(display);
  return runs;
}

// The connection stays open for the panel's lifetime, because Xlib by default destroys a client's
// windows when its connection closes. Example: height 40 on a 1024x768 screen places the window at
// y 728, 1024 wide. If the display cannot be opened, both members keep their defaults and shown()
// is false.
BottomPanel::BottomPanel(int height) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  mDisplay = display;
  const int screen = DefaultScreen(display);
  const int width = DisplayWidth(display, screen);
  const int top = DisplayHeight(display, screen) - height;
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, top, static_cast<unsigned>(width),
                                            static_cast<unsigned>(height), 0, 0, 0x303030);
  const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  const Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(display, window, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dock),
                  1);
  // left, right, top, bottom, then the start and end of each strip.
  const long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};
  // The reserved strip runs across the full width at the bottom, from x 0 to width-1 (0 to 1023
  // above). The same array's first four values also serve as the plain _NET_WM_STRUT.
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(strut), 4);
  XMapWindow(display, window);
  // Syncing makes sure the mapping and properties have reached the server before the constructor
  // returns.
  XSync(display, False);
  mWindow = window;
}

BottomPanel::~BottomPanel() {
  auto* display = static_cast<Display*>(mDisplay);
  if (display == nullptr) return;
  // The window is destroyed explicitly before its connection is closed.
  if (mWindow != 0) XDestroyWindow(display, mWindow);
  XCloseDisplay(display);
}

bool setMappedFromOutside(unsigned long window, bool mapped) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  if (mapped) {
    XMapWindow(display, window);
  } else {
    XUnmapWindow(display, window);
  }
  // The request is flushed and acknowledged before this short-lived connection closes.
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

}  // namespace qv::ui::testing

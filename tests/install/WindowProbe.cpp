/*
 * Each call opens its own connection to the display that DISPLAY names, reads another process's
 * window, and closes the connection before returning; with no display it returns an empty title or
 * zero colours.
 */
#include "tests/install/WindowProbe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <set>

namespace qv::install::testing {

std::string titleOf(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  std::string title;
  XTextProperty property;
  // A zero status means the window has no name, so the title stays empty; the text is freed only
  // when it was set.
  if (XGetWMName(display, window, &property) != 0 && property.value != nullptr) {
    title.assign(reinterpret_cast<const char*>(property.value), property.nitems);
    XFree(property.value);
  }
  XCloseDisplay(display);
  return title;
}

std::size_t coloursIn(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  std::set<unsigned long> colours;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.width > 0 && attributes.height > 0) {
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image != nullptr) {
      // Every fourth pixel in each direction is sampled, so a 100x40 window gives 25x10 = 250
      // samples, and the set counts only distinct pixel values.
      for (int y = 0; y < attributes.height; y += 4) {
        for (int x = 0; x < attributes.width; x += 4) colours.insert(XGetPixel(image, x, y));
      }
      XDestroyImage(image);
    }
  }
  XCloseDisplay(display);
  return colours.size();
}

}  // namespace qv::install::testing

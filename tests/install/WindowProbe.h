#pragma once

#include <cstddef>
#include <string>

// Looks at another process's window on the display. Kept apart from the
// tests: Xlib's macros (None, Bool, Status) collide with GoogleTest's names.
namespace qv::install::testing {

// The window's title, or empty.
std::string titleOf(unsigned long window);
// How many different colours a grid of the window's pixels shows: a window
// drawn with its widgets shows many, an empty one one.
std::size_t coloursIn(unsigned long window);

}  // namespace qv::install::testing

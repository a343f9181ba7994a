#pragma once

namespace qv::ui::testing {

// Takes the keyboard focus from every window of this process through a
// connection of its own to the display, as another application coming to
// the front would. False when the display cannot be reached.
bool focusAnotherApplication();

}  // namespace qv::ui::testing

#pragma once

#include <string_view>

namespace qv::ui {

// The rule of the name fields that take only letters, digits and Chinese
// characters: an edit leaves either nothing, or 1 to 20 characters each an
// ASCII letter, an ASCII digit or a character from U+4E00 to U+9FA5. `text`
// is the whole field as it would be after the edit, in UTF-8.
bool isHanZiPartialStringValid(std::string_view text);

}  // namespace qv::ui

#pragma once

#include <strings.h>

#include <cstring>
#include <string_view>

namespace avs {

// Whether a record's codec name is `aName`, ignoring case. The name may
// fill its field without a terminator.
inline bool CodecNameIs(const char (&aField)[16], std::string_view aName) {
  return strnlen(aField, sizeof(aField)) == aName.size() &&
         strncasecmp(aField, aName.data(), aName.size()) == 0;
}

}  // namespace avs

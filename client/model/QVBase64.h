#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Base64 (RFC 4648, with padding, no line breaks) over OpenSSL.
std::string base64Encode(std::string_view bytes);
// The bytes of a Base64 text; nothing when it is not one (a stray character,
// a length that is no multiple of four, padding inside).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace qv

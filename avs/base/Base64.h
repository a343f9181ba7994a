#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avs {

// Base64 in its MIME form (RFC 2045): the standard alphabet with "="
// padding, and a CR LF after every 76 characters of output, also after a
// last line of exactly 76.
class CBase64 {
 public:
  static std::string Encode(std::span<const std::uint8_t> aData);
  static std::string Encode(std::string_view aText);

  // Decodes up to the first "=". CR and LF are skipped silently; any other
  // character outside the alphabet is skipped and sets `*apError` (which is
  // otherwise left alone; may be null). A final group of two or three
  // characters gives one or two bytes.
  static std::vector<std::uint8_t> Decode(std::string_view aText, bool* apError);

  static constexpr std::size_t kLineLength = 76;
};

}  // namespace avs

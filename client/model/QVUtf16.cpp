/*
 * Maps between UTF-8 bytes and UTF-16 positions by walking characters with decode, which always
 * moves at least one byte and turns each malformed byte into its own U+FFFD. positionOfByte,
 * byteOffsetOf and substring each rescan from the text's start, so each costs time linear in the
 * bytes scanned. append and units go the other way, writing UTF-8 and UTF-16 units.
 */
#include "client/model/QVUtf16.h"

#include <algorithm>

namespace qv::utf16 {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// Needs offset < text.size(), since the lead byte is read unchecked. For bytes C3 A9 the width is
// 2 and value 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so U+00E9 is returned
// and offset advances by 2.
char32_t decode(std::string_view text, std::size_t& offset) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(offset);
  std::size_t width = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++offset;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    width = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    width = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    width = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    ++offset;
    return kReplacement;
  }
  // A sequence cut off by the end of the text consumes just its lead byte, so each later byte is
  // read on its own.
  if (offset + width > text.size()) {
    ++offset;
    return kReplacement;
  }
  for (std::size_t i = 1; i < width; ++i) {
    // Only the lead is consumed, so the byte that broke the sequence starts the next character.
    if (!isContinuation(byte(offset + i))) {
      ++offset;
      return kReplacement;
    }
    value = (value << 6) | (byte(offset + i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++offset;
    return kReplacement;
  }
  offset += width;
  return value;
}

void append(std::string& out, char32_t codePoint) {
  // Surrogates and values past U+10FFFF become U+FFFD so the output stays valid UTF-8.
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) codePoint = kReplacement;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

std::size_t unitsOf(char32_t codePoint) { return codePoint >= 0x10000 ? 2 : 1; }

std::string withMalformedReplaced(std::string_view text, bool* replaced) {
  std::string out;
  // Only a guess, since each lone malformed byte grows into three.
  out.reserve(text.size());
  bool any = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t codePoint = decode(text, at);
    // A U+FFFD written out whole stays as it was; only a lone byte is new.
    if (codePoint == kReplacement && at - start == 1) {
      any = true;
      append(out, kReplacement);
    } else {
      out.append(text.substr(start, at - start));
    }
  }
  if (replaced != nullptr) *replaced = any;
  return out;
}

std::size_t length(std::string_view text) { return positionOfByte(text, text.size()); }

std::size_t positionOfByte(std::string_view text, std::size_t offset) {
  std::size_t position = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = at;
    const char32_t codePoint = decode(text, next);
    // Stops before a character that ends past offset. In "a😀b" (bytes 1+4+1), offset 3 lies inside
    // the emoji and gives 1, while offset 5 gives 3.
    if (next > offset) break;
    position += unitsOf(codePoint);
    at = next;
  }
  return position;
}

std::size_t byteOffsetOf(std::string_view text, std::size_t position) {
  std::size_t counted = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = at;
    const std::size_t width = unitsOf(decode(text, next));
    // In "a😀b", position 2 falls inside the emoji's pair: 1 + 2 > 2 breaks at byte 1, the emoji's
    // start, and position 3 gives byte 5.
    if (counted + width > position) break;
    counted += width;
    at = next;
  }
  return at;
}

std::string_view substring(std::string_view text, std::size_t position, std::size_t count) {
  const std::size_t begin = byteOffsetOf(text, position);
  const std::size_t rest = text.size() - begin;
  const std::string_view tail = text.substr(begin);
  // The count is measured again from the begin byte, so in "a😀b" position 2 with count 1 gives an
  // empty view while count 2 gives the emoji.
  return tail.substr(0, std::min(rest, byteOffsetOf(tail, count)));
}

std::u16string units(std::string_view text) {
  std::u16string result;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t codePoint = decode(text, at);
    if (codePoint >= 0x10000) {
      // U+1F600 gives v = 0xF600, so the units are 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
      // 0xDE00.
      const char32_t v = codePoint - 0x10000;
      result += static_cast<char16_t>(0xD800 + (v >> 10));
      result += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      result += static_cast<char16_t>(codePoint);
    }
  }
  return result;
}

}  // namespace qv::utf16

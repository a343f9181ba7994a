/*
 * Text helpers shared by the client, each a pure function. They cover hexadecimal and clamped
 * integer parsing, colour parts, case-insensitive search and replace, "key=value" parsing,
 * image-position shifting in chat control strings, bracket stripping, character filters and
 * face-code replacement. Walks that care about characters decode through utf16::decode, which
 * advances a byte index past one character, so the pieces they keep or cut are byte runs of the
 * original UTF-8. intValue and longLongValue share one clamping parser. exchageValue serves both
 * the colour parts and the hexadecimal image positions.
 */
#include "client/model/QVStringCategory.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "RoomKernel/base/Common.h"
#include "client/model/QVFaceTable.h"
#include "client/model/QVUtf16.h"

namespace qv {

namespace {

// Each face code that deleteChatFaceString replaces becomes this one byte, whatever the code's
// length.
constexpr char kFacePlaceholder = '\x02';
// Upper bound for onlyLetterAndNumAndHanZi, counted in decoded characters.
constexpr std::size_t kMaxNameCharacters = 20;

bool isAsciiLetterOrDigit(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The ideographs 一 (U+4E00) to 龥 (U+9FA5).
bool isHanZi(char32_t c) { return c >= 0x4E00 && c <= 0x9FA5; }

// What the "." of a regular expression does not match.
bool isLineTerminator(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Any other unit counts as 0, so exchageValue reads "1G" as 0 + 1 * 16 = 16.
int hexDigitValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// The colour part at UTF-16 positions [position, position + 2).
std::int32_t colourPart(std::string_view text, std::size_t position) {
  // Example: "FF8000" gives blue 255, green 128 and red 0; a text of three characters still has a
  // blue part but gives 255 for green and red.
  if (utf16::length(text) < position + 2) return 255;
  return QVStringCategory::exchageValue(utf16::substring(text, position, 2));
}

// Keeps the characters `keep` accepts.
template <typename Keep>
std::string filtered(std::string_view text, Keep keep) {
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    // decode moves `at` past one whole character, so the bytes appended are that character's full
    // UTF-8 sequence.
    const char32_t c = utf16::decode(text, at);
    if (keep(c)) kept.append(text.substr(start, at - start));
  }
  return kept;
}

std::int64_t leadingInteger(std::string_view text, std::int64_t low, std::int64_t high) {
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const int digit = text[at] - '0';
    // Accumulates toward the sign so the most negative value fits, checking the room left before
    // each digit. With int32 limits, 214748364 then 8 gives (2147483647 - 8) / 10 = 214748363,
    // which is smaller, so the result clamps to 2147483647; digit 7 still fits. On the negative
    // side, -214748364 then 8 reaches -2147483648 exactly. A sign with no digits gives 0.
    if (!negative && value > (high - digit) / 10) return high;
    if (negative && value < (low + digit) / 10) return low;
    value = negative ? value * 10 - digit : value * 10 + digit;
  }
  return value;
}

}  // namespace

std::string QVStringCategory::MD5(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The MD5 digest is 16 bytes; hex has room for 32 digits and a terminating zero.
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  char hex[33];
  CCommon::ConvertString(digest, hex);
  return hex;
}

std::int32_t QVStringCategory::exchageValue(std::string_view text) {
  const std::u16string units = utf16::units(text);
  std::uint32_t value = 0;
  std::uint32_t weight = 1;
  // Walks from the last unit toward the first, the weight growing by 16 each step; unsigned
  // arithmetic makes long texts wrap. "FF" gives 15 + 15 * 16 = 255.
  for (auto it = units.rbegin(); it != units.rend(); ++it) {
    value += static_cast<std::uint32_t>(hexDigitValue(*it)) * weight;
    weight *= 16;
  }
  return static_cast<std::int32_t>(value);
}

std::int32_t QVStringCategory::getRGBb(std::string_view text) { return colourPart(text, 0); }
std::int32_t QVStringCategory::getRGBg(std::string_view text) { return colourPart(text, 2); }
std::int32_t QVStringCategory::getRGBr(std::string_view text) { return colourPart(text, 4); }

namespace {

bool sameLetter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

}  // namespace

bool QVStringCategory::containsIgnoringCase(std::string_view text, std::string_view part) {
  // std::search finds an empty pattern at the start, which equals end() only for an empty text,
  // hence the separate part.empty() case.
  return std::search(text.begin(), text.end(), part.begin(), part.end(), sameLetter) != text.end() || part.empty();
}

std::string QVStringCategory::replaceAllString(std::string_view text, std::string_view target,
                                               std::string_view replacement) {
  // An empty target would match at every position without advancing, so the text comes back
  // unchanged.
  if (target.empty()) return std::string(text);
  std::string result;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text.size() - at >= target.size() &&
        std::equal(target.begin(), target.end(), text.begin() + static_cast<std::ptrdiff_t>(at), sameLetter)) {
      result += replacement;
      at += target.size();
    } else {
      result += text[at++];
    }
  }
  return result;
}

std::map<std::string, std::string> QVStringCategory::keyValues(std::string_view text) {
  std::map<std::string, std::string> values;
  std::optional<std::string> currentKey;
  std::size_t at = 0;
  while (at < text.size()) {
    // Example: "a=1\nb\nc=2" gives a = "1\nb" and c = "2". A line without "=" before any key is
    // dropped. Any line with "=" starts a new key at its first "=". A "\r" before the newline
    // stays in the value.
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t equals = line.find('=');
    if (equals != std::string_view::npos) {
      currentKey = std::string(line.substr(0, equals));
      values[*currentKey] = std::string(line.substr(equals + 1));
    } else if (currentKey) {
      values[*currentKey] += '\n';
      values[*currentKey] += line;
    }
  }
  // A text that ends with a newline has no further line: its last value
  // does not gain an empty one.
  return values;
}

std::string QVStringCategory::backwardControlImageLocation(std::string_view control, std::int64_t offset,
                                                           bool hex) {
  std::string result(control);
  // Image runs follow the first "|" as "position:...;"; without a "|" the string is returned as it
  // is.
  const std::size_t bar = result.find('|');
  if (bar == std::string::npos) return result;
  std::size_t at = bar + 1;
  for (;;) {
    const std::size_t colon = result.find(':', at);
    if (colon == std::string::npos) break;
    const std::string_view position = std::string_view(result).substr(at, colon - at);
    std::string moved;
    if (hex) {
      // Example: position "A" with offset 1 becomes "B"; digits are printed in upper case.
      const std::int64_t value = exchageValue(position) + offset;
      char text[32];
      std::snprintf(text, sizeof(text), "%llX", static_cast<unsigned long long>(value));
      moved = text;
    } else {
      // Printed as the 32-bit int it always was.
      const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(intValue(position) + offset));
      // Example: "10" with offset 5 becomes "15".
      moved = std::to_string(value);
    }
    result.replace(at, colon - at, moved);
    // Go on from where the ":" is now, so that a shorter position cannot make
    // the walk skip the next image run.
    const std::size_t semicolon = result.find(';', at + moved.size());
    // The walk ends when no ";" follows, or when the ";" is the last character and no run can
    // start after it.
    if (semicolon == std::string::npos || semicolon + 1 == result.size()) break;
    at = semicolon + 1;
  }
  return result;
}

std::string QVStringCategory::deleteHTML(std::string_view text) {
  // Each match runs from the first "[" of a line to the last "]" after it on
  // that line (the pattern is greedy and its "." stops at line ends); the
  // text after one match holds no further "]" on that line, so repeating the
  // search keeps what follows the last match of the last line that has one.
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t keepFrom = 0;
  std::size_t firstOpen = kNone;
  std::size_t lastClose = kNone;
  const auto endLine = [&] {
    // Only a "]" after the line's first "[" closes a match, so "a]b[c" moves nothing on that line.
    if (firstOpen != kNone && lastClose != kNone && lastClose > firstOpen) keepFrom = lastClose + 1;
    firstOpen = kNone;
    lastClose = kNone;
  };
  // Example: "ab[c]d\ne[f]g" keeps "g", and "ab[c]d" keeps "d".
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t here = at;
    const char32_t c = utf16::decode(text, at);
    if (isLineTerminator(c)) {
      endLine();
    } else if (c == '[' && firstOpen == kNone) {
      firstOpen = here;
    } else if (c == ']') {
      lastClose = here;
    }
  }
  // The last line has no terminator, so it is closed here.
  endLine();
  return std::string(text.substr(keepFrom));
}

std::string QVStringCategory::deleteUnNumAnd(std::string_view text) {
  return filtered(text, [](char32_t c) { return c >= '0' && c <= '9'; });
}

std::string QVStringCategory::deleteUnLetterAndNumAndHanZi(std::string_view text) {
  return filtered(text, [](char32_t c) { return isAsciiLetterOrDigit(c) || isHanZi(c); });
}

bool QVStringCategory::onlyLetterAndNumAndHanZi(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) {
    const char32_t c = utf16::decode(text, at);
    if (!isAsciiLetterOrDigit(c) && !isHanZi(c)) return false;
  }
  // An empty text counts 0 and fails, and so does a text of 21 characters.
  return count >= 1 && count <= kMaxNameCharacters;
}

std::string QVStringCategory::getImageName(std::string_view text) {
  // Without a ".", find gives npos and the whole text is kept.
  return std::string(text.substr(0, text.find('.')));
}

std::string QVStringCategory::exchangeRMBToZ(std::string_view text) {
  // "125" gives "12" and "-15" gives "-1", because the division truncates toward zero.
  return std::to_string(longLongValue(text) / 10);
}

std::optional<std::string> QVStringCategory::deleteChatFaceString(std::string_view text,
                                                                  const QVFaceTable& faces) {
  if (faces.empty()) return std::nullopt;
  std::string result(text);
  for (const QVFaceTable::Face& face : faces.faces()) {
    // An empty code would be found at every position, so it is skipped.
    if (face.code.empty()) continue;
    for (std::size_t at = result.find(face.code); at != std::string::npos;
         at = result.find(face.code, at + 1)) {
      result.replace(at, face.code.size(), 1, kFacePlaceholder);
    }
  }
  return result;
}

std::int32_t QVStringCategory::intValue(std::string_view text) {
  return static_cast<std::int32_t>(leadingInteger(text, std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max()));
}

std::int64_t QVStringCategory::longLongValue(std::string_view text) {
  return leadingInteger(text, std::numeric_limits<std::int64_t>::min(),
                        std::numeric_limits<std::int64_t>::max());
}

float QVStringCategory::floatValue(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  // from_chars takes a minus sign but no plus.
  if (at + 1 < text.size() && text[at] == '+' && text[at + 1] != '-') ++at;
  float value = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  static_cast<void>(end);
  // Text that is out of range, has no digits, or reads as "inf" or "nan" (both of which from_chars
  // accepts) gives 0.
  if (error != std::errc() || !std::isfinite(value)) return 0;
  return value;
}

}  // namespace qv

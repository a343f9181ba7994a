#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Chat texts are UTF-8 inside the client, but every position and length the
// chat control string carries, and every "character" the text helpers count,
// is a UTF-16 code unit: a character outside the Basic Multilingual Plane
// (most emoji) counts two. All such counting goes through these helpers.
//
// Malformed UTF-8 is read one byte at a time as U+FFFD, so every byte belongs
// to exactly one character and counting never fails.
namespace qv::utf16 {

inline constexpr char32_t kReplacement = 0xFFFD;

// The code point at `offset` (a byte offset), moving `offset` past it.
char32_t decode(std::string_view text, std::size_t& offset);
// Appends the UTF-8 form of `codePoint`.
void append(std::string& out, char32_t codePoint);
// 2 for a code point outside the Basic Multilingual Plane, else 1.
std::size_t unitsOf(char32_t codePoint);

// The text with each malformed byte replaced by U+FFFD (so it reads the same
// as it counts), and whether anything was replaced.
std::string withMalformedReplaced(std::string_view text, bool* replaced = nullptr);

// The text's length in UTF-16 units.
std::size_t length(std::string_view text);
// The UTF-16 position of the character that starts at byte `offset` (or
// contains it).
std::size_t positionOfByte(std::string_view text, std::size_t offset);
// The byte offset of UTF-16 position `position`; a position inside a
// surrogate pair gives its character's start, one past the end the size.
std::size_t byteOffsetOf(std::string_view text, std::size_t position);
// The characters covering UTF-16 positions [position, position + count).
std::string_view substring(std::string_view text, std::size_t position, std::size_t count);
// UTF-16 units in order, for rules that weigh each unit (a surrogate counts as
// a non-digit).
std::u16string units(std::string_view text);

}  // namespace qv::utf16

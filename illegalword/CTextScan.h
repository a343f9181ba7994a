#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The encoding a word list is tested against: the built-in words come as
// UTF-8, the word file's as GB18030.
enum class ETextEncoding {
  kUtf8,
  kGb18030,
};

// Where the characters of a zero-terminated text begin, so that a word is
// tried only at whole characters and a trail byte that happens to equal an
// ASCII letter is never taken for one. Scanned once per text and shared by
// every word of a list.
//
// UTF-8 resynchronises at every byte, so its boundaries are read off the bytes
// as they are asked for: a byte of 0x80 or above takes the continuation bytes
// after it (a malformed sequence thus stays one piece), an ASCII byte is a
// character of its own. GB18030 does not resynchronise (a trail byte may be
// any of 0x30-0x39, 0x40-0x7E, 0x80-0xFE), so its boundaries are found by one
// walk from the start; a byte that does not begin a well-formed sequence
// stands alone.
//
// The text must outlive the scan and change only through MarkSingleBytes.
class CTextScan {
 public:
  CTextScan(const char* apText, ETextEncoding aeEncoding);

  std::size_t Size() const { return miSize; }
  std::uint8_t At(std::size_t aiPos) const { return mpText[aiPos]; }
  const std::uint8_t* Data() const { return mpText; }
  // True where a character begins; also at Size(), the end of the text.
  bool IsCharStart(std::size_t aiPos) const;
  // The bytes [aiPos, aiPos + aiLength) have been overwritten with one-byte
  // characters (a mask).
  void MarkSingleBytes(std::size_t aiPos, std::size_t aiLength);

 private:
  const std::uint8_t* const mpText;
  const std::size_t miSize;
  const ETextEncoding meEncoding;
  // GB18030 only: 1 where a character begins, Size() + 1 entries.
  std::vector<std::uint8_t> mStarts;
};

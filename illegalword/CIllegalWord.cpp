#include "illegalword/CIllegalWord.h"

#include <cassert>
#include <cstring>
#include <new>

namespace {

constexpr char kMaskByte = '*';

bool IsAsciiLetter(std::uint8_t aByte) {
  return (aByte >= 'A' && aByte <= 'Z') || (aByte >= 'a' && aByte <= 'z');
}

std::uint8_t FoldAsciiCase(std::uint8_t aByte) {
  return (aByte >= 'A' && aByte <= 'Z') ? static_cast<std::uint8_t>(aByte - 'A' + 'a') : aByte;
}

}  // namespace

int CIllegalWord::SetWord(const char* apWord) {
  mstrWord.clear();
  if (apWord == nullptr || *apWord == '\0') return -2;
  try {
    mstrWord.assign(apWord);
  } catch (const std::bad_alloc&) {
    mstrWord.clear();
    return -1;
  }
  return 0;
}

bool CIllegalWord::Match(const char* apText) const {
  assert(apText != nullptr && "a text to test is never null");
  if (!IsSet()) return true;
  const CTextScan scan(apText, meEncoding);
  return !IsFoundIn(scan);
}

int CIllegalWord::Mask(char* apText) const {
  assert(apText != nullptr && "a text to mask is never null");
  if (!IsSet()) return 1;
  CTextScan scan(apText, meEncoding);
  return MaskIn(apText, scan);
}

int CIllegalWord::MaskIn(char* apText, CTextScan& aScan) const {
  if (!IsSet()) return 1;
  const std::size_t length = mstrWord.size();
  int result = 0;
  // Resuming after the mask, never inside it, ends the walk even for a word
  // made of '*' bytes.
  for (std::size_t pos = Find(aScan, 0); pos != npos; pos = Find(aScan, pos + length)) {
    std::memset(apText + pos, kMaskByte, length);
    aScan.MarkSingleBytes(pos, length);
    result = 1;
  }
  return result;
}

std::size_t CIllegalWord::Find(const CTextScan& aScan, std::size_t aiFrom) const {
  const std::size_t length = mstrWord.size();
  const std::size_t size = aScan.Size();
  if (length == 0 || length > size) return npos;
  const std::size_t last = size - length;
  const auto first = static_cast<std::uint8_t>(mstrWord[0]);
  if (!IsAsciiLetter(first)) {
    // Most words begin with a byte that has no case: let memchr find the
    // candidates.
    const std::uint8_t* const text = aScan.Data();
    for (std::size_t pos = aiFrom; pos <= last; ++pos) {
      const void* const hit = std::memchr(text + pos, first, last + 1 - pos);
      if (hit == nullptr) return npos;
      pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - text);
      if (aScan.IsCharStart(pos) && EqualsAt(aScan, pos)) return pos;
    }
    return npos;
  }
  const std::uint8_t folded = FoldAsciiCase(first);
  for (std::size_t pos = aiFrom; pos <= last; ++pos) {
    if (FoldAsciiCase(aScan.At(pos)) != folded) continue;
    if (aScan.IsCharStart(pos) && EqualsAt(aScan, pos)) return pos;
  }
  return npos;
}

bool CIllegalWord::EqualsAt(const CTextScan& aScan, std::size_t aiPos) const {
  for (std::size_t index = 0; index < mstrWord.size(); ++index) {
    const std::uint8_t have = aScan.At(aiPos + index);
    const std::uint8_t want = static_cast<std::uint8_t>(mstrWord[index]);
    if (have == want) continue;
    // Only a one-byte character has a case; a GB18030 trail byte in the
    // letter range is part of a different character.
    const bool folds = have < 0x80 && aScan.IsCharStart(aiPos + index);
    if (!folds || FoldAsciiCase(have) != FoldAsciiCase(want)) return false;
  }
  // A word that stops inside a character of the text names a different one.
  return aScan.IsCharStart(aiPos + mstrWord.size());
}

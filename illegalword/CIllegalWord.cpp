#include "illegalword/CIllegalWord.h"

#include <cassert>
#include <cstring>
#include <new>

namespace {

constexpr char kMaskByte = '*';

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
  const std::uint8_t first = FoldAsciiCase(static_cast<std::uint8_t>(mstrWord[0]));
  for (std::size_t pos = aiFrom; pos <= size - length; ++pos) {
    // Folding is a superset of the exact test, so it filters cheaply first.
    if (FoldAsciiCase(aScan.At(pos)) != first) continue;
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

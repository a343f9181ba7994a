#include "illegalword/CTextScan.h"

#include <cstring>

namespace {

bool InRange(std::uint8_t aValue, std::uint8_t aLow, std::uint8_t aHigh) {
  return aValue >= aLow && aValue <= aHigh;
}

// Length of the GB18030 character at `aiPos`: 1 for ASCII and for any byte
// that does not begin a complete, well-formed sequence.
std::size_t Gb18030CharLength(const std::uint8_t* apText, std::size_t aiPos, std::size_t aiSize) {
  const std::size_t left = aiSize - aiPos;
  if (left < 2 || !InRange(apText[aiPos], 0x81, 0xFE)) return 1;
  const std::uint8_t second = apText[aiPos + 1];
  if (InRange(second, 0x40, 0x7E) || InRange(second, 0x80, 0xFE)) return 2;
  if (left >= 4 && InRange(second, 0x30, 0x39) && InRange(apText[aiPos + 2], 0x81, 0xFE) &&
      InRange(apText[aiPos + 3], 0x30, 0x39)) {
    return 4;
  }
  return 1;
}

}  // namespace

CTextScan::CTextScan(const char* apText, ETextEncoding aeEncoding)
    : mpText(reinterpret_cast<const std::uint8_t*>(apText)),
      miSize(std::strlen(apText)),
      meEncoding(aeEncoding) {
  if (meEncoding != ETextEncoding::kGb18030) return;
  mStarts.assign(miSize + 1, 0);
  for (std::size_t pos = 0; pos < miSize; pos += Gb18030CharLength(mpText, pos, miSize)) {
    mStarts[pos] = 1;
  }
  mStarts[miSize] = 1;
}

bool CTextScan::IsCharStart(std::size_t aiPos) const {
  if (meEncoding == ETextEncoding::kGb18030) return mStarts[aiPos] != 0;
  // A continuation byte (10xxxxxx) belongs to the byte before it, unless that
  // one is ASCII: a stray after an ASCII character does not extend it.
  return aiPos == 0 || (mpText[aiPos] & 0xC0) != 0x80 || mpText[aiPos - 1] < 0x80;
}

void CTextScan::MarkSingleBytes(std::size_t aiPos, std::size_t aiLength) {
  if (meEncoding != ETextEncoding::kGb18030) return;
  std::memset(mStarts.data() + aiPos, 1, aiLength);
}

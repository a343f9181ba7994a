#include "RoomKernel/base/pack/StandardSerialize.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace {

constexpr int kTextCountSize = 2;  // uint16 little-endian before the bytes

bool IsGbLead(std::uint8_t aucByte) { return aucByte >= 0x81 && aucByte <= 0xFE; }
bool IsGbDigit(std::uint8_t aucByte) { return aucByte >= 0x30 && aucByte <= 0x39; }

// The longest prefix of `apText` (`aiLength` bytes) of at most `aiLimit`
// bytes that ends on a GB18030 character boundary, so that cutting a text to
// its field never leaves half a character at the end. Texts cross the
// kernel's interfaces as GB18030; in plain ASCII every byte is a boundary.
int CutToCharacter(const char* apText, int aiLength, int aiLimit) {
  const auto* text = reinterpret_cast<const std::uint8_t*>(apText);
  int boundary = 0;
  while (boundary < aiLength) {
    int width = 1;
    if (IsGbLead(text[boundary]) && boundary + 1 < aiLength) {
      // A digit after the lead always opens a four-byte character.
      width = IsGbDigit(text[boundary + 1]) ? 4 : 2;
    }
    if (boundary + width > aiLimit) {
      break;
    }
    boundary += width;
  }
  return boundary;
}

}  // namespace

// In reading mode the buffer is only read; it is kept in the one pointer so
// that both directions share their code.
CStandardSerialize::CStandardSerialize(char* apBuffer, int aiLength, Mode aeMode)
    : miMode(aeMode), mpBuffer(apBuffer), miLength(std::max(aiLength, 0)) {
  assert((apBuffer != nullptr || aiLength <= 0) && "a length needs a buffer");
}

void CStandardSerialize::EndBodyHere() { miLength = miPos; }

void CStandardSerialize::MoveScalar(void* apValue, int aiSize) {
  if (aiSize > Remaining()) {
    // Reading: the body ended before this field; it keeps the caller's value
    // (older peers send shorter records). Writing: the record is incomplete.
    if (IsLoading()) {
      EndBodyHere();
    } else {
      mbFailed = true;
    }
    return;
  }
  auto* value = static_cast<char*>(apValue);
  char* field = mpBuffer + miPos;
  if constexpr (std::endian::native == std::endian::little) {
    if (IsLoading()) {
      std::memcpy(value, field, static_cast<std::size_t>(aiSize));
    } else {
      std::memcpy(field, value, static_cast<std::size_t>(aiSize));
    }
  } else {
    for (int i = 0; i < aiSize; ++i) {
      if (IsLoading()) {
        value[aiSize - 1 - i] = field[i];
      } else {
        field[i] = value[aiSize - 1 - i];
      }
    }
  }
  miPos += aiSize;
}

int CStandardSerialize::SerializeString(char* apText, int aiSize) {
  assert(apText != nullptr && aiSize > 0 && "a text field holds at least its zero");
  if (apText == nullptr || aiSize <= 0) {
    mbFailed = true;
    return -1;
  }

  if (IsLoading()) {
    if (Remaining() < kTextCountSize) {
      // The body ended before this text: like an integer, it keeps the value
      // the caller cleared it to.
      EndBodyHere();
      return -1;
    }
    std::uint16_t count = 0;
    MoveScalar(&count, kTextCountSize);
    if (count >= aiSize || count > Remaining()) {
      apText[0] = '\0';
      mbFailed = true;
      return -1;
    }
    std::memcpy(apText, mpBuffer + miPos, count);
    apText[count] = '\0';
    miPos += count;
    return 1;
  }

  // A text that fills its array without a zero is still bounded by it.
  const void* zero = std::memchr(apText, '\0', static_cast<std::size_t>(aiSize));
  const int length =
      zero != nullptr ? static_cast<int>(static_cast<const char*>(zero) - apText) : aiSize;
  const int count = length < aiSize ? length : CutToCharacter(apText, length, aiSize - 1);
  if (kTextCountSize + count > Remaining()) {
    mbFailed = true;
    return -1;
  }
  std::uint16_t wireCount = static_cast<std::uint16_t>(count);
  MoveScalar(&wireCount, kTextCountSize);
  std::memcpy(mpBuffer + miPos, apText, static_cast<std::size_t>(count));
  miPos += count;
  return 1;
}

int CStandardSerialize::SerializeRaw(void* apBytes, int aiLength, int aiBound) {
  if (aiLength > aiBound) {
    mbFailed = true;
    return -1;
  }
  return SerializeRaw(apBytes, aiLength);
}

int CStandardSerialize::SerializeRaw(void* apBytes, int aiLength) {
  if (aiLength < 0 || aiLength > Remaining()) {
    mbFailed = true;
    return -1;
  }
  if (aiLength == 0) {
    return 1;
  }
  assert(apBytes != nullptr);
  if (IsLoading()) {
    std::memcpy(apBytes, mpBuffer + miPos, static_cast<std::size_t>(aiLength));
  } else {
    std::memcpy(mpBuffer + miPos, apBytes, static_cast<std::size_t>(aiLength));
  }
  miPos += aiLength;
  return 1;
}

#include "omgSDK/RoomKernel/base/pack/COStandardSerialize.h"

#include <cstring>

#include "omgSDK/RoomKernel/base/OByteOrder.h"

void COStandardSerialize::Init(char* apBuffer, int aiLength, int aiMode) {
  miMode = aiMode == kStore ? kStore : kLoad;
  mpOut = miMode == kStore ? apBuffer : nullptr;
  mpIn = apBuffer;
  miLength = apBuffer != nullptr && aiLength > 0 ? aiLength : 0;
  miPos = 0;
  mbFailed = false;
  mbEnded = false;
}

void COStandardSerialize::Init(const char* apBuffer, int aiLength) {
  miMode = kLoad;
  mpOut = nullptr;
  mpIn = apBuffer;
  miLength = apBuffer != nullptr && aiLength > 0 ? aiLength : 0;
  miPos = 0;
  mbFailed = false;
  mbEnded = false;
}

int COStandardSerialize::Short() {
  // Storing, a field left out would shift everything behind it; loading, the
  // record simply ends here.
  if (IsLoading()) {
    mbEnded = true;
  } else {
    mbFailed = true;
  }
  return -1;
}

int COStandardSerialize::MoveScalar(void* apValue, std::size_t auiSize) {
  if (!Active()) {
    return -1;
  }
  if (static_cast<std::size_t>(Remaining()) < auiSize) {
    return Short();
  }
  if (IsLoading()) {
    const char* p = mpIn + miPos;
    switch (auiSize) {
      case 1: std::memcpy(apValue, p, 1); break;
      case 2: { const std::uint16_t v = omg::LoadLE16(p); std::memcpy(apValue, &v, 2); break; }
      case 4: { const std::uint32_t v = omg::LoadLE32(p); std::memcpy(apValue, &v, 4); break; }
      default: { const std::uint64_t v = omg::LoadLE64(p); std::memcpy(apValue, &v, 8); break; }
    }
  } else {
    char* p = mpOut + miPos;
    switch (auiSize) {
      case 1: std::memcpy(p, apValue, 1); break;
      case 2: { std::uint16_t v; std::memcpy(&v, apValue, 2); omg::StoreLE16(p, v); break; }
      case 4: { std::uint32_t v; std::memcpy(&v, apValue, 4); omg::StoreLE32(p, v); break; }
      default: { std::uint64_t v; std::memcpy(&v, apValue, 8); omg::StoreLE64(p, v); break; }
    }
  }
  miPos += static_cast<int>(auiSize);
  return 1;
}

int COStandardSerialize::Serialize(bool& abValue) {
  // Through a byte: any value a peer sends other than 0 reads as true, and a
  // bool is never loaded from a byte that is not 0 or 1.
  std::uint8_t byte = abValue ? 1 : 0;
  const int result = MoveScalar(&byte, 1);
  if (result == 1 && IsLoading()) {
    abValue = byte != 0;
  }
  return result;
}

int COStandardSerialize::SerializeString(char* apText, std::uint16_t ausFieldSize) {
  if (!Active()) {
    return -1;
  }
  if (apText == nullptr || ausFieldSize == 0) {
    mbFailed = true;
    return -1;
  }
  if (Remaining() < 2) {
    return Short();
  }
  if (!IsLoading()) {
    const std::size_t count = strnlen(apText, ausFieldSize);
    if (count >= ausFieldSize || static_cast<std::size_t>(Remaining()) < 2 + count) {
      mbFailed = true;
      return -1;
    }
    omg::StoreLE16(mpOut + miPos, static_cast<std::uint16_t>(count));
    std::memcpy(mpOut + miPos + 2, apText, count);
    miPos += static_cast<int>(2 + count);
    return 1;
  }

  const std::uint16_t count = omg::LoadLE16(mpIn + miPos);
  if (count >= ausFieldSize || Remaining() - 2 < count) {
    mbFailed = true;
    return -1;
  }
  std::memcpy(apText, mpIn + miPos + 2, count);
  apText[count] = '\0';
  miPos += 2 + count;
  return 1;
}

int COStandardSerialize::SerializeBytes(void* apBytes, std::uint16_t ausCount) {
  if (!Active()) {
    return -1;
  }
  if (apBytes == nullptr && ausCount > 0) {
    mbFailed = true;
    return -1;
  }
  if (Remaining() < ausCount) {
    return Short();
  }
  if (ausCount > 0) {
    if (IsLoading()) {
      std::memcpy(apBytes, mpIn + miPos, ausCount);
    } else {
      std::memcpy(mpOut + miPos, apBytes, ausCount);
    }
  }
  miPos += ausCount;
  return 1;
}

int COStandardSerialize::SerializeBytes(void* apBytes, std::uint16_t ausCount,
                                        std::uint16_t ausCapacity) {
  if (!Active()) {
    return -1;
  }
  if (ausCapacity < ausCount) {
    mbFailed = true;
    return -1;
  }
  return SerializeBytes(apBytes, ausCount);
}

bool COStandardSerialize::CheckCount(std::size_t auiCount, std::size_t auiMinEntrySize) {
  if (!Active()) {
    return false;
  }
  const std::size_t entrySize = auiMinEntrySize > 0 ? auiMinEntrySize : 1;
  if (auiCount > static_cast<std::size_t>(Remaining()) / entrySize) {
    mbFailed = true;
    return false;
  }
  return true;
}

/*
 * Reads or writes one flat little-endian record through a cursor over a single caller buffer. Init
 * picks the mode and resets the position and both flags. Each field call first asks Active() and
 * returns -1 when it is not. Otherwise it moves one field and advances miPos. A malformed or
 * unfitting field sets mbFailed. A load that runs out of bytes sets mbEnded instead, so callers
 * can tell a short record from a bad one.
 */
#include "omgSDK/RoomKernel/base/pack/COStandardSerialize.h"

#include <cstring>
#include <type_traits>

#include "omgSDK/RoomKernel/base/OByteOrder.h"

void COStandardSerialize::Init(char* apBuffer, int aiLength, int aiMode) {
  // Any mode other than kStore loads.
  miMode = aiMode == kStore ? kStore : kLoad;
  // With no output pointer while loading, a load never writes into the buffer.
  mpOut = miMode == kStore ? apBuffer : nullptr;
  mpIn = apBuffer;
  // A null buffer or non-positive length gives zero bytes, so the first field already comes up
  // short.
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

template <typename T>
int COStandardSerialize::MoveInteger(T& aValue) {
  using Unsigned = std::make_unsigned_t<T>;
  constexpr int kSize = sizeof(T);
  if (!Active()) {
    return -1;
  }
  if (Remaining() < kSize) {
    return Short();
  }
  if (IsLoading()) {
    Unsigned value = 0;
    for (int i = 0; i < kSize; ++i) {
      const auto byte = static_cast<Unsigned>(static_cast<unsigned char>(mpIn[miPos + i]));
      value = static_cast<Unsigned>(value | byte << (8 * i));
    }
    aValue = static_cast<T>(value);
  } else {
    // Stores the least significant byte first, matching the load above.
    const auto value = static_cast<Unsigned>(aValue);
    for (int i = 0; i < kSize; ++i) {
      mpOut[miPos + i] = static_cast<char>(value >> (8 * i));
    }
  }
  miPos += kSize;
  return 1;
}

int COStandardSerialize::Serialize(std::uint8_t& aValue) { return MoveInteger(aValue); }
int COStandardSerialize::Serialize(std::uint16_t& aValue) { return MoveInteger(aValue); }
int COStandardSerialize::Serialize(std::uint32_t& aValue) { return MoveInteger(aValue); }
int COStandardSerialize::Serialize(std::int32_t& aValue) { return MoveInteger(aValue); }
int COStandardSerialize::Serialize(std::int64_t& aValue) { return MoveInteger(aValue); }

int COStandardSerialize::Serialize(bool& abValue) {
  // Through a byte: any value a peer sends other than 0 reads as true, and a
  // bool is never loaded from a byte that is not 0 or 1.
  std::uint8_t byte = abValue ? 1 : 0;
  const int result = MoveInteger(byte);
  if (result == 1 && IsLoading()) {
    abValue = byte != 0;
  }
  return result;
}

// A length-prefixed text. For a field size of 8, "hello" stores prefix 5 and 5 bytes, moving the
// cursor by 7. A text with no zero in its first 8 bytes fails, because a load must leave room for
// the zero.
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
    // strnlen never reads past the field, even when the text has no zero.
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
  // Rejects a stored count that would not leave room for the zero in the field, or that runs past
  // the remaining bytes.
  if (count >= ausFieldSize || Remaining() - 2 < count) {
    mbFailed = true;
    return -1;
  }
  std::memcpy(apText, mpIn + miPos + 2, count);
  // The loaded text is always zero-terminated.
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
  // Checked before copying, so a short record writes nothing into apBytes.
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
  // The count exceeding the destination sets mbFailed even when loading, since the record is
  // malformed rather than merely short.
  if (ausCapacity < ausCount) {
    mbFailed = true;
    return -1;
  }
  return SerializeBytes(apBytes, ausCount);
}

// For element counts read from a record: each entry needs at least auiMinEntrySize bytes. With 10
// bytes left and a minimum of 4, up to 2 entries pass and 3 fails. Dividing the remainder avoids
// overflow in count times size.
bool COStandardSerialize::CheckCount(std::size_t auiCount, std::size_t auiMinEntrySize) {
  if (!Active()) {
    return false;
  }
  // A zero entry size is taken as 1.
  const std::size_t entrySize = auiMinEntrySize > 0 ? auiMinEntrySize : 1;
  if (auiCount > static_cast<std::size_t>(Remaining()) / entrySize) {
    mbFailed = true;
    return false;
  }
  return true;
}

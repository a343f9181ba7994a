#include "RoomKernel/base/pack/PushRecords.h"

#include <cstring>
#include <limits>
#include <type_traits>

#include "RoomKernel/base/Common.h"

namespace {

template <typename T>
T SwapBytes(T aValue) {
  using U = std::make_unsigned_t<T>;
  auto value = static_cast<U>(aValue);
  U swapped = 0;
  for (std::size_t i = 0; i < sizeof(U); ++i) {
    swapped = static_cast<U>((swapped << 8) | (value & 0xFF));
    value = static_cast<U>(value >> 8);
  }
  return static_cast<T>(swapped);
}

// The body serializer moves integers little-endian; a push field goes through
// it byte-swapped. Unlike a room record, a push record has no optional tail:
// a field the body does not hold fails the record, or a cut-off login answer
// would read as result 0.
template <typename T>
void MoveBigEndian(CStandardSerialize& aSerializer, T& aValue) {
  if (aSerializer.Failed()) return;
  if (aSerializer.IsLoading() && aSerializer.Remaining() < static_cast<int>(sizeof(T))) {
    aSerializer.Fail();
    return;
  }
  T wire = aSerializer.IsLoading() ? T{} : SwapBytes(aValue);
  aSerializer.Serialize(wire);
  if (aSerializer.IsLoading()) aValue = SwapBytes(wire);
}

// A byte run after its own uint16 length. Reading takes memory only for a
// length the body can still hold.
void MoveCountedBytes(CStandardSerialize& aSerializer, std::string& aBytes) {
  if (aSerializer.Failed()) return;
  std::uint16_t length = 0;
  if (!aSerializer.IsLoading()) {
    if (aBytes.size() > std::numeric_limits<std::uint16_t>::max()) {
      aSerializer.Fail();
      return;
    }
    length = static_cast<std::uint16_t>(aBytes.size());
  }
  MoveBigEndian(aSerializer, length);
  if (aSerializer.Failed()) return;
  if (aSerializer.IsLoading()) {
    if (length > aSerializer.Remaining()) {
      aSerializer.Fail();
      return;
    }
    aBytes.assign(length, '\0');
  }
  if (length > 0 && aSerializer.SerializeRaw(aBytes.data(), length) < 0) {
    aSerializer.Fail();
  }
}

int Result(CStandardSerialize& aSerializer) { return aSerializer.Failed() ? -1 : 1; }

}  // namespace

namespace roomkernel {

void FillMpsLoginBlock(int aiFlag, std::uint8_t (&aBlock)[kMpsLoginBlockBytes],
                       std::uint32_t* apWord) {
  std::memset(aBlock, 0, sizeof(aBlock));
  aBlock[0] = 0x01;
  if (aiFlag > 0) aBlock[0] |= 0x02;
  aBlock[1] = 1;
  *apWord = kMpsLoginWord;
}

std::optional<SMpsRedirect> ParseMpsRedirect(const std::string& astrPayload) {
  if (astrPayload.size() < kMpsRedirectBytes) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(astrPayload.data());
  const std::uint32_t address = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                                (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
  const auto port = static_cast<std::uint16_t>(bytes[4] | (bytes[5] << 8));
  const std::uint8_t first = bytes[0];
  // "This network", multicast and the reserved block up to the broadcast
  // address: nothing a server can be reached at.
  if (port == 0 || first == 0 || first >= 224) return std::nullopt;
  return SMpsRedirect{CCommon::FormatIPv4(address), port};
}

}  // namespace roomkernel

int STRU_CL_TCP_MPS_PKG_BASE::Serialize(CStandardSerialize& aSerializer) {
  MoveBigEndian(aSerializer, musCommand);
  MoveBigEndian(aSerializer, muiReserved);
  MoveBigEndian(aSerializer, muiTime);
  return Result(aSerializer);
}

//    0  head (command 0x0001)
//   10  u64 user id
//   18  u16 client type
//   20  u32 8194
//   24  16 bytes: 01 01, then 14 zero bytes
//   40
int STRU_CL_TCP_MPS_PKG_LOGIN_RQ::Serialize(CStandardSerialize& aSerializer) {
  STRU_CL_TCP_MPS_PKG_BASE::Serialize(aSerializer);
  MoveBigEndian(aSerializer, mui64UserId);
  MoveBigEndian(aSerializer, musClientType);
  MoveBigEndian(aSerializer, muiLoginWord);
  if (!aSerializer.Failed() && aSerializer.SerializeRaw(mbyBlock, sizeof(mbyBlock)) < 0) {
    aSerializer.Fail();
  }
  return Result(aSerializer);
}

//    0  head (command 0x8001)
//   10  u16 result
//   12  u8  not read
//   13  u16 payload length n
//   15  n bytes payload
int STRU_CL_TCP_MPS_PKG_LOGIN_ACK::Serialize(CStandardSerialize& aSerializer) {
  STRU_CL_TCP_MPS_PKG_BASE::Serialize(aSerializer);
  MoveBigEndian(aSerializer, musResult);
  MoveBigEndian(aSerializer, mbyField);
  MoveCountedBytes(aSerializer, mstrPayload);
  return Result(aSerializer);
}

//    0  head (command 0x0002)
//   10  u8  encoding
//   11  u16 text length n
//   13  n bytes text, no terminator
int STRU_CL_TCP_MPS_PKG_PUSH_MSG::Serialize(CStandardSerialize& aSerializer) {
  STRU_CL_TCP_MPS_PKG_BASE::Serialize(aSerializer);
  MoveBigEndian(aSerializer, mbyEncoding);
  MoveCountedBytes(aSerializer, mstrText);
  return Result(aSerializer);
}

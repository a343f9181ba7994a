// The first byte picks the decoder; the rest is what a peer sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "omgSDK/RoomKernel/base/pack/CRecvPack.h"
#include "omgSDK/RoomKernel/base/pack/CSendPack.h"
#include "omgSDK/RoomKernel/base/pack/OAnswerRecords.h"
#include "omgSDK/RoomKernel/base/pack/OFrameFormat.h"
#include "omgSDK/RoomKernel/base/pack/ORequestRecords.h"

namespace {

// Room enough for any record that was read back.
constexpr int kPackRoom = 65535;

// Aborting is what makes libFuzzer record a failure. Unlike assert, this check also stays in
// builds with NDEBUG.
void Check(bool abCondition) {
  if (!abCondition) std::abort();
}

// A datagram that was accepted must come back unchanged through the writer.
void RoundTripAccepted(const CRecvPack& aPack) {
  // The writer is given every field the reader exposed. Kind has no constructor slot, so it is set
  // afterwards.
  CSendPack again(aPack.GetHost(), aPack.GetPort(), aPack.GetBody(), aPack.GetBodyLength(),
                  aPack.GetSeq(), aPack.GetReplyType(), 0, aPack.GetNeedReply(), aPack.GetUserId(),
                  aPack.GetSessionKey(), aPack.GetClearMsgId());
  again.SetKind(aPack.GetKind());
  // The buffer holds the length prefix plus the largest frame the reader accepts, so packing an
  // accepted datagram must succeed here.
  std::vector<char> datagram(omg::kLengthPrefixSize + omg::kMaxReceivedFrameLength);
  std::uint16_t length = 0;
  Check(again.PackDatagram(datagram.data(), &length, static_cast<std::uint16_t>(datagram.size())) ==
        1);
  // Reading back uses the same host and port, so only the fields read from the bytes are compared.
  // The session key is compared as a zero-ended text, not as raw bytes.
  CRecvPack back(aPack.GetHost(), aPack.GetPort());
  Check(back.UnpackDatagram(datagram.data(), length) == 1);
  Check(back.GetBodyLength() == aPack.GetBodyLength());
  Check(std::memcmp(back.GetBody(), aPack.GetBody(), aPack.GetBodyLength()) == 0);
  Check(back.GetSeq() == aPack.GetSeq() && back.GetUserId() == aPack.GetUserId());
  Check(back.GetReplyType() == aPack.GetReplyType() && back.GetKind() == aPack.GetKind());
  Check(back.GetNeedReply() == aPack.GetNeedReply());
  Check(back.GetClearMsgId() == aPack.GetClearMsgId());
  Check(std::strcmp(back.GetSessionKey(), aPack.GetSessionKey()) == 0);
}

// strlen on a key or host that is missing its zero would run past the field, and the sanitizers
// would catch it.
void CheckFields(const CRecvPack& aPack) {
  Check(aPack.GetBodyLength() <= omg::kBodyCapacity);
  Check(std::strlen(aPack.GetSessionKey()) <= omg::kSessionKeyLength);
  Check(std::strlen(aPack.GetHost()) <= omg::kRecvHostMaxLength);
}

// A record that was read packs again (its texts and counts are within their
// limits), and what it packs to reads back to the same bytes.
template <typename R>
void Record(const std::uint8_t* apData, std::size_t aSize) {
  // Bytes that the record's reader rejects are not checked further. Only accepted records must
  // reach a fixed point: pack, unpack, then pack again to the same length and bytes.
  R record;
  if (record.Unpack(reinterpret_cast<const char*>(apData), static_cast<int>(aSize)) != 1) {
    return;
  }
  std::vector<char> first(kPackRoom);
  const int firstLength = record.Pack(first.data(), kPackRoom);
  // Any result below two bytes counts as a failure to pack a record that had just been read.
  Check(firstLength >= 2);
  R back;
  Check(back.Unpack(first.data(), firstLength) == 1);
  std::vector<char> second(kPackRoom);
  const int secondLength = back.Pack(second.data(), kPackRoom);
  Check(secondLength == firstLength);
  Check(std::memcmp(first.data(), second.data(), static_cast<std::size_t>(firstLength)) == 0);
}

// An accepted datagram must have bounded fields and survive a round trip. A rejected one must give
// a reason.
void Datagram(const std::uint8_t* apData, std::size_t aSize) {
  CRecvPack pack("127.0.0.1", 8007);
  if (pack.UnpackDatagram(reinterpret_cast<const char*>(apData), aSize) == 1) {
    CheckFields(pack);
    RoundTripAccepted(pack);
  } else {
    Check(!pack.GetRejectReason().empty());
  }
}

// The template flag makes the plain frame and the deciphered frame separate decoders, each with
// its own selector value.
template <bool kDecipher>
void Frame(const std::uint8_t* apData, std::size_t aSize) {
  CRecvPack pack("127.0.0.1", 8007);
  std::uint32_t trailer = 0;
  // UnpackFrame takes a 16-bit length, so the length is clamped rather than left to wrap. A
  // 70000-byte input is read as its first 65535 bytes, not as 4464.
  const auto length = static_cast<std::uint16_t>(aSize > 0xFFFF ? 0xFFFF : aSize);
  if (pack.UnpackFrame(reinterpret_cast<const char*>(apData), length, &trailer, kDecipher) == 1) {
    CheckFields(pack);
  }
}

using Decoder = void (*)(const std::uint8_t*, std::size_t);
// A decoder's index here is the selector value that picks it, so reordering the table changes
// which decoder each stored input reaches.
constexpr Decoder kDecoders[] = {
    Datagram,
    Frame<false>,
    Frame<true>,
    Record<STRU_ZELL_ACS_CL_LGI_RS>,
    Record<STRU_ZELL_ACS_CL_HEARTBEAT_RS>,
    Record<STRU_ZELL_ACS_CL_GETUSERINFO_RS>,
    Record<STRU_ZELL_ACS_CL_REDIRECT>,
    Record<STRU_ZELL_ACS_CL_DOWN_HALLROOM_RS>,
    Record<STRU_ZELL_ACS_CL_GETUSERVALUEINFO_RS>,
    Record<STRU_ZELL_ACS_CL_CHG_SELF_INFO_RS>,
    Record<STRU_ZELL_CL_ACS_STORE_ROOM_ID>,
    Record<STRU_ZELL_CL_ACS_CHG_STATUS_CM>,
    Record<STRU_ZELL_CL_ACS_LGI_RQ>,
    Record<STRU_ZELL_CL_ACS_HEARTBEAT_RQ>,
    Record<STRU_ZELL_CL_ACS_GETUSERINFO_RQ>,
    Record<STRU_ZELL_CL_ACS_CHG_SELF_INFO_ID_390>,
    Record<STRU_ZELL_CL_ACS_DOWN_HALLROOM_RQ>,
    Record<STRU_ZELL_CL_ACS_GETUSERVALUEINFO_RQ>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aSize) {
  // An empty input has no selector byte.
  if (aSize == 0) return 0;
  // The modulo keeps every first byte inside the table. With 18 entries, byte 20 picks index 2,
  // which is Frame<true>.
  kDecoders[apData[0] % std::size(kDecoders)](apData + 1, aSize - 1);
  return 0;
}

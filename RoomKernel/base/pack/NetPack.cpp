#include "RoomKernel/base/pack/NetPack.h"

#include <cassert>
#include <cstring>

namespace {

// Room frame, integers little-endian:
//
//   0      3  head 01 02 03
//   3      2  n, the number of cipher bytes
//   5      1  flag, 1 when sent (not checked when received)
//   6      2  sequence number (not checked when received)
//   8      n  cipher: CBlowfish::Encrypt of the body
//   8+n    3  tail 04 05 06
//   11+n   2  n again
constexpr std::uint8_t kRoomHead[3] = {0x01, 0x02, 0x03};
constexpr std::uint8_t kRoomTail[3] = {0x04, 0x05, 0x06};
constexpr int kRoomLengthOffset = 3;
constexpr int kRoomFlagOffset = 5;
constexpr int kRoomSequenceOffset = 6;
constexpr int kRoomCipherOffset = 8;
constexpr int kRoomFrameOverhead = 13;  // everything but the cipher
constexpr std::uint8_t kRoomFlagSent = 1;
// Neither a body nor its ciphertext may exceed this: the peers' buffers for
// one frame body are this large.
constexpr int kRoomMaxBodyLength = 2560;
constexpr int kRoomMaxCipherLength = 2560;

// Push frame, the total length big-endian:
//
//   0      1  head 03
//   1      2  total = payload length + 6
//   3      2  zero (not checked when received)
//   5      L  payload
//   5+L    1  tail 07
constexpr std::uint8_t kPushHead = 0x03;
constexpr std::uint8_t kPushTail = 0x07;
constexpr int kPushTotalOffset = 1;
constexpr int kPushPayloadOffset = 5;
constexpr int kPushFrameOverhead = 6;
constexpr int kPushMaxBodyLength = 2560;

std::uint16_t ReadLe16(const char* apBytes) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(apBytes);
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

void WriteLe16(std::uint16_t ausValue, char* apBytes) {
  apBytes[0] = static_cast<char>(ausValue & 0xFF);
  apBytes[1] = static_cast<char>(ausValue >> 8);
}

std::uint16_t ReadBe16(const char* apBytes) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(apBytes);
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

void WriteBe16(std::uint16_t ausValue, char* apBytes) {
  apBytes[0] = static_cast<char>(ausValue >> 8);
  apBytes[1] = static_cast<char>(ausValue & 0xFF);
}

}  // namespace

CNetPackCRS::CNetPackCRS() = default;

int CNetPackCRS::Pack(const char* apBody, int aiBodyLength, char* apOut, int* apCapacity) {
  assert(apOut != nullptr && apCapacity != nullptr);
  assert((apBody != nullptr || aiBodyLength <= 0) && "a null body has nothing to frame");
  if (aiBodyLength < 0 || aiBodyLength > kRoomMaxBodyLength || *apCapacity < aiBodyLength) {
    return kNetPackTooLong;
  }
  const std::uint16_t cipherLength =
      CBlowfish::CipherLength(static_cast<std::uint32_t>(aiBodyLength));
  // Bodies of 2559 and 2560 bytes pass the first test but their ciphertext
  // (2568 bytes) would not fit the peer's frame buffer.
  if (cipherLength > kRoomMaxCipherLength) {
    return kNetPackTooLong;
  }
  const int frameLength = cipherLength + kRoomFrameOverhead;
  if (*apCapacity < frameLength) {
    return kNetPackNoRoom;
  }

  std::uint16_t written = 0;
  if (mBlowfish.Encrypt(apBody, static_cast<std::uint32_t>(aiBodyLength), apOut + kRoomCipherOffset,
                        &written) != 1 ||
      written != cipherLength) {
    return kNetPackBadHead;
  }
  std::uint16_t sequence = 0;
  {
    // Any thread may send; the lock keeps every frame's number unique.
    COAutoLock guard(&mLock);
    sequence = musSequence++;
  }
  std::memcpy(apOut, kRoomHead, sizeof(kRoomHead));
  WriteLe16(cipherLength, apOut + kRoomLengthOffset);
  apOut[kRoomFlagOffset] = static_cast<char>(kRoomFlagSent);
  WriteLe16(sequence, apOut + kRoomSequenceOffset);
  char* tail = apOut + kRoomCipherOffset + cipherLength;
  std::memcpy(tail, kRoomTail, sizeof(kRoomTail));
  WriteLe16(cipherLength, tail + sizeof(kRoomTail));

  *apCapacity = frameLength;
  return frameLength;
}

int CNetPackCRS::Unpack(const char* apData, int aiDataLength, char* apOut, int* apOutLength,
                        int* apConsumed) {
  assert(apOut != nullptr && apOutLength != nullptr && apConsumed != nullptr);
  if (aiDataLength < kRoomFrameOverhead) {
    return kNetPackIncomplete;
  }
  if (std::memcmp(apData, kRoomHead, sizeof(kRoomHead)) != 0) {
    return kNetPackBadHead;
  }
  const int cipherLength = ReadLe16(apData + kRoomLengthOffset);
  // Refused before waiting for the rest: a frame that cannot be delivered
  // must end the connection rather than fill the receive cache. The body is
  // at most n - 2 bytes, so once n fits, the body does too.
  if (cipherLength > *apOutLength) {
    return kNetPackOversize;
  }
  if (aiDataLength - kRoomFrameOverhead < cipherLength) {
    return kNetPackIncomplete;
  }

  std::uint16_t bodyLength = 0;
  if (mBlowfish.Decrypt(apData + kRoomCipherOffset, static_cast<std::uint32_t>(cipherLength), apOut,
                        &bodyLength) != 1) {
    return kNetPackBadCipher;
  }
  const char* tail = apData + kRoomCipherOffset + cipherLength;
  if (std::memcmp(tail, kRoomTail, sizeof(kRoomTail)) != 0) {
    return kNetPackBadTail;
  }
  if (ReadLe16(tail + sizeof(kRoomTail)) != cipherLength) {
    return kNetPackBadLength;
  }
  *apOutLength = bodyLength;
  *apConsumed = cipherLength + kRoomFrameOverhead;
  return kNetPackTaken;
}

int CNetPackMPS::Pack(const char* apBody, int aiBodyLength, char* apOut, int* apCapacity) {
  assert(apOut != nullptr && apCapacity != nullptr);
  assert((apBody != nullptr || aiBodyLength <= 0) && "a null body has nothing to frame");
  if (aiBodyLength < 0 || aiBodyLength > kPushMaxBodyLength ||
      *apCapacity < aiBodyLength + kPushFrameOverhead) {
    return kNetPackTooLong;
  }
  const int total = aiBodyLength + kPushFrameOverhead;
  apOut[0] = static_cast<char>(kPushHead);
  WriteBe16(static_cast<std::uint16_t>(total), apOut + kPushTotalOffset);
  apOut[3] = 0;
  apOut[4] = 0;
  if (aiBodyLength > 0) {
    std::memcpy(apOut + kPushPayloadOffset, apBody, static_cast<std::size_t>(aiBodyLength));
  }
  apOut[total - 1] = static_cast<char>(kPushTail);
  *apCapacity = total;
  return total;
}

int CNetPackMPS::Unpack(const char* apData, int aiDataLength, char* apOut, int* apOutLength,
                        int* apConsumed) {
  assert(apOut != nullptr && apOutLength != nullptr && apConsumed != nullptr);
  if (aiDataLength <= 0) {
    return kNetPackIncomplete;
  }
  if (static_cast<std::uint8_t>(apData[0]) != kPushHead) {
    return kNetPackBadHead;
  }
  if (aiDataLength < kPushTotalOffset + 2) {
    return kNetPackIncomplete;
  }
  const int total = ReadBe16(apData + kPushTotalOffset);
  // A total below the frame's own overhead has no payload length at all; one
  // whose payload cannot be delivered is refused before its rest arrives.
  if (total < kPushFrameOverhead || total - kPushFrameOverhead > *apOutLength) {
    return kNetPackOversize;
  }
  if (total > aiDataLength) {
    return kNetPackIncomplete;
  }
  if (static_cast<std::uint8_t>(apData[total - 1]) != kPushTail) {
    return kNetPackBadTail;
  }
  const int payloadLength = total - kPushFrameOverhead;
  if (payloadLength > 0) {
    std::memcpy(apOut, apData + kPushPayloadOffset, static_cast<std::size_t>(payloadLength));
  }
  *apOutLength = payloadLength;
  *apConsumed = total;
  return kNetPackTaken;
}

/*
 * Builds outgoing account datagrams. The constructor copies the body and the session fields into
 * the pack, and WritePlainFrame lays them out as the plain frame. PackFrame enciphers that frame
 * between the clear message id and the trailer, and PackDatagram puts the uint16 frame length in
 * front. Once the constructor refuses a body, every PackFrame and PackDatagram call returns -1.
 * Each packing step checks the room it needs before it writes the frame.
 */
#include "omgSDK/RoomKernel/base/pack/CSendPack.h"

#include <cstring>

#include "omgSDK/RoomKernel/base/OByteOrder.h"
#include "omgSDK/RoomKernel/base/OConfig.h"
#include "omgSDK/RoomKernel/base/pack/COBlowfish.h"

CSendPack::CSendPack(const char* apHost, std::uint16_t ausPort, const char* apBody,
                     std::uint16_t ausBodyLength, std::uint16_t ausSeq, std::uint8_t aucReplyType,
                     std::uint8_t aucRetries, bool abNeedReply, std::uint64_t auiUserId,
                     const char* apSessionKey, std::uint16_t ausClearMsgId) {
  AssignHost(apHost, omg::kSendHostMaxLength);
  musPort = ausPort;
  // A refused body leaves musBodyLength untouched and sets a flag instead of being cut short.
  if (ausBodyLength > omg::kBodyCapacity || (ausBodyLength > 0 && apBody == nullptr)) {
    mbBodyRefused = true;
  } else {
    if (ausBodyLength > 0) {
      std::memcpy(mBody, apBody, ausBodyLength);
    }
    musBodyLength = ausBodyLength;
  }
  musSeq = ausSeq;
  mucReplyType = aucReplyType;
  miRetriesLeft = aucRetries;
  mbNeedReply = abNeedReply;
  muiUserId = auiUserId;
  AssignSessionKey(apSessionKey);
  musClearMsgId = ausClearMsgId;
}

// Body, sequence, user id, host and retries keep their values.
void CSendPack::Reset() {
  mucReplyType = 0;
  mbNeedReply = false;
  AssignSessionKey(nullptr);
}

void CSendPack::WritePlainFrame(char* apOut) const {
  char* p = apOut;
  *p++ = static_cast<char>(mucKind);
  omg::StoreLE16(p, musBodyLength);
  p += 2;
  if (musBodyLength > 0) {
    std::memcpy(p, mBody, musBodyLength);
    p += musBodyLength;
  }
  omg::StoreLE16(p, musSeq);
  p += 2;
  *p++ = static_cast<char>(mucReplyType);
  *p++ = static_cast<char>(mbNeedReply ? 1 : 0);
  omg::StoreLE64(p, muiUserId);
  p += 8;
  // The key field is zero-padded, so a short key still fills its 32 bytes.
  std::memcpy(p, mszSessionKey, omg::kSessionKeyLength);
}

int CSendPack::PackFrame(char* apOut, std::uint16_t* apOutLength, std::uint16_t ausCapacity,
                         std::uint32_t auiTrailer, bool abEncipher) const {
  const std::size_t plainLength = PlainFrameLength();
  if (mbBodyRefused || apOut == nullptr || apOutLength == nullptr) {
    return -1;
  }
  if (!abEncipher) {
    if (plainLength > ausCapacity || plainLength > omg::kMaxWorkLength) {
      return -1;
    }
    WritePlainFrame(apOut);
    *apOutLength = static_cast<std::uint16_t>(plainLength);
    return 1;
  }

  // The cipher's length prefix plus the text must fit in kMaxWorkLength, which allows at most
  // 19998 plain bytes.
  if (plainLength > omg::kMaxPlainLength) {
    return -1;
  }
  // Example: a 10-byte body gives 57 plain bytes; 57 + 2 = 59 rounds up to 64 cipher bytes, making
  // a 70-byte frame.
  const std::size_t cipherLength = omg::CipherLengthFor(plainLength);
  const std::size_t frameLength = omg::kFrameOverhead + cipherLength;
  if (frameLength > ausCapacity) {
    return -1;
  }
  // The plain frame is built where the cipher expects it (behind the clear id
  // and the plain length) and enciphered in place.
  char* cipher = apOut + omg::kClearIdSize;
  WritePlainFrame(cipher + omg::kPlainLengthSize);
  std::uint16_t written = 0;
  if (AccountFrameCipher().Encrypt(cipher + omg::kPlainLengthSize,
                                   static_cast<std::uint32_t>(plainLength), cipher,
                                   &written) != 1) {
    return -1;
  }
  omg::StoreLE16(apOut, musClearMsgId);
  // The trailer goes directly behind the bytes that Encrypt reports it wrote.
  omg::StoreLE32(cipher + written, auiTrailer);
  *apOutLength = static_cast<std::uint16_t>(frameLength);
  return 1;
}

int CSendPack::PackDatagram(char* apOut, std::uint16_t* apOutLength,
                            std::uint16_t ausCapacity) const {
  if (apOut == nullptr || apOutLength == nullptr || ausCapacity < omg::kLengthPrefixSize) {
    return -1;
  }
  std::uint16_t frameLength = 0;
  // Example: the 1025-byte send buffer leaves 1023 bytes for the frame, 1016 for whole cipher
  // blocks and 1014 for the plain frame, so the body can be at most 967 bytes.
  if (PackFrame(apOut + omg::kLengthPrefixSize, &frameLength,
                static_cast<std::uint16_t>(ausCapacity - omg::kLengthPrefixSize),
                omg::kFrameTrailer, true) != 1) {
    return -1;
  }
  // The prefix is written only after the frame is packed successfully.
  omg::StoreLE16(apOut, frameLength);
  *apOutLength = static_cast<std::uint16_t>(frameLength + omg::kLengthPrefixSize);
  return 1;
}

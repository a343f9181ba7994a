/*
 * Turns a received account datagram into a filled pack. UnpackDatagram checks the uint16 length
 * prefix against the bytes that arrived, then hands the frame to UnpackFrame. UnpackFrame
 * deciphers the frame and checks every length the peer supplied. Only then does it copy the kind,
 * body, sequence, reply fields, user id and session key into the pack. A failed check goes through
 * Reject, which stores the reason and returns -1 before any frame field changes. GetMsgId reads
 * the body that the last successful unpack left.
 */
#include "omgSDK/RoomKernel/base/pack/CRecvPack.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "omgSDK/RoomKernel/base/OByteOrder.h"
#include "omgSDK/RoomKernel/base/pack/COBlowfish.h"

CRecvPack::CRecvPack(const char* apSourceAddress, std::uint16_t ausSourcePort) {
  AssignHost(apSourceAddress, omg::kRecvHostMaxLength);
  musPort = ausSourcePort;
}

// Formats the reason into 160 bytes, with vsnprintf cutting longer text, and returns -1 so that
// each check can end with return Reject(...).
int CRecvPack::Reject(const char* apFormat, ...) {
  char text[160];
  va_list args;
  va_start(args, apFormat);
  std::vsnprintf(text, sizeof(text), apFormat, args);
  va_end(args);
  mstrRejectReason = text;
  return -1;
}

int CRecvPack::UnpackFrame(const char* apIn, std::uint16_t ausLength, std::uint32_t* apTrailer,
                           bool abDecipher) {
  // Cleared first, so a success leaves the reason empty.
  mstrRejectReason.clear();
  if (apIn == nullptr) {
    return Reject("no frame");
  }
  if (ausLength > omg::kMaxWorkLength) {
    return Reject("frame of %u bytes exceeds %zu", ausLength, omg::kMaxWorkLength);
  }

  // Deciphered text lands here; the stack keeps the receive path free of
  // allocations (a frame is at most kMaxWorkLength bytes).
  char plainBuffer[omg::kMaxWorkLength];
  const char* plain = apIn;
  std::size_t plainLength = ausLength;
  std::uint32_t trailer = 0;
  if (abDecipher) {
    if (ausLength < omg::kMinFrameLength) {
      return Reject("frame of %u bytes is below the smallest of %zu", ausLength,
                    omg::kMinFrameLength);
    }
    // Example: a 70-byte frame leaves 64 cipher bytes, which is eight blocks; a 71-byte frame
    // leaves 65 bytes and is rejected.
    const std::size_t cipherLength = ausLength - omg::kFrameOverhead;
    if (cipherLength % omg::kCipherBlockSize != 0) {
      return Reject("ciphertext of %zu bytes is not whole %zu-byte blocks", cipherLength,
                    omg::kCipherBlockSize);
    }
    // Read from the raw input rather than the deciphered text, and handed back without any check.
    trailer = omg::LoadLE32(apIn + ausLength - omg::kTrailerSize);
    std::uint16_t deciphered = 0;
    if (AccountFrameCipher().Decrypt(apIn + omg::kClearIdSize, static_cast<int>(cipherLength),
                                     plainBuffer, &deciphered) != 1) {
      return Reject("stored plain length runs past the %zu deciphered bytes",
                    cipherLength - omg::kPlainLengthSize);
    }
    plain = plainBuffer;
    plainLength = deciphered;
  }

  // This check and the body check below keep every later read inside plainLength.
  if (plainLength < omg::kPlainOverhead) {
    return Reject("plain frame of %zu bytes is below the smallest of %zu", plainLength,
                  omg::kPlainOverhead);
  }
  const std::uint16_t bodyLength = omg::LoadLE16(plain + 1);
  // Example: a 57-byte plain frame holds 47 overhead bytes plus a 10-byte body, so a stated body
  // length of 11 is rejected.
  if (omg::kPlainOverhead + bodyLength > plainLength) {
    return Reject("body of %u bytes runs past the %zu-byte plain frame", bodyLength, plainLength);
  }

  // Checked: now fill the pack.
  musClearMsgId = ausLength >= omg::kClearIdSize ? omg::LoadLE16(apIn) : 0;
  if (apTrailer != nullptr) {
    *apTrailer = trailer;
  }
  muiTrailer = trailer;
  const char* p = plain;
  mucKind = static_cast<std::uint8_t>(*p);
  p += omg::kPlainHeadSize;
  std::memcpy(mBody, p, bodyLength);
  // musBodyLength still holds the previous body's length, so this clears that body's leftover
  // bytes; for example, a 10-byte body followed by a 4-byte one zeroes bytes 4 to 9.
  std::memset(mBody + bodyLength, 0, musBodyLength > bodyLength ? musBodyLength - bodyLength : 0);
  musBodyLength = bodyLength;
  p += bodyLength;
  musSeq = omg::LoadLE16(p);
  p += 2;
  mucReplyType = static_cast<std::uint8_t>(*p++);
  mbNeedReply = *p++ != 0;
  muiUserId = omg::LoadLE64(p);
  p += 8;
  std::memcpy(mszSessionKey, p, omg::kSessionKeyLength);
  mszSessionKey[omg::kSessionKeyLength] = '\0';
  return 1;
}

int CRecvPack::UnpackDatagram(const char* apData, std::size_t auiLength) {
  mstrRejectReason.clear();
  if (apData == nullptr || auiLength < omg::kLengthPrefixSize + omg::kMinFrameLength) {
    return Reject("datagram of %zu bytes is below the smallest of %zu", auiLength,
                  omg::kLengthPrefixSize + omg::kMinFrameLength);
  }
  // With the 2050-byte frame cap, UnpackFrame's kMaxWorkLength check can never trigger on this
  // path.
  if (auiLength > omg::kLengthPrefixSize + omg::kMaxReceivedFrameLength) {
    return Reject("datagram of %zu bytes exceeds the largest of %zu", auiLength,
                  omg::kLengthPrefixSize + omg::kMaxReceivedFrameLength);
  }
  const std::uint16_t frameLength = omg::LoadLE16(apData);
  if (frameLength > omg::kMaxReceivedFrameLength) {
    return Reject("stated frame of %u bytes exceeds the largest of %zu", frameLength,
                  omg::kMaxReceivedFrameLength);
  }
  // Example: 100 bytes arrive. A stated 120-byte frame fails because 2 + 120 > 100, while a stated
  // 90-byte frame passes and the last 8 bytes are ignored.
  if (omg::kLengthPrefixSize + frameLength > auiLength) {
    return Reject("stated frame of %u bytes runs past the %zu bytes that arrived", frameLength,
                  auiLength - omg::kLengthPrefixSize);
  }
  // No out-pointer is passed for the trailer; it stays readable through GetTrailer().
  return UnpackFrame(apData + omg::kLengthPrefixSize, frameLength, nullptr, true);
}

// The message id is the body's first two bytes, read little-endian.
std::uint16_t CRecvPack::GetMsgId() const { return musBodyLength >= 2 ? omg::LoadLE16(mBody) : 0; }

/*
 * Wraps bodies in Blowfish-enciphered frames and finds such frames again in the bytes read from
 * the relay. Pack enciphers through ProcessBlowfish and takes the next sequence number under the
 * lock. Append stores received bytes in a buffer bounded by the capacity. TakeFrame scans that
 * buffer for a start marker whose length, end marker and repeated length agree, and Unpack
 * deciphers what TakeFrame returns. The buffer and the sequence number are the state shared by
 * sending and receiving threads, so every access to them holds mLock.
 */
#include "avs/net/RelayFrameCodec.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "RoomKernel/base/CBlowfish.h"

namespace avs {
namespace {

constexpr std::uint8_t kStartMarker[3] = {0x01, 0x02, 0x03};
constexpr std::uint8_t kEndMarker[3] = {0x04, 0x05, 0x06};
constexpr std::size_t kMarkerLength = 3;
constexpr std::size_t kLengthOffset = 3;
constexpr std::size_t kFlagOffset = 5;
constexpr std::size_t kSequenceOffset = 6;
constexpr std::size_t kBodyOffset = 8;
constexpr std::uint8_t kFlag = 0x01;
constexpr std::size_t kCipherBlock = 8;

std::uint16_t GetLe16(const std::uint8_t* apBytes) {
  // Little-endian: the bytes 34 12 read as 0x1234.
  return static_cast<std::uint16_t>(apBytes[0] | apBytes[1] << 8);
}

void SetLe16(std::uint8_t* apBytes, std::uint16_t ausValue) {
  apBytes[0] = static_cast<std::uint8_t>(ausValue);
  apBytes[1] = static_cast<std::uint8_t>(ausValue >> 8);
}

std::uint16_t RandomSequence() {
  std::random_device device;
  // The random device's value is cut to its low 16 bits.
  return static_cast<std::uint16_t>(device());
}

}  // namespace

CRelayFrameCodec::CRelayFrameCodec(std::optional<std::uint16_t> aLastSequence,
                                   std::size_t auiCapacity)
    : muiCapacity(auiCapacity), musSequence(aLastSequence.value_or(RandomSequence())) {
  // With the whole capacity reserved, Append, which keeps the size within the capacity, never
  // reallocates the buffer.
  mBuffer.reserve(muiCapacity);
}

int CRelayFrameCodec::Pack(std::span<const std::uint8_t> aBody, std::vector<std::uint8_t>& aFrame) {
  if (aBody.size() > kRelayMaxBodyLength) return kNoFrame;
  // CipherLength gives the enciphered size: the 2-byte length plus the body, rounded up to 8. A
  // 12-byte body gives 14, rounded up to 16.
  const std::uint16_t cipherLength = CBlowfish::CipherLength(static_cast<std::uint32_t>(aBody.size()));
  // The frame is allocated zero-filled at its final size, L + 13, so the cipher writes straight in
  // at offset 8.
  aFrame.assign(cipherLength + kRelayFrameOverhead, 0);
  std::uint16_t written = 0;
  // Enciphering comes before a sequence number is taken, so a failed cipher uses up no number.
  if (ProcessBlowfish().Encrypt(reinterpret_cast<const char*>(aBody.data()),
                                static_cast<std::uint32_t>(aBody.size()),
                                aFrame.data() + kBodyOffset, &written) != 1 ||
      written != cipherLength) {
    return kCipherFailed;
  }
  std::uint16_t sequence = 0;
  {
    std::lock_guard<std::mutex> lock(mLock);
    // The lock covers only the increment; the uint16 wraps from 65535 to 0.
    sequence = ++musSequence;
  }
  std::memcpy(aFrame.data(), kStartMarker, kMarkerLength);
  SetLe16(aFrame.data() + kLengthOffset, cipherLength);
  aFrame[kFlagOffset] = kFlag;
  SetLe16(aFrame.data() + kSequenceOffset, sequence);
  std::memcpy(aFrame.data() + kBodyOffset + cipherLength, kEndMarker, kMarkerLength);
  SetLe16(aFrame.data() + kBodyOffset + cipherLength + kMarkerLength, cipherLength);
  return kOk;
}

int CRelayFrameCodec::Append(std::span<const std::uint8_t> aBytes) {
  std::lock_guard<std::mutex> lock(mLock);
  // Written as a subtraction so that size plus count cannot overflow; capacity minus size never
  // goes below zero because the size never exceeds the capacity.
  if (aBytes.size() > muiCapacity - mBuffer.size()) {
    mBuffer.clear();
    return kNoFrame;
  }
  mBuffer.insert(mBuffer.end(), aBytes.begin(), aBytes.end());
  return kOk;
}

std::size_t CRelayFrameCodec::FreeSpace() {
  std::lock_guard<std::mutex> lock(mLock);
  return muiCapacity - mBuffer.size();
}

std::size_t CRelayFrameCodec::Buffered() {
  std::lock_guard<std::mutex> lock(mLock);
  return mBuffer.size();
}

int CRelayFrameCodec::TakeFrame(std::vector<std::uint8_t>& aFrame, std::size_t auiMaxLength) {
  std::lock_guard<std::mutex> lock(mLock);
  const std::uint8_t* const bytes = mBuffer.data();
  const std::size_t count = mBuffer.size();
  const auto drop = [this](std::size_t auiLength) {
    mBuffer.erase(mBuffer.begin(), mBuffer.begin() + static_cast<std::ptrdiff_t>(auiLength));
  };
  // Every position holding a start marker is a candidate. A rejected candidate moves the search on
  // by one byte, because marker bytes can occur inside enciphered bodies.
  for (std::size_t i = 0; i + kMarkerLength <= count; ++i) {
    if (std::memcmp(bytes + i, kStartMarker, kMarkerLength) != 0) continue;
    // Eight bytes are needed before the length at offset 3 and the sequence at offset 6 can be
    // read.
    if (count - i < kBodyOffset) {
      // The length is not here yet; nothing before the marker can start a
      // frame any more.
      drop(i);
      return kNeedMore;
    }
    const std::size_t cipherLength = GetLe16(bytes + i + kLengthOffset);
    const std::size_t frameLength = cipherLength + kRelayFrameOverhead;
    // For example, a length field of 16 gives a 29-byte frame and passes these tests, while 15
    // (not whole blocks) or 0 is taken as body bytes.
    if (cipherLength == 0 || cipherLength % kCipherBlock != 0 || frameLength > muiCapacity ||
        frameLength > auiMaxLength) {
      continue;  // not a frame start: one of the body's own bytes
    }
    // The candidate looks right but is incomplete. The bytes before it are dropped and it stays at
    // the front for the next call.
    if (count - i < frameLength) {
      drop(i);
      return kNeedMore;
    }
    const std::uint8_t* const tail = bytes + i + kBodyOffset + cipherLength;
    // A wrong tail means the candidate was body bytes, and the search goes on past it.
    if (std::memcmp(tail, kEndMarker, kMarkerLength) != 0 ||
        GetLe16(tail + kMarkerLength) != cipherLength) {
      continue;
    }
    aFrame.assign(bytes + i, bytes + i + frameLength);
    // Removes the frame together with everything before it.
    drop(i + frameLength);
    return kOk;
  }
  // Nothing here starts a frame. Keep only a last byte or two that may be
  // the beginning of a start marker split over two reads.
  std::size_t keep = std::min<std::size_t>(count, kMarkerLength - 1);
  while (keep > 0 && std::memcmp(bytes + count - keep, kStartMarker, keep) != 0) --keep;
  // keep starts at 2 at most and shrinks until the last keep bytes equal the start of the marker.
  // A buffer ending 01 02 keeps both bytes; one ending 02 keeps none.
  drop(count - keep);
  return kNoFrame;
}

int CRelayFrameCodec::Unpack(std::vector<std::uint8_t>& aBody, std::uint16_t& ausSequence) {
  std::vector<std::uint8_t> frame;
  // kRelayMaxFrameLength is the largest any frame can be, so only the capacity limits the search
  // here.
  if (TakeFrame(frame, kRelayMaxFrameLength) != kOk) return kNoFrame;
  // TakeFrame checked both markers and both lengths.
  const std::size_t cipherLength = frame.size() - kRelayFrameOverhead;
  // The body is first sized to the cipher length as room for Decrypt, then cut to the real length.
  aBody.resize(cipherLength);
  std::uint16_t bodyLength = 0;
  if (ProcessBlowfish().Decrypt(frame.data() + kBodyOffset, static_cast<std::uint32_t>(cipherLength),
                                aBody.data(), &bodyLength) != 1) {
    // The frame is already out of the buffer, so it is lost, and the next call looks at what
    // followed it.
    aBody.clear();
    return kUndecipherable;
  }
  aBody.resize(bodyLength);
  // The sequence number is returned as received and not compared with earlier ones.
  ausSequence = GetLe16(frame.data() + kSequenceOffset);
  return kOk;
}

std::vector<std::uint8_t> CRelayFrameCodec::TakeBuffered() {
  std::lock_guard<std::mutex> lock(mLock);
  // The copy and the clear happen under one lock, so no Append can slip in between.
  std::vector<std::uint8_t> taken(mBuffer.begin(), mBuffer.end());
  mBuffer.clear();
  return taken;
}

void CRelayFrameCodec::Reset() {
  std::lock_guard<std::mutex> lock(mLock);
  mBuffer.clear();
}

std::uint16_t CRelayFrameCodec::LastSequence() {
  std::lock_guard<std::mutex> lock(mLock);
  return musSequence;
}

}  // namespace avs

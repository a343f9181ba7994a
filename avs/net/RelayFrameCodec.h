#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

// The frame that carries every body between the engine and a TCP relay
// (all integers little-endian):
//
//   offset  size  field
//   0       3     start marker 01 02 03
//   3       2     L: length of the enciphered body, a multiple of 8
//   5       1     01
//   6       2     sequence number
//   8       L     the body enciphered by the process's Blowfish object: a
//                 uint16 length, the body, zero padding to whole blocks, ECB
//   8+L     3     end marker 04 05 06
//   11+L    2     L again
//
// A frame is L + 13 bytes, at most 65535. The cipher hides the bodies from a
// casual look only; it is what the relay speaks, not a protection.
namespace avs {

inline constexpr std::size_t kRelayFrameOverhead = 13;
inline constexpr std::size_t kRelayMaxFrameLength = 65535;
// The longest body whose frame still fits: 65518 + 2 rounds up to 65520.
inline constexpr std::size_t kRelayMaxBodyLength = 65518;

// Packs bodies into frames and takes frames out of the bytes read from the
// relay connection. Sending threads may pack while one receiving thread
// appends and unpacks.
class CRelayFrameCodec {
 public:
  // Results of Pack, Append, TakeFrame and Unpack.
  static constexpr int kOk = 1;
  static constexpr int kNeedMore = 0;  // TakeFrame: a frame has begun
  static constexpr int kNoFrame = -1;
  static constexpr int kCipherFailed = -2;   // Pack
  static constexpr int kUndecipherable = -7;  // Unpack: the frame was taken and dropped

  // Every codec starts its sequence at a random value; `aLastSequence`
  // sets it instead (the first frame then carries it plus 1).
  explicit CRelayFrameCodec(std::optional<std::uint16_t> aLastSequence = std::nullopt,
                            std::size_t auiCapacity = kRelayMaxFrameLength);
  CRelayFrameCodec(const CRelayFrameCodec&) = delete;
  CRelayFrameCodec& operator=(const CRelayFrameCodec&) = delete;

  // One frame around `aBody` with the next sequence number: kOk, kNoFrame
  // for a body longer than kRelayMaxBodyLength, kCipherFailed.
  int Pack(std::span<const std::uint8_t> aBody, std::vector<std::uint8_t>& aFrame);

  // Adds bytes read from the connection: kOk, or kNoFrame when they do not
  // fit, which empties the buffer and drops them too (the stream is lost
  // then; a reader that reads at most FreeSpace bytes never gets there).
  int Append(std::span<const std::uint8_t> aBytes);
  std::size_t FreeSpace();
  std::size_t Buffered();

  // Takes the first whole frame of at most `auiMaxLength` bytes out of the
  // buffer, together with anything before it: kOk; kNeedMore when a frame
  // has begun (what lay before it is dropped); kNoFrame when none can be
  // found, which drops everything but a last byte or two that may begin a
  // start marker. A start marker counts only when its length is a non-zero
  // multiple of 8 and its frame fits `auiMaxLength` and the buffer, and a
  // frame only when both its end marker and its repeated length are right.
  int TakeFrame(std::vector<std::uint8_t>& aFrame, std::size_t auiMaxLength);

  // TakeFrame and decipher: kOk with the body and its sequence number;
  // kNoFrame; kUndecipherable when the frame's body does not decipher.
  int Unpack(std::vector<std::uint8_t>& aBody, std::uint16_t& ausSequence);

  // Takes every byte still buffered (what followed the last frame taken).
  std::vector<std::uint8_t> TakeBuffered();
  // Empties the buffer.
  void Reset();

  // The sequence number of the last frame packed.
  std::uint16_t LastSequence();

 private:
  const std::size_t muiCapacity;
  std::mutex mLock;
  std::vector<std::uint8_t> mBuffer;  // guarded by mLock: bytes not taken as frames
  std::uint16_t musSequence;          // guarded by mLock
};

}  // namespace avs

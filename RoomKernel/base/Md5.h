#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// MD5 message digest (RFC 1321) as init, update and final steps. Used for the
// password digests that the room and account logins send, so it must match
// the reference algorithm bit for bit; it is not a security primitive.
class CMd5 {
 public:
  static constexpr std::size_t kDigestSize = 16;
  using Digest = std::array<std::uint8_t, kDigestSize>;

  CMd5() { Init(); }

  // Starts a new message, forgetting anything fed so far.
  void Init();
  // Appends bytes to the message; may be called any number of times.
  void Update(std::span<const std::uint8_t> aData);
  void Update(const void* apData, std::size_t auiLength) {
    Update({static_cast<const std::uint8_t*>(apData), auiLength});
  }
  // Finishes the message and returns its digest. The context is wiped and
  // ready for a new message afterwards.
  Digest Final();

  // One-shot digest of a whole buffer.
  static Digest Of(std::span<const std::uint8_t> aData);

 private:
  void Transform(const std::uint8_t* apBlock);

  std::array<std::uint32_t, 4> mState{};
  std::uint64_t muiLengthBytes = 0;  // message length so far, modulo 2^64
  std::array<std::uint8_t, 64> mBlock{};
};

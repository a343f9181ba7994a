#pragma once

#include <cstdint>

// Blowfish as the room server speaks it: the published tables, the folded key
// schedule (BlowfishTables.h), blocks read as two little-endian halves, and a
// buffer format of a uint16 length prefix, zero padding to whole blocks, ECB.
// Once keyed it is only read, so several threads may use one object.
class CBlowfish {
 public:
  // The longest plain buffer whose ciphertext length still fits the uint16
  // that carries it (65526 + 2 rounds up to 65528).
  static constexpr std::uint32_t kMaxPlainLength = 65526;

  // Keyed with the room-frame key (KernelConfig.h).
  CBlowfish();
  CBlowfish(const char* apKey, int aiLength);

  void Initialize(const char* apKey, int aiLength);

  void EncryptBlock(std::uint32_t* apLeft, std::uint32_t* apRight) const;
  void DecryptBlock(std::uint32_t* apLeft, std::uint32_t* apRight) const;

  // Size of the ciphertext for `auiLength` plain bytes: length + 2 rounded up
  // to a multiple of 8, in 16-bit arithmetic as the peers compute it (so only
  // meaningful up to kMaxPlainLength).
  static std::uint16_t CipherLength(std::uint32_t auiLength);

  // Enciphers `auiLength` bytes into `apDestination`, which must hold
  // CipherLength(auiLength) bytes and must not overlap the source. Returns 1,
  // or -1 (nothing written) when `auiLength` exceeds kMaxPlainLength.
  int Encrypt(const char* apSource, std::uint32_t auiLength, void* apDestination,
              std::uint16_t* apOutLength) const;
  // Deciphers `auiLength` bytes into `apDestination`, which must hold
  // auiLength - 2 bytes (only the stored length is written). Returns 1, or -1
  // (destination and out length untouched) for a length that is zero, not a
  // multiple of 8 or above 65535, a null source, or a stored length past the
  // data.
  int Decrypt(const void* apSource, std::uint32_t auiLength, void* apDestination,
              std::uint16_t* apOutLength) const;

 private:
  std::uint32_t F(std::uint32_t x) const;
  // Enciphers or deciphers the 8 bytes at `apIn` (two little-endian halves)
  // into `apOut`.
  void EncryptBytes(const std::uint8_t* apIn, std::uint8_t* apOut) const;
  void DecryptBytes(const std::uint8_t* apIn, std::uint8_t* apOut) const;

  std::uint32_t mP[18];
  std::uint32_t mS[4][256];
};

// The process's own object, keyed with the room-frame key on first use, for
// the frames that are enciphered outside any room connection (the media
// relay's). Built once, thread-safely; shared read-only afterwards.
const CBlowfish& ProcessBlowfish();

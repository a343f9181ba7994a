#pragma once

#include <cstdint>

// The account server's variant of Blowfish. It starts from the published
// tables and the folded key schedule that the room cipher uses
// (RoomKernel/base/BlowfishTables.h), but its block differs from Blowfish:
// the round function's result is complemented, the halves are not exchanged
// after the last round and both output halves are complemented. Blocks are
// read as two little-endian halves (bytes 0-3 left, 4-7 right), each block
// on its own (no chaining).
//
// Once keyed it is only read, so several threads may share one object.
class COBlowfish {
 public:
  // Keyed with the account-frame key (OConfig.h).
  COBlowfish();
  COBlowfish(const char* apKey, int aiLength);
  // Tables taken as they are, without a key schedule: lets tests work block
  // results out by hand.
  COBlowfish(const std::uint32_t (&aP)[18], const std::uint32_t (&aS)[4][256]);

  // The published tables, the folded key XOR-ed into P, then P and the
  // S-boxes replaced by a chain of blocks enciphered from zero.
  // `apKey` holds `aiLength` (at least 1) bytes.
  void InitKey(const char* apKey, int aiLength);

  void EncryptBlock(std::uint32_t* apLeft, std::uint32_t* apRight) const;
  void DecryptBlock(std::uint32_t* apLeft, std::uint32_t* apRight) const;

  // Enciphers a uint16 length prefix, the `auiLength` bytes and zero padding
  // to whole blocks into `apOut`, which must hold
  // omg::CipherLengthFor(auiLength) bytes. `apPlain` may lie inside that
  // range at `apOut + 2` (the frame writer builds its plain frame in place).
  // Returns 1, or -1 for more than omg::kMaxPlainLength bytes (nothing
  // written).
  int Encrypt(const char* apPlain, std::uint32_t auiLength, char* apOut,
              std::uint16_t* apOutLength) const;
  // Deciphers `aiLength` bytes and hands back the text behind the length
  // prefix; `apOut` must hold aiLength - 2 bytes. Returns 1, or -1 (nothing
  // written) when the length is not a positive multiple of 8 or exceeds
  // omg::kMaxWorkLength, or when the stored length runs past the deciphered
  // bytes.
  int Decrypt(const char* apCipher, int aiLength, char* apOut, std::uint16_t* apOutLength) const;

 private:
  std::uint32_t F(std::uint32_t x) const;

  std::uint32_t mP[18];
  std::uint32_t mS[4][256];
};

// The one keyed instance every account frame uses, built on first use.
const COBlowfish& AccountFrameCipher();

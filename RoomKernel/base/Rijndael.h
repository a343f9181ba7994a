#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct evp_cipher_ctx_st;  // libcrypto's EVP_CIPHER_CTX

// The Rijndael block cipher as published: keys and blocks of 16, 24 or 32
// bytes (a 16-byte block is AES, FIPS-197), with buffer operations in ECB,
// CBC and CFB modes. Bytes enter and leave in the published order, so the
// FIPS-197 example vectors hold unchanged.
//
// The 16-byte block runs in libcrypto, which uses the processor's AES
// instructions where it has them and, on most processors without them,
// vector code whose timing does not follow the key; a table-driven AES leaks
// its key through the cache to anything sharing the core. The 24- and
// 32-byte blocks, which libcrypto does not offer and nothing here uses, keep
// the table-driven rounds.
//
// Every misuse is silent by design: an unkeyed object, an unsupported length
// or a buffer that is not a whole number of blocks leaves the output and the
// object as they were. Callers check lengths first (IsKeyed() tells whether
// a key took). Padding is the caller's business.
//
// Not thread-safe: CBC and CFB move the chaining block.
class CRijndael {
 public:
  enum Mode : int { kEcb = 0, kCbc = 1, kCfb = 2 };  // any other value is ECB

  static constexpr int kMaxRounds = 14;
  static constexpr int kMaxBlockWords = 8;
  static constexpr int kMaxBlockSize = 4 * kMaxBlockWords;

  CRijndael();
  virtual ~CRijndael();
  CRijndael(const CRijndael&) = delete;
  CRijndael& operator=(const CRijndael&) = delete;

  // Keys the cipher. Ignored when `apKey` is null or a length is not 16, 24
  // or 32. `apChain` (block-length bytes; null means zeros) becomes both the
  // initial and the current chaining block.
  void SetKey(const std::uint8_t* apKey, const std::uint8_t* apChain, int aiKeyLength,
              int aiBlockLength);

  // One block of the configured length; nothing when not keyed. `apIn` and
  // `apOut` may be the same block.
  void EncryptBlock(const std::uint8_t* apIn, std::uint8_t* apOut) const;
  void DecryptBlock(const std::uint8_t* apIn, std::uint8_t* apOut) const;

  // A whole number of blocks in the given mode, continuing the current
  // chaining block (no call resets it). Nothing when not keyed or when
  // `auiLength` is 0 or not a multiple of the block length. `apIn` and
  // `apOut` may be the same buffer.
  void EncryptBuffer(const std::uint8_t* apIn, std::uint8_t* apOut, std::size_t auiLength,
                     int aiMode);
  void DecryptBuffer(const std::uint8_t* apIn, std::uint8_t* apOut, std::size_t auiLength,
                     int aiMode);

  bool IsKeyed() const { return mbKeyed; }
  // In bytes; 0 until keyed.
  int GetKeyLength() const { return miKeyLength; }
  int GetBlockLength() const { return miBlockLength; }

 private:
  struct CipherFree {
    void operator()(evp_cipher_ctx_st* apContext) const;
  };
  using Cipher = std::unique_ptr<evp_cipher_ctx_st, CipherFree>;
  static Cipher NewAes(const std::uint8_t* apKey, int aiKeyLength, bool abEncrypt);

  void EncryptBlockWide(const std::uint8_t* apIn, std::uint8_t* apOut) const;
  void DecryptBlockWide(const std::uint8_t* apIn, std::uint8_t* apOut) const;

  bool mbKeyed = false;
  // The 16-byte block: AES in ECB each way; CBC and CFB chain block by block
  // here, as for the wider blocks, so that one chaining block serves both
  // directions as it always has.
  Cipher mAesEncrypt;
  Cipher mAesDecrypt;
  // Round keys of the wider blocks.
  std::uint32_t mEncryptKeys[kMaxRounds + 1][kMaxBlockWords] = {};
  std::uint32_t mDecryptKeys[kMaxRounds + 1][kMaxBlockWords] = {};
  int miKeyLength = 0;
  int miBlockLength = 0;
  int miRounds = 0;
  std::uint8_t mInitialChain[kMaxBlockSize] = {};
  std::uint8_t mChain[kMaxBlockSize] = {};
};

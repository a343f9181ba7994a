#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "RoomKernel/base/MyCryptLib.h"
#include "RoomKernel/base/Rijndael.h"

// The client's side of the room server's key exchange: Diffie-Hellman with
// generator 5 over a 128-bit prime that the client chooses, and the AES-128
// envelope that the server may wrap any room body in afterwards.
//
// Numbers are four 32-bit words, least significant first; on the wire and as
// the AES key they are their 16 bytes in memory order (word 0 first, each
// word little-endian). The agreed key is the shared value itself, exactly as
// the server computes it. The exchange is unauthenticated and the envelope
// is ECB: that is what the server speaks.
//
// Life: the prime is made once (on a short-lived thread, MakePrime); each
// server value re-keys (AnswerServer); envelopes are deciphered with the
// latest key (DecryptEnvelope). Every operation takes the object's lock, so
// the prime thread and the main thread may meet; HasPrime / WaitForPrime tell
// the main thread when the prime is there. The agreed key is never logged.
class CKeyExchange {
 public:
  using Buffer = std::vector<std::uint8_t>;
  using Word = MyCryptLib::Word;

  static constexpr int kWords = 4;
  static constexpr int kValueBytes = 4 * kWords;
  static constexpr Word kGenerator = 5;
  static constexpr int kCipherBlockBytes = 16;
  // The longest envelope the room record carries.
  static constexpr std::size_t kMaxEnvelopeBytes = 6144;
  static constexpr int kRsaWords = 32;
  static constexpr int kRsaBytes = 4 * kRsaWords;
  static constexpr Word kRsaPublicExponent = 3;

  // The RSA key pair of the transcript signature (1024-bit modulus and
  // private exponent, least significant word first). It is a setting that
  // the caller supplies; none is built in.
  struct SigningKey {
    std::array<Word, kRsaWords> mModulus{};
    std::array<Word, kRsaWords> mPrivateExponent{};
  };

  CKeyExchange();
  ~CKeyExchange();
  CKeyExchange(const CKeyExchange&) = delete;
  CKeyExchange& operator=(const CKeyExchange&) = delete;

  // Starts the transcript digest afresh.
  void InitDigest();

  // Makes the prime (replacing any earlier one) and hands back a copy of its
  // 16 bytes and the word count 4. Always succeeds: returns 0.
  int MakePrime(Buffer& aPrime, int& aiWordCount);
  bool HasPrime() const;
  // Waits up to `aiTimeoutMs` (negative: no limit) for the prime; true once
  // it is there.
  bool WaitForPrime(int aiTimeoutMs) const;
  // The prime's 16 bytes; false (and `aPrime` empty) before it is made.
  bool CopyPrime(Buffer& aPrime) const;

  // Whether a server value may be answered: word count 4, 16 bytes, a prime
  // made, and the value within [2, p - 2] (0, 1 and p - 1 would pin the
  // shared value to a guessable one).
  bool CheckServerValue(std::uint32_t auiWordCount, std::span<const std::uint8_t> aValue) const;

  // Answers a server value: draws a new private exponent, re-keys with the
  // shared value (DeriveKey) and returns the public value 5^x mod p for the
  // reply (MakePublicValue). `aiCount` is the record's word count on entry
  // and the reply's byte count (16) on success. Returns 0, or -1 (nothing
  // changed, nothing to send) for a value that CheckServerValue refuses.
  int AnswerServer(std::span<const std::uint8_t> aServerValue, Buffer& aReply, int& aiCount);

  // Deciphers an envelope with the agreed key, each 16-byte block by itself.
  // Returns false (and logs why) when no key is agreed yet, or the length is
  // 0, above kMaxEnvelopeBytes or not a multiple of 16; the envelope must
  // then be dropped. Fill bytes after the inner record stay in `aPlain`.
  bool DecryptEnvelope(std::span<const std::uint8_t> aCipher, Buffer& aPlain);

  // The two halves of AnswerServer. DeriveKey feeds the server value into
  // the transcript digest and keys the cipher with value^x mod p; it checks
  // the value as CheckServerValue does. MakePublicValue computes 5^x mod p
  // and feeds it into the digest. Both return 0, or -1 with nothing changed
  // (no prime, no exponent drawn, or a refused value).
  int DeriveKey(std::span<const std::uint8_t> aServerValue, int aiWordCount);
  int MakePublicValue(Buffer& aValue, int& aiCount);

  // Releases a buffer that the object filled.
  static void FreeBuffer(Buffer& aBuffer);

  // The mirror of DecryptEnvelope: pads with zeros to whole blocks and
  // enciphers in ECB mode. False when no key is agreed or the text is empty.
  bool EncryptEnvelope(std::span<const std::uint8_t> aPlain, Buffer& aCipher);

  // Adopts a prime of exactly 128 bits instead of making one, draws a new
  // exponent and returns the public value. -1 for a shorter or longer one.
  int AdoptPrime(std::span<const Word> aPrime, Buffer& aPublicValue, int& aiCount);

  void SetSigningKey(const SigningKey& aKey);
  // Finishes the transcript digest and signs it: 128 bytes (the 32-word
  // number in memory order). -1 without a signing key.
  int SignTranscript(Buffer& aSignature, int& aiCount);
  // DeriveKey, then SignTranscript; `aiCount` as in AnswerServer.
  int DeriveKeyAndSign(std::span<const std::uint8_t> aServerValue, Buffer& aSignature,
                       int& aiCount);
  // Finishes the transcript digest and reports whether value^3 mod n is
  // exactly that digest. False without a prime or a signing key.
  bool VerifySignature(std::span<const Word, kRsaWords> aValue);

  // The cipher's key length in bytes once a key is agreed, else -1.
  int GetKeyLength() const;

 private:
  using Number = std::array<Word, kWords>;

  // Why a server value cannot be answered, or null. Requires mLock.
  const char* FindServerValueFault(std::uint32_t auiWordCount,
                                   std::span<const std::uint8_t> aValue) const;
  void DrawExponentLocked();
  int DeriveKeyLocked(std::span<const std::uint8_t> aServerValue, int aiWordCount);
  int MakePublicValueLocked(Buffer& aValue, int& aiCount);
  void FinishDigestLocked(std::array<Word, kRsaWords>& aDigest);

  mutable std::mutex mLock;
  mutable std::condition_variable mPrimeReady;  // signalled when mPrime is set
  MyCryptLib mCrypt;                            // guarded by mLock
  CRijndael mCipher;                            // guarded by mLock
  SHA1_CONTEXT mDigest;                         // guarded by mLock
  std::optional<Number> mPrime;                 // guarded by mLock
  std::optional<Number> mExponent;              // guarded by mLock; never zero
  std::optional<SigningKey> mSigningKey;        // guarded by mLock
};

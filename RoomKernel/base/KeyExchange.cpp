/*
 * Runs the client's half of the room key exchange: a 128-bit prime is made or adopted, a fresh
 * nonzero exponent is drawn for each server value, the shared value keys the AES cipher, and
 * envelopes are then deciphered or enciphered block by block in ECB mode. Each public method takes
 * mLock and then calls the *Locked helpers, which assume it is held, so AnswerServer runs
 * checking, drawing, keying and replying as one step. The prime setters notify mPrimeReady after
 * releasing the lock. A SHA-1 transcript digest collects the server value and then the client's
 * public value; SignTranscript and VerifySignature finish it.
 */
#include "RoomKernel/base/KeyExchange.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "RoomKernel/base/Diagnostics.h"

namespace {

using Word = CKeyExchange::Word;
constexpr std::size_t kWords = CKeyExchange::kWords;

// Writes N words as 4N bytes, word 0 first and each word low byte first: 0x04030201 becomes 01 02
// 03 04. The destination must hold 4N bytes.
template <std::size_t N>
void StoreWordsLe(const std::array<Word, N>& aNumber, std::uint8_t* apBytes) {
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t b = 0; b < 4; ++b) {
      apBytes[4 * i + b] = static_cast<std::uint8_t>(aNumber[i] >> (8 * b));
    }
  }
}

// The inverse of StoreWordsLe for four words; it reads exactly the first 16 bytes, so callers pass
// only spans that FindServerValueFault has found to be 16 bytes long.
std::array<Word, kWords> LoadNumber(std::span<const std::uint8_t> aBytes) {
  std::array<Word, kWords> number{};
  for (std::size_t i = 0; i < kWords; ++i) {
    for (std::size_t b = 0; b < 4; ++b) {
      number[i] |= static_cast<Word>(aBytes[4 * i + b]) << (8 * b);
    }
  }
  return number;
}

// Rounds up to whole 16-byte blocks: 1 to 16 give 16, and 17 gives 32.
std::size_t RoundUpToBlock(std::size_t auiLength) {
  constexpr std::size_t kBlock = CKeyExchange::kCipherBlockBytes;
  return (auiLength + kBlock - 1) / kBlock * kBlock;
}

}  // namespace

// The digest starts fresh at construction, so a first transcript needs no InitDigest.
CKeyExchange::CKeyExchange() { MyCryptLib::SHA1_Init(&mDigest); }

CKeyExchange::~CKeyExchange() = default;

void CKeyExchange::InitDigest() {
  std::lock_guard lock(mLock);
  MyCryptLib::SHA1_Init(&mDigest);
}

int CKeyExchange::MakePrime(Buffer& aPrime, int& aiWordCount) {
  {
    std::lock_guard lock(mLock);
    mPrime.reset();
    Number prime{};
    // The search fails only when it runs past 2^128 from its random start;
    // then start again elsewhere.
    while (mCrypt.BNMakePrime(prime.data(), kWords, nullptr, 0) < 0) {
    }
    mPrime = prime;
    aPrime.assign(kValueBytes, 0);
    StoreWordsLe(prime, aPrime.data());
    aiWordCount = kWords;
  }
  // Notified after the lock is released, so a woken waiter can take the lock at once.
  mPrimeReady.notify_all();
  return 0;
}

bool CKeyExchange::HasPrime() const {
  std::lock_guard lock(mLock);
  return mPrime.has_value();
}

bool CKeyExchange::WaitForPrime(int aiTimeoutMs) const {
  std::unique_lock lock(mLock);
  const auto ready = [this] { return mPrime.has_value(); };
  // The predicate form returns at once if the prime already exists and sleeps again on spurious
  // wake-ups.
  if (aiTimeoutMs < 0) {
    mPrimeReady.wait(lock, ready);
    return true;
  }
  return mPrimeReady.wait_for(lock, std::chrono::milliseconds(aiTimeoutMs), ready);
}

bool CKeyExchange::CopyPrime(Buffer& aPrime) const {
  std::lock_guard lock(mLock);
  aPrime.clear();
  if (!mPrime) return false;
  aPrime.resize(kValueBytes);
  StoreWordsLe(*mPrime, aPrime.data());
  return true;
}

// Checks run in order, and the first failure names the reason. With p = 23 the limit is 21, so
// only values 2 to 21 pass.
const char* CKeyExchange::FindServerValueFault(std::uint32_t auiWordCount,
                                               std::span<const std::uint8_t> aValue) const {
  if (auiWordCount != kWords) return "word count is not 4";
  if (aValue.size() != kValueBytes) return "byte count is not 16";
  if (!mPrime) return "no prime yet";
  const Number value = LoadNumber(aValue);
  Number limit{};  // p - 2
  MyCryptLib::BNShortSub(limit.data(), mPrime->data(), 2, kWords);
  Number two{};
  MyCryptLib::BNSetDigit(two.data(), 2, kWords);
  if (MyCryptLib::BNCompare(value.data(), two.data(), kWords) < 0 ||
      MyCryptLib::BNCompare(value.data(), limit.data(), kWords) > 0) {
    return "value outside [2, p - 2]";
  }
  return nullptr;
}

// Refuses exactly what AnswerServer refuses, but draws no exponent and leaves the key untouched.
bool CKeyExchange::CheckServerValue(std::uint32_t auiWordCount,
                                    std::span<const std::uint8_t> aValue) const {
  std::lock_guard lock(mLock);
  return FindServerValueFault(auiWordCount, aValue) == nullptr;
}

// Requires mLock; the new exponent replaces any earlier one and is not reduced modulo the prime.
void CKeyExchange::DrawExponentLocked() {
  Number exponent{};
  do {
    mCrypt.BNMakeRandom(exponent.data(), kWords);
  } while (MyCryptLib::BNIsZero(exponent.data(), kWords));  // 5^0 would leak the key
  mExponent = exponent;
}

int CKeyExchange::AnswerServer(std::span<const std::uint8_t> aServerValue, Buffer& aReply,
                               int& aiCount) {
  std::lock_guard lock(mLock);
  // Here aiCount carries the record's word count; MakePublicValueLocked later overwrites it with
  // the byte count 16.
  if (const char* fault = FindServerValueFault(static_cast<std::uint32_t>(aiCount), aServerValue)) {
    roomkernel::PrintDiagnostic(stderr, "CKeyExchange::AnswerServer: server value refused (%s; %zu bytes)\n",
                                fault, aServerValue.size());
    return -1;
  }
  // The exponent is drawn only after the value has passed, so a refused value keeps the earlier
  // exponent and key.
  DrawExponentLocked();
  // Keying comes before the reply so the digest takes the server value before the client's public
  // value.
  if (DeriveKeyLocked(aServerValue, aiCount) != 0) return -1;
  return MakePublicValueLocked(aReply, aiCount);
}

// Uses the exponent already drawn; before AnswerServer or AdoptPrime there is none, and it returns
// -1.
int CKeyExchange::DeriveKey(std::span<const std::uint8_t> aServerValue, int aiWordCount) {
  std::lock_guard lock(mLock);
  return DeriveKeyLocked(aServerValue, aiWordCount);
}

int CKeyExchange::DeriveKeyLocked(std::span<const std::uint8_t> aServerValue, int aiWordCount) {
  // Both checks run before mPrime is dereferenced below; the fault check also confirms that a
  // prime exists.
  if (!mExponent ||
      FindServerValueFault(static_cast<std::uint32_t>(aiWordCount), aServerValue) != nullptr) {
    return -1;
  }
  const Number value = LoadNumber(aServerValue);
  Number shared{};
  if (MyCryptLib::BNModExp(shared.data(), value.data(), mExponent->data(), mPrime->data(),
                           kWords) != 0) {
    return -1;
  }
  // The digest takes the server value only after the exponentiation has succeeded.
  MyCryptLib::SHA1_Update(&mDigest, aServerValue.data(), aServerValue.size());
  std::uint8_t key[kValueBytes];
  // The shared value's 16 bytes, in memory order, become the AES-128 key, used with 16-byte
  // blocks.
  StoreWordsLe(shared, key);
  mCipher.SetKey(key, nullptr, kValueBytes, kCipherBlockBytes);
  return 0;
}

int CKeyExchange::MakePublicValue(Buffer& aValue, int& aiCount) {
  std::lock_guard lock(mLock);
  return MakePublicValueLocked(aValue, aiCount);
}

int CKeyExchange::MakePublicValueLocked(Buffer& aValue, int& aiCount) {
  if (!mPrime || !mExponent) return -1;
  Number generator{};
  MyCryptLib::BNSetDigit(generator.data(), kGenerator, kWords);
  Number value{};
  if (MyCryptLib::BNModExp(value.data(), generator.data(), mExponent->data(), mPrime->data(),
                           kWords) != 0) {
    return -1;
  }
  aValue.assign(kValueBytes, 0);
  StoreWordsLe(value, aValue.data());
  MyCryptLib::SHA1_Update(&mDigest, aValue.data(), aValue.size());
  // From here on aiCount is a byte count, not a word count.
  aiCount = kValueBytes;
  return 0;
}

bool CKeyExchange::DecryptEnvelope(std::span<const std::uint8_t> aCipher, Buffer& aPlain) {
  std::lock_guard lock(mLock);
  aPlain.clear();
  const char* fault = nullptr;
  // Checks run in precedence order: an unkeyed cipher is reported even for an empty envelope. For
  // example, 100 bytes fail as not whole blocks, and 6160 bytes fail as too long.
  if (!mCipher.IsKeyed()) {
    fault = "no key agreed yet";
  } else if (aCipher.empty()) {
    fault = "empty";
  } else if (aCipher.size() > kMaxEnvelopeBytes) {
    fault = "longer than 6144 bytes";
  } else if (aCipher.size() % kCipherBlockBytes != 0) {
    fault = "not a whole number of 16-byte blocks";
  }
  if (fault != nullptr) {
    roomkernel::PrintDiagnostic(stderr, "CKeyExchange::DecryptEnvelope: dropped envelope of %zu bytes: %s\n",
                                aCipher.size(), fault);
    return false;
  }
  aPlain.resize(aCipher.size());
  mCipher.DecryptBuffer(aCipher.data(), aPlain.data(), aCipher.size(), CRijndael::kEcb);
  return true;
}

void CKeyExchange::FreeBuffer(Buffer& aBuffer) {
  aBuffer.clear();
  // shrink_to_fit only requests release of the capacity; the library may keep it.
  aBuffer.shrink_to_fit();
}

bool CKeyExchange::EncryptEnvelope(std::span<const std::uint8_t> aPlain, Buffer& aCipher) {
  std::lock_guard lock(mLock);
  aCipher.clear();
  if (!mCipher.IsKeyed() || aPlain.empty()) return false;
  // For example, 20 plaintext bytes become 32: the 20 copied bytes, then 12 zeros, enciphered in
  // place as two blocks.
  aCipher.assign(RoundUpToBlock(aPlain.size()), 0);
  std::copy(aPlain.begin(), aPlain.end(), aCipher.begin());
  mCipher.EncryptBuffer(aCipher.data(), aCipher.data(), aCipher.size(), CRijndael::kEcb);
  return true;
}

int CKeyExchange::AdoptPrime(std::span<const Word> aPrime, Buffer& aPublicValue, int& aiCount) {
  // The length test runs before the lock. Only the first four words are copied, so a longer span
  // passes only when its upper words are zero.
  if (MyCryptLib::BNBitLength(aPrime.data(), aPrime.size()) != 32 * kWords) return -1;
  int result = 0;
  {
    std::lock_guard lock(mLock);
    Number prime{};
    std::copy_n(aPrime.begin(), kWords, prime.begin());
    mPrime = prime;
    DrawExponentLocked();
    result = MakePublicValueLocked(aPublicValue, aiCount);
  }
  mPrimeReady.notify_all();
  return result;
}

void CKeyExchange::SetSigningKey(const SigningKey& aKey) {
  std::lock_guard lock(mLock);
  mSigningKey = aKey;
}

// Packs the SHA-1 bytes four to a word, little-endian, into the low words of a 32-word number; all
// higher words stay zero.
void CKeyExchange::FinishDigestLocked(std::array<Word, kRsaWords>& aDigest) {
  std::uint8_t digest[MyCryptLib::kSha1DigestSize];
  MyCryptLib::SHA1_Final(digest, &mDigest);
  aDigest.fill(0);
  for (std::size_t i = 0; i < sizeof(digest) / 4; ++i) {
    aDigest[i] = static_cast<Word>(digest[4 * i]) | static_cast<Word>(digest[4 * i + 1]) << 8 |
                 static_cast<Word>(digest[4 * i + 2]) << 16 |
                 static_cast<Word>(digest[4 * i + 3]) << 24;
  }
}

int CKeyExchange::SignTranscript(Buffer& aSignature, int& aiCount) {
  std::lock_guard lock(mLock);
  if (!mSigningKey) {
    roomkernel::PrintDiagnostic(stderr, "CKeyExchange::SignTranscript: no signing key configured\n");
    return -1;
  }
  std::array<Word, kRsaWords> digest{};
  FinishDigestLocked(digest);
  // The signature is digest^d mod n, computed over the full 32-word modulus.
  std::array<Word, kRsaWords> signature{};
  if (MyCryptLib::BNModExp(signature.data(), digest.data(), mSigningKey->mPrivateExponent.data(),
                           mSigningKey->mModulus.data(), kRsaWords) != 0) {
    return -1;
  }
  // Always 128 bytes; a small signature keeps zero words at the high end.
  aSignature.assign(kRsaBytes, 0);
  StoreWordsLe(signature, aSignature.data());
  aiCount = kRsaBytes;
  return 0;
}

int CKeyExchange::DeriveKeyAndSign(std::span<const std::uint8_t> aServerValue, Buffer& aSignature,
                                   int& aiCount) {
  // aiCount enters as the word count for DeriveKey and leaves as the signature's 128 bytes.
  if (DeriveKey(aServerValue, aiCount) != 0) return -1;
  return SignTranscript(aSignature, aiCount);
}

bool CKeyExchange::VerifySignature(std::span<const Word, kRsaWords> aValue) {
  std::lock_guard lock(mLock);
  if (!mPrime || !mSigningKey) return false;
  std::array<Word, kRsaWords> digest{};
  FinishDigestLocked(digest);
  std::array<Word, kRsaWords> exponent{};
  // The public exponent 3 sits in word 0; the other 31 words stay zero.
  exponent[0] = kRsaPublicExponent;
  std::array<Word, kRsaWords> recovered{};
  if (MyCryptLib::BNModExp(recovered.data(), aValue.data(), exponent.data(),
                           mSigningKey->mModulus.data(), kRsaWords) != 0) {
    return false;
  }
  // All 32 words must match: a value with stray upper words is no signature.
  return recovered == digest;
}

int CKeyExchange::GetKeyLength() const {
  std::lock_guard lock(mLock);
  // -1 until DeriveKeyLocked has keyed the cipher; after that, the length it passed to SetKey.
  return mCipher.IsKeyed() ? mCipher.GetKeyLength() : -1;
}

/*
 * Checks CKeyExchange against a room server built from OpenSSL big-number calls. The fixture makes
 * a 128-bit prime, and FakeRoomServer draws an exponent and public value over it. Agree passes
 * that value through AnswerServer, so both sides should hold the same 16-byte key. Numbers move
 * between the two as little-endian bytes (FromWire, ToWire) or 32-bit words (ToWords), and
 * envelopes are compared with an independent AES-128-ECB encryption. Other tests cover rejected
 * server values, envelope lengths, waiting for the prime from another thread, and transcript
 * signing with a caller-supplied 1024-bit RSA key.
 */
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RoomKernel/base/KeyExchange.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Word = CKeyExchange::Word;

// Deleter that lets a unique_ptr release its BIGNUM through BN_free.
struct BnFree {
  void operator()(BIGNUM* apBn) const { BN_free(apBn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
// Deleter that lets a unique_ptr release its BN_CTX through BN_CTX_free.
struct CtxFree {
  void operator()(BN_CTX* apCtx) const { BN_CTX_free(apCtx); }
};

// The exchange's byte order: the number's bytes least significant first.
Bn FromWire(const Bytes& aBytes) {
  // Passing nullptr makes BN_lebin2bn allocate a new BIGNUM, which the returned Bn then owns.
  return Bn(BN_lebin2bn(aBytes.data(), static_cast<int>(aBytes.size()), nullptr));
}

// Left-pads with zero bytes to auiLength, so a value of 5 comes out as 05 followed by 15 zeros. If
// the number needs more than auiLength bytes, BN_bn2lebinpad returns -1 and the expectation fails.
Bytes ToWire(const BIGNUM* apBn, std::size_t auiLength = 16) {
  Bytes bytes(auiLength);
  EXPECT_GE(BN_bn2lebinpad(apBn, bytes.data(), static_cast<int>(bytes.size())), 0);
  return bytes;
}

// Byte i of the padded wire form goes into word i / 4 at bit 8 * (i % 4). For example, the bytes
// 01 02 03 04 become word 0 = 0x04030201, least significant word first.
template <std::size_t N>
std::array<Word, N> ToWords(const BIGNUM* apBn) {
  const Bytes bytes = ToWire(apBn, 4 * N);
  std::array<Word, N> words{};
  for (std::size_t i = 0; i < bytes.size(); ++i) words[i / 4] |= Word{bytes[i]} << (8 * (i % 4));
  return words;
}

// Encrypts with no IV and no padding, so the output is exactly as long as the input. An input that
// is not a multiple of 16 bytes fails the length check below.
Bytes AesEcbEncrypt(const Bytes& aKey, const Bytes& aPlain) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  EXPECT_EQ(1, EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, aKey.data(), nullptr));
  // Padding is turned off so that no extra block is added. The result can then be compared byte
  // for byte with envelopes whose bodies are already whole blocks.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  Bytes out(aPlain.size());
  int length = 0;
  EXPECT_EQ(1, EVP_EncryptUpdate(ctx.get(), out.data(), &length, aPlain.data(),
                                 static_cast<int>(aPlain.size())));
  EXPECT_EQ(static_cast<std::size_t>(length), aPlain.size());
  return out;
}

// The room server's side of the exchange, written with OpenSSL: a random
// exponent b, the value 5^b mod p, and the key A^b mod p from the client's
// answer A.
class FakeRoomServer {
 public:
  explicit FakeRoomServer(const Bytes& aPrime) : mPrime(FromWire(aPrime)) {}

  // limit is p - 3, and BN_rand_range draws from the half-open range [0, limit). Each call
  // replaces mExponent, so KeyFromAnswer always uses the exponent of the latest value.
  Bytes MakeValue() {
    Bn limit(BN_dup(mPrime.get()));
    BN_sub_word(limit.get(), 3);
    mExponent.reset(BN_new());
    BN_rand_range(mExponent.get(), limit.get());  // [0, p - 4] + 2 = [2, p - 2]
    BN_add_word(mExponent.get(), 2);
    Bn generator(BN_new());
    BN_set_word(generator.get(), CKeyExchange::kGenerator);
    Bn value(BN_new());
    BN_mod_exp(value.get(), generator.get(), mExponent.get(), mPrime.get(), mCtx.get());
    return ToWire(value.get());
  }

  // Computes A^b mod p with the exponent drawn by the latest MakeValue. MakeValue must have run
  // first, or mExponent is still empty.
  Bytes KeyFromAnswer(const Bytes& aAnswer) {
    Bn shared(BN_new());
    BN_mod_exp(shared.get(), FromWire(aAnswer).get(), mExponent.get(), mPrime.get(), mCtx.get());
    return ToWire(shared.get());
  }

  const BIGNUM* Prime() const { return mPrime.get(); }

 private:
  // A single scratch context reused by every BN_mod_exp of this server.
  std::unique_ptr<BN_CTX, CtxFree> mCtx{BN_CTX_new()};
  Bn mPrime;
  Bn mExponent;
};

// Fills the body with a simple pattern: byte i is (i * 7 + 3) truncated to eight bits. For
// example, byte 0 is 3, byte 1 is 10 and byte 37 is 262 mod 256 = 6. Neighbouring blocks therefore
// differ, so a wrong key or a block mix-up shows in the comparison.
Bytes MakeBody(std::size_t auiLength) {
  Bytes body(auiLength);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return body;
}

class KeyExchangeTest : public testing::Test {
 protected:
  // MakePrime reports the prime's size in 32-bit words, and 4 words means 128 bits. The ASSERT
  // stops every test in this fixture if no prime was made.
  void SetUp() override {
    int words = 0;
    ASSERT_EQ(0, mExchange.MakePrime(mPrime, words));
    ASSERT_EQ(words, 4);
  }

  // One full answer to a fresh server value; returns the server's key.
  Bytes Agree(FakeRoomServer& aServer) {
    const Bytes value = aServer.MakeValue();
    Bytes reply;
    // count goes in as the server value's word count and comes back as the reply's byte count, 4
    // words giving 16 bytes.
    int count = 4;
    EXPECT_EQ(0, mExchange.AnswerServer(value, reply, count));
    EXPECT_EQ(count, 16);
    EXPECT_EQ(reply.size(), 16u);
    // Kept so that tests can compare one round's reply with the next.
    mLastValue = value;
    mLastReply = reply;
    return aServer.KeyFromAnswer(reply);
  }

  CKeyExchange mExchange;
  Bytes mPrime;
  Bytes mLastValue;
  Bytes mLastReply;
};

TEST_F(KeyExchangeTest, PrimeIsAnOdd128BitPrime) {
  ASSERT_EQ(mPrime.size(), 16u);
  EXPECT_EQ(mPrime[0] & 1, 1);         // least significant byte first
  EXPECT_EQ(mPrime[15] & 0x80, 0x80);  // top bit set
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  // BN_check_prime returns 1 only for a probable prime.
  EXPECT_EQ(1, BN_check_prime(FromWire(mPrime).get(), ctx.get(), nullptr));
  EXPECT_TRUE(mExchange.HasPrime());
  Bytes copy;
  ASSERT_TRUE(mExchange.CopyPrime(copy));
  EXPECT_EQ(copy, mPrime);
}

// Two independent instances must not share a prime. They also must not share an exponent, which is
// checked through their public values.
TEST(KeyExchangeInstances, DrawDifferentPrimesAndExponents) {
  CKeyExchange first;
  CKeyExchange second;
  Bytes firstPrime;
  Bytes secondPrime;
  int words = 0;
  first.MakePrime(firstPrime, words);
  second.MakePrime(secondPrime, words);
  EXPECT_NE(firstPrime, secondPrime);

  // On one shared prime, the public values (5^x) differ, so the exponents do.
  std::array<Word, 4> prime{};
  // The same byte-to-word packing as ToWords, applied to the first instance's prime.
  for (std::size_t i = 0; i < 16; ++i) prime[i / 4] |= Word{firstPrime[i]} << (8 * (i % 4));
  Bytes firstValue;
  Bytes secondValue;
  int count = 0;
  // AdoptPrime installs a given prime and returns this instance's public value. Both instances end
  // up on the same modulus, so differing values mean differing exponents.
  ASSERT_EQ(0, first.AdoptPrime(prime, firstValue, count));
  ASSERT_EQ(0, second.AdoptPrime(prime, secondValue, count));
  EXPECT_EQ(count, 16);
  EXPECT_NE(firstValue, secondValue);
}

TEST(KeyExchangePrimeWait, WaitsForThePrimeThread) {
  CKeyExchange exchange;
  EXPECT_FALSE(exchange.HasPrime());
  // With a wait of 0 and no prime yet, WaitForPrime returns false at once.
  EXPECT_FALSE(exchange.WaitForPrime(0));
  Bytes copy;
  EXPECT_FALSE(exchange.CopyPrime(copy));
  EXPECT_TRUE(copy.empty());

  // The prime is made on a second thread. The main thread blocks in WaitForPrime until the prime
  // exists or the wait runs out.
  std::thread maker([&exchange] {
    exchange.InitDigest();
    Bytes prime;
    int words = 0;
    exchange.MakePrime(prime, words);
  });
  EXPECT_TRUE(exchange.WaitForPrime(30000));
  // Joined before exchange leaves scope, because the thread holds a reference to it.
  maker.join();
  EXPECT_TRUE(exchange.HasPrime());
}

TEST_F(KeyExchangeTest, AgreesWithTheServerAndOpensItsEnvelope) {
  FakeRoomServer server(mPrime);
  // GetKeyLength is -1 until a key has been agreed, and 16 afterwards.
  EXPECT_EQ(mExchange.GetKeyLength(), -1);
  const Bytes key = Agree(server);
  EXPECT_EQ(mExchange.GetKeyLength(), 16);

  // 6144 bytes is the largest envelope that DecryptEnvelope takes. 6145 and 6160 are refused in
  // the envelope test further down.
  for (const std::size_t length : {16u, 48u, 6144u}) {
    SCOPED_TRACE(length);
    const Bytes body = MakeBody(length);
    Bytes plain;
    ASSERT_TRUE(mExchange.DecryptEnvelope(AesEcbEncrypt(key, body), plain));
    EXPECT_EQ(plain, body);
  }

  // The client's own envelope is what the server would decipher.
  const Bytes body = MakeBody(20);
  Bytes cipher;
  ASSERT_TRUE(mExchange.EncryptEnvelope(body, cipher));
  // EncryptEnvelope zero-pads a 20-byte body to 32 bytes, the next multiple of 16, before
  // encrypting.
  Bytes padded = body;
  padded.resize(32, 0);
  EXPECT_EQ(cipher, AesEcbEncrypt(key, padded));
}

TEST_F(KeyExchangeTest, EachServerValueReKeys) {
  FakeRoomServer server(mPrime);
  // Two rounds with the same server, which draws a new exponent in each MakeValue.
  const Bytes firstKey = Agree(server);
  const Bytes firstReply = mLastReply;
  const Bytes secondKey = Agree(server);
  EXPECT_NE(mLastReply, firstReply);  // a new exponent each time
  EXPECT_NE(secondKey, firstKey);

  const Bytes body = MakeBody(32);
  Bytes plain;
  ASSERT_TRUE(mExchange.DecryptEnvelope(AesEcbEncrypt(secondKey, body), plain));
  EXPECT_EQ(plain, body);
  // DecryptEnvelope still reports success for a well-shaped envelope under the old key. Only the
  // plain text, which no longer matches, shows that the key was replaced.
  ASSERT_TRUE(mExchange.DecryptEnvelope(AesEcbEncrypt(firstKey, body), plain));
  EXPECT_NE(plain, body);
}

TEST_F(KeyExchangeTest, RefusesDegenerateOrMisshapenServerValues) {
  FakeRoomServer server(mPrime);
  const Bytes key = Agree(server);
  const Bytes body = MakeBody(32);
  const Bytes envelope = AesEcbEncrypt(key, body);

  // Builds p + alDelta as 16 wire bytes, so the values around the prime can be tested.
  const auto offset = [&](long alDelta) {
    Bn value(BN_dup(server.Prime()));
    if (alDelta < 0)
      BN_sub_word(value.get(), static_cast<BN_ULONG>(-alDelta));
    else
      BN_add_word(value.get(), static_cast<BN_ULONG>(alDelta));
    return ToWire(value.get());
  };
  // 2^128 - 1 lies above the prime, because the prime has its top bit set but is below 2^128.
  Bytes top(16, 0xFF);
  const Bytes good = server.MakeValue();
  // Holds the same number as good, but in 17 bytes with a zero high byte. The check refuses it by
  // length alone.
  Bytes longer = good;
  longer.push_back(0);
  const struct {
    const char* mpWhat;
    Bytes mValue;
    int miWords;
  } kBad[] = {
      {"zero", Bytes(16, 0), 4},
      {"one", ToWire(BN_value_one()), 4},
      {"p - 1", offset(-1), 4},
      {"p", offset(0), 4},
      {"p + 1", offset(1), 4},
      {"2^128 - 1", top, 4},
      {"word count 3", good, 3},
      {"word count 5", good, 5},
      {"15 bytes", Bytes(good.begin(), good.end() - 1), 4},
      {"17 bytes", longer, 4},
      {"no bytes", Bytes(), 4},
  };
  // For every bad value, CheckServerValue says no and AnswerServer returns -1 without touching
  // reply or count. The key agreed earlier also stays in place.
  for (const auto& bad : kBad) {
    SCOPED_TRACE(bad.mpWhat);
    EXPECT_FALSE(mExchange.CheckServerValue(static_cast<std::uint32_t>(bad.miWords), bad.mValue));
    Bytes reply = {0xAA};
    int count = bad.miWords;
    EXPECT_EQ(-1, mExchange.AnswerServer(bad.mValue, reply, count));
    EXPECT_EQ(reply, Bytes{0xAA});
    EXPECT_EQ(count, bad.miWords);
    // The earlier key still opens the earlier envelope.
    Bytes plain;
    ASSERT_TRUE(mExchange.DecryptEnvelope(envelope, plain));
    EXPECT_EQ(plain, body);
  }

  // The ends of the accepted range.
  Bytes two(16, 0);
  two[0] = 2;
  for (const Bytes& value : {two, offset(-2)}) {
    EXPECT_TRUE(mExchange.CheckServerValue(4, value));
    Bytes reply;
    int count = 4;
    EXPECT_EQ(0, mExchange.AnswerServer(value, reply, count));
  }
}

// Before any key exists, both directions refuse, and DecryptEnvelope clears its output even though
// it held {1, 2, 3}.
TEST(KeyExchangeEnvelope, RefusedBeforeKeyingOrWhenMisshapen) {
  CKeyExchange exchange;
  Bytes plain = {1, 2, 3};
  EXPECT_FALSE(exchange.DecryptEnvelope(Bytes(32, 0x42), plain));
  EXPECT_TRUE(plain.empty());
  Bytes cipher;
  EXPECT_FALSE(exchange.EncryptEnvelope(Bytes(32, 0x42), cipher));

  // Keyed, through a full answer.
  Bytes prime;
  int words = 0;
  exchange.MakePrime(prime, words);
  FakeRoomServer server(prime);
  Bytes reply;
  int count = 4;
  ASSERT_EQ(0, exchange.AnswerServer(server.MakeValue(), reply, count));

  // Each length is refused because it is zero, not a multiple of 16, or above 6144. 6160 is a
  // whole number of blocks but is still over the limit.
  for (const std::size_t length : {0u, 1u, 15u, 20u, 6145u, 6160u}) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(exchange.DecryptEnvelope(Bytes(length, 0x42), plain));
    EXPECT_TRUE(plain.empty());
  }
  EXPECT_TRUE(exchange.DecryptEnvelope(Bytes(6144, 0x42), plain));
  EXPECT_EQ(plain.size(), 6144u);
  // FreeBuffer leaves the vector empty.
  CKeyExchange::FreeBuffer(plain);
  EXPECT_TRUE(plain.empty());
}

// MakePublicValue and DeriveKey need both a prime and an exponent, and they return -1 while either
// is missing.
TEST(KeyExchangeParts, DeriveAndPublicValueNeedAPrimeAndAnExponent) {
  CKeyExchange exchange;
  Bytes value;
  int count = 0;
  EXPECT_EQ(-1, exchange.MakePublicValue(value, count));
  EXPECT_EQ(-1, exchange.DeriveKey(Bytes(16, 2), 4));
  Bytes prime;
  // count is reused here as MakePrime's word-count output. MakePrime alone draws no exponent.
  exchange.MakePrime(prime, count);
  // A prime but no exponent drawn yet: still nothing.
  EXPECT_EQ(-1, exchange.MakePublicValue(value, count));
  EXPECT_EQ(-1, exchange.DeriveKey(Bytes(16, 2), 4));
  EXPECT_TRUE(value.empty());
  EXPECT_EQ(exchange.GetKeyLength(), -1);
}

TEST(KeyExchangeParts, AdoptPrimeWantsExactly128Bits) {
  CKeyExchange exchange;
  Bytes value;
  int count = 0;
  const std::array<Word, 4> short127 = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FFFFFFFu};
  // The top word 0x7FFFFFFF leaves bit 127 clear, so this is only 127 bits.
  EXPECT_EQ(-1, exchange.AdoptPrime(short127, value, count));
  const std::array<Word, 5> long129 = {0x1Du, 0, 0, 0, 1};
  // Setting word 4 to 1 puts the highest bit at 128, which makes this 129 bits.
  EXPECT_EQ(-1, exchange.AdoptPrime(long129, value, count));
  EXPECT_FALSE(exchange.HasPrime());
  const std::array<Word, 5> padded = {0x1Du, 0, 0, 0x80000000u, 0};  // 2^127 + 29
  // A fifth word of zero is accepted, so it is the highest set bit that must be bit 127, not the
  // number of words.
  EXPECT_EQ(0, exchange.AdoptPrime(padded, value, count));
  EXPECT_TRUE(exchange.HasPrime());
  EXPECT_EQ(value.size(), 16u);
}

// Lets `aExchange` make its prime and answer one value of a fresh server,
// and gives the SHA-1 of that transcript (the server's value, then the
// client's) as the 128-byte number whose memory bytes are the digest.
void AnswerAndDigest(CKeyExchange& aExchange, Bytes* apDigestNumber) {
  Bytes prime;
  int count = 0;
  // count first receives MakePrime's word count and is then reset to 4 as the input for
  // AnswerAndDigest.
  aExchange.MakePrime(prime, count);
  FakeRoomServer server(prime);
  const Bytes serverValue = server.MakeValue();
  Bytes reply;
  count = 4;
  ASSERT_EQ(0, aExchange.AnswerServer(serverValue, reply, count));
  // The transcript is hashed in order: the server's 16 bytes, then the client's 16.
  Bytes transcript = serverValue;
  transcript.insert(transcript.end(), reply.begin(), reply.end());
  std::uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(transcript.data(), transcript.size(), digest);
  // Little-endian, so the 20 digest bytes become the low end of a 1024-bit number and the other
  // 108 bytes stay zero.
  apDigestNumber->assign(128, 0);
  std::copy(digest, digest + sizeof(digest), apDigestNumber->begin());
}

// The transcript signature takes its key pair from the caller; without one
// it refuses. With one, the signature is the transcript digest (server value,
// then the client's value) raised to d, as OpenSSL computes it.
TEST(KeyExchangeSignature, UsesOnlyASuppliedKeyPair) {
  CKeyExchange exchange;
  Bytes digestNumber;
  ASSERT_NO_FATAL_FAILURE(AnswerAndDigest(exchange, &digestNumber));

  Bytes signature;
  int count = 0;
  // With no key pair set, SignTranscript returns -1 and leaves the signature empty.
  EXPECT_EQ(-1, exchange.SignTranscript(signature, count));
  EXPECT_TRUE(signature.empty());
  EXPECT_FALSE(exchange.VerifySignature(std::array<Word, 32>{}));

  // A 1024-bit key with public exponent 3: primes of 2 mod 3.
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  Bn three(BN_new());
  BN_set_word(three.get(), 3);
  Bn two(BN_new());
  BN_set_word(two.get(), 2);
  Bn p(BN_new());
  Bn q(BN_new());
  // With add = 3 and rem = 2, each prime is 2 mod 3. Then neither p - 1 nor q - 1 is divisible by
  // 3, so 3 has an inverse modulo phi.
  ASSERT_TRUE(BN_generate_prime_ex(p.get(), 512, 0, three.get(), two.get(), nullptr));
  ASSERT_TRUE(BN_generate_prime_ex(q.get(), 512, 0, three.get(), two.get(), nullptr));
  Bn n(BN_new());
  BN_mul(n.get(), p.get(), q.get(), ctx.get());
  BN_sub_word(p.get(), 1);
  BN_sub_word(q.get(), 1);
  Bn phi(BN_new());
  BN_mul(phi.get(), p.get(), q.get(), ctx.get());
  // d is 3^-1 mod phi, the private exponent that pairs with the public exponent 3.
  Bn d(BN_mod_inverse(nullptr, three.get(), phi.get(), ctx.get()));
  ASSERT_TRUE(d);
  CKeyExchange::SigningKey key;
  // The modulus and private exponent are handed over as 32 words each, which is 1024 bits.
  key.mModulus = ToWords<32>(n.get());
  key.mPrivateExponent = ToWords<32>(d.get());
  exchange.SetSigningKey(key);

  ASSERT_EQ(0, exchange.SignTranscript(signature, count));
  EXPECT_EQ(count, 128);
  ASSERT_EQ(signature.size(), 128u);
  Bn recovered(BN_new());
  // Raising the signature to 3 mod n must give back the transcript digest number. That holds only
  // if the signature is that number raised to d.
  BN_mod_exp(recovered.get(), FromWire(signature).get(), three.get(), n.get(), ctx.get());
  EXPECT_EQ(ToWire(recovered.get(), 128), digestNumber);

  // Verification on a second exchange with its own transcript.
  CKeyExchange verifier;
  // The key is set before the exchange answers, because the transcript to verify comes from
  // AnswerAndDigest.
  verifier.SetSigningKey(key);
  Bytes verifierDigest;
  ASSERT_NO_FATAL_FAILURE(AnswerAndDigest(verifier, &verifierDigest));
  Bn genuine(BN_new());
  BN_mod_exp(genuine.get(), FromWire(verifierDigest).get(), d.get(), n.get(), ctx.get());
  EXPECT_TRUE(verifier.VerifySignature(ToWords<32>(genuine.get())));

  // The same digest with a stray upper word, signed as well, is refused; so
  // is the genuine signature once the transcript has moved on.
  CKeyExchange forgeryTarget;
  forgeryTarget.SetSigningKey(key);
  Bytes forgedDigest;
  ASSERT_NO_FATAL_FAILURE(AnswerAndDigest(forgeryTarget, &forgedDigest));
  // Byte 60 is the lowest byte of word 15. Setting it gives a number that differs from the digest
  // only above the 20 digest bytes, and it is signed with the same d.
  forgedDigest[60] = 1;
  Bn forged(BN_new());
  BN_mod_exp(forged.get(), FromWire(forgedDigest).get(), d.get(), n.get(), ctx.get());
  EXPECT_FALSE(forgeryTarget.VerifySignature(ToWords<32>(forged.get())));
  // The same genuine signature that passed above is refused on this second call once the
  // transcript has moved on.
  EXPECT_FALSE(verifier.VerifySignature(ToWords<32>(genuine.get())));
}

}  // namespace

/*
 * Plays the room server in a modular-exponentiation key agreement and wraps bodies in AES-128-ECB
 * under the agreed key, using OpenSSL BIGNUM and EVP. Free functions parse the client's 5507 body
 * and build 5508 and 5509 bodies, all little-endian. RoomKeyServer sends and receives these bodies
 * through the FakeRoomServer it references. Its numbers live in the private Numbers block: the
 * prime comes from a key request, the exponent and server value from Rekey, and the key from a
 * reply, so each step needs the one before it. Unexpected input is reported as a googletest
 * failure and answered with nullopt, false or an unenciphered buffer.
 */
#include "testbed/RoomKeyServer.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include "testbed/FakeRoomServer.h"

namespace testbed {
namespace {

// These deleters let unique_ptr own OpenSSL objects, so each early return frees them.
struct BnFree {
  void operator()(BIGNUM* apBn) const { BN_free(apBn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct CtxFree {
  void operator()(BN_CTX* apCtx) const { BN_CTX_free(apCtx); }
};
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* apCtx) const { EVP_CIPHER_CTX_free(apCtx); }
};

// The exchange's numbers travel least significant byte first.
Bn FromWire(std::span<const std::uint8_t> aBytes) {
  // With a null target, BN_lebin2bn allocates a new BIGNUM, and the returned Bn owns it.
  return Bn(BN_lebin2bn(aBytes.data(), static_cast<int>(aBytes.size()), nullptr));
}

Bytes ToWire(const BIGNUM* apBn) {
  // Every number goes out as exactly 16 bytes, zero-filled at the high end; BN_bn2lebinpad returns
  // -1 when the value needs more bytes than that.
  Bytes bytes(kKeyBytes);
  if (BN_bn2lebinpad(apBn, bytes.data(), static_cast<int>(bytes.size())) < 0) {
    ADD_FAILURE() << "a number of more than 128 bits";
  }
  return bytes;
}

// Writes the low auiBytes bytes of aValue, low byte first; for example, 5507 (0x1583) in two bytes
// becomes 83 15.
void PutLe(Bytes& aOut, std::uint64_t aValue, std::size_t auiBytes) {
  for (std::size_t i = 0; i < auiBytes; ++i) aOut.push_back(static_cast<std::uint8_t>(aValue >> (8 * i)));
}

std::uint64_t GetLe(const std::uint8_t* apBytes, std::size_t auiBytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < auiBytes; ++i) value |= std::uint64_t{apBytes[i]} << (8 * i);
  return value;
}

}  // namespace

std::optional<ClientKeyMessage> ParseClientKeyMessage(std::span<const std::uint8_t> aBody) {
  constexpr std::size_t kFixedBytes = 22;
  if (aBody.size() < kFixedBytes || GetLe16(aBody.data()) != kMsgClientKey) return std::nullopt;
  ClientKeyMessage message;
  message.muiKind = static_cast<std::uint32_t>(GetLe(&aBody[2], 4));
  message.mi64UserId = static_cast<std::int64_t>(GetLe(&aBody[6], 8));
  message.muiWordCount = static_cast<std::uint32_t>(GetLe(&aBody[14], 4));
  const std::uint64_t count = GetLe(&aBody[18], 4);
  // The byte count must match the rest of the body exactly, so trailing bytes and a short number
  // are both refused. A request carrying a 16-byte number is 38 bytes long. The word count is kept
  // but never checked against the byte count.
  if (count != aBody.size() - kFixedBytes) return std::nullopt;
  message.mValue.assign(aBody.begin() + kFixedBytes, aBody.end());
  return message;
}

Bytes BuildServerKey(std::uint32_t auiKind, std::int64_t ai64UserId, std::uint32_t auiWordCount,
                     std::span<const std::uint8_t> aValue) {
  Bytes body;
  PutLe(body, kMsgServerKey, 2);
  PutLe(body, auiKind, 4);
  PutLe(body, static_cast<std::uint64_t>(ai64UserId), 8);
  // The zero byte at offset 14 shifts the word count and the byte count one byte later than in
  // 5507, so a 16-byte value gives a 39-byte body.
  PutLe(body, 0, 1);
  PutLe(body, auiWordCount, 4);
  PutLe(body, aValue.size(), 4);
  body.insert(body.end(), aValue.begin(), aValue.end());
  return body;
}

Bytes BuildCipherData(std::span<const std::uint8_t> aCipher) {
  Bytes body;
  PutLe(body, kMsgCipherData, 2);
  PutLe(body, aCipher.size(), 4);
  body.insert(body.end(), aCipher.begin(), aCipher.end());
  return body;
}

struct RoomKeyServer::Numbers {
  // One BN_CTX is reused by every BN_mod_exp this server runs.
  std::unique_ptr<BN_CTX, CtxFree> mCtx{BN_CTX_new()};
  // mPrime stays null until a key request arrives, and mExponent stays null until Rekey runs;
  // Rekey and TakeReply check these before use.
  Bn mPrime;
  Bn mExponent;     // b of the last server value
  Bn mServerValue;  // 5^b mod p
  std::int64_t mi64UserId = 0;
};

RoomKeyServer::RoomKeyServer(FakeRoomServer& aServer)
    : mServer(aServer), mpNumbers(std::make_unique<Numbers>()) {}

// The destructor is defined here, where Numbers is complete, so that unique_ptr can delete it.
RoomKeyServer::~RoomKeyServer() = default;

std::optional<ClientKeyMessage> RoomKeyServer::TakeKeyRequest(std::chrono::milliseconds aTimeout) {
  const auto frame = mServer.Receive(aTimeout);
  if (!frame) {
    ADD_FAILURE() << "no key request arrived";
    return std::nullopt;
  }
  auto request = ParseClientKeyMessage(frame->mBody);
  if (!request || request->muiKind != kKeyRequestKind) {
    ADD_FAILURE() << "the frame is not a well-formed key request";
    return std::nullopt;
  }
  // A later request replaces the prime and the user id but keeps the old exponent and key, so
  // Rekey must run again before a reply is taken for the new prime.
  mpNumbers->mPrime = FromWire(request->mValue);
  mpNumbers->mi64UserId = request->mi64UserId;
  return request;
}

bool RoomKeyServer::Rekey() {
  Numbers& n = *mpNumbers;
  if (!n.mPrime) {
    ADD_FAILURE() << "no prime to re-key with";
    return false;
  }
  // b uniform in [2, p - 2].
  Bn range(BN_dup(n.mPrime.get()));
  // With a range of p - 3, BN_rand_range draws from 0 to p - 4, and adding 2 shifts the draw into
  // range; with p = 23 the exponent lies in 2 to 21.
  BN_sub_word(range.get(), 3);
  n.mExponent.reset(BN_new());
  BN_rand_range(n.mExponent.get(), range.get());
  BN_add_word(n.mExponent.get(), 2);
  Bn generator(BN_new());
  BN_set_word(generator.get(), kKeyGenerator);
  // The new exponent and value replace the old ones, so only a reply to the latest 5508 yields the
  // matching key.
  n.mServerValue.reset(BN_new());
  BN_mod_exp(n.mServerValue.get(), generator.get(), n.mExponent.get(), n.mPrime.get(),
             n.mCtx.get());
  const Bytes value = ToWire(n.mServerValue.get());
  return SendServerKey(kServerValueKind, kKeyWords, value);
}

std::optional<ClientKeyMessage> RoomKeyServer::TakeReply(std::chrono::milliseconds aTimeout) {
  Numbers& n = *mpNumbers;
  const auto frame = mServer.Receive(aTimeout);
  if (!frame) {
    ADD_FAILURE() << "no key reply arrived";
    return std::nullopt;
  }
  auto reply = ParseClientKeyMessage(frame->mBody);
  // The reply must be 16 bytes, and an exponent must exist, because the shared value is computed
  // with the last one.
  if (!reply || reply->muiKind != kKeyReplyKind || reply->mValue.size() != kKeyBytes ||
      !n.mExponent) {
    ADD_FAILURE() << "the frame is not a well-formed key reply to a server value";
    return std::nullopt;
  }
  const Bn clientValue = FromWire(reply->mValue);
  Bn shared(BN_new());
  BN_mod_exp(shared.get(), clientValue.get(), n.mExponent.get(), n.mPrime.get(), n.mCtx.get());
  // The shared number, as 16 little-endian bytes, becomes the AES-128 key itself.
  const Bytes key = ToWire(shared.get());
  std::copy(key.begin(), key.end(), mKey);
  mbKeyed = true;
  return reply;
}

bool RoomKeyServer::SendServerKey(std::uint32_t auiKind, std::uint32_t auiWordCount,
                                  std::span<const std::uint8_t> aValue) {
  // Every 5508 carries the user id of the last key request, or 0 if none has been taken.
  return mServer.Reply(BuildServerKey(auiKind, mpNumbers->mi64UserId, auiWordCount, aValue));
}

Bytes RoomKeyServer::Encipher(std::span<const std::uint8_t> aPlain) const {
  constexpr std::size_t kBlock = 16;
  Bytes padded(aPlain.begin(), aPlain.end());
  // Example of the padding: 20 bytes become 32, and an empty input stays empty.
  padded.resize((padded.size() + kBlock - 1) / kBlock * kBlock, 0);
  if (!mbKeyed) {
    ADD_FAILURE() << "no key agreed to encipher with";
    return padded;
  }
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
  Bytes cipher(padded.size());
  int length = 0;
  // EVP padding is switched off so that no extra block is added, which means the output must be
  // exactly as long as the padded input.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, mKey, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_EncryptUpdate(ctx.get(), cipher.data(), &length, padded.data(),
                        static_cast<int>(padded.size())) != 1 ||
      static_cast<std::size_t>(length) != padded.size()) {
    ADD_FAILURE() << "OpenSSL refused to encipher";
  }
  return cipher;
}

bool RoomKeyServer::SendEnciphered(std::span<const std::uint8_t> aInnerBody) {
  return mServer.Reply(BuildCipherData(Encipher(aInnerBody)));
}

// Returns an empty vector until a key request has set the prime; ServerValue likewise stays empty
// until Rekey has run.
Bytes RoomKeyServer::Prime() const {
  return mpNumbers->mPrime ? ToWire(mpNumbers->mPrime.get()) : Bytes{};
}

Bytes RoomKeyServer::ServerValue() const {
  return mpNumbers->mServerValue ? ToWire(mpNumbers->mServerValue.get()) : Bytes{};
}

}  // namespace testbed

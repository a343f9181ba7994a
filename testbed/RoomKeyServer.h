#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "testbed/RoomFrameCodec.h"

namespace testbed {

class FakeRoomServer;

inline constexpr std::uint16_t kMsgClientKey = 5507;
inline constexpr std::uint16_t kMsgServerKey = 5508;
inline constexpr std::uint16_t kMsgCipherData = 5509;
inline constexpr std::uint32_t kKeyRequestKind = 1;
inline constexpr std::uint32_t kKeyReplyKind = 2;
inline constexpr std::uint32_t kServerValueKind = 1;
// Numbers of the exchange: 4 words, 16 bytes, least significant byte first.
inline constexpr std::uint32_t kKeyWords = 4;
inline constexpr std::size_t kKeyBytes = 16;
inline constexpr std::uint32_t kKeyGenerator = 5;

// 5507 as the client sends it:
//    0  u16 message id
//    2  u32 kind
//    6  i64 user id
//   14  u32 word count
//   18  u32 byte count
//   22  byte count bytes: the number
struct ClientKeyMessage {
  std::uint32_t muiKind = 0;
  std::int64_t mi64UserId = 0;
  std::uint32_t muiWordCount = 0;
  Bytes mValue;  // its size is the byte count
};

// None for a body of another id, one that ends inside a field, or one whose
// byte count differs from the bytes that follow it.
std::optional<ClientKeyMessage> ParseClientKeyMessage(std::span<const std::uint8_t> aBody);

// 5508:
//    0  u16 message id
//    2  u32 kind
//    6  i64 user id
//   14  u8  (not read by the client)
//   15  u32 word count
//   19  u32 byte count
//   23  byte count bytes: the server's value
Bytes BuildServerKey(std::uint32_t auiKind, std::int64_t ai64UserId, std::uint32_t auiWordCount,
                     std::span<const std::uint8_t> aValue);
// 5509:
//    0  u16 message id
//    2  u32 byte count
//    6  byte count bytes: AES-128-ECB cipher text
Bytes BuildCipherData(std::span<const std::uint8_t> aCipher);

// The room server's side of the key exchange and its AES envelope, written
// with OpenSSL (BIGNUM and AES-128-ECB), never with the client's code. It
// speaks through a FakeRoomServer, every body inside the room envelope.
//
// Road: `TakeKeyRequest` keeps the client's prime; `Rekey` draws a new
// exponent b and sends 5^b mod p; `TakeReply` reads the client's public
// value A and makes A^b mod p the key; `SendEnciphered` wraps a body in it.
// The key changes only with a reply taken, as the client's changes only with
// a server value it answers.
class RoomKeyServer {
 public:
  // `aServer` must outlive this object.
  explicit RoomKeyServer(FakeRoomServer& aServer);
  ~RoomKeyServer();
  RoomKeyServer(const RoomKeyServer&) = delete;
  RoomKeyServer& operator=(const RoomKeyServer&) = delete;

  // Reads the next frame, which must be a key request (5507 kind 1); keeps
  // its prime. None (and a test failure) otherwise.
  std::optional<ClientKeyMessage> TakeKeyRequest(std::chrono::milliseconds aTimeout);
  // Sends a fresh server value 5^b mod p (5508 kind 1) for the kept prime.
  bool Rekey();
  // Reads the next frame, which must be the reply (5507 kind 2) to the last
  // server value; agrees the key from it.
  std::optional<ClientKeyMessage> TakeReply(std::chrono::milliseconds aTimeout);
  // Sends a 5508 exactly as given, for values the client must refuse.
  bool SendServerKey(std::uint32_t auiKind, std::uint32_t auiWordCount,
                     std::span<const std::uint8_t> aValue);

  // The plain text padded with zeros to whole 16-byte blocks and enciphered
  // with the agreed key.
  Bytes Encipher(std::span<const std::uint8_t> aPlain) const;
  // `aInnerBody` enciphered, as a 5509.
  bool SendEnciphered(std::span<const std::uint8_t> aInnerBody);

  bool HasKey() const { return mbKeyed; }
  // The kept prime and the last server value, as 16 wire bytes; p - 1 etc.
  // are built from them by the tests.
  Bytes Prime() const;
  Bytes ServerValue() const;

 private:
  struct Numbers;

  FakeRoomServer& mServer;
  std::unique_ptr<Numbers> mpNumbers;
  std::uint8_t mKey[kKeyBytes] = {};
  bool mbKeyed = false;
};

}  // namespace testbed

/*
 * Builds and parses the fake room server's frames: a little-endian header and trailer around a
 * body enciphered with Blowfish in ECB mode. The key is derived once, in the constructor, from a
 * fixed eight-character key. Encipher prefixes the body with its 16-bit length and zero-pads it to
 * whole 8-byte blocks, and Decipher undoes both steps. BuildFrame wraps Encipher's output.
 * ParseFrame checks the head, the cipher length, the tail and the repeated length before it calls
 * Decipher.
 */
#include "testbed/RoomFrameCodec.h"

#include <array>
#include <cstring>

namespace testbed {
namespace {

constexpr char kRoomKey[] = "Qmu;7zoK";
constexpr std::size_t kRoomKeyLength = 8;
constexpr std::uint8_t kHead[3] = {0x01, 0x02, 0x03};
constexpr std::uint8_t kTail[3] = {0x04, 0x05, 0x06};
constexpr std::size_t kBlock = 8;

// The peers' key schedule folds the key into 18 words: each word takes four
// key bytes in turn (sign-extended, OR-ed in, then shifted left by 8, so the
// first byte of each group falls off the top), the key index running on
// across words. OpenSSL's standard schedule XORs P[i] with key bytes
// 4i..4i+3 read big-endian, so these words written big-endian as a 72-byte
// key give the same P array and, from there, the same expansion.
BF_KEY FoldedKey() {
  std::array<std::uint8_t, 72> material{};
  // j wraps modulo 8 and each word reads four bytes, so even words take key bytes 0 to 3 and odd
  // words take bytes 4 to 7.
  std::size_t j = 0;
  for (std::size_t i = 0; i < 18; ++i) {
    std::uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
      const auto byte = static_cast<std::int32_t>(static_cast<signed char>(kRoomKey[j]));
      word = (word | static_cast<std::uint32_t>(byte)) << 8;
      j = (j + 1) % kRoomKeyLength;
    }
    material[4 * i] = static_cast<std::uint8_t>(word >> 24);
    material[4 * i + 1] = static_cast<std::uint8_t>(word >> 16);
    material[4 * i + 2] = static_cast<std::uint8_t>(word >> 8);
    material[4 * i + 3] = static_cast<std::uint8_t>(word);
  }
  BF_KEY key;
  // 72 bytes is the longest key BF_set_key uses, so all 18 folded words reach the schedule.
  BF_set_key(&key, static_cast<int>(material.size()), material.data());
  return key;
}

// Blocks are two little-endian halves on the wire.
void CryptBlock(std::uint8_t* apBlock, const BF_KEY& aKey, bool abEncrypt) {
  // The halves are loaded little-endian by hand and passed to BF_encrypt or BF_decrypt as BF_LONG
  // values, so the wire order is fixed here, and the result is written back in place.
  BF_LONG halves[2] = {GetLe32(apBlock), GetLe32(apBlock + 4)};
  if (abEncrypt) {
    BF_encrypt(halves, &aKey);
  } else {
    BF_decrypt(halves, &aKey);
  }
  SetLe32(apBlock, static_cast<std::uint32_t>(halves[0]));
  SetLe32(apBlock + 4, static_cast<std::uint32_t>(halves[1]));
}

}  // namespace

void PutLe16(Bytes& aOut, std::uint16_t ausValue) {
  aOut.push_back(static_cast<std::uint8_t>(ausValue));
  aOut.push_back(static_cast<std::uint8_t>(ausValue >> 8));
}

std::uint16_t GetLe16(const std::uint8_t* apBytes) {
  return static_cast<std::uint16_t>(apBytes[0] | apBytes[1] << 8);
}

std::uint32_t GetLe32(const std::uint8_t* apBytes) {
  return static_cast<std::uint32_t>(apBytes[0]) | static_cast<std::uint32_t>(apBytes[1]) << 8 |
         static_cast<std::uint32_t>(apBytes[2]) << 16 |
         static_cast<std::uint32_t>(apBytes[3]) << 24;
}

void SetLe32(std::uint8_t* apBytes, std::uint32_t auiValue) {
  for (int i = 0; i < 4; ++i) apBytes[i] = static_cast<std::uint8_t>(auiValue >> (8 * i));
}

RoomFrameCodec::RoomFrameCodec(std::size_t auiMaxCipherLength)
    : mKey(FoldedKey()), muiMaxCipherLength(auiMaxCipherLength) {}

Bytes RoomFrameCodec::Encipher(std::span<const std::uint8_t> aBody) const {
  Bytes plain;
  PutLe16(plain, static_cast<std::uint16_t>(aBody.size()));
  plain.insert(plain.end(), aBody.begin(), aBody.end());
  // Rounds the length prefix plus body up to a multiple of 8: a 5-byte body gives 7 bytes, padded
  // to 8, while a 6-byte body gives exactly 8 and gets no padding.
  plain.resize((plain.size() + kBlock - 1) / kBlock * kBlock, 0);
  for (std::size_t offset = 0; offset < plain.size(); offset += kBlock) {
    CryptBlock(&plain[offset], mKey, true);
  }
  return plain;
}

std::optional<Bytes> RoomFrameCodec::Decipher(std::span<const std::uint8_t> aCipher) const {
  // Only whole blocks can be deciphered. Refusing an empty span also guarantees at least 8 bytes
  // for the length read and the subtraction below.
  if (aCipher.empty() || aCipher.size() % kBlock != 0) return std::nullopt;
  Bytes plain(aCipher.begin(), aCipher.end());
  for (std::size_t offset = 0; offset < plain.size(); offset += kBlock) {
    CryptBlock(&plain[offset], mKey, false);
  }
  const std::size_t length = GetLe16(plain.data());
  // A length claiming more than the bytes after the prefix is refused; padding past the length is
  // dropped unread.
  if (length > plain.size() - 2) return std::nullopt;
  return Bytes(plain.begin() + 2, plain.begin() + 2 + static_cast<std::ptrdiff_t>(length));
}

Bytes RoomFrameCodec::BuildFrame(std::span<const std::uint8_t> aBody, std::uint16_t ausSequence,
                                 std::uint8_t aucFlag) const {
  const Bytes cipher = Encipher(aBody);
  const auto n = static_cast<std::uint16_t>(cipher.size());
  Bytes frame(kHead, kHead + 3);
  PutLe16(frame, n);
  frame.push_back(aucFlag);
  PutLe16(frame, ausSequence);
  frame.insert(frame.end(), cipher.begin(), cipher.end());
  frame.insert(frame.end(), kTail, kTail + 3);
  PutLe16(frame, n);
  return frame;
}

RoomFrameCodec::Parse RoomFrameCodec::ParseFrame(std::span<const std::uint8_t> aData,
                                                 RoomFrame* apFrame, std::string* apError) const {
  // Nothing is judged until the 13 overhead bytes are there, so even a bad head is reported only
  // after 13 bytes have arrived.
  if (aData.size() < kRoomFrameOverhead) return Parse::kIncomplete;
  if (std::memcmp(aData.data(), kHead, 3) != 0) {
    *apError = "bad head";
    return Parse::kBroken;
  }
  const std::size_t n = GetLe16(&aData[3]);
  // n is vetted before waiting for the rest of the frame, so a corrupt length cannot leave the
  // caller waiting for bytes that never come. It must be a multiple of 8 because the cipher is
  // whole blocks.
  if (n == 0 || n % kBlock != 0 || n > muiMaxCipherLength) {
    *apError = "bad cipher length " + std::to_string(n);
    return Parse::kBroken;
  }
  // Example: a 5-byte body enciphers to n = 8, making a 21-byte frame with the cipher at 8 to 15,
  // the tail at 16 to 18 and n again at 19.
  if (aData.size() < n + kRoomFrameOverhead) return Parse::kIncomplete;
  if (std::memcmp(&aData[8 + n], kTail, 3) != 0) {
    *apError = "bad tail";
    return Parse::kBroken;
  }
  if (GetLe16(&aData[11 + n]) != n) {
    *apError = "trailing length differs";
    return Parse::kBroken;
  }
  std::optional<Bytes> body = Decipher(aData.subspan(8, n));
  if (!body) {
    *apError = "undecipherable body";
    return Parse::kBroken;
  }
  // apFrame is filled only after every check has passed, so on kIncomplete or kBroken it keeps its
  // previous contents.
  apFrame->mucFlag = aData[5];
  apFrame->musSequence = GetLe16(&aData[6]);
  apFrame->mBody = std::move(*body);
  apFrame->muiFrameLength = n + kRoomFrameOverhead;
  return Parse::kFrame;
}

}  // namespace testbed

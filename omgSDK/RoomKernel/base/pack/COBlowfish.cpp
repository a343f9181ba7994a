/*
 * Keys and runs the account Blowfish variant, and frames text for it. Encrypt lays out a
 * little-endian length prefix, the text and zero padding, then enciphers each 8-byte block in
 * place. Decrypt deciphers the first block, checks the stored length against the input size, and
 * only then copies text out block by block. The key schedule is the base layer's
 * BlowfishExpandKey, fed this class's own EncryptBlock, so the variant block also shapes the
 * derived tables. AccountFrameCipher holds the shared keyed instance.
 */
#include "omgSDK/RoomKernel/base/pack/COBlowfish.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "RoomKernel/base/BlowfishTables.h"
#include "omgSDK/RoomKernel/base/OByteOrder.h"
#include "omgSDK/RoomKernel/base/OConfig.h"
#include "omgSDK/RoomKernel/base/pack/OFrameFormat.h"

namespace {

constexpr int kRounds = 16;

}  // namespace

COBlowfish::COBlowfish() : COBlowfish(omg::kAccountFrameKey, omg::kAccountFrameKeyLength) {}

COBlowfish::COBlowfish(const char* apKey, int aiLength) { InitKey(apKey, aiLength); }

COBlowfish::COBlowfish(const std::uint32_t (&aP)[18], const std::uint32_t (&aS)[4][256]) {
  std::memcpy(mP, aP, sizeof(mP));
  std::memcpy(mS, aS, sizeof(mS));
}

void COBlowfish::InitKey(const char* apKey, int aiLength) {
  assert(apKey != nullptr && aiLength > 0 && "the key schedule needs at least one key byte");
  // The schedule enciphers with this variant block, so the tables it derives differ from plain
  // Blowfish's.
  BlowfishExpandKey(apKey, aiLength, mP, mS, [this](std::uint32_t* apLeft, std::uint32_t* apRight) {
    EncryptBlock(apLeft, apRight);
  });
}

std::uint32_t COBlowfish::F(std::uint32_t x) const {
  return ((mS[0][x >> 24] + mS[1][(x >> 16) & 0xFF]) ^ mS[2][(x >> 8) & 0xFF]) + mS[3][x & 0xFF];
}

void COBlowfish::EncryptBlock(std::uint32_t* apLeft, std::uint32_t* apRight) const {
  std::uint32_t x = *apLeft;
  std::uint32_t y = *apRight;
  for (int i = 0; i < kRounds; ++i) {
    x ^= mP[i];
    const std::uint32_t t = x;
    // The complemented F is XOR-ed into the other half, and the halves trade places each round.
    x = ~F(x) ^ y;
    y = t;
  }
  *apLeft = ~(x ^ mP[16]);
  *apRight = ~(y ^ mP[17]);
}

void COBlowfish::DecryptBlock(std::uint32_t* apLeft, std::uint32_t* apRight) const {
  // Undoes the output step: complementing restores y ^ P17 and x ^ P16. The rounds then run
  // backward through P17 down to P2, and P0 and P1 come last.
  std::uint32_t x = ~*apRight;
  std::uint32_t y = ~*apLeft;
  for (int i = kRounds + 1; i > 1; --i) {
    x ^= mP[i];
    const std::uint32_t t = x;
    x = ~F(x) ^ y;
    y = t;
  }
  *apLeft = y ^ mP[0];
  *apRight = x ^ mP[1];
}

int COBlowfish::Encrypt(const char* apPlain, std::uint32_t auiLength, char* apOut,
                        std::uint16_t* apOutLength) const {
  // A null text is accepted only with length 0.
  if (auiLength > omg::kMaxPlainLength || (auiLength > 0 && apPlain == nullptr)) {
    return -1;
  }
  // The prefix, text and padding fill whole blocks. For 13 bytes, 2 + 13 = 15 is padded to 16.
  const std::size_t cipherLength = omg::CipherLengthFor(auiLength);
  // memmove: the frame writer hands in a plain text that already sits where
  // it belongs, behind the length prefix.
  if (auiLength > 0) {
    std::memmove(apOut + omg::kPlainLengthSize, apPlain, auiLength);
  }
  // Stored after the move, so a text overlapping the first two output bytes is read before they
  // change.
  omg::StoreLE16(apOut, static_cast<std::uint16_t>(auiLength));
  const std::size_t used = omg::kPlainLengthSize + auiLength;
  // The padding is zeroed, so the last block never enciphers stale buffer bytes.
  std::memset(apOut + used, 0, cipherLength - used);
  for (std::size_t at = 0; at < cipherLength; at += omg::kCipherBlockSize) {
    std::uint32_t left = omg::LoadLE32(apOut + at);
    std::uint32_t right = omg::LoadLE32(apOut + at + 4);
    EncryptBlock(&left, &right);
    omg::StoreLE32(apOut + at, left);
    omg::StoreLE32(apOut + at + 4, right);
  }
  *apOutLength = static_cast<std::uint16_t>(cipherLength);
  return 1;
}

int COBlowfish::Decrypt(const char* apCipher, int aiLength, char* apOut,
                        std::uint16_t* apOutLength) const {
  if (apCipher == nullptr || aiLength <= 0 || aiLength % omg::kCipherBlockSize != 0 ||
      static_cast<std::size_t>(aiLength) > omg::kMaxWorkLength) {
    return -1;
  }
  // The first block tells how much of the rest is text; check that before
  // anything is written.
  unsigned char block[omg::kCipherBlockSize];
  std::uint32_t left = omg::LoadLE32(apCipher);
  std::uint32_t right = omg::LoadLE32(apCipher + 4);
  DecryptBlock(&left, &right);
  omg::StoreLE32(block, left);
  omg::StoreLE32(block + 4, right);
  const std::uint16_t textLength = omg::LoadLE16(block);
  // The text must fit behind the 2-byte prefix. For 16 cipher bytes, a stored length above 14 is
  // rejected before anything is written.
  if (textLength > static_cast<std::size_t>(aiLength) - omg::kPlainLengthSize) {
    return -1;
  }

  // Text byte k sits at cipher offset k + 2.
  const std::size_t firstPart =
      std::min<std::size_t>(textLength, omg::kCipherBlockSize - omg::kPlainLengthSize);
  // The first block carries at most 6 text bytes after the prefix.
  std::memcpy(apOut, block + omg::kPlainLengthSize, firstPart);
  std::size_t written = firstPart;
  // The loop stops once textLength bytes are copied, so padding blocks past the text are never
  // deciphered.
  for (std::size_t at = omg::kCipherBlockSize; written < textLength; at += omg::kCipherBlockSize) {
    left = omg::LoadLE32(apCipher + at);
    right = omg::LoadLE32(apCipher + at + 4);
    DecryptBlock(&left, &right);
    omg::StoreLE32(block, left);
    omg::StoreLE32(block + 4, right);
    const std::size_t part = std::min<std::size_t>(textLength - written, omg::kCipherBlockSize);
    std::memcpy(apOut + written, block, part);
    written += part;
  }
  *apOutLength = textLength;
  return 1;
}

const COBlowfish& AccountFrameCipher() {
  // A function-local static is built once, thread-safely, on first call.
  static const COBlowfish cipher;
  return cipher;
}

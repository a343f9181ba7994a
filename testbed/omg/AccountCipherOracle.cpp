#include "testbed/omg/AccountCipherOracle.h"

#include <openssl/blowfish.h>

#include "RoomKernel/base/BlowfishTables.h"

// The account round is x' = NOT F(x) XOR y. With two's complement,
// NOT (A + B) = (NOT A) + (-B) and NOT (C XOR D) = C XOR (NOT D), so
//   NOT F(x) = ((S0[a] + S1[b]) XOR NOT S2[c]) + (-S3[d]):
// the standard round function over S2 complemented and S3 negated. The
// account block also skips the final exchange and complements both halves,
// so its output is (NOT R', NOT L') of the standard block's (L', R').

namespace {

BF_KEY ToOpenSsl(const AccountCipherOracle::PArray& aP, const AccountCipherOracle::SBoxes& aS) {
  BF_KEY key;
  for (int i = 0; i < 18; ++i) {
    key.P[i] = aP[i];
  }
  for (int j = 0; j < 256; ++j) {
    key.S[j] = aS[0][j];
    key.S[256 + j] = aS[1][j];
    key.S[512 + j] = ~aS[2][j];
    key.S[768 + j] = 0u - aS[3][j];
  }
  return key;
}

void EncryptWith(const BF_KEY& aKey, std::uint32_t* apLeft, std::uint32_t* apRight) {
  BF_LONG data[2] = {*apLeft, *apRight};
  BF_encrypt(data, &aKey);
  *apLeft = ~static_cast<std::uint32_t>(data[1]);
  *apRight = ~static_cast<std::uint32_t>(data[0]);
}

void DecryptWith(const BF_KEY& aKey, std::uint32_t* apLeft, std::uint32_t* apRight) {
  BF_LONG data[2] = {~*apRight, ~*apLeft};
  BF_decrypt(data, &aKey);
  *apLeft = static_cast<std::uint32_t>(data[0]);
  *apRight = static_cast<std::uint32_t>(data[1]);
}

std::uint32_t Load(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void Store(std::uint8_t* p, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) {
    p[b] = static_cast<std::uint8_t>(v >> (8 * b));
  }
}

}  // namespace

AccountCipherOracle::AccountCipherOracle(const PArray& aP, const SBoxes& aS) : mP(aP), mS(aS) {}

AccountCipherOracle AccountCipherOracle::FromKeyWords(const PArray& aWords) {
  PArray p;
  SBoxes s;
  for (int i = 0; i < 18; ++i) {
    p[i] = kBlowfishInitP[i] ^ aWords[i];
  }
  for (int b = 0; b < 4; ++b) {
    for (int j = 0; j < 256; ++j) {
      s[b][j] = kBlowfishInitS[b][j];
    }
  }
  // Each block runs through the tables as they stand at that moment.
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  for (int i = 0; i < 18; i += 2) {
    const BF_KEY key = ToOpenSsl(p, s);
    EncryptWith(key, &left, &right);
    p[i] = left;
    p[i + 1] = right;
  }
  for (int b = 0; b < 4; ++b) {
    for (int j = 0; j < 256; j += 2) {
      const BF_KEY key = ToOpenSsl(p, s);
      EncryptWith(key, &left, &right);
      s[b][j] = left;
      s[b][j + 1] = right;
    }
  }
  return AccountCipherOracle(p, s);
}

void AccountCipherOracle::EncryptBlock(std::uint32_t* apLeft, std::uint32_t* apRight) const {
  const BF_KEY key = ToOpenSsl(mP, mS);
  EncryptWith(key, apLeft, apRight);
}

void AccountCipherOracle::DecryptBlock(std::uint32_t* apLeft, std::uint32_t* apRight) const {
  const BF_KEY key = ToOpenSsl(mP, mS);
  DecryptWith(key, apLeft, apRight);
}

void AccountCipherOracle::EncryptBlocks(std::vector<std::uint8_t>& aBytes) const {
  const BF_KEY key = ToOpenSsl(mP, mS);
  for (std::size_t at = 0; at + 8 <= aBytes.size(); at += 8) {
    std::uint32_t left = Load(&aBytes[at]);
    std::uint32_t right = Load(&aBytes[at + 4]);
    EncryptWith(key, &left, &right);
    Store(&aBytes[at], left);
    Store(&aBytes[at + 4], right);
  }
}

void AccountCipherOracle::DecryptBlocks(std::vector<std::uint8_t>& aBytes) const {
  const BF_KEY key = ToOpenSsl(mP, mS);
  for (std::size_t at = 0; at + 8 <= aBytes.size(); at += 8) {
    std::uint32_t left = Load(&aBytes[at]);
    std::uint32_t right = Load(&aBytes[at + 4]);
    DecryptWith(key, &left, &right);
    Store(&aBytes[at], left);
    Store(&aBytes[at + 4], right);
  }
}

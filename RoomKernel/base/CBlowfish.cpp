#include "RoomKernel/base/CBlowfish.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "RoomKernel/base/BlowfishTables.h"
#include "RoomKernel/base/KernelConfig.h"

namespace {

constexpr std::uint32_t kBlockSize = 8;
constexpr std::uint32_t kPrefixSize = 2;  // the uint16 plain length in front
constexpr std::uint32_t kMaxCipherLength = 0xFFFF;

std::uint32_t LoadLe32(const std::uint8_t* apBytes) {
  return static_cast<std::uint32_t>(apBytes[0]) | static_cast<std::uint32_t>(apBytes[1]) << 8 |
         static_cast<std::uint32_t>(apBytes[2]) << 16 |
         static_cast<std::uint32_t>(apBytes[3]) << 24;
}

void StoreLe32(std::uint32_t auiValue, std::uint8_t* apBytes) {
  apBytes[0] = static_cast<std::uint8_t>(auiValue);
  apBytes[1] = static_cast<std::uint8_t>(auiValue >> 8);
  apBytes[2] = static_cast<std::uint8_t>(auiValue >> 16);
  apBytes[3] = static_cast<std::uint8_t>(auiValue >> 24);
}

}  // namespace

CBlowfish::CBlowfish() : CBlowfish(roomkernel::kRoomFrameKey, roomkernel::kRoomFrameKeyLength) {}

CBlowfish::CBlowfish(const char* apKey, int aiLength) { Initialize(apKey, aiLength); }

void CBlowfish::Initialize(const char* apKey, int aiLength) {
  BlowfishExpandKey(apKey, aiLength, mP, mS, [this](std::uint32_t* apLeft, std::uint32_t* apRight) {
    EncryptBlock(apLeft, apRight);
  });
}

std::uint32_t CBlowfish::F(std::uint32_t x) const {
  return ((mS[0][x >> 24] + mS[1][(x >> 16) & 0xFF]) ^ mS[2][(x >> 8) & 0xFF]) + mS[3][x & 0xFF];
}

// Two Feistel rounds per step, so the halves trade places only once, at the
// end.
void CBlowfish::EncryptBlock(std::uint32_t* apLeft, std::uint32_t* apRight) const {
  std::uint32_t left = *apLeft;
  std::uint32_t right = *apRight;
  for (int i = 0; i < 16; i += 2) {
    left ^= mP[i];
    right ^= F(left);
    right ^= mP[i + 1];
    left ^= F(right);
  }
  left ^= mP[16];
  right ^= mP[17];
  *apLeft = right;
  *apRight = left;
}

void CBlowfish::DecryptBlock(std::uint32_t* apLeft, std::uint32_t* apRight) const {
  std::uint32_t left = *apLeft;
  std::uint32_t right = *apRight;
  for (int i = 17; i > 1; i -= 2) {
    left ^= mP[i];
    right ^= F(left);
    right ^= mP[i - 1];
    left ^= F(right);
  }
  left ^= mP[1];
  right ^= mP[0];
  *apLeft = right;
  *apRight = left;
}

void CBlowfish::EncryptBytes(const std::uint8_t* apIn, std::uint8_t* apOut) const {
  std::uint32_t left = LoadLe32(apIn);
  std::uint32_t right = LoadLe32(apIn + 4);
  EncryptBlock(&left, &right);
  StoreLe32(left, apOut);
  StoreLe32(right, apOut + 4);
}

void CBlowfish::DecryptBytes(const std::uint8_t* apIn, std::uint8_t* apOut) const {
  std::uint32_t left = LoadLe32(apIn);
  std::uint32_t right = LoadLe32(apIn + 4);
  DecryptBlock(&left, &right);
  StoreLe32(left, apOut);
  StoreLe32(right, apOut + 4);
}

std::uint16_t CBlowfish::CipherLength(std::uint32_t auiLength) {
  const auto padded = static_cast<std::uint16_t>(auiLength + kPrefixSize + kBlockSize - 1);
  return static_cast<std::uint16_t>(padded & ~(kBlockSize - 1));
}

int CBlowfish::Encrypt(const char* apSource, std::uint32_t auiLength, void* apDestination,
                       std::uint16_t* apOutLength) const {
  assert(apDestination != nullptr && apOutLength != nullptr);
  assert((apSource != nullptr || auiLength == 0) && "a null source has nothing to encipher");
  // Past this the length prefix and the ciphertext length would wrap.
  if (auiLength > kMaxPlainLength) {
    return -1;
  }
  const std::uint16_t cipherLength = CipherLength(auiLength);
  const auto* source = reinterpret_cast<const std::uint8_t*>(apSource);
  auto* destination = static_cast<std::uint8_t*>(apDestination);

  // Plain byte i of the padded buffer is the prefix (i < 2), source byte
  // i - 2, or zero. Blocks that lie wholly inside the source are enciphered
  // from it directly; the first and the last are assembled on the stack.
  std::uint8_t block[kBlockSize] = {};
  block[0] = static_cast<std::uint8_t>(auiLength);
  block[1] = static_cast<std::uint8_t>(auiLength >> 8);
  const std::uint32_t head = std::min(kBlockSize - kPrefixSize, auiLength);
  if (head > 0) {
    std::memcpy(block + kPrefixSize, source, head);
  }
  EncryptBytes(block, destination);

  std::uint32_t offset = kBlockSize;
  for (; offset + kBlockSize - kPrefixSize <= auiLength; offset += kBlockSize) {
    EncryptBytes(source + offset - kPrefixSize, destination + offset);
  }
  if (offset < cipherLength) {
    const std::uint32_t tail = auiLength - (offset - kPrefixSize);
    std::memset(block, 0, sizeof(block));
    std::memcpy(block, source + offset - kPrefixSize, tail);
    EncryptBytes(block, destination + offset);
  }
  *apOutLength = cipherLength;
  return 1;
}

int CBlowfish::Decrypt(const void* apSource, std::uint32_t auiLength, void* apDestination,
                       std::uint16_t* apOutLength) const {
  assert(apDestination != nullptr && apOutLength != nullptr);
  if (apSource == nullptr || auiLength == 0 || auiLength % kBlockSize != 0 ||
      auiLength > kMaxCipherLength) {
    return -1;
  }
  const auto* source = static_cast<const std::uint8_t*>(apSource);
  auto* destination = static_cast<std::uint8_t*>(apDestination);

  // The first block says how much of the rest is body; checking it before
  // writing keeps the destination untouched on failure, and the blocks past
  // the body (pure padding) need not be deciphered at all.
  std::uint8_t block[kBlockSize];
  DecryptBytes(source, block);
  const std::uint32_t plainLength =
      static_cast<std::uint32_t>(block[0]) | static_cast<std::uint32_t>(block[1]) << 8;
  if (plainLength > auiLength - kPrefixSize) {
    return -1;
  }
  std::uint32_t written = std::min(kBlockSize - kPrefixSize, plainLength);
  std::memcpy(destination, block + kPrefixSize, written);
  std::uint32_t offset = kBlockSize;
  for (; written + kBlockSize <= plainLength; offset += kBlockSize, written += kBlockSize) {
    DecryptBytes(source + offset, destination + written);
  }
  if (written < plainLength) {
    DecryptBytes(source + offset, block);
    std::memcpy(destination + written, block, plainLength - written);
  }
  *apOutLength = static_cast<std::uint16_t>(plainLength);
  return 1;
}

const CBlowfish& ProcessBlowfish() {
  // A function-local object rather than a global: keyed on first use, so no
  // other static initialiser can meet it unkeyed.
  static const CBlowfish blowfish;
  return blowfish;
}

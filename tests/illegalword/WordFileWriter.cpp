/*
 * Builds word files for tests. AddWord enciphers a word and records its checksum share,
 * AddRawEntry takes both as given, and Build lays out the header, count, entries and checksum.
 * Encipherment runs OpenSSL's Blowfish with a key schedule derived once from the room-frame key,
 * and reads and writes the halves of each block little-endian.
 */
#include "tests/illegalword/WordFileWriter.h"

#include <openssl/blowfish.h>

#include <cstring>

#include "RoomKernel/base/KernelConfig.h"

namespace {

constexpr std::size_t kBlockSize = 8;
// Blowfish's P array holds 18 32-bit words, which is 72 key bytes in all.
constexpr int kPWords = 18;

// Appends the low aiBytes bytes of the value, least significant first.
void PutLe(std::vector<std::uint8_t>& aOut, std::uint32_t auiValue, int aiBytes) {
  for (int index = 0; index < aiBytes; ++index) {
    aOut.push_back(static_cast<std::uint8_t>(auiValue >> (8 * index)));
  }
}

// The room cipher folds its key into the 18 P words its own way: per word,
// four times, OR in the next key byte sign-extended, then shift left by 8.
// Handing OpenSSL those 18 words as a 72-byte big-endian key makes its
// standard schedule XOR exactly them into P; the expansion that follows is
// the published one on both sides.
BF_KEY MakeRoomKey() {
  const char* const key = roomkernel::kRoomFrameKey;
  const int length = roomkernel::kRoomFrameKeyLength;
  unsigned char folded[kPWords * 4];
  int next = 0;
  for (int word = 0; word < kPWords; ++word) {
    std::uint32_t value = 0;
    for (int step = 0; step < 4; ++step) {
      const auto extended = static_cast<std::uint32_t>(
          static_cast<std::int32_t>(static_cast<signed char>(key[next])));
      // With example key bytes 01 02 03 04 the word goes 0x100, 0x10200, 0x1020300, then
      // 0x02030400: the last shift drops the first byte and leaves the low byte zero.
      value = (value | extended) << 8;
      // The key index wraps, so a key shorter than 72 bytes is repeated.
      next = (next + 1) % length;
    }
    for (int byte = 0; byte < 4; ++byte) {
      folded[word * 4 + byte] = static_cast<unsigned char>(value >> (24 - 8 * byte));
    }
  }
  BF_KEY schedule;
  BF_set_key(&schedule, sizeof(folded), folded);
  return schedule;
}

std::uint32_t GetLe32(const std::uint8_t* apBytes) {
  return static_cast<std::uint32_t>(apBytes[0]) | (static_cast<std::uint32_t>(apBytes[1]) << 8) |
         (static_cast<std::uint32_t>(apBytes[2]) << 16) |
         (static_cast<std::uint32_t>(apBytes[3]) << 24);
}

}  // namespace

CWordFileWriter& CWordFileWriter::AddWord(std::uint8_t auiCategory, std::string_view aWord) {
  std::vector<std::uint8_t> bytes = Encipher(aWord);
  const std::int32_t sum = SignedByteSum(bytes);
  mEntries.push_back({auiCategory, std::move(bytes), sum});
  return *this;
}

CWordFileWriter& CWordFileWriter::AddRawEntry(std::uint8_t auiCategory,
                                              std::vector<std::uint8_t> aBytes,
                                              std::int32_t aiSum) {
  mEntries.push_back({auiCategory, std::move(aBytes), aiSum});
  return *this;
}

std::vector<std::uint8_t> CWordFileWriter::Build(std::int32_t aiChecksumDelta) const {
  std::vector<std::uint8_t> out;
  const auto count = static_cast<std::uint32_t>(mEntries.size());
  // Summed as uint32, so it wraps modulo 2^32 like the int32 checksum it is stored as.
  std::uint32_t sum = muiHeader + count;
  out.push_back(muiHeader);
  PutLe(out, count, 4);
  for (const Entry& entry : mEntries) {
    out.push_back(entry.muiCategory);
    // N is the low 16 bits of the ciphertext size.
    PutLe(out, static_cast<std::uint32_t>(entry.mBytes.size()), 2);
    out.insert(out.end(), entry.mBytes.begin(), entry.mBytes.end());
    sum += entry.muiCategory + static_cast<std::uint32_t>(entry.miSum);
  }
  // A non-zero delta yields a file whose checksum fails.
  PutLe(out, sum + static_cast<std::uint32_t>(aiChecksumDelta), 4);
  return out;
}

std::vector<std::uint8_t> CWordFileWriter::Encipher(std::string_view aPlain) {
  // Built on first use and shared by every later call.
  static const BF_KEY schedule = MakeRoomKey();
  // Worked: a 2-byte word needs 4 bytes and pads to 8; a 7-byte word needs 9 and pads to 16.
  const std::size_t padded = (aPlain.size() + 2 + kBlockSize - 1) / kBlockSize * kBlockSize;
  std::vector<std::uint8_t> buffer(padded, 0);
  // The plaintext length goes little-endian into the first two bytes; the zero fill after the word
  // is the padding.
  buffer[0] = static_cast<std::uint8_t>(aPlain.size());
  buffer[1] = static_cast<std::uint8_t>(aPlain.size() >> 8);
  std::memcpy(buffer.data() + 2, aPlain.data(), aPlain.size());
  for (std::size_t offset = 0; offset < padded; offset += kBlockSize) {
    // The room cipher reads each half little-endian.
    BF_LONG halves[2] = {GetLe32(&buffer[offset]), GetLe32(&buffer[offset + 4])};
    BF_encrypt(halves, &schedule);
    for (int half = 0; half < 2; ++half) {
      for (int byte = 0; byte < 4; ++byte) {
        buffer[offset + half * 4 + byte] = static_cast<std::uint8_t>(halves[half] >> (8 * byte));
      }
    }
  }
  return buffer;
}

std::int32_t CWordFileWriter::SignedByteSum(const std::vector<std::uint8_t>& aBytes) {
  std::int32_t sum = 0;
  // Each byte counts as signed, so 0xFF adds -1 and 0x80 adds -128.
  for (const std::uint8_t byte : aBytes) sum += static_cast<std::int8_t>(byte);
  return sum;
}

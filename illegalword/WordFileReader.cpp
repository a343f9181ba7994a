#include "illegalword/WordFileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "RoomKernel/base/CBlowfish.h"
#include "illegalword/StandardSerialize.h"
#include "illegalword/WordFileFormat.h"

namespace illegalword {
namespace {

constexpr std::size_t kReadChunkSize = 64 * 1024;
constexpr std::size_t kBlockSize = 8;

void SetError(std::string* apError, std::string astrWhy) {
  if (apError != nullptr) *apError = std::move(astrWhy);
}

// The checksum is a signed 32-bit sum that wraps; unsigned arithmetic wraps
// the same way without overflowing.
void AddToSum(std::uint32_t& aSum, std::int32_t aiValue) {
  aSum += static_cast<std::uint32_t>(aiValue);
}

// The word inside one entry's ciphertext, or nothing when it does not
// decipher. `aScratch` is reused across entries.
std::optional<std::string> DecipherWord(std::span<const std::uint8_t> aCipherText,
                                        const CBlowfish& aCipher, std::vector<char>& aScratch) {
  const std::size_t length = aCipherText.size();
  // Checked here as well as in Decrypt: the output holds length - 2 bytes.
  if (length == 0 || length % kBlockSize != 0) return std::nullopt;
  aScratch.resize(length - 2);
  std::uint16_t plainLength = 0;
  if (aCipher.Decrypt(aCipherText.data(), static_cast<std::uint32_t>(length), aScratch.data(),
                      &plainLength) != 1 ||
      plainLength > length - 2) {
    return std::nullopt;
  }
  const char* const word = aScratch.data();
  const void* const zero = std::memchr(word, '\0', plainLength);
  const std::size_t wordLength =
      zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - word)
                      : plainLength;
  return std::string(word, wordLength);
}

struct FileCloser {
  void operator()(std::FILE* apFile) const { std::fclose(apFile); }
};

}  // namespace

std::optional<CIllegalDataList> ParseWordFile(std::span<const std::uint8_t> aFile,
                                              const CBlowfish& aCipher, std::string* apError) {
  kwc::CStandardSerialize reader(aFile);
  CIllegalDataList list;
  std::int32_t count = 0;
  reader.Serialize(list.muiHeader);
  reader.Serialize(count);
  if (reader.Failed()) {
    SetError(apError, "file of " + std::to_string(aFile.size()) + " bytes is shorter than its " +
                          std::to_string(kHeaderSize) + "-byte header");
    return std::nullopt;
  }
  std::uint32_t sum = 0;
  AddToSum(sum, list.muiHeader);
  AddToSum(sum, count);

  if (count > 0) {
    // Reserve no more than the bytes left could possibly hold.
    const std::size_t fit = reader.Remaining() / kEntryHeadSize;
    list.mEntries.reserve(std::min(static_cast<std::size_t>(count), fit));
  }
  std::vector<char> scratch;
  for (std::int32_t index = 0; index < count; ++index) {
    CIllegalData entry;
    std::uint16_t cipherLength = 0;
    reader.Serialize(entry.muiCategory);
    reader.Serialize(cipherLength);
    const auto cipherText = reader.Take(cipherLength);
    if (reader.Failed()) {
      SetError(apError, "entry " + std::to_string(index) + " of " + std::to_string(count) +
                            " (ciphertext of " + std::to_string(cipherLength) +
                            " bytes) passes the end of the file at offset " +
                            std::to_string(reader.GetPos()) + " of " +
                            std::to_string(aFile.size()));
      return std::nullopt;
    }
    AddToSum(sum, entry.muiCategory);
    if (auto word = DecipherWord(cipherText, aCipher, scratch)) {
      for (const std::uint8_t byte : cipherText) AddToSum(sum, static_cast<std::int8_t>(byte));
      entry.mstrWord = std::move(*word);
    } else {
      AddToSum(sum, kUndecipherableEntrySum);
    }
    list.mEntries.push_back(std::move(entry));
  }

  std::int32_t stored = 0;
  if (!reader.Serialize(stored)) {
    SetError(apError, "the checksum is missing after " + std::to_string(list.mEntries.size()) +
                          " entries (" + std::to_string(reader.Remaining()) + " bytes left)");
    return std::nullopt;
  }
  const auto computed = static_cast<std::int32_t>(sum);
  if (computed != stored) {
    SetError(apError, "checksum " + std::to_string(computed) + " does not match the stored " +
                          std::to_string(stored));
    return std::nullopt;
  }
  // Bytes after the checksum are not looked at: the sum vouches for
  // everything the list is built from.
  return list;
}

std::optional<CIllegalDataList> ReadWordFile(const char* apPath, const CBlowfish& aCipher,
                                             std::string* apError) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(apPath, "rbe"));
  if (!file) {
    SetError(apError, std::string("cannot open: ") + std::strerror(errno));
    return std::nullopt;
  }
  // Read to the end rather than trusting a size taken beforehand: the file
  // may change under us, and a short read must not leave zeros to parse.
  std::vector<std::uint8_t> bytes;
  std::size_t filled = 0;
  for (;;) {
    bytes.resize(filled + kReadChunkSize);
    const std::size_t got = std::fread(bytes.data() + filled, 1, kReadChunkSize, file.get());
    filled += got;
    if (got < kReadChunkSize) break;
  }
  bytes.resize(filled);
  if (std::ferror(file.get())) {
    SetError(apError, std::string("read failed after ") + std::to_string(filled) + " bytes");
    return std::nullopt;
  }
  if (bytes.empty()) {
    SetError(apError, "the file is empty");
    return std::nullopt;
  }
  return ParseWordFile(bytes, aCipher, apError);
}

}  // namespace illegalword

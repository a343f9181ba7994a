#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Test-only: lays out word files byte by byte and enciphers their entries
// with OpenSSL's Blowfish, so the loader is checked against code that shares
// nothing with it.
class CWordFileWriter {
 public:
  explicit CWordFileWriter(std::uint8_t auiHeader = 0) : muiHeader(auiHeader) {}

  // An entry holding `aWord` (any bytes, zeros included), enciphered.
  CWordFileWriter& AddWord(std::uint8_t auiCategory, std::string_view aWord);
  // An entry whose ciphertext is `aBytes` as given; `aiSum` is what it adds
  // to the checksum besides its category.
  CWordFileWriter& AddRawEntry(std::uint8_t auiCategory, std::vector<std::uint8_t> aBytes,
                               std::int32_t aiSum);

  // The file; the stored checksum is the true one plus `aiChecksumDelta`.
  std::vector<std::uint8_t> Build(std::int32_t aiChecksumDelta = 0) const;

  // The plain buffer format (uint16 length, bytes, zero padding to whole
  // blocks) enciphered block by block under the room-frame key.
  static std::vector<std::uint8_t> Encipher(std::string_view aPlain);
  // What an enciphered entry's bytes add to the checksum.
  static std::int32_t SignedByteSum(const std::vector<std::uint8_t>& aBytes);

 private:
  struct Entry {
    std::uint8_t muiCategory;
    std::vector<std::uint8_t> mBytes;
    std::int32_t miSum;
  };

  std::uint8_t muiHeader;
  std::vector<Entry> mEntries;
};

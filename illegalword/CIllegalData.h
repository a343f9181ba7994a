#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One entry of the word file, deciphered: its category and its word (GB18030
// bytes, possibly empty).
struct CIllegalData {
  std::uint8_t muiCategory = 0;
  std::string mstrWord;

  // The word's length plus its terminating zero.
  std::size_t DataSize() const { return mstrWord.size() + 1; }
};

// A whole word file in memory, entries in file order.
struct CIllegalDataList {
  std::uint8_t muiHeader = 0;
  std::vector<CIllegalData> mEntries;
};

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "illegalword/CIllegalData.h"

class CBlowfish;

// Reading the word file (layout in WordFileFormat.h). Nothing in the file is
// trusted: every length and count is checked against the bytes left before it
// is used, and the file is accepted only when its checksum holds. Both
// functions are safe to call on any thread; they touch no shared state.
namespace illegalword {

// Parses a whole word file held in memory, deciphering with `aCipher`.
// Returns the entries, or nothing when the file is malformed; `apError` (may
// be null) then says why, with the numbers.
std::optional<CIllegalDataList> ParseWordFile(std::span<const std::uint8_t> aFile,
                                              const CBlowfish& aCipher, std::string* apError);

// Reads the file at the UTF-8 path `apPath` whole and parses it. A missing,
// unreadable or empty file gives nothing, like a malformed one.
std::optional<CIllegalDataList> ReadWordFile(const char* apPath, const CBlowfish& aCipher,
                                             std::string* apError);

}  // namespace illegalword

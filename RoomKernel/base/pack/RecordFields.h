#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "RoomKernel/base/pack/RecordCodec.h"
#include "RoomKernel/base/pack/StandardSerialize.h"

// Helpers shared by the room records: byte runs kept as zero-terminated
// texts, list entries and lists whose count travelled before them.
namespace roomkernel {

// What a record's Serialize returns: 1, or -1 once any field failed.
inline int SerializeResult(const CStandardSerialize& aSerializer) {
  return aSerializer.Failed() ? -1 : 1;
}

// Length of a zero-terminated text as it goes on the wire: never more than
// `aiLimit` bytes, so a field that lost its terminator cannot run on.
inline int WireTextLength(const char* apText, int aiLimit) {
  return static_cast<int>(strnlen(apText, static_cast<std::size_t>(aiLimit)));
}

// Moves a byte run of `aiCount` bytes whose count went on the wire before it,
// kept zero-terminated in `aText` (room for `S - 1` bytes and the zero). When
// reading, a count above that or past the body fails the record and leaves
// the text empty. Returns 1, or -1 on failure.
template <std::size_t S>
int SerializeTextRun(CStandardSerialize& aSerializer, char (&aText)[S], int aiCount) {
  constexpr int kLimit = static_cast<int>(S) - 1;
  if (aiCount < 0 || aSerializer.SerializeRaw(aText, aiCount, kLimit) < 0) {
    aSerializer.Fail();
    if (aSerializer.IsLoading()) aText[0] = '\0';
    return -1;
  }
  if (aSerializer.IsLoading()) aText[aiCount] = '\0';
  return 1;
}

// Moves the fields of one list entry and notes whether the body held all of
// them. The serializer skips an integer that runs past the end, so a list
// must check for itself, or a cut-off entry would pass for a whole one with
// zeros in its tail. After the first missing field no later field is read:
// the few bytes left belong to the missing one.
class CEntryFields {
 public:
  explicit CEntryFields(CStandardSerialize& aSerializer) : mSerializer(aSerializer) {}

  template <typename T>
    requires std::is_arithmetic_v<T>
  void operator()(T& aValue) {
    if (Missing(static_cast<int>(sizeof(T)))) return;
    mSerializer.Serialize(aValue);
  }

  // A text field of S bytes: a uint16 count below S and the bytes.
  template <std::size_t S>
  void operator()(char (&aText)[S]) {
    if (Missing(static_cast<int>(sizeof(std::uint16_t)))) return;
    mSerializer.SerializeString(aText);
  }

  // True when a field ran past the end of the body (reading only).
  bool Short() const { return mbShort; }

 private:
  bool Missing(int aiBytes) {
    if (mSerializer.IsLoading() && (mbShort || mSerializer.Remaining() < aiBytes)) mbShort = true;
    return mbShort;
  }

  CStandardSerialize& mSerializer;
  bool mbShort = false;
};

// Moves a list of `auiCount` entries whose count travelled before it. An
// entry type has `void Serialize(CEntryFields&)` and `kMinWireBytes`, the
// fewest bytes one entry takes on the wire.
//
// Reading: the peer's count reserves memory only for as many entries as the
// rest of the body could hold, and the list keeps only the entries the body
// holds whole; it ends at the first one cut off (returns false then, and the
// record's later fields are not there either). A malformed entry (a text over
// its limit) fails the record.
// Writing: `auiCount` must be the number of entries.
template <typename Entry>
bool SerializeList(CStandardSerialize& aSerializer, std::size_t auiCount,
                   std::vector<Entry>& aEntries) {
  static_assert(Entry::kMinWireBytes > 0, "an entry that takes no bytes would never end a list");
  if (!aSerializer.IsLoading()) {
    assert(auiCount == aEntries.size() && "a list's count field must match its entries");
    for (Entry& entry : aEntries) {
      CEntryFields fields(aSerializer);
      entry.Serialize(fields);
    }
    return !aSerializer.Failed();
  }

  aEntries.clear();
  const auto fitting = static_cast<std::size_t>(std::max(aSerializer.Remaining(), 0)) /
                       static_cast<std::size_t>(Entry::kMinWireBytes);
  aEntries.reserve(std::min(auiCount, fitting));
  for (std::size_t i = 0; i < auiCount; ++i) {
    Entry entry{};
    CEntryFields fields(aSerializer);
    entry.Serialize(fields);
    if (aSerializer.Failed() || fields.Short()) return false;
    aEntries.push_back(std::move(entry));
  }
  return true;
}

// The count field of a list about to be written (0 when reading: the field
// is then read over it). A list longer than its count field can say fails the
// record rather than send a count that disagrees with the entries.
template <typename Count, typename Entry>
Count WireListCount(CStandardSerialize& aSerializer, const std::vector<Entry>& aEntries) {
  if (aSerializer.IsLoading()) return 0;
  if (aEntries.size() > static_cast<std::size_t>(std::numeric_limits<Count>::max())) {
    aSerializer.Fail();
    return 0;
  }
  return static_cast<Count>(aEntries.size());
}

// Unpacks a record from scratch: fields the body does not reach read as zero,
// and a record that fails is left cleared rather than half filled.
template <typename R>
int UnpackFresh(R& aRecord, const char* apBody, int aiLength) {
  aRecord = R{};
  const int result = UnpackRecord(aRecord, apBody, aiLength);
  if (result < 0) aRecord = R{};
  return result;
}

}  // namespace roomkernel

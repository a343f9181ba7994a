#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "omgSDK/RoomKernel/base/pack/COStandardSerialize.h"

// The pack/unpack pair every account record shares. A record is a plain
// struct with `static constexpr std::uint16_t kMsgId` and
// `void Serialize(COStandardSerialize&)`, which moves its fields in wire
// order in either direction.

// Writes the message id and the fields into `apBuffer` (`aiLength` bytes).
// Returns the body length, or -1 when the record does not fit: it must then
// not be sent.
template <typename R>
int OPackRecord(R& aRecord, char* apBuffer, int aiLength) {
  COStandardSerialize serializer;
  serializer.Init(apBuffer, aiLength, COStandardSerialize::kStore);
  std::uint16_t id = R::kMsgId;
  serializer.Serialize(id);
  aRecord.Serialize(serializer);
  return serializer.Failed() ? -1 : serializer.GetPos();
}

// Reads a body (message id included; it is not compared: one record type may
// serve several ids). Returns 1 with every field read, the ones behind an
// early end of the body zero; or -1 when a field was malformed (see
// COStandardSerialize), leaving `aRecord` as it was: the record is dropped.
template <typename R>
int OUnpackRecord(R& aRecord, const char* apBuffer, int aiLength) {
  R fresh{};
  COStandardSerialize serializer;
  serializer.Init(apBuffer, aiLength);
  std::uint16_t id = 0;
  serializer.Serialize(id);
  fresh.Serialize(serializer);
  if (serializer.Failed()) {
    return -1;
  }
  aRecord = std::move(fresh);
  return 1;
}

// Moves a list's count (uint8 or uint16 on the wire). Loading, it checks the
// count against the bytes left, `auiMinItemSize` each at least, before it
// makes room for the entries. Returns false when the entries are not to be
// moved (the record failed or ended).
template <typename Count, typename Item>
bool OSerializeListHead(COStandardSerialize& aSerializer, std::vector<Item>& aItems,
                        std::size_t auiMinItemSize) {
  Count count = 0;
  if (!aSerializer.IsLoading()) {
    if (aItems.size() > static_cast<std::size_t>(static_cast<Count>(~Count{0}))) {
      aSerializer.Fail();
      return false;
    }
    count = static_cast<Count>(aItems.size());
  }
  if (aSerializer.Serialize(count) != 1) {
    return false;
  }
  if (aSerializer.IsLoading()) {
    aItems.clear();
    if (!aSerializer.CheckCount(count, auiMinItemSize)) {
      return false;
    }
    aItems.resize(count);
  }
  return true;
}

// Loading, a body that ends inside a list had a count that promised entries
// it does not hold: the record fails rather than report zeroed entries.
inline void OCheckListEnd(COStandardSerialize& aSerializer) {
  if (aSerializer.IsLoading() && aSerializer.Ended()) {
    aSerializer.Fail();
  }
}

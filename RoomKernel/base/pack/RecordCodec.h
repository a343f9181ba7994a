#pragma once

#include <cstdint>

#include "RoomKernel/base/pack/StandardSerialize.h"

// The pack/unpack pair every room record shares. A record is a plain struct
// with `static constexpr std::uint16_t kMsgId` and
// `int Serialize(CStandardSerialize&)`, which moves its fields in order.

// Writes the message id and the fields. Returns the body length, or -1 when
// the record does not fit in `aiCapacity` bytes (then nothing is to be sent).
template <typename R>
int PackRecord(R& aRecord, char* apBuffer, int aiCapacity) {
  CStandardSerialize serializer(apBuffer, aiCapacity);
  std::uint16_t id = R::kMsgId;
  serializer.Serialize(id);
  aRecord.Serialize(serializer);
  return serializer.Failed() ? -1 : serializer.GetPos();
}

// Reads the fields behind the message id (which the dispatcher has already
// read). Fields missing at the end keep the values the caller cleared them
// to; returns 1, or -1 when a field was malformed (a text or list count
// beyond its limit or the body): the record must then be dropped.
template <typename R>
int UnpackRecord(R& aRecord, const char* apBody, int aiLength) {
  CStandardSerialize serializer(apBody, aiLength);
  std::uint16_t id = 0;
  serializer.Serialize(id);
  aRecord.Serialize(serializer);
  return serializer.Failed() ? -1 : 1;
}

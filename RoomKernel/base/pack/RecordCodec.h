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
  auto serializer = CStandardSerialize::Writer(apBuffer, aiCapacity);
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
  auto serializer = CStandardSerialize::Reader(apBody, aiLength);
  std::uint16_t id = 0;
  serializer.Serialize(id);
  aRecord.Serialize(serializer);
  return serializer.Failed() ? -1 : 1;
}

// The pair the push-server records use: no message id leads their body (the
// command is the record's first field). Returns the bytes written, or -1
// when the record's Serialize fails or the record does not fit.
template <typename R>
int PackPushRecord(R& aRecord, char* apBuffer, int aiCapacity) {
  auto serializer = CStandardSerialize::Writer(apBuffer, aiCapacity);
  if (aRecord.Serialize(serializer) < 0 || serializer.Failed()) return -1;
  return serializer.GetPos();
}

// Reads a push record from the first byte. Returns 1, however many bytes were
// read, or -1 when its Serialize fails.
template <typename R>
int UnpackPushRecord(R& aRecord, const char* apData, int aiLength) {
  auto serializer = CStandardSerialize::Reader(apData, aiLength);
  if (aRecord.Serialize(serializer) < 0 || serializer.Failed()) return -1;
  return 1;
}

// Feeds arbitrary bodies to the login, keep-alive and key-exchange records.
// The first input byte selects the record; the rest is the body, message id
// included. A body that reads must pack again, and packing what that packs
// reads back to the same bytes: reading keeps nothing that writing drops.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RoomKernel/base/pack/LoginRecords.h"

namespace {

// Room enough for any record read from the fuzzer's bodies (at most 8192
// bytes): writing never takes more bytes than reading consumed.
constexpr int kPackCapacity = 2 * 8192;

template <typename R>
std::vector<char> PackOrTrap(R& aRecord) {
  std::vector<char> buffer(kPackCapacity);
  const int length = aRecord.Pack(buffer.data(), kPackCapacity);
  if (length < 2) __builtin_trap();
  buffer.resize(static_cast<std::size_t>(length));
  return buffer;
}

template <typename R>
void Exercise(const char* apBody, int aiLength) {
  R record;
  if (record.Unpack(apBody, aiLength) != 1) return;
  const std::vector<char> first = PackOrTrap(record);
  R again;
  if (again.Unpack(first.data(), static_cast<int>(first.size())) != 1) __builtin_trap();
  const std::vector<char> second = PackOrTrap(again);
  if (first != second) __builtin_trap();
}

using Exerciser = void (*)(const char*, int);

// Received records first; the client's own and the idle ones are read too,
// since a peer may send any id.
constexpr Exerciser kRecords[] = {
    Exercise<STRU_ZELL_CRS_CL_ROOM_DATA_ID>,       Exercise<STRU_ZELL_COM_GAS_APPLY_VISITOR_ID_RS>,
    Exercise<STRU_ZELL_CRS_CL_LOGIN_HALL_RS_EX>,   Exercise<STRU_ZELL_CRS_CL_KEY_EXCHANGE_ID>,
    Exercise<STRU_ZELL_CRS_CL_CIPHER_DATA_ID>,     Exercise<STRU_ZELL_CRS_CL_LOGIN_HALL_RS>,
    Exercise<STRU_ZELL_CL_CRS_LOGIN_HALL_RQ_2007>, Exercise<STRU_ZELL_COM_GAS_APPLY_VISITOR_ID_RQ>,
    Exercise<STRU_ZELL_CL_CRS_KEEP_ALIVE_ID>,      Exercise<STRU_ZELL_CL_CRS_KEY_EXCHANGE_ID>,
    Exercise<STRU_ZELL_CRS_RECORD_5600>,           Exercise<STRU_ZELL_CRS_RECORD_5601>,
    Exercise<STRU_ZELL_CRS_RECORD_5602>,           Exercise<STRU_ZELL_CRS_RECORD_5604>,
    Exercise<STRU_ZELL_CRS_RECORD_5605>,           Exercise<STRU_ZELL_CRS_RECORD_5606>,
    Exercise<STRU_ZELL_CRS_RECORD_5607>,
};
constexpr std::size_t kRecordCount = sizeof kRecords / sizeof kRecords[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t auiSize) {
  if (auiSize < 1) return 0;
  const Exerciser exercise = kRecords[apData[0] % kRecordCount];
  // The body in a buffer of exactly its size, so that any read past it is
  // caught.
  std::vector<char> body(apData + 1, apData + auiSize);
  exercise(body.data(), static_cast<int>(body.size()));
  return 0;
}

// Feeds arbitrary bodies to the chat, user and user-management records. The
// first input byte selects the record; the rest is the body, message id
// included. A body that reads must pack again, and packing what that packs
// reads back to the same bytes: reading keeps nothing that writing drops.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RoomKernel/base/pack/ChatRecords.h"
#include "RoomKernel/base/pack/UserManageRecords.h"
#include "RoomKernel/base/pack/UserRecords.h"

namespace {

// Room enough for any record read from the fuzzer's bodies (at most 8192
// bytes): writing never takes more bytes than reading consumed, plus the
// terminator of a broadcast.
constexpr int kPackCapacity = 3 * 8192;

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

constexpr Exerciser kRecords[] = {
    Exercise<STRU_ZELL_CL_CRS_DATA_ID_350>,
    Exercise<STRU_ZELL_CRS_RECORD_5553>,
    Exercise<STRU_ZELL_CL_CRS_GENERAL_PACK_350>,
    Exercise<STRU_CL_CRS_CHATROOM_BROADCAST_RQ>,
    Exercise<STRU_ZELL_CRS_CL_TEXT_LISTS_ID>,
    Exercise<STRU_CRS_CL_CHATROOM_USER_LEAVE_ID>,
    Exercise<STRU_ZELL_CRS_CL_USER_INFO_ID>,
    Exercise<STRU_ZELL_CRS_CL_USER_INFO_LIST_ID>,
    Exercise<STRU_ZELL_CL_CRS_CHG_USER_INFO_ID>,
    Exercise<STRU_ZELL_CRS_CL_USER_IDENTITY_NOTIFY>,
    Exercise<STRU_ZELL_CRS_CL_USER_PAIR_NOTIFY>,
    Exercise<STRU_CL_CRS_CHATROOM_USER_STATE_CHG_ID>,
    Exercise<STRU_ZELL_CRS_CL_USER_STATE_RS>,
    Exercise<STRU_ZELL_CRS_CL_USER_FLAG_NOTIFY>,
    Exercise<STRU_ZELL_CRS_RECORD_5381>,
    Exercise<STRU_ZELL_CRS_RECORD_5428>,
    Exercise<STRU_ZELL_CRS_RECORD_5430>,
    Exercise<STRU_ZELL_CRS_RECORD_5431>,
    Exercise<STRU_ZELL_CRS_RECORD_5371>,
    Exercise<STRU_CRS_CL_OPERATION_ON_USER_RS>,
    Exercise<STRU_CRS_CL_OPERATION_ON_USER_NOTIFY>,
    Exercise<STRU_ZELL_CRS_CL_BLACK_QUERY_RS>,
    Exercise<STRU_ZELL_CRS_CL_BLACKIP_LIST_RS>,
    Exercise<STRU_CRS_CL_CHATROOM_PROPERTY_CHG_ID>,
    Exercise<STRU_CRS_CL_CHATROOM_TOPIC_CHG_ID>,
    Exercise<STRU_ZELL_CL_CRS_HALL_STAT_CHG_ID>,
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

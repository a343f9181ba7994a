// Feeds arbitrary bodies to the chat, user and user-management records, each
// through the round trip of RecordFuzz.h.
#include <cstddef>
#include <cstdint>

#include "RoomKernel/base/pack/ChatRecords.h"
#include "RoomKernel/base/pack/UserManageRecords.h"
#include "RoomKernel/base/pack/UserRecords.h"
#include "fuzz/RoomKernel/RecordFuzz.h"

namespace {

using recordfuzz::Exerciser;
using recordfuzz::RoundTrip;

// Dispatch takes the first input byte modulo this table's 26 entries, so a first byte of 27 picks
// the second entry, RECORD_5553. Inserting, removing or reordering entries changes which record
// each saved input reaches.
constexpr Exerciser kRecords[] = {
    RoundTrip<STRU_ZELL_CL_CRS_DATA_ID_350>,
    RoundTrip<STRU_ZELL_CRS_RECORD_5553>,
    RoundTrip<STRU_ZELL_CL_CRS_GENERAL_PACK_350>,
    RoundTrip<STRU_CL_CRS_CHATROOM_BROADCAST_RQ>,
    RoundTrip<STRU_ZELL_CRS_CL_TEXT_LISTS_ID>,
    RoundTrip<STRU_CRS_CL_CHATROOM_USER_LEAVE_ID>,
    RoundTrip<STRU_ZELL_CRS_CL_USER_INFO_ID>,
    RoundTrip<STRU_ZELL_CRS_CL_USER_INFO_LIST_ID>,
    RoundTrip<STRU_ZELL_CL_CRS_CHG_USER_INFO_ID>,
    RoundTrip<STRU_ZELL_CRS_CL_USER_IDENTITY_NOTIFY>,
    RoundTrip<STRU_ZELL_CRS_CL_USER_PAIR_NOTIFY>,
    RoundTrip<STRU_CL_CRS_CHATROOM_USER_STATE_CHG_ID>,
    RoundTrip<STRU_ZELL_CRS_CL_USER_STATE_RS>,
    RoundTrip<STRU_ZELL_CRS_CL_USER_FLAG_NOTIFY>,
    RoundTrip<STRU_ZELL_CRS_RECORD_5381>,
    RoundTrip<STRU_ZELL_CRS_RECORD_5428>,
    RoundTrip<STRU_ZELL_CRS_RECORD_5430>,
    RoundTrip<STRU_ZELL_CRS_RECORD_5431>,
    RoundTrip<STRU_ZELL_CRS_RECORD_5371>,
    RoundTrip<STRU_CRS_CL_OPERATION_ON_USER_RS>,
    RoundTrip<STRU_CRS_CL_OPERATION_ON_USER_NOTIFY>,
    RoundTrip<STRU_ZELL_CRS_CL_BLACK_QUERY_RS>,
    RoundTrip<STRU_ZELL_CRS_CL_BLACKIP_LIST_RS>,
    RoundTrip<STRU_CRS_CL_CHATROOM_PROPERTY_CHG_ID>,
    RoundTrip<STRU_CRS_CL_CHATROOM_TOPIC_CHG_ID>,
    RoundTrip<STRU_ZELL_CL_CRS_HALL_STAT_CHG_ID>,
};

}  // namespace

// An empty input does nothing, because Dispatch returns when there is no selector byte. A one-byte
// input hands the chosen record an empty body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t auiSize) {
  // Dispatch copies the body into a vector of exactly its length before the round trip, so a read
  // past the end lands outside the allocation.
  recordfuzz::Dispatch(kRecords, apData, auiSize);
  return 0;
}

// Feeds arbitrary bodies to the mic, speaker, media-server, voice-chat, gift,
// loudspeaker and award records (the round trip of RecordFuzz.h) and to the
// messages of the extensible encoding, which must load, save, load again and
// save the same bytes: reading keeps nothing that writing drops, and no list
// holds more than its capacity.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "RoomKernel/base/pack/ExtRecords.h"
#include "RoomKernel/base/pack/GiftRecords.h"
#include "RoomKernel/base/pack/MicRecords.h"
#include "fuzz/RoomKernel/RecordFuzz.h"

namespace {

using recordfuzz::Exerciser;
using recordfuzz::RoundTrip;

template <typename R>
std::vector<std::uint8_t> SaveOf(const R& aRecord) {
  Dp::Writer writer;
  aRecord.save(writer);
  return std::vector<std::uint8_t>(writer.data(), writer.data() + writer.size());
}

template <typename R>
void ExerciseDp(const std::uint8_t* apBody, std::size_t auiLength) {
  Dp::Reader reader(apBody, static_cast<std::uint32_t>(auiLength));
  // Records of several kilobytes: kept off the fuzzer's stack frame.
  auto record = std::make_unique<R>();
  const bool loaded = record->load(reader);
  if (reader.pos() > auiLength) __builtin_trap();
  if (!loaded) {
    return;
  }
  const std::vector<std::uint8_t> first = SaveOf(*record);
  auto again = std::make_unique<R>();
  Dp::Reader rereader(first.data(), static_cast<std::uint32_t>(first.size()));
  if (!again->load(rereader) || rereader.pos() != first.size()) __builtin_trap();
  if (SaveOf(*again) != first) __builtin_trap();
}

constexpr Exerciser kRecords[] = {
    // Mic, speaker, media-server and voice-chat records.
    RoundTrip<STRU_ZELL_CRS_CL_MICROPHONE_LIST_ID>,
    RoundTrip<STRU_ZELL_CL_CRS_SPEAKER_INFO_LIST_ID>,
    RoundTrip<STRU_CRS_CL_CHATROOM_MICROPHONE_ORDER_LIST>,
    RoundTrip<STRU_CRS_CL_CHATROOM_APPLY_MICROPHONE_RS>,
    RoundTrip<STRU_CRS_CL_CHATROOM_GIVE_MICROPHONE_ID>,
    RoundTrip<STRU_ZELL_CRS_CL_MICROPHONE_MANAGER_RS>,
    RoundTrip<STRU_ZELL_CRS_CL_BEGIN_SPEAK_ID>,
    RoundTrip<STRU_CRS_CL_CHATROOM_TIMELIMIT_CHG_ID>,
    RoundTrip<STRU_ZELL_CL_CRS_MIC_STATE_CONTROL_ID>,
    RoundTrip<STRU_ZELL_CRS_CL_MIC_USER_NOTIFY>,
    RoundTrip<STRU_ZELL_CRS_CL_AVS_LIST_ID>,
    RoundTrip<STRU_CL_CRS_VOICE_CHAT_RQ>,
    RoundTrip<STRU_CL_CRS_VOICE_CHAT_STOP_ID>,
    RoundTrip<STRU_CRS_CL_VOICE_CHAT_RS_ID>,
    RoundTrip<STRU_ZELL_CRS_RECORD_5435>,
    RoundTrip<STRU_ZELL_CRS_RECORD_5346>,
    // Flower, gift, balance, loudspeaker, firework and award records.
    RoundTrip<STRU_ZELL_CL_CRS_FLOWERS_ID>,
    RoundTrip<STRU_ZELL_CRS_CL_GIFT_PROP_USE_RS>,
    RoundTrip<STRU_ZELL_CRS_CL_GIFT_PROP_USE_NOTIFY>,
    RoundTrip<STRU_ZELL_CRS_CL_GIFT_MSG_NOTIFY>,
    RoundTrip<STRU_ZELL_CRS_CL_BALANCE_NOTIFY>,
    RoundTrip<STRU_ZELL_CRS_CL_LOUDSPEAKER_NOTIFY>,
    RoundTrip<STRU_ZELL_CRS_CL_LOUDSPEAKER2011_NOTIFY>,
    RoundTrip<STRU_ZELL_CRS_CL_LOUDSPEAKER_RS>,
    RoundTrip<STRU_ZELL_CRS_CL_FIREWORKS_NOTIFY>,
    RoundTrip<STRU_ZELL_CRS_CL_AWARD_BIG_SURPRISE_NOTIFY>,
    RoundTrip<STRU_ZELL_CRS_CL_AWARD_PROP_LIST_ID>,
    RoundTrip<STRU_ZELL_CRS_RECORD_5429>,
    RoundTrip<STRU_ZELL_CRS_RECORD_5534>,
    // The extensible encoding.
    ExerciseDp<STRU_ZELL_CRS_CL_GIFT_NOTIFY_ID>,
    ExerciseDp<STRU_ZELL_CRS_CL_FIREWORKS_NOTIFY_ID>,
    ExerciseDp<STRU_ZELL_CRS_CL_GIFT_NOTIFY_EX_ID>,
    ExerciseDp<STRU_ZELL_CRS_CL_USER_EXTRA_DATA_LIST_ID>,
    ExerciseDp<STRU_ZELL_CRS_CL_USER_DATA_LIST_ID>,
    ExerciseDp<STRU_ZELL_CL_CRS_GIFT_PROP_USE_RQ_EX>,
    ExerciseDp<STRU_ZELL_CRS_RECORD_5572>,
    ExerciseDp<STRU_ZELL_CRS_RECORD_5576>,
    ExerciseDp<STRU_ZELL_CRS_RECORD_5584>,
    ExerciseDp<STRU_ZELL_TEXT_TRIPLE>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t auiSize) {
  recordfuzz::Dispatch(kRecords, apData, auiSize);
  return 0;
}

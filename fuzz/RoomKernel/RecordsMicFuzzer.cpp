// Feeds arbitrary bodies to the mic, speaker, media-server, voice-chat, gift,
// loudspeaker and award records and to the messages of the extensible
// encoding. The first input byte selects the record; the rest is the body,
// message id included. A body that reads must write again, and what that
// writes must read back and write the same bytes: reading keeps nothing that
// writing drops, and no list holds more than its capacity.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "RoomKernel/base/pack/ExtRecords.h"
#include "RoomKernel/base/pack/GiftRecords.h"
#include "RoomKernel/base/pack/MicRecords.h"

namespace {

// Room enough for any record read from the fuzzer's bodies (at most 8192
// bytes): writing never takes more bytes than reading consumed.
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
void Exercise(const std::uint8_t* apBody, std::size_t auiLength) {
  const char* body = reinterpret_cast<const char*>(apBody);
  const int length = static_cast<int>(auiLength);
  R record;
  if (record.Unpack(body, length) != 1) {
    return;
  }
  const std::vector<char> first = PackOrTrap(record);
  R again;
  if (again.Unpack(first.data(), static_cast<int>(first.size())) != 1) __builtin_trap();
  if (PackOrTrap(again) != first) __builtin_trap();
}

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

using Exerciser = void (*)(const std::uint8_t*, std::size_t);

constexpr Exerciser kRecords[] = {
    // Mic, speaker, media-server and voice-chat records.
    Exercise<STRU_ZELL_CRS_CL_MICROPHONE_LIST_ID>,
    Exercise<STRU_ZELL_CL_CRS_SPEAKER_INFO_LIST_ID>,
    Exercise<STRU_CRS_CL_CHATROOM_MICROPHONE_ORDER_LIST>,
    Exercise<STRU_CRS_CL_CHATROOM_APPLY_MICROPHONE_RS>,
    Exercise<STRU_CRS_CL_CHATROOM_GIVE_MICROPHONE_ID>,
    Exercise<STRU_ZELL_CRS_CL_MICROPHONE_MANAGER_RS>,
    Exercise<STRU_ZELL_CRS_CL_BEGIN_SPEAK_ID>,
    Exercise<STRU_CRS_CL_CHATROOM_TIMELIMIT_CHG_ID>,
    Exercise<STRU_ZELL_CL_CRS_MIC_STATE_CONTROL_ID>,
    Exercise<STRU_ZELL_CRS_CL_MIC_USER_NOTIFY>,
    Exercise<STRU_ZELL_CRS_CL_AVS_LIST_ID>,
    Exercise<STRU_CL_CRS_VOICE_CHAT_RQ>,
    Exercise<STRU_CL_CRS_VOICE_CHAT_STOP_ID>,
    Exercise<STRU_CRS_CL_VOICE_CHAT_RS_ID>,
    Exercise<STRU_ZELL_CRS_RECORD_5435>,
    Exercise<STRU_ZELL_CRS_RECORD_5346>,
    // Flower, gift, balance, loudspeaker, firework and award records.
    Exercise<STRU_ZELL_CL_CRS_FLOWERS_ID>,
    Exercise<STRU_ZELL_CRS_CL_GIFT_PROP_USE_RS>,
    Exercise<STRU_ZELL_CRS_CL_GIFT_PROP_USE_NOTIFY>,
    Exercise<STRU_ZELL_CRS_CL_GIFT_MSG_NOTIFY>,
    Exercise<STRU_ZELL_CRS_CL_BALANCE_NOTIFY>,
    Exercise<STRU_ZELL_CRS_CL_LOUDSPEAKER_NOTIFY>,
    Exercise<STRU_ZELL_CRS_CL_LOUDSPEAKER2011_NOTIFY>,
    Exercise<STRU_ZELL_CRS_CL_LOUDSPEAKER_RS>,
    Exercise<STRU_ZELL_CRS_CL_FIREWORKS_NOTIFY>,
    Exercise<STRU_ZELL_CRS_CL_AWARD_BIG_SURPRISE_NOTIFY>,
    Exercise<STRU_ZELL_CRS_CL_AWARD_PROP_LIST_ID>,
    Exercise<STRU_ZELL_CRS_RECORD_5429>,
    Exercise<STRU_ZELL_CRS_RECORD_5534>,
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
constexpr std::size_t kRecordCount = sizeof kRecords / sizeof kRecords[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t auiSize) {
  if (auiSize < 1) return 0;
  const Exerciser exercise = kRecords[apData[0] % kRecordCount];
  // The body in a buffer of exactly its size, so that any read past it is
  // caught.
  std::vector<std::uint8_t> body(apData + 1, apData + auiSize);
  exercise(body.data(), body.size());
  return 0;
}

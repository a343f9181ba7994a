/*
 * Checks the mic and speaker records against fixed byte layouts in both directions. Two
 * hand-annotated golden bodies, a mic list and a speaker list, have structure twins built by
 * MicList and SpeakerList. Each structure must pack to exactly its bytes, and unpacking those
 * bytes must give back every field. Further tests cut bodies short, give counts the body cannot
 * hold, and check each received and sent fixed record with the Wire builder. Across these tests,
 * Unpack returns 1 on success and -1 on refusal, and Pack returns the byte count or -1; multi-byte
 * fields are little-endian, as the tables show.
 */
#include "RoomKernel/base/pack/MicRecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/RoomKernel/RecordWireBuilder.h"

namespace {

using recordtest::Data;
using recordtest::Pack;
using recordtest::Size;
using recordtest::UnpackAs;
using rktest::Bytes;
using rktest::Unpacked;
using rktest::Wire;

// clang-format off
// A mic list of three entries: one of kind 2 (index only), one without video
// (28 bytes) and one with video (35 bytes).
const Bytes kMicList = {
  0x25, 0x15,                                       // id 5413
  0x03, 0x00,                                       // count 3
  // entry 1, kind 2: 2 bytes
  0x02,                                             // kind 2
  0x05,                                             // mic index 5
  // entry 2, no video: 28 bytes
  0x01,                                             // kind 1
  0x03,                                             // mic index 3
  0x00,                                             // support video 0
  0x0B,                                             // audio codec 11
  0x44, 0xAC, 0x00, 0x00,                           // 44100 samples per second
  0x40, 0x00,                                       // 64 kbit/s
  0x02,                                             // 2 channels
  0x10,                                             // 16 bits per sample
  0x02, 0x01,                                       // mic state 0x0102
  0x1E, 0x00,                                       // time length 30
  0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,   // manager id
  0x58, 0x02, 0x00, 0x00,                           // speak time 600
  // entry 3, with video: 35 bytes
  0x01,                                             // kind 1
  0x04,                                             // mic index 4
  0x01,                                             // support video 1
  0x0B,                                             // audio codec 11
  0x44, 0xAC, 0x00, 0x00,                           // 44100 samples per second
  0x40, 0x00,                                       // 64 kbit/s
  0x02,                                             // 2 channels
  0x10,                                             // 16 bits per sample
  0x1D,                                             // video codec 29
  0x02,                                             // size type 2
  0xE0, 0x93, 0x04, 0x00,                           // bandwidth 300000
  0x0F,                                             // 15 frames per second
  0x00, 0x00,                                       // mic state 0
  0x3C, 0x00,                                       // time length 60
  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,   // manager id -1
  0x10, 0x00, 0x00, 0x00,                           // speak time 16
};
// Offsets, counted from the start of the body including its 4-byte id and count, at which each
// entry ends: 4 + 2 = 6, then 6 + 28 = 34, then 34 + 35 = 69, the full body size. A prefix of
// length L holds exactly the entries whose end is at most L.
constexpr std::size_t kMicListEntryEnds[] = {6, 6 + 28, 6 + 28 + 35};

// Two speakers: one with speaker id 0 (17 bytes), one with audio and video
// (44 bytes).
const Bytes kSpeakerList = {
  0x27, 0x15,                                       // id 5415
  0x02,                                             // count 2
  // entry 1: 17 bytes
  0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,   // destination 0x11
  0x01,                                             // mic index 1
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,   // speaker id 0: ends here
  // entry 2: 44 bytes
  0x22, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,   // destination 0x22
  0x02,                                             // mic index 2
  0x66, 0x77, 0x88, 0x99, 0x00, 0x00, 0x00, 0x00,   // speaker id 0x99887766
  0x01,                                             // has audio
  0x0B,                                             // audio codec 11
  0x44, 0xAC, 0x00, 0x00,                           // 44100 samples per second
  0x40, 0x00,                                       // 64 kbit/s
  0x02,                                             // 2 channels
  0x10,                                             // 16 bits per sample
  0xD4, 0xC3, 0xB2, 0xA1,                           // audio channel id
  0x01,                                             // has video
  0x1D,                                             // video codec 29
  0x0F,                                             // 15 frames per second
  0x40, 0x01,                                       // width 320
  0xF0, 0x00,                                       // height 240
  0x18, 0x00,                                       // 24 bits
  0x04, 0x03, 0x02, 0x01,                           // video channel id
};
// Entry end offsets after the 3-byte header (2-byte id, 1-byte count): 3 + 17 = 20 and 20 + 44 =
// 64, the full body.
constexpr std::size_t kSpeakerListEntryEnds[] = {3 + 17, 3 + 17 + 44};
// clang-format on

STRU_ZELL_AUDIO_CONFIG AacConfig() {
  // The audio block both kind-1 mic entries carry; its values match the annotated bytes 0x0B,
  // 44100, 64, 2 and 16 in kMicList.
  return {.mucCodecType = 11,
          .miSamplesPerSec = 44100,
          .musKbps = 64,
          .mucChannels = 2,
          .mucBitsPerSample = 16};
}

// The structure twin of kMicList: packing it must produce those 69 bytes exactly, and unpacking
// kMicList must give back these same fields.
STRU_ZELL_CRS_CL_MICROPHONE_LIST_ID MicList() {
  STRU_ZELL_CRS_CL_MICROPHONE_LIST_ID list;
  // A kind-2 entry carries only kind and index on the wire (2 bytes), so every other field stays
  // at its initializer default, and ExpectSameMic then demands the reader leave them there too.
  list.mvecItems.push_back({.mucKind = 2, .mucMicIndex = 5});
  // Video support 0, so no video block is packed and the entry takes 28 bytes; the manager id
  // 0x0102030405060708 appears as 08 07 … 01.
  list.mvecItems.push_back({.mucKind = 1,
                            .mucMicIndex = 3,
                            .mucSupportVideo = 0,
                            .mAudio = AacConfig(),
                            .musMicState = 0x0102,
                            .musTimeLength = 30,
                            .mi64ManagerId = 0x0102030405060708,
                            .muiSpeakTime = 600});
  // Video support 1 adds the 7-byte video block (codec, size type, 4-byte bandwidth, fps) between
  // the audio block and the mic state, making 35 bytes; manager id -1 packs as eight 0xFF bytes.
  list.mvecItems.push_back(
      {.mucKind = 1,
       .mucMicIndex = 4,
       .mucSupportVideo = 1,
       .mAudio = AacConfig(),
       .mVideo = {.mucCodecType = 29, .mucSizeType = 2, .muiBandwidth = 300000, .mucFps = 15},
       .musMicState = 0,
       .musTimeLength = 60,
       .mi64ManagerId = -1,
       .muiSpeakTime = 16});
  return list;
}

// The structure twin of kSpeakerList; its first entry leaves the speaker id unset, which the
// golden bytes give as 0, and there the entry ends after 17 bytes.
STRU_ZELL_CL_CRS_SPEAKER_INFO_LIST_ID SpeakerList() {
  STRU_ZELL_CL_CRS_SPEAKER_INFO_LIST_ID list;
  list.mvecItems.push_back({.mi64DestUserId = 0x11, .mucMicIndex = 1});
  // Both flags are 1, so the audio block with its channel id and the video block follow;
  // 0xA1B2C3D4 goes out as D4 C3 B2 A1.
  list.mvecItems.push_back({.mi64DestUserId = 0x22,
                            .mucMicIndex = 2,
                            .mi64SpeakerId = 0x99887766,
                            .mucHasAudio = 1,
                            .mAudio = {.mucCodecType = 11,
                                       .miSamplesPerSec = 44100,
                                       .musKbps = 64,
                                       .mucChannels = 2,
                                       .mucBitsPerSample = 16,
                                       .muiChannelId = 0xA1B2C3D4},
                            .mucHasVideo = 1,
                            .mVideo = {.mucCodecType = 29,
                                       .mucFps = 15,
                                       .musWidth = 320,
                                       .musHeight = 240,
                                       .musBitCount = 24,
                                       .muiChannelId = 0x01020304}});
  return list;
}

// Compares each field with its own EXPECT_EQ so a failure names the field that differs. Audio and
// video fields are compared even for entries that carry none on the wire, so unpacking must leave
// them at the defaults the expected structure has.
void ExpectSameMic(const STRU_ZELL_MICROPHONE_ITEM& aActual,
                   const STRU_ZELL_MICROPHONE_ITEM& aExpected) {
  EXPECT_EQ(aActual.mucKind, aExpected.mucKind);
  EXPECT_EQ(aActual.mucMicIndex, aExpected.mucMicIndex);
  EXPECT_EQ(aActual.mucSupportVideo, aExpected.mucSupportVideo);
  EXPECT_EQ(aActual.mAudio.mucCodecType, aExpected.mAudio.mucCodecType);
  EXPECT_EQ(aActual.mAudio.miSamplesPerSec, aExpected.mAudio.miSamplesPerSec);
  EXPECT_EQ(aActual.mAudio.musKbps, aExpected.mAudio.musKbps);
  EXPECT_EQ(aActual.mAudio.mucChannels, aExpected.mAudio.mucChannels);
  EXPECT_EQ(aActual.mAudio.mucBitsPerSample, aExpected.mAudio.mucBitsPerSample);
  EXPECT_EQ(aActual.mVideo.mucCodecType, aExpected.mVideo.mucCodecType);
  EXPECT_EQ(aActual.mVideo.mucSizeType, aExpected.mVideo.mucSizeType);
  EXPECT_EQ(aActual.mVideo.muiBandwidth, aExpected.mVideo.muiBandwidth);
  EXPECT_EQ(aActual.mVideo.mucFps, aExpected.mVideo.mucFps);
  EXPECT_EQ(aActual.musMicState, aExpected.musMicState);
  EXPECT_EQ(aActual.musTimeLength, aExpected.musTimeLength);
  EXPECT_EQ(aActual.mi64ManagerId, aExpected.mi64ManagerId);
  EXPECT_EQ(aActual.muiSpeakTime, aExpected.muiSpeakTime);
}

// Same field-by-field check for speakers; for the first entry, which stops after the speaker id,
// every audio and video field must stay at its default after reading.
void ExpectSameSpeaker(const STRU_ZELL_SPEAKER_ITEM& aActual,
                       const STRU_ZELL_SPEAKER_ITEM& aExpected) {
  EXPECT_EQ(aActual.mi64DestUserId, aExpected.mi64DestUserId);
  EXPECT_EQ(aActual.mucMicIndex, aExpected.mucMicIndex);
  EXPECT_EQ(aActual.mi64SpeakerId, aExpected.mi64SpeakerId);
  EXPECT_EQ(aActual.mucHasAudio, aExpected.mucHasAudio);
  EXPECT_EQ(aActual.mAudio.mucCodecType, aExpected.mAudio.mucCodecType);
  EXPECT_EQ(aActual.mAudio.miSamplesPerSec, aExpected.mAudio.miSamplesPerSec);
  EXPECT_EQ(aActual.mAudio.musKbps, aExpected.mAudio.musKbps);
  EXPECT_EQ(aActual.mAudio.mucChannels, aExpected.mAudio.mucChannels);
  EXPECT_EQ(aActual.mAudio.mucBitsPerSample, aExpected.mAudio.mucBitsPerSample);
  EXPECT_EQ(aActual.mAudio.muiChannelId, aExpected.mAudio.muiChannelId);
  EXPECT_EQ(aActual.mucHasVideo, aExpected.mucHasVideo);
  EXPECT_EQ(aActual.mVideo.mucCodecType, aExpected.mVideo.mucCodecType);
  EXPECT_EQ(aActual.mVideo.mucFps, aExpected.mVideo.mucFps);
  EXPECT_EQ(aActual.mVideo.musWidth, aExpected.mVideo.musWidth);
  EXPECT_EQ(aActual.mVideo.musHeight, aExpected.mVideo.musHeight);
  EXPECT_EQ(aActual.mVideo.musBitCount, aExpected.mVideo.musBitCount);
  EXPECT_EQ(aActual.mVideo.muiChannelId, aExpected.mVideo.muiChannelId);
}

// Round trip against the golden bytes: packed output must equal kMicList, and reading kMicList
// must give three entries equal to MicList's.
TEST(MicRecordsTest, MicListMatchesItsGoldenBytesBothWays) {
  auto list = MicList();
  EXPECT_EQ(Pack(list), kMicList);

  const auto read = Unpacked<STRU_ZELL_CRS_CL_MICROPHONE_LIST_ID>(kMicList);
  const auto expected = MicList();
  // ASSERT rather than EXPECT, so a short vector stops the test before the loop indexes past its
  // end.
  ASSERT_EQ(read.mvecItems.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ExpectSameMic(read.mvecItems[i], expected.mvecItems[i]);
  }
}

// The same round trip for the speaker list, including the entry that stops at speaker id 0.
TEST(MicRecordsTest, SpeakerListMatchesItsGoldenBytesBothWays) {
  auto list = SpeakerList();
  EXPECT_EQ(Pack(list), kSpeakerList);

  const auto read = Unpacked<STRU_ZELL_CL_CRS_SPEAKER_INFO_LIST_ID>(kSpeakerList);
  const auto expected = SpeakerList();
  ASSERT_EQ(read.mvecItems.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ExpectSameSpeaker(read.mvecItems[i], expected.mvecItems[i]);
  }
}

// Every prefix of a list body: the record stands and holds exactly the
// entries that arrived whole, never one padded out with zeros.
TEST(MicRecordsTest, ListCutShortHoldsOnlyTheWholeEntries) {
  // Starts at 4 bytes, the id plus the 2-byte count, and walks every prefix up to the whole
  // 69-byte body.
  for (std::size_t length = 4; length <= kMicList.size(); ++length) {
    SCOPED_TRACE(length);
    const Bytes body(kMicList.begin(), kMicList.begin() + length);
    // Counts entries whose end offset fits in the prefix: at length 33 only entry 1 is whole, at
    // 34 entries 1 and 2 are.
    std::size_t whole = 0;
    while (whole < 3 && kMicListEntryEnds[whole] <= length) ++whole;
    // A fresh record for each length, so no earlier round's entries can be counted.
    STRU_ZELL_CRS_CL_MICROPHONE_LIST_ID list;
    // Once the count is in, a body too short for three minimal entries is
    // refused outright.
    const int expected = length < 4 + 3 * STRU_ZELL_MICROPHONE_ITEM::kMinWireBytes ? -1 : 1;
    // Each body is read straight through the record's own Unpack to see its return value.
    EXPECT_EQ(list.Unpack(Data(body), Size(body)), expected);
    // On success exactly the whole entries are kept, so a partly received entry is dropped; on
    // refusal the list must be empty.
    EXPECT_EQ(list.mvecItems.size(), expected == 1 ? whole : 0u);
  }
  // Starts at 37 bytes, the 3-byte header plus two 17-byte entries, the size of an entry whose
  // speaker id is 0. At length 37 only entry 1 is whole (20 ≤ 37, 64 > 37); at 64 both are.
  for (std::size_t length = 3 + 2 * 17; length <= kSpeakerList.size(); ++length) {
    SCOPED_TRACE(length);
    const Bytes body(kSpeakerList.begin(), kSpeakerList.begin() + length);
    // Adds one for each entry whose end offset is within the prefix.
    const std::size_t whole =
        (kSpeakerListEntryEnds[0] <= length ? 1 : 0) + (kSpeakerListEntryEnds[1] <= length ? 1 : 0);
    // The first entry may arrive whole while the second is cut; only the whole ones are expected
    // in the result.
    const auto list = Unpacked<STRU_ZELL_CL_CRS_SPEAKER_INFO_LIST_ID>(body);
    EXPECT_EQ(list.mvecItems.size(), whole);
  }
}

// Each case gives a count whose entries cannot all fit in the bytes that follow. Speakers need at
// least 3 × 17 = 51 bytes but get 50; the queue needs 3 × 8 = 24 bytes of ids but gets 8 + 8 + 7 =
// 23.
TEST(MicRecordsTest, ListCountsThatCannotFitInTheBodyAreRefused) {
  struct Case {
    const char* name;
    Bytes body;
    // A pointer to the unpack helper instantiated for each record type, so records of different
    // types share one table.
    int (*unpack)(const Bytes&);
  };
  const Case cases[] = {
      {"mic list: 65535 entries in 10 bytes", Wire().U16(5413).U16(65535).Zeros(10).bytes(),
       &UnpackAs<STRU_ZELL_CRS_CL_MICROPHONE_LIST_ID>},
      {"speakers: 3 entries in 50 bytes", Wire().U16(5415).U8(3).Zeros(50).bytes(),
       &UnpackAs<STRU_ZELL_CL_CRS_SPEAKER_INFO_LIST_ID>},
      {"mic queue: 3 ids in 23 bytes", Wire().U16(5348).U8(3).I64(1).I64(2).Zeros(7).bytes(),
       &UnpackAs<STRU_CRS_CL_CHATROOM_MICROPHONE_ORDER_LIST>},
      {"media servers: 2 entries in 15 bytes",
       Wire().U16(5541).U32(1).U16(2).Text("").U32(1).U16(2).Zeros(7).bytes(),
       &UnpackAs<STRU_ZELL_CRS_CL_AVS_LIST_ID>},
      {"5435: 2 entries in 49 bytes", Wire().U16(5435).U8(2).Zeros(49).bytes(),
       &UnpackAs<STRU_ZELL_CRS_RECORD_5435>},
  };
  // Every one of these bodies must be refused with -1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.unpack(c.body), -1);
  }
}

// A refusal must also drop what the record held before, so the stale ids 7 and 8 cannot be read as
// the new queue.
TEST(MicRecordsTest, RefusedListLeavesTheRecordCleared) {
  STRU_CRS_CL_CHATROOM_MICROPHONE_ORDER_LIST queue;
  queue.mvecUserIds = {7, 8};
  // Count 200 asks for 1600 bytes of ids, but only one 8-byte id follows.
  const auto body = Wire().U16(5348).U8(200).I64(1).bytes();
  EXPECT_EQ(queue.Unpack(Data(body), Size(body)), -1);
  EXPECT_TRUE(queue.mvecUserIds.empty());
}

// Reads a media server list with two entries and checks each one's name, address and port; a name
// of 50 bytes is accepted in full, one of 51 is not.
TEST(MicRecordsTest, MediaServerListCarriesServerNames) {
  // The entry's text is the server's name; the client picks by operator name.
  const auto body = Wire()
                        .U16(5541)
                        .U32(7)  // list type
                        .U16(2)
                        .Text("telecom-east")
                        .U32(0x0A000001)
                        .U16(8000)
                        .Text(std::string(50, 'n'))
                        .U32(0x7F000001)
                        .U16(9000);
  // Body layout: id, 4-byte list type, 2-byte count, then per entry a name, a 4-byte address and a
  // 2-byte port.
  const auto list = Unpacked<STRU_ZELL_CRS_CL_AVS_LIST_ID>(body);
  // The list type is the 4-byte field right after the record id.
  EXPECT_EQ(list.muiListType, 7u);
  ASSERT_EQ(list.mvecItems.size(), 2u);
  EXPECT_STREQ(list.mvecItems[0].mszName, "telecom-east");
  EXPECT_EQ(list.mvecItems[0].muiAddress, 0x0A000001u);
  EXPECT_EQ(list.mvecItems[0].musPort, 8000);
  // Fifty bytes is the longest name this test shows accepted; it must come back whole, not
  // truncated.
  EXPECT_EQ(std::string(list.mvecItems[1].mszName), std::string(50, 'n'));
  EXPECT_EQ(list.mvecItems[1].musPort, 9000);

  // A 51-byte name cannot be the server's: the record is malformed.
  const auto tooLong =
      Wire().U16(5541).U32(7).U16(1).Text(std::string(51, 'n')).U32(1).U16(2).bytes();
  // The second argument here is -1, the refusal result; the refused list must hold no entries, not
  // even the ones read before the bad name.
  const auto refused = Unpacked<STRU_ZELL_CRS_CL_AVS_LIST_ID>(tooLong, -1);
  EXPECT_TRUE(refused.mvecItems.empty());
}

// Each sent record packs as its 2-byte id followed by its fields in the order the Wire chain
// writes them, with fixed widths (I64 8 bytes, U16 2, U8 1) and nothing between them. Each block
// has its own trace label.
TEST(MicRecordsTest, SentRecordsPackToTheirLayout) {
  {
    SCOPED_TRACE("5340 apply for a mic");
    STRU_CL_CRS_CHATROOM_APPLY_MICROPHONE_RQ r{.mi64UserId = 123456789};
    // Ten bytes in all: the id plus an 8-byte user id; PackingIntoTooSmallABufferSendsNothing
    // relies on this size.
    EXPECT_EQ(Pack(r), Wire().U16(5340).I64(123456789).bytes());
  }
  {
    SCOPED_TRACE("5418 manage a mic");
    STRU_ZELL_CL_CRS_MICROPHONE_MANAGER_RQ r{
        .mi64ManagerId = 11, .musType = 3, .mi64UserId = 22, .mucMicIndex = 1};
    // 2 + 8 + 2 + 8 + 1 = 21 bytes: manager id, action type, target user, mic index.
    EXPECT_EQ(Pack(r), Wire().U16(5418).I64(11).U16(3).I64(22).U8(1).bytes());
  }
  {
    SCOPED_TRACE("5355 put a user on a mic");
    STRU_CL_CRS_CHATROOM_MANAGER_INSERTINTO_MICROFPHONE_RQ r{
        .mi64ManagerId = 11, .mi64UserId = 22, .mucMicIndex = 2};
    EXPECT_EQ(Pack(r), Wire().U16(5355).I64(11).I64(22).U8(2).bytes());
  }
  {
    SCOPED_TRACE("5347 stop speaking");
    STRU_CL_CRS_CHATROOM_STOP_SPEAK_ID r{.mi64UserId = -5};
    // A negative id packs as its 8-byte two's complement form.
    EXPECT_EQ(Pack(r), Wire().U16(5347).I64(-5).bytes());
  }
  {
    SCOPED_TRACE("5353 change a time limit: minutes before the mic index");
    STRU_CL_CRS_CHATROOM_MANAGER_TIMELIMIT_CHG_RQ r{
        .mi64UserId = 11, .mucMinutes = 45, .mucMicIndex = 3};
    // The minutes byte precedes the mic index byte here, as the trace label notes.
    EXPECT_EQ(Pack(r), Wire().U16(5353).I64(11).U8(45).U8(3).bytes());
  }
  {
    SCOPED_TRACE("5420 mic state");
    STRU_ZELL_CL_CRS_MIC_STATE_CONTROL_ID r{
        .mi64UserId = 11, .mucMicIndex = 2, .musType = 0x0201, .musState = 1};
    // Type and state are both 2-byte fields, so 0x0201 takes two bytes after the 1-byte mic index.
    EXPECT_EQ(Pack(r), Wire().U16(5420).I64(11).U8(2).U16(0x0201).U16(1).bytes());
  }
  {
    SCOPED_TRACE("5542 media server chosen");
    STRU_ZELL_CL_CRS_USER_AVS_CHANGE_ID r{
        .mi64UserId = 11, .muiAddress = 0xC0A80001, .musPort = 5004};
    // Address and port follow the user id with no length or name.
    EXPECT_EQ(Pack(r), Wire().U16(5542).I64(11).U32(0xC0A80001).U16(5004).bytes());
  }
  {
    SCOPED_TRACE("5330, 5331, 5333 voice chat");
    STRU_CL_CRS_VOICE_CHAT_RQ request{.mi64FromId = 1, .mi64UserId = 2};
    STRU_CL_CRS_VOICE_CHAT_RS answer{.mi64FromId = 3, .mi64UserId = 4};
    STRU_CL_CRS_VOICE_CHAT_STOP_ID stop{.mi64FromId = 5, .mi64UserId = 6};
    EXPECT_EQ(Pack(request), Wire().U16(5330).I64(1).I64(2).bytes());
    EXPECT_EQ(Pack(answer), Wire().U16(5331).I64(3).I64(4).bytes());
    // All three voice chat records share one layout, the from id then the user id, and differ only
    // in record id.
    EXPECT_EQ(Pack(stop), Wire().U16(5333).I64(5).I64(6).bytes());
  }
  {
    SCOPED_TRACE("5346 idle");
    // Fields with generic names still pack as I64, U8, I64, U8 in that order.
    STRU_ZELL_CRS_RECORD_5346 r{.mi64Field1 = 1, .mucField2 = 2, .mi64Field3 = 3, .mucField4 = 4};
    EXPECT_EQ(Pack(r), Wire().U16(5346).I64(1).U8(2).I64(3).U8(4).bytes());
  }
}

// Each received record is built from Wire bytes and read back field by field.
TEST(MicRecordsTest, ReceivedRecordsUnpackFromTheirLayout) {
  {
    SCOPED_TRACE("5341 apply answer");
    const auto r =
        Unpacked<STRU_CRS_CL_CHATROOM_APPLY_MICROPHONE_RS>(Wire().U16(5341).I64(77).U16(0x0102));
    EXPECT_EQ(r.mi64UserId, 77);
    EXPECT_EQ(r.musResult, 0x0102);
  }
  {
    SCOPED_TRACE("5349 mic given");
    const auto r =
        Unpacked<STRU_CRS_CL_CHATROOM_GIVE_MICROPHONE_ID>(Wire().U16(5349).I64(5).I64(6));
    EXPECT_EQ(r.mi64GiverId, 5);
    EXPECT_EQ(r.mi64UserId, 6);
  }
  {
    SCOPED_TRACE("5419 manage answer");
    const auto r = Unpacked<STRU_ZELL_CRS_CL_MICROPHONE_MANAGER_RS>(
        Wire().U16(5419).I64(9).U16(3).U8(1).I64(10));
    EXPECT_EQ(r.mi64ManagerId, 9);
    // The wire value 3 must compare equal to the record's kTypeGiveMic constant.
    EXPECT_EQ(r.musType, STRU_ZELL_CRS_CL_MICROPHONE_MANAGER_RS::kTypeGiveMic);
    EXPECT_EQ(r.mucResult, 1);
    EXPECT_EQ(r.mi64UserId, 10);
  }
  {
    SCOPED_TRACE("5414 begin speaking");
    const auto r = Unpacked<STRU_ZELL_CRS_CL_BEGIN_SPEAK_ID>(Wire().U16(5414).U8(2).I64(42));
    EXPECT_EQ(r.mucMicIndex, 2);
    EXPECT_EQ(r.mi64UserId, 42);
  }
  {
    SCOPED_TRACE("5354 time limit changed");
    const auto r =
        Unpacked<STRU_CRS_CL_CHATROOM_TIMELIMIT_CHG_ID>(Wire().U16(5354).I64(8).U8(30).U8(1));
    EXPECT_EQ(r.mi64UserId, 8);
    EXPECT_EQ(r.mucMinutes, 30);
    EXPECT_EQ(r.mucMicIndex, 1);
  }
  {
    SCOPED_TRACE("5420 mic state");
    const auto r = Unpacked<STRU_ZELL_CL_CRS_MIC_STATE_CONTROL_ID>(
        Wire().U16(5420).I64(8).U8(3).U16(0x0104).U16(1));
    EXPECT_EQ(r.mi64UserId, 8);
    EXPECT_EQ(r.mucMicIndex, 3);
    EXPECT_EQ(r.musType, 0x0104);
    EXPECT_EQ(r.musState, 1);
  }
  {
    SCOPED_TRACE("5512 mic user notice");
    const auto r =
        Unpacked<STRU_ZELL_CRS_CL_MIC_USER_NOTIFY>(Wire().U16(5512).I64(1).I64(-2).U8(0xFE));
    EXPECT_EQ(r.mi64FirstUserId, 1);
    EXPECT_EQ(r.mi64SecondUserId, -2);
    // 0xFE is read into the one-byte value unchanged.
    EXPECT_EQ(r.mucValue, 0xFE);
  }
  {
    SCOPED_TRACE("5348 mic queue");
    const auto r = Unpacked<STRU_CRS_CL_CHATROOM_MICROPHONE_ORDER_LIST>(
        Wire().U16(5348).U8(3).I64(30).I64(10).I64(20));
    // Ids keep the order they arrived in: 30, 10, 20.
    EXPECT_EQ(r.mvecUserIds, (std::vector<std::int64_t>{30, 10, 20}));
  }
  {
    SCOPED_TRACE("5330 voice chat request and 5333 stop");
    const auto request = Unpacked<STRU_CL_CRS_VOICE_CHAT_RQ>(Wire().U16(5330).I64(3).I64(4));
    EXPECT_EQ(request.mi64FromId, 3);
    EXPECT_EQ(request.mi64UserId, 4);
    // Only the stop record's from id is checked here.
    const auto stop = Unpacked<STRU_CL_CRS_VOICE_CHAT_STOP_ID>(Wire().U16(5333).I64(5).I64(6));
    EXPECT_EQ(stop.mi64FromId, 5);
  }
  {
    SCOPED_TRACE("5332 voice chat answer");
    // The answer byte comes first, before the two user ids.
    const auto r = Unpacked<STRU_CRS_CL_VOICE_CHAT_RS_ID>(Wire().U16(5332).U8(1).I64(7).I64(8));
    EXPECT_EQ(r.mucAnswer, 1);
    EXPECT_EQ(r.mi64FirstUserId, 7);
    EXPECT_EQ(r.mi64SecondUserId, 8);
  }
  {
    SCOPED_TRACE("5435 idle list");
    // One entry: 8-byte id, a text field, two 4-byte fields, a 2-byte field, a 1-byte field and a
    // 4-byte field.
    const auto r = Unpacked<STRU_ZELL_CRS_RECORD_5435>(
        Wire().U16(5435).U8(1).I64(-1).Text("nick").U32(1).U32(2).U16(3).U8(4).U32(5));
    ASSERT_EQ(r.mvecItems.size(), 1u);
    EXPECT_EQ(r.mvecItems[0].mi64Field1, -1);
    // The text field is compared as a NUL-terminated string.
    EXPECT_STREQ(r.mvecItems[0].mszField2, "nick");
    EXPECT_EQ(r.mvecItems[0].muiField3, 1u);
    EXPECT_EQ(r.mvecItems[0].muiField4, 2u);
    EXPECT_EQ(r.mvecItems[0].musField5, 3);
    EXPECT_EQ(r.mvecItems[0].mucField6, 4);
    EXPECT_EQ(r.mvecItems[0].muiField7, 5u);
  }
  {
    SCOPED_TRACE("a record cut short reads zeros in its missing fields");
    // Unlike list entries, a fixed record cut after its type still yields the fields that did
    // arrive, while the result byte and the user id read as 0.
    const auto r = Unpacked<STRU_ZELL_CRS_CL_MICROPHONE_MANAGER_RS>(Wire().U16(5419).I64(9).U16(3));
    EXPECT_EQ(r.mi64ManagerId, 9);
    EXPECT_EQ(r.musType, 3);
    EXPECT_EQ(r.mucResult, 0);
    EXPECT_EQ(r.mi64UserId, 0);
  }
}

// A buffer too small for the whole record gets -1 rather than a partial record; when it fits, Pack
// returns the bytes written.
TEST(MicRecordsTest, PackingIntoTooSmallABufferSendsNothing) {
  auto list = MicList();
  char buffer[68];  // one byte short of the 69-byte body
  // The mic list body is 4 + 2 + 28 + 35 = 69 bytes, so 68 fails.
  EXPECT_EQ(list.Pack(buffer, sizeof(buffer)), -1);

  STRU_CL_CRS_CHATROOM_APPLY_MICROPHONE_RQ apply{.mi64UserId = 1};
  EXPECT_EQ(apply.Pack(buffer, 9), -1);
  // The 5340 record needs 2 + 8 = 10 bytes: 9 is refused, 10 returns 10.
  EXPECT_EQ(apply.Pack(buffer, 10), 10);
}

// The speaker count is one byte on the wire, so 256 entries cannot be counted. Even at 44 bytes
// per entry, 3 + 256 × 44 = 11267 fits in the 16384-byte buffer, so the refusal comes from the
// count, not from space.
TEST(MicRecordsTest, ListLongerThanItsCountFieldIsNotPacked) {
  STRU_ZELL_CL_CRS_SPEAKER_INFO_LIST_ID list;
  list.mvecItems.resize(256);
  std::vector<char> buffer(16384);
  EXPECT_EQ(list.Pack(buffer.data(), static_cast<int>(buffer.size())), -1);
}

}  // namespace

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "RoomKernel/IBaseKernel.h"
#include "RoomKernel/IMediaKernel.h"
#include "RoomKernel/IValueAddedKernel.h"
#include "RoomKernel/Kernel.h"
#include "RoomKernel/KernelIds.h"
#include "RoomKernel/RknRecords.h"
#include "testbed/FakeRoomServer.h"
#include "testbed/Harness.h"
#include "testbed/RoomRecords.h"
#include "tests/RoomKernel/RecordWireBuilder.h"

// The media and value-added requests as the room server receives them: each
// operation is called on a logged-in kernel and the fake room server's own
// codec recovers the body, which must match the bytes written out by hand.
namespace {

using namespace std::chrono_literals;
using roomkernel::ESendResult;
using testbed::Bytes;
using testbed::FakeRoomServer;

constexpr auto kTimeout = 5s;
constexpr std::uint64_t kOwnId = 0x1122334455667788ull;
constexpr std::uint64_t kUserId = 0x0A0B0C0Dull;
constexpr std::int32_t kRoomId = 880001;

RKN_STRU_SPEAKER_INFO Speaker(std::uint64_t aui64SpeakerId, std::uint8_t aucHasAudio,
                              std::uint8_t aucHasVideo) {
  RKN_STRU_SPEAKER_INFO speaker;
  speaker.mui64DestUserId = 0;
  speaker.mui64SpeakerId = aui64SpeakerId;
  speaker.mucMicIndex = 2;
  speaker.mucHasAudio = aucHasAudio;
  speaker.mucHasVideo = aucHasVideo;
  speaker.mAudio = {11, 44100, 64000, 2, 16, 0x01020304};
  speaker.mVideo = {29, 15, 320, 240, 24, 0x05060708};
  return speaker;
}

class RoomOperationsTest : public ::testing::Test {
 protected:
  RoomOperationsTest() {
    mKernel.SetProcess(&mProcess);
    void* face = nullptr;
    mKernel.QueryKernel(roomkernel::kBaseKernelId, &face);
    mpBase = static_cast<IBaseKernel*>(face);
    mKernel.QueryKernel(roomkernel::kMediaKernelId, &face);
    mpMedia = static_cast<IMediaKernel*>(face);
    mKernel.QueryKernel(roomkernel::kValueAddedKernelId, &face);
    mpValueAdded = static_cast<IValueAddedKernel*>(face);
  }

  // Signs in and enters the room; the hall login is the first body to arrive.
  void EnterRoom() {
    mKernel.SetUserInfo(kOwnId, "owner", "password", 3);
    mpBase->SetClientInfo("2.41.390", 1, 34);
    mpBase->LoginRoom(kRoomId, "127.0.0.1", mServer.Port(), "", "");
    ASSERT_TRUE(mServer.Accept(kTimeout));
    const auto login = mServer.Receive(kTimeout);
    ASSERT_TRUE(login.has_value());
    ASSERT_EQ(testbed::MessageId(login->mBody), testbed::kMsgHallLogin);
  }

  testbed::FakeClock mClock;
  testbed::RecordingProcess mProcess;
  FakeRoomServer mServer;
  CKernel mKernel{mClock};
  IBaseKernel* mpBase = nullptr;
  IMediaKernel* mpMedia = nullptr;
  IValueAddedKernel* mpValueAdded = nullptr;
};

struct OperationCase {
  const char* mpName;
  std::function<ESendResult(IMediaKernel&, IValueAddedKernel&)> mCall;
  Bytes mBody;
};

// Own id 0x1122334455667788, the other user 0x0A0B0C0D; every argument has a
// value of its own, so a field in the wrong place shows.
// clang-format off
#define OWN_ID  0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11
#define USER_ID 0x0D, 0x0C, 0x0B, 0x0A, 0x00, 0x00, 0x00, 0x00
#define AUDIO_PART                                                            \
  0x0B,                                    /* codec type 11 */               \
  0x44, 0xAC, 0x00, 0x00,                  /* samples per second 44100 */    \
  0x00, 0xFA,                              /* bits per second 64000 */       \
  0x02,                                    /* channels */                    \
  0x10,                                    /* bits per sample */             \
  0x04, 0x03, 0x02, 0x01                   /* channel id */
#define VIDEO_PART                                                            \
  0x1D,                                    /* codec type 29 */               \
  0x0F,                                    /* frames per second */           \
  0x40, 0x01,                              /* width 320 */                   \
  0xF0, 0x00,                              /* height 240 */                  \
  0x18, 0x00,                              /* bit depth 24 */                \
  0x08, 0x07, 0x06, 0x05                   /* channel id */

const OperationCase kOperations[] = {
  {"ApplyMic", [](IMediaKernel& m, IValueAddedKernel&) { return m.ApplyMic(); }, {
    0xDC, 0x14,                            // 5340
    OWN_ID,
  }},
  {"ManageMic", [](IMediaKernel& m, IValueAddedKernel&) {
     return m.ManageMic(kUserId, 0x0102, 5); }, {
    0x2A, 0x15,                            // 5418
    OWN_ID,
    0x02, 0x01,                            // type
    USER_ID,
    0x05,                                  // mic index
  }},
  {"InsertIntoMic", [](IMediaKernel& m, IValueAddedKernel&) {
     return m.InsertIntoMic(kUserId, 7); }, {
    0xEB, 0x14,                            // 5355
    OWN_ID,
    USER_ID,
    0x07,                                  // mic index
  }},
  {"StopSpeak", [](IMediaKernel& m, IValueAddedKernel&) { return m.StopSpeak(); }, {
    0xE3, 0x14,                            // 5347
    OWN_ID,
  }},
  {"ChangeMicTimeLimit", [](IMediaKernel& m, IValueAddedKernel&) {
     return m.ChangeMicTimeLimit(3, 10); }, {
    0xE9, 0x14,                            // 5353
    OWN_ID,
    0x0A,                                  // minutes (the second argument first)
    0x03,                                  // mic index
  }},
  {"ControlMicState", [](IMediaKernel& m, IValueAddedKernel&) {
     return m.ControlMicState(0x0201, 2, 1); }, {
    0x2C, 0x15,                            // 5420
    OWN_ID,
    0x02,                                  // mic index (the second argument first)
    0x01, 0x02,                            // state type
    0x01, 0x00,                            // on
  }},
  {"ControlMicStateAnyNonZeroIsOn", [](IMediaKernel& m, IValueAddedKernel&) {
     return m.ControlMicState(7, 0, 0x80); }, {
    0x2C, 0x15,                            // 5420
    OWN_ID,
    0x00,                                  // mic index
    0x07, 0x00,                            // state type
    0x01, 0x00,                            // on
  }},
  {"ChangeUserRecvState", [](IMediaKernel& m, IValueAddedKernel&) {
     return m.ChangeUserRecvState(1, 2, 3); }, {
    0x2D, 0x15,                            // 5421
    OWN_ID,
    0x02,                                  // second argument
    0x01,                                  // first argument
    0x03,                                  // third argument
  }},
  {"QueryUserState", [](IMediaKernel& m, IValueAddedKernel&) {
     return m.QueryUserState(kUserId); }, {
    0x23, 0x15,                            // 5411
    USER_ID,                               // the user asked about, no own id
  }},
  {"ChangeUserState", [](IMediaKernel& m, IValueAddedKernel&) {
     return m.ChangeUserState(0x0304, 5); }, {
    0x1B, 0x15,                            // 5403
    OWN_ID,
    0x04, 0x03,                            // first argument
    0x05,                                  // second argument
  }},
  {"SendSpeakerInfo", [](IMediaKernel& m, IValueAddedKernel&) {
     const RKN_STRU_SPEAKER_INFO speaker = Speaker(kOwnId, 1, 1);
     return m.SendSpeakerInfo(&speaker); }, {
    0x27, 0x15,                            // 5415
    0x01,                                  // one entry
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // destination user 0
    0x02,                                  // mic index
    OWN_ID,                                // speaker
    0x01,                                  // has audio
    AUDIO_PART,
    0x01,                                  // has video
    VIDEO_PART,
  }},
  {"SendSpeakerInfoVideoOnly", [](IMediaKernel& m, IValueAddedKernel&) {
     const RKN_STRU_SPEAKER_INFO speaker = Speaker(kOwnId, 0, 1);
     return m.SendSpeakerInfo(&speaker); }, {
    0x27, 0x15,                            // 5415
    0x01,                                  // one entry
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // destination user 0
    0x02,                                  // mic index
    OWN_ID,                                // speaker
    0x00,                                  // no audio, no audio part
    0x01,                                  // has video
    VIDEO_PART,
  }},
  {"SendSpeakerInfoAudioOnly", [](IMediaKernel& m, IValueAddedKernel&) {
     const RKN_STRU_SPEAKER_INFO speaker = Speaker(kOwnId, 1, 0);
     return m.SendSpeakerInfo(&speaker); }, {
    0x27, 0x15,                            // 5415
    0x01,                                  // one entry
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // destination user 0
    0x02,                                  // mic index
    OWN_ID,                                // speaker
    0x01,                                  // has audio
    AUDIO_PART,
    0x00,                                  // no video, no video part
  }},
  {"SendSpeakerInfoNoSpeaker", [](IMediaKernel& m, IValueAddedKernel&) {
     const RKN_STRU_SPEAKER_INFO speaker = Speaker(0, 1, 1);
     return m.SendSpeakerInfo(&speaker); }, {
    0x27, 0x15,                            // 5415
    0x01,                                  // one entry
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // destination user 0
    0x02,                                  // mic index
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // speaker 0: the entry ends
  }},
  {"RequestVoiceChat", [](IMediaKernel& m, IValueAddedKernel&) {
     return m.RequestVoiceChat(kUserId); }, {
    0xD2, 0x14,                            // 5330
    OWN_ID,
    USER_ID,
  }},
  {"AnswerVoiceChat", [](IMediaKernel& m, IValueAddedKernel&) {
     return m.AnswerVoiceChat(kUserId); }, {
    0xD3, 0x14,                            // 5331
    OWN_ID,
    USER_ID,
  }},
  {"StopVoiceChat", [](IMediaKernel& m, IValueAddedKernel&) {
     return m.StopVoiceChat(kUserId); }, {
    0xD5, 0x14,                            // 5333
    OWN_ID,
    USER_ID,
  }},
  {"ChangeAvs", [](IMediaKernel& m, IValueAddedKernel&) {
     return m.ChangeAvs(0xC0A80001, 8000); }, {
    0xA6, 0x15,                            // 5542
    OWN_ID,
    0x01, 0x00, 0xA8, 0xC0,                // address as the list gave it
    0x40, 0x1F,                            // port 8000
  }},
  {"UseGiftProp", [](IMediaKernel&, IValueAddedKernel& v) {
     return v.UseGiftProp(kUserId, 0x01020304, "hi", 9); }, {
    0x93, 0x15,                            // 5523
    OWN_ID,
    USER_ID,
    0x04, 0x03, 0x02, 0x01,                // gift id
    0x02, 0x00, 'h', 'i',                  // text
    0x09, 0x00, 0x00, 0x00,                // count
  }},
  {"UseGiftPropEx", [](IMediaKernel&, IValueAddedKernel& v) {
     return v.UseGiftPropEx(kUserId, 0x01020304, "rose", 3, 1, "hi"); }, {
    0xD2, 0x15,                            // 5586
    OWN_ID,
    USER_ID,
    0x04, 0x03, 0x02, 0x01,                // gift id
    0x04, 0x00, 0x00, 0x00, 'r', 'o', 's', 'e',  // gift name
    0x03, 0x00, 0x00, 0x00,                // count
    0x01,                                  // extra
    0x02, 0x00, 0x00, 0x00, 'h', 'i',      // text
    0x00, 0x00, 0x00, 0x00,                // empty extension block
  }},
  {"UseGiftPropExNullText", [](IMediaKernel&, IValueAddedKernel& v) {
     return v.UseGiftPropEx(kUserId, 0x01020304, "rose", 3, 0, nullptr); }, {
    0xD2, 0x15,                            // 5586
    OWN_ID,
    USER_ID,
    0x04, 0x03, 0x02, 0x01,                // gift id
    0x04, 0x00, 0x00, 0x00, 'r', 'o', 's', 'e',  // gift name
    0x03, 0x00, 0x00, 0x00,                // count
    0x00,                                  // extra
    0x00, 0x00, 0x00, 0x00,                // text length 0, no bytes
    0x00, 0x00, 0x00, 0x00,                // empty extension block
  }},
  {"SendLoudSpeaker", [](IMediaKernel&, IValueAddedKernel& v) {
     return v.SendLoudSpeaker(4, "hello", "a:b"); }, {
    0x9A, 0x15,                            // 5530
    OWN_ID,                                // sender
    0x00, 0x00,                            // sender name: empty
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0
    0x00, 0x00,                            // second name: empty
    0x04,                                  // type
    0x00, 0x00, 0x00, 0x00, 0x00,          // five levels 0
    0x1D, 0x00,                            // inner length 3 + 5 + 21
    0x00, 0x00,                            // no mood
    0x03, 0x00, 'a', ':', 'b',             // control
    'h', 'e', 'l', 'l', 'o',               // content, no count of its own
    OWN_ID,                                // from
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // to 0
    0x00,                                  // chat type 0
  }},
  {"SendLoudSpeakerWithoutControl", [](IMediaKernel&, IValueAddedKernel& v) {
     return v.SendLoudSpeaker(1, "hello", ""); }, {
    0x9A, 0x15,                            // 5530
    OWN_ID,
    0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00,
    0x01,                                  // type
    0x00, 0x00, 0x00, 0x00, 0x00,
    0x1A, 0x00,                            // inner length 5 + 21
    0x00, 0x00,                            // no mood
    0x00, 0x00,                            // no control
    'h', 'e', 'l', 'l', 'o',
    OWN_ID,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00,
  }},
};
// clang-format on
#undef OWN_ID
#undef USER_ID
#undef AUDIO_PART
#undef VIDEO_PART

TEST_F(RoomOperationsTest, EveryOperationSendsItsRecordAsWrittenOut) {
  // Before a room is entered nothing takes the records.
  for (const OperationCase& operation : kOperations) {
    SCOPED_TRACE(operation.mpName);
    EXPECT_EQ(operation.mCall(*mpMedia, *mpValueAdded), roomkernel::kSendNoConnection);
  }
  ASSERT_NO_FATAL_FAILURE(EnterRoom());
  for (const OperationCase& operation : kOperations) {
    SCOPED_TRACE(operation.mpName);
    EXPECT_EQ(operation.mCall(*mpMedia, *mpValueAdded), roomkernel::kSendQueued);
    const auto frame = mServer.Receive(kTimeout);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->mBody, operation.mBody);
  }
}

// Strings of the extended gift request that fill their field go as all but
// one of their bytes and a zero: a gift name of 256 bytes or more as 256
// bytes, a text of 41 or more as 41.
TEST_F(RoomOperationsTest, GiftRequestStringsAtTheirLimitEndInAZero) {
  ASSERT_NO_FATAL_FAILURE(EnterRoom());
  struct Case {
    std::size_t muiNameBytes;
    std::size_t muiTextBytes;
  };
  for (const Case test : {Case{255, 40}, Case{256, 41}, Case{300, 50}}) {
    SCOPED_TRACE(test.muiNameBytes);
    const std::string name(test.muiNameBytes, 'n');
    const std::string text(test.muiTextBytes, 't');
    ASSERT_EQ(mpValueAdded->UseGiftPropEx(kUserId, 5, name.c_str(), 1, 0, text.c_str()),
              roomkernel::kSendQueued);
    rktest::Wire expected;
    expected.U16(5586).U64(kOwnId).U64(kUserId).U32(5);
    if (test.muiNameBytes < 256) {
      expected.Buf(name);
    } else {
      expected.U32(256).Raw(std::string(255, 'n')).U8(0);
    }
    expected.U32(1).U8(0);
    if (test.muiTextBytes < 41) {
      expected.Buf(text);
    } else {
      expected.U32(41).Raw(std::string(40, 't')).U8(0);
    }
    expected.U32(0);
    const auto frame = mServer.Receive(kTimeout);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->mBody, expected.bytes());
  }
}

// Texts longer than their fields are cut, never refused, and the cut record
// still reads as a whole on the server.
TEST_F(RoomOperationsTest, LongTextsAreCutToTheirFields) {
  ASSERT_NO_FATAL_FAILURE(EnterRoom());
  const std::string longText(2000, 'x');
  ASSERT_EQ(mpValueAdded->UseGiftProp(kUserId, 1, longText.c_str(), 1), roomkernel::kSendQueued);
  rktest::Wire gift;
  gift.U16(5523).U64(kOwnId).U64(kUserId).U32(1).Text(std::string(255, 'x')).U32(1);
  auto frame = mServer.Receive(kTimeout);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->mBody, gift.bytes());

  ASSERT_EQ(mpValueAdded->SendLoudSpeaker(2, longText.c_str(), longText.c_str()),
            roomkernel::kSendQueued);
  const std::string cut(1025, 'x');
  rktest::Wire loudspeaker;
  loudspeaker.U16(5530).U64(kOwnId).Text("").U64(0).Text("").U8(2).Zeros(5);
  loudspeaker.U16(1025 + 1025 + 21).U16(0).Text(cut).Raw(cut).U64(kOwnId).U64(0).U8(0);
  frame = mServer.Receive(kTimeout);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->mBody, loudspeaker.bytes());
}

// A media engine thread reports the joined media server while the main
// thread chats: every record reaches the server whole, in frames numbered
// one after the other.
TEST_F(RoomOperationsTest, OperationsFromTwoThreadsArriveIntact) {
  ASSERT_NO_FATAL_FAILURE(EnterRoom());
  constexpr int kRounds = 200;
  const std::string content(300, 'c');
  rktest::Wire chat;
  chat.U16(5383).U32(kRoomId).U64(0).U16(content.size() + 21).U16(0).U16(0).Raw(content);
  chat.U64(kOwnId).U64(0).U8(0).U64(kOwnId);
  rktest::Wire avs;
  avs.U16(5542).U64(kOwnId).U32(0xC0A80001).U16(8000);

  std::thread engine([&] {
    for (int i = 0; i < kRounds; ++i)
      EXPECT_EQ(mpMedia->ChangeAvs(0xC0A80001, 8000), roomkernel::kSendQueued);
  });
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_EQ(mpBase->SendChat(0, 0, "", "", content.c_str()), roomkernel::kSendQueued);
  }
  engine.join();

  int chats = 0;
  int changes = 0;
  std::uint16_t previous = 0;
  for (int i = 0; i < 2 * kRounds; ++i) {
    SCOPED_TRACE(i);
    const auto frame = mServer.Receive(kTimeout);
    ASSERT_TRUE(frame.has_value());
    if (i > 0) {
      EXPECT_EQ(frame->musSequence, static_cast<std::uint16_t>(previous + 1));
    }
    previous = frame->musSequence;
    if (frame->mBody == chat.bytes()) {
      ++chats;
    } else if (frame->mBody == avs.bytes()) {
      ++changes;
    } else {
      ADD_FAILURE() << "a body that is neither record, " << frame->mBody.size() << " bytes";
    }
  }
  EXPECT_EQ(chats, kRounds);
  EXPECT_EQ(changes, kRounds);
  EXPECT_TRUE(mServer.DecodeError().empty()) << mServer.DecodeError();
}

}  // namespace

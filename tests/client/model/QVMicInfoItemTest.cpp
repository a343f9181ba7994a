/*
 * Checks the microphone slot and the audio/video server models: the default configuration of a new
 * mic, a slot built from a mic list entry together with its placeholder speaker, the picture size
 * for each video size type, the bit switches on the mic state, and the dotted form of a server
 * address.
 */
#include "client/model/QVMicInfoItem.h"

#include <gtest/gtest.h>

#include "client/model/QVAVSInfoItem.h"
#include "client/model/QVUserItem.h"

namespace qv {
namespace {

TEST(QVMicInfoItemTest, ANewMicHasTheDefaultConfigurationAndAListedOneANobodySpeaker) {
  const QVMicInfoItem fresh;
  EXPECT_EQ(fresh.micIndex(), 1);
  EXPECT_FALSE(fresh.supportVideo());
  EXPECT_EQ(fresh.videoWidth(), 176);
  EXPECT_EQ(fresh.videoHeight(), 144);
  EXPECT_EQ(fresh.videoFormat(), 16);
  EXPECT_EQ(fresh.videoCodecType(), 28);
  EXPECT_EQ(fresh.videoSizeType(), 2);
  EXPECT_EQ(fresh.videoBandWidth(), 20U);
  EXPECT_EQ(fresh.videoFramePerSecond(), 8);
  EXPECT_EQ(fresh.audioCodecType(), 2);
  EXPECT_EQ(fresh.audioSamplesPerSec(), 44100);
  EXPECT_EQ(fresh.audioBitsPerSec(), 20);
  EXPECT_EQ(fresh.audioChannels(), 2);
  EXPECT_EQ(fresh.audioBitsPerSample(), 16);
  EXPECT_TRUE(fresh.localAudioOpenState());
  EXPECT_TRUE(fresh.localVideoOpenState());
  EXPECT_EQ(fresh.speakerUserItem(), nullptr);

  // Unlike a default-constructed mic, whose speaker is null, initWithMicIndex also creates a
  // placeholder speaker user on the same mic index.
  const auto listed = QVMicInfoItem::initWithMicIndex(3, true, 6, 20, 4321, 7);
  EXPECT_EQ(listed->micIndex(), 3);
  EXPECT_TRUE(listed->supportVideo());
  EXPECT_EQ(listed->micState(), 6);
  EXPECT_EQ(listed->micTimeLen(), 20);
  EXPECT_EQ(listed->managerUserID(), 4321);
  EXPECT_EQ(listed->deltaSpeakTime(), 7);
  const std::shared_ptr<QVUserItem> nobody = listed->speakerUserItem();
  ASSERT_NE(nobody, nullptr);
  EXPECT_EQ(nobody->name(), "此麦当前无人");
  EXPECT_EQ(nobody->micIndex(), 3);
  // The description lists the fields in a fixed order and ends with the speaker's own description.
  EXPECT_EQ(listed->description(),
            "QVMicInfoItem index-3,supportVideo-1,micState-6,micTimeLen-20,managerUserID-4321,deltaSpeakTime-7,"
            "speakerUserItem-" + nobody->description());
}

TEST(QVMicInfoItemTest, ThePictureSizeFollowsTheSizeType) {
  struct Case {
    std::uint8_t sizeType;
    int width, height;
  };
  // Types 1, 2, 4 and 5 have sizes of their own; 0, 3, 6 and an unknown value such as 255 all give
  // 352 by 288.
  const Case cases[] = {{0, 352, 288}, {1, 128, 96}, {2, 176, 144}, {3, 352, 288},
                        {4, 264, 216}, {5, 576, 432}, {6, 352, 288}, {255, 352, 288}};
  QVMicInfoItem mic;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.sizeType));
    mic.setVideoSizeType(c.sizeType);
    EXPECT_EQ(mic.getMicCifigWidth(), c.width);
    EXPECT_EQ(mic.getMicCifigHeight(), c.height);
  }
}

TEST(QVMicInfoItemTest, SwitchingOneStateBitLeavesTheOthers) {
  struct Case {
    int state;
    bool mic;  // which bit is switched: the mic's (2) or the video's (4)
    bool open;
    int after;
  };
  // Bit 2 is the mic and bit 4 the video, and a switch sets or clears only its own bit: 0x79 with
  // the mic opened becomes 0x7B, and 0x7F with the video closed also becomes 0x7B. Setting a set
  // bit or clearing a clear one changes nothing.
  const Case cases[] = {
      {4, true, true, 6},    {6, true, false, 4},  {6, true, true, 6},   {0, true, false, 0},
      {2, false, true, 6},   {6, false, false, 2}, {0x79, true, true, 0x7B}, {0x7F, false, false, 0x7B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << (c.mic ? " mic " : " video ") << c.open);
    QVMicInfoItem mic;
    mic.setMicState(c.state);
    if (c.mic) {
      mic.switchMicOpenState(c.open);
    } else {
      mic.switchVideoOpenState(c.open);
    }
    EXPECT_EQ(mic.micState(), c.after);
    EXPECT_EQ(mic.getMicStateOpenState(), (c.after & 2) != 0);
    EXPECT_EQ(mic.getVideoStateOpenState(), (c.after & 4) != 0);
  }
}

TEST(QVAVSInfoItemTest, TheAddressIsWrittenMostSignificantByteFirst) {
  struct Case {
    std::uint32_t ip;
    const char* dotted;
  };
  // The highest byte is printed first: 0xC0A80001 has the bytes C0, A8, 00 and 01, which is
  // 192.168.0.1.
  const Case cases[] = {{0xC0A80001U, "192.168.0.1"}, {0x7F000001U, "127.0.0.1"},
                        {0U, "0.0.0.0"},              {0xFFFFFFFFU, "255.255.255.255"}};
  for (const Case& c : cases) {
    // The address is passed as a signed 32-bit value, so 0xFFFFFFFF arrives negative and must
    // still print as four 255s.
    const auto server = QVAVSInfoItem::initWithName("电信线路", static_cast<std::int32_t>(c.ip), 9000);
    EXPECT_EQ(server->avsInet_aton(), c.dotted);
    EXPECT_EQ(server->avsName(), "电信线路");
    EXPECT_EQ(server->voicePort(), 9000);
    EXPECT_EQ(server->roundTripTime(), 0) << "not measured yet";
  }
}

}  // namespace
}  // namespace qv

// The send device against an endpoint that records its calls: its stream
// ids, the capability bits it announces and withdraws, the codecs it
// refuses, the no-permission path, the end notices, and the mix of extra
// PCM into its own audio.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "avs/base/Random.h"
#include "avs/device/SendDevice.h"
#include "avs/session/RoomSessionTable.h"
#include "avs/session/StreamId.h"
#include "testbed/AvsFakes.h"
#include "tests/avs/device/RecordingEndPoint.h"

namespace {

using devicetest::AudioConfig;
using devicetest::RecordingEndPoint;
using devicetest::VideoConfig;
using Lines = std::vector<std::string>;
constexpr std::uint64_t kRoom = 31;

// What the host's show callbacks were handed: a null block or frame counts
// as an end.
struct SShown {
  static void OnAudio(void* apUser, const char* apPcm, std::uint32_t auiSize) {
    auto* self = static_cast<SShown*>(apUser);
    if (apPcm == nullptr) {
      ++self->miAudioEnds;
      self->mbEndSizeZero = auiSize == 0;
    } else {
      ++self->miBlocks;
    }
  }
  static void OnVideo(void* apUser, const STRU_VIDEO_SHOW_DATA* apFrame) {
    auto* self = static_cast<SShown*>(apUser);
    apFrame == nullptr ? ++self->miVideoEnds : ++self->miFrames;
  }
  int miBlocks = 0;
  int miAudioEnds = 0;
  bool mbEndSizeZero = false;
  int miFrames = 0;
  int miVideoEnds = 0;
};

class SendDeviceTest : public ::testing::Test {
 protected:
  SendDeviceTest() { mEndPoint.AddSession(kRoom); mEndPoint.Take(); }
  avs::SEnv Env() { return avs::SEnv{.mpLog = &mLog}; }
  testbed::RecordingLogSink mLog;
  RecordingEndPoint mEndPoint;
  avs::CRandom mRandom{7};
};

TEST_F(SendDeviceTest, StreamIdsAreDrawnAtTheFirstAttachAndKeptForLife) {
  avs::CRandom same{7};
  const std::uint32_t audioId = avs::DrawStreamId(same);
  const std::uint32_t videoId = avs::DrawStreamId(same);
  RecordingEndPoint other;  // outlives the device, which closes on it
  other.AddSession(kRoom);
  avs::CSendDevice device(Env(), &mRandom);
  EXPECT_EQ(device.AudioSsrc(), 0u);
  STRU_AUDIO_INFO_EX audio;
  EXPECT_FALSE(device.GetAudioStream(&audio));  // no channel: the id, which is none yet
  EXPECT_EQ(audio.mulChannelID, 0u);

  ASSERT_TRUE(device.Attach(&mEndPoint, kRoom));
  EXPECT_EQ(device.AudioSsrc(), audioId);
  EXPECT_EQ(device.VideoSsrc(), videoId);
  EXPECT_NE(audioId, videoId);
  EXPECT_FALSE(device.GetAudioStream(&audio));
  EXPECT_EQ(audio.mulChannelID, audioId);

  // The channels are opened under the ids, and the stream records carry
  // them.
  ASSERT_TRUE(device.BeginSpeak(AudioConfig("aac"), nullptr));
  const STRU_VIDEO_CONFIG_EX video = VideoConfig("x264");
  ASSERT_TRUE(device.OpenLocalVideo(0, &video, 1));
  EXPECT_EQ(mEndPoint.mSend.count(audioId), 1u);
  EXPECT_EQ(mEndPoint.mSend.count(videoId), 1u);
  STRU_VIDEO_INFO_EX videoStream;
  ASSERT_TRUE(device.GetAudioStream(&audio));
  ASSERT_TRUE(device.GetVideoStream(&videoStream));
  EXPECT_EQ(audio.mulChannelID, audioId);
  EXPECT_EQ(videoStream.mulChannelID, videoId);
  EXPECT_EQ(videoStream.muiWidth, 176u);
  EXPECT_EQ(videoStream.mwBitCount, 24);

  // Closed and attached again (the engine re-opened): the same ids.
  device.Close();
  EXPECT_FALSE(device.IsAttached());
  ASSERT_TRUE(device.Attach(&other, kRoom));
  EXPECT_EQ(device.AudioSsrc(), audioId);
  EXPECT_EQ(device.VideoSsrc(), videoId);
  ASSERT_TRUE(device.BeginSpeak(AudioConfig("aac"), nullptr));
  EXPECT_EQ(other.mSend.count(audioId), 1u);
}

// Each id is three draws of the device's generator, each straight from the
// source it was given (the system's randomness in the engine), so no id
// tells anything of the next; an id of 0 is drawn again.
TEST_F(SendDeviceTest, StreamIdsComeFromTheGeneratorsSourceDrawForDraw) {
  // 31-bit draws, as the source's big-endian words halved.
  const std::vector<std::uint32_t> draws = {0, 0, 0, 1u << 15, 1u << 15, 0, 0x7FFFFFFF, 0, 0};
  std::size_t next = 0;
  avs::CRandom source([&](std::span<std::uint8_t> aBytes) {
    if (aBytes.size() != 4 || next == draws.size()) return false;
    const std::uint32_t word = draws[next++] << 1;
    for (std::size_t i = 0; i < 4; ++i) aBytes[i] = static_cast<std::uint8_t>(word >> (24 - 8 * i));
    return true;
  });
  avs::CSendDevice device(Env(), &source);
  ASSERT_TRUE(device.Attach(&mEndPoint, kRoom));
  EXPECT_EQ(next, draws.size());
  EXPECT_EQ(device.AudioSsrc(), 0x0101u) << "the zero id drawn again";
  EXPECT_EQ(device.VideoSsrc(), 0xFFFFu);
}

// Audio on opens the room session to every payload type (so a host that
// never flags its video still has its camera sent); withdrawing clears the
// video's or the audio's bits.
TEST_F(SendDeviceTest, CapabilityBitsFollowWhatIsAnnounced) {
  constexpr std::uint32_t kVideo = avs::kCapabilityVideo;
  constexpr std::uint32_t kAudio = avs::kCapabilityAudio;
  constexpr std::uint32_t kAll = avs::kCapabilityAll;
  static_assert(kVideo == 0x2000143a && kAudio == 0x2844 && (kVideo & kAudio) == 0 && kAll == 0xffffffff);
  avs::CSendDevice device(Env(), &mRandom);
  ASSERT_TRUE(device.SetAllowAudio(0));
  mEndPoint.SetCapability(kRoom, 0x80000000u);  // a bit the device does not own
  ASSERT_TRUE(device.Attach(&mEndPoint, kRoom));
  EXPECT_EQ(mEndPoint.Mask(kRoom), 0x80000000u);

  ASSERT_TRUE(device.BeginSpeak(AudioConfig("aac"), nullptr));
  EXPECT_FALSE(device.AudioSending());
  const STRU_VIDEO_CONFIG_EX video = VideoConfig("x264");
  ASSERT_TRUE(device.OpenLocalVideo(0, &video, 1));
  EXPECT_TRUE(device.VideoSending());
  EXPECT_EQ(mEndPoint.Mask(kRoom), 0x80000000u | kVideo);

  // The allow setters: a value it has, or one other than 0 and 1, changes
  // nothing.
  EXPECT_FALSE(device.SetAllowVideo(1));
  EXPECT_FALSE(device.SetAllowVideo(2));
  ASSERT_TRUE(device.SetAllowVideo(0));
  EXPECT_EQ(mEndPoint.Mask(kRoom), 0x80000000u);
  EXPECT_FALSE(device.VideoSending());
  ASSERT_TRUE(device.SetAllowAudio(1));
  EXPECT_EQ(mEndPoint.Mask(kRoom), kAll);
  EXPECT_TRUE(device.AudioSending());
  ASSERT_TRUE(device.SetAllowAudio(0));
  EXPECT_EQ(mEndPoint.Mask(kRoom), kAll & ~kAudio);
  EXPECT_FALSE(device.AudioSending());
  ASSERT_TRUE(device.SetAllowVideo(1));
  EXPECT_TRUE(device.VideoSending());

  // Stopping speaking withdraws the video; a closed video channel is no
  // longer announced either.
  ASSERT_TRUE(device.StopSpeak());
  EXPECT_EQ(mEndPoint.Mask(kRoom), kAll & ~kAudio & ~kVideo);
  ASSERT_TRUE(device.StartSendVideo());
  ASSERT_TRUE(device.CloseVideoChannel());
  EXPECT_EQ(mEndPoint.Mask(kRoom), kAll & ~kAudio & ~kVideo);
  EXPECT_FALSE(device.StartSendVideo());
  EXPECT_EQ(mLog.CountContaining("CSendDevice::StartSendVideo 视频没有打开! "), 1u);

  // Without the room session the announcement fails.
  mEndPoint.RemoveSession(kRoom);
  ASSERT_TRUE(device.OpenLocalVideo(0, &video, 0));
  EXPECT_FALSE(device.StartSendVideo());
  EXPECT_EQ(mLog.CountContaining("CSendDevice::StartSendVideo 为服务器添加能力集失败! "), 1u);
}

TEST_F(SendDeviceTest, RefusedCodecsAndMissingAttachmentOpenNothing) {
  avs::CSendDevice device(Env(), &mRandom);
  EXPECT_FALSE(device.BeginSpeak(AudioConfig("aac"), nullptr));
  EXPECT_EQ(mLog.CountContaining("CSendDevice::BeginSpeak 已经开始发言或者发送设备没有打开"), 1u);
  ASSERT_TRUE(device.Attach(&mEndPoint, kRoom));
  mEndPoint.Take();

  for (const char* codec : {"opus", "mp3", ""}) {
    mLog.Clear();
    EXPECT_FALSE(device.BeginSpeak(AudioConfig(codec), nullptr)) << codec;
    EXPECT_EQ(mLog.CountContaining("CSendDevice::OpenAudioChannel 不支持的编码类型。"), 1u);
    EXPECT_EQ(mLog.CountContaining("CSendDevice::BeginSpeak 创建音频通道失败。"), 1u);
  }
  for (const char* codec : {"vp8", "mpeg4", ""}) {
    const STRU_VIDEO_CONFIG_EX video = VideoConfig(codec);
    EXPECT_FALSE(device.OpenLocalVideo(0, &video, 1)) << codec;
  }
  EXPECT_FALSE(device.OpenLocalVideo(0, nullptr, 1));
  EXPECT_TRUE(mEndPoint.Take().empty());

  // "h264" and "x264" are asked for, each with its own payload type.
  for (const auto& [codec, payloadType] : {std::pair{"h264", 10}, std::pair{"X264", 29}}) {
    const STRU_VIDEO_CONFIG_EX video = VideoConfig(codec, 0);
    ASSERT_TRUE(device.OpenLocalVideo(0, &video, 1)) << codec;
    const STRU_SEND_CHANNEL_PARAM& param = mEndPoint.mSend.at(device.VideoSsrc()).mParam;
    EXPECT_EQ(param.mbyPayloadType, payloadType);
    EXPECT_EQ(param.mwFramesPerSecond, 5);  // 0 frames a second
    EXPECT_EQ(param.mwKeyFrameSetting, 0);
    EXPECT_EQ(param.mwVideoKBitsPerSec, 300);
    EXPECT_EQ(param.mpVideoUser, static_cast<avs::CMediaDevice*>(&device));
    ASSERT_TRUE(device.CloseVideoChannel());
  }

  // A channel the endpoint refuses.
  mEndPoint.mbRefuseSendChannels = true;
  EXPECT_FALSE(device.BeginSpeak(AudioConfig("aac"), nullptr));
  EXPECT_EQ(mLog.CountContaining("CSendDevice::OpenSendChannel: 创建语音发送通道失败!"), 1u);
  const STRU_VIDEO_CONFIG_EX video = VideoConfig("x264");
  EXPECT_FALSE(device.OpenLocalVideo(0, &video, 1));
  EXPECT_EQ(mLog.CountContaining("CVideoChannel::OpenSendChannel: 创建视频发送通道失败!"), 1u);
  STRU_AUDIO_INFO_EX audio;
  EXPECT_FALSE(device.GetAudioStream(&audio));
}

TEST_F(SendDeviceTest, WithoutPermissionTheVideoChannelOpensUnannounced) {
  avs::CSendDevice device(Env(), &mRandom);
  ASSERT_TRUE(device.Attach(&mEndPoint, kRoom));
  const STRU_VIDEO_CONFIG_EX video = VideoConfig("x264");
  ASSERT_TRUE(device.OpenLocalVideo(0, &video, 0));
  EXPECT_EQ(mEndPoint.mSend.count(device.VideoSsrc()), 1u);
  EXPECT_FALSE(device.VideoSending());
  // Audio on at attaching opened the session to everything already.
  EXPECT_EQ(mEndPoint.Mask(kRoom), avs::kCapabilityAll);
  EXPECT_EQ(mLog.CountContaining("不允许发送 channelID:" + std::to_string(device.VideoSsrc()) +
                                 ",abSendVideo:0,muiAllowSendVideo:1!"),
            1u);

  // Beginning to speak with the very configuration announces it.
  ASSERT_TRUE(device.BeginSpeak(AudioConfig("aac"), &video));
  EXPECT_TRUE(device.VideoSending());
  ASSERT_TRUE(device.StopSpeak());
  // Another configuration does not.
  STRU_VIDEO_CONFIG_EX other = video;
  other.muiBandwidth = 500;
  ASSERT_TRUE(device.BeginSpeak(AudioConfig("aac"), &other));
  EXPECT_FALSE(device.VideoSending());
  ASSERT_TRUE(device.StopSpeak());

  // Video not allowed: the same.
  ASSERT_TRUE(device.CloseVideoChannel());
  ASSERT_TRUE(device.SetAllowVideo(0));
  ASSERT_TRUE(device.OpenLocalVideo(0, &video, 1));
  EXPECT_FALSE(device.VideoSending());
  EXPECT_EQ(mLog.CountContaining("abSendVideo:1,muiAllowSendVideo:0!"), 1u);
}

TEST_F(SendDeviceTest, ClosingChannelsEndsTheHostsStreamsOnce) {
  avs::CSendDevice device(Env(), &mRandom);
  SShown shown;
  device.SetAudioShowCallBack(&SShown::OnAudio, &shown);
  device.SetVideoShowCallBack(&SShown::OnVideo, &shown);
  EXPECT_FALSE(device.CloseAudioChannel());  // none open
  ASSERT_TRUE(device.Attach(&mEndPoint, kRoom));
  ASSERT_TRUE(device.BeginSpeak(AudioConfig("aac"), nullptr));
  const STRU_VIDEO_CONFIG_EX video = VideoConfig("x264");
  ASSERT_TRUE(device.OpenLocalVideo(0, &video, 1));
  mEndPoint.Take();

  ASSERT_TRUE(device.StopSpeak());
  EXPECT_EQ(shown.miAudioEnds, 1);
  EXPECT_TRUE(shown.mbEndSizeZero);
  EXPECT_FALSE(device.CloseAudioChannel());
  EXPECT_EQ(shown.miAudioEnds, 1);
  device.Close();
  EXPECT_EQ(shown.miVideoEnds, 1);
  EXPECT_EQ(shown.miAudioEnds, 1);
  EXPECT_EQ(mEndPoint.Take(), (Lines{"CloseSendChannel " + std::to_string(device.AudioSsrc()),
                                     "CloseSendChannel " + std::to_string(device.VideoSsrc())}));
  EXPECT_TRUE(mEndPoint.mSend.empty());
}

TEST_F(SendDeviceTest, FramesGoOutOnlyUnderTheDevicesIds) {
  avs::CSendDevice device(Env(), &mRandom);
  const std::uint8_t data[8] = {};
  EXPECT_FALSE(device.SendAudioFrame(0, data, 8, 0));  // not attached: no id yet
  ASSERT_TRUE(device.Attach(&mEndPoint, kRoom));
  mEndPoint.Take();
  EXPECT_FALSE(device.SendAudioFrame(device.VideoSsrc(), data, 8, 0));
  EXPECT_FALSE(device.SendVideoFrame(device.AudioSsrc(), data, 8, 0));
  EXPECT_TRUE(mEndPoint.Take().empty());
  EXPECT_TRUE(device.SendAudioFrame(device.AudioSsrc(), data, 8, 0));
  EXPECT_TRUE(device.SendVideoFrame(device.VideoSsrc(), data, 6, 0));
  EXPECT_EQ(mEndPoint.Take(), (Lines{"SendAudioFrame " + std::to_string(device.AudioSsrc()) + " 8",
                                     "SendVideoFrame " + std::to_string(device.VideoSsrc()) + " 6"}));
}

// An extra PCM source that hands out samples of one value, or misbehaves.
class CExtraPcm final : public avs::IExtraPcmSource {
 public:
  std::int32_t Read(std::uint8_t* apBuffer, std::uint32_t auiBytes) override {
    mSizes.push_back(auiBytes);
    if (mbThrow) throw std::runtime_error("no music");
    const std::uint32_t bytes = std::min<std::uint32_t>(auiBytes, muiBytes);
    for (std::uint32_t at = 0; at + 1 < bytes; at += 2) std::memcpy(apBuffer + at, &miValue, 2);
    // Garbage beyond what it reports, which the mix must not use.
    for (std::uint32_t at = bytes; at < auiBytes; ++at) apBuffer[at] = 0x7F;
    return miResult != 0 ? miResult : static_cast<std::int32_t>(bytes);
  }
  std::int16_t miValue = 0;
  std::uint32_t muiBytes = 1u << 20;
  std::int32_t miResult = 0;
  bool mbThrow = false;
  std::vector<std::uint32_t> mSizes;
};

// Runs `aBlock` through the device's audio show procedure; the host's
// callback must see the block it hands back.
std::vector<std::int16_t> Show(avs::CSendDevice& aDevice, std::vector<std::int16_t> aBlock) {
  struct SSeen {
    static void On(void* apUser, const char* apPcm, std::uint32_t auiSize) {
      auto* seen = static_cast<std::vector<std::int16_t>*>(apUser);
      seen->assign(auiSize / 2, 0);
      std::memcpy(seen->data(), apPcm, auiSize);
    }
  };
  std::vector<std::int16_t> seen;
  aDevice.SetAudioShowCallBack(&SSeen::On, &seen);
  STRU_AUDIO_SHOW_DATA block;
  block.mpSamples = reinterpret_cast<char*>(aBlock.data());
  block.muiSize = static_cast<std::uint32_t>(aBlock.size() * 2);
  avs::CMediaDevice::AudioShowCallBackProc(&aDevice, &block);
  EXPECT_EQ(seen, aBlock);  // processed in place
  return seen;
}

TEST_F(SendDeviceTest, ExtraPcmIsMixedSaturatingAtTheSixteenBitLimits) {
  avs::CSendDevice device(Env(), &mRandom);
  CExtraPcm extra;
  // No source: the block passes as it is.
  EXPECT_EQ(Show(device, {30000, -5}), (std::vector<std::int16_t>{30000, -5}));
  device.SetExtraPcmSource(&extra);

  struct SCase {
    std::int16_t miSample;
    std::int16_t miExtra;
    std::int16_t miMixed;
  };
  for (const SCase& c : {SCase{30000, 10000, 32767}, SCase{-30000, -10000, -32768},
                         SCase{-32768, -1, -32768}, SCase{100, -300, -200}, SCase{32767, 0, 32767}}) {
    extra.miValue = c.miExtra;
    EXPECT_EQ(Show(device, {c.miSample, c.miSample}), (std::vector<std::int16_t>{c.miMixed, c.miMixed}))
        << c.miSample << " + " << c.miExtra;
  }

  // The source fills part of the block: the rest gets nothing added.
  extra.miValue = 1000;
  extra.muiBytes = 4;
  EXPECT_EQ(Show(device, {1, 2, 3, 4}), (std::vector<std::int16_t>{1001, 1002, 3, 4}));
  // A source that reports more than the buffer holds is held to it.
  extra.miResult = 1 << 30;
  EXPECT_EQ(Show(device, {1, 2}), (std::vector<std::int16_t>{1001, 1002}));
  extra.miResult = 0;
  extra.muiBytes = 1u << 20;

  // The mix buffer follows the block's size.
  extra.mSizes.clear();
  Show(device, std::vector<std::int16_t>(1024, 0));
  EXPECT_EQ(device.MixBufferSize(), 2048u);
  Show(device, std::vector<std::int16_t>(4096, 0));
  EXPECT_EQ(device.MixBufferSize(), 8192u);
  Show(device, std::vector<std::int16_t>(3, 0));
  EXPECT_EQ(extra.mSizes, (std::vector<std::uint32_t>{2048, 8192, 6}));

  // Nothing read, or a source that throws: the block is left alone.
  extra.miResult = -1;
  EXPECT_EQ(Show(device, {7, 8}), (std::vector<std::int16_t>{7, 8}));
  extra.miResult = 0;
  extra.mbThrow = true;
  EXPECT_EQ(Show(device, {7, 8}), (std::vector<std::int16_t>{7, 8}));

  // Removing the source frees the buffer.
  device.SetExtraPcmSource(nullptr);
  EXPECT_EQ(device.MixBufferSize(), 0u);
}

TEST_F(SendDeviceTest, TheVideoSinkSeesPreviewFramesAndItsFailuresAreSwallowed) {
  struct CSink final : avs::IVideoFrameSink {
    void Consume(const std::uint8_t*, std::uint32_t auiSize) override {
      muiSize = auiSize;
      if (mbThrow) throw std::runtime_error("full");
    }
    std::uint32_t muiSize = 0;
    bool mbThrow = false;
  } sink;
  avs::CSendDevice device(Env(), &mRandom);
  SShown shown;
  device.SetVideoShowCallBack(&SShown::OnVideo, &shown);
  device.SetVideoFrameSink(&sink);
  std::vector<std::uint8_t> pixels(176 * 144 * 3);
  STRU_VIDEO_SHOW_DATA frame;
  frame.mpData = pixels.data();
  frame.muiSize = static_cast<std::uint32_t>(pixels.size());
  avs::CMediaDevice::VideoShowCallBackProc(&device, &frame);
  EXPECT_EQ(sink.muiSize, pixels.size());
  sink.mbThrow = true;
  avs::CMediaDevice::VideoShowCallBackProc(&device, &frame);
  EXPECT_EQ(shown.miFrames, 2);
}

TEST_F(SendDeviceTest, PreparedRecordsAndVolumes) {
  avs::CSendDevice device(Env(), &mRandom);
  const STRU_VIDEO_CONFIG_EX video = VideoConfig("x264", 15);
  ASSERT_TRUE(device.Prepare(AudioConfig("aac"), &video));
  STRU_AUDIO_INFO_EX audio;
  STRU_VIDEO_INFO_EX videoStream;
  EXPECT_FALSE(device.GetAudioStream(&audio));
  EXPECT_FALSE(device.GetVideoStream(&videoStream));
  EXPECT_STREQ(audio.mszCodecName, "aac");
  EXPECT_EQ(audio.muiSamplesPerSec, 44100u);
  EXPECT_EQ(videoStream.muiFramesPerSecond, 15u);
  EXPECT_EQ(videoStream.muiWidth, 176u);
  EXPECT_EQ(videoStream.mwBitCount, 24);
  EXPECT_TRUE(mEndPoint.mSend.empty());

  EXPECT_FLOAT_EQ(device.GetInputVolume(), 1.0f);
  device.SetInputVolume(0.25f);
  EXPECT_FLOAT_EQ(device.GetInputVolume(), 0.25f);
  ASSERT_TRUE(device.Attach(&mEndPoint, kRoom));
  device.Close();
  EXPECT_FLOAT_EQ(device.GetInputVolume(), 1.0f);
}

}  // namespace

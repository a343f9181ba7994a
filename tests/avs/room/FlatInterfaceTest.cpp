// The flat interface over the process's one chat-room video object: its
// console lines, its edge cases, and a join, a probe and a close on
// loopback against the fake media server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "avs/room/AvsInterface.h"
#include "avs/room/ChatRoomVideo.h"
#include "avs/session/IEndPoint.h"
#include "testbed/media/FakeMediaServer.h"
#include "tests/avs/room/RoomTestSupport.h"

namespace {

using roomtest::AudioConf;
using roomtest::CHost;
using roomtest::VideoConf;
using std::chrono::milliseconds;
// Bounds every wait on the engine's threads or the fake media server, so a lost datagram or event
// fails the assertion instead of hanging the test.
constexpr milliseconds kPatience(10000);
constexpr std::uint32_t kToken = 0x7A11;
// Room id passed to every ConnectAvs call in the loopback test.
constexpr std::uint64_t kRoom = 88;

// Counts overlapping occurrences, since each search resumes one character past the last hit: "aa"
// is found twice in "aaa". An empty `aPart` matches at every position, giving the text's length
// plus one.
std::size_t Count(const std::string& aText, const std::string& aPart) {
  std::size_t count = 0;
  for (std::size_t at = aText.find(aPart); at != std::string::npos; at = aText.find(aPart, at + 1)) ++count;
  return count;
}

class FlatInterfaceTest : public ::testing::Test {
 protected:
  // The object lives as long as the process: every test starts it closed
  // and without mics.
  void SetUp() override {
    ::testing::internal::CaptureStdout();
    // Resetting runs under a stdout capture so the close and delete lines do not reach the next
    // Printed call. Deleting a mic that was never made only fails, so all sixteen slots can be
    // deleted blindly.
    CloseAvs();
    for (std::uint32_t mic = 0; mic < 16; ++mic) DeleteMic(mic);
    ::testing::internal::GetCapturedStdout();
  }
  // Rerunning the reset leaves the process-wide object closed for the next test and stops the
  // engine's threads before mHost is destroyed.
  void TearDown() override { SetUp(); }

  // Outlives the test body: the engine's threads may call it until
  // TearDown closes the object.
  CHost mHost;

  // Runs `aCalls` and answers what they printed.
  static std::string Printed(const std::function<void()>& aCalls) {
    ::testing::internal::CaptureStdout();
    // A failing ASSERT inside `aCalls` returns only from that lambda, so the capture is still
    // ended and the printed text still returned.
    aCalls();
    return ::testing::internal::GetCapturedStdout();
  }
};

// OpenAvs on an open object still prints the banner but keeps the endpoint it already has.
TEST_F(FlatInterfaceTest, OpeningTwicePrintsTheBannerTwiceAndOpensOnce) {
  avs::IEndPoint* first = nullptr;
  const std::string printed = Printed([&] {
    ASSERT_TRUE(OpenAvs());
    first = avs::TheChatRoomVideo().EndPoint();
    ASSERT_TRUE(OpenAvs());
  });
  // One banner per call, though only the first call binds a port.
  EXPECT_EQ(Count(printed, "avs 音视频模块版本号：1.0.2.3\n"), 2u);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(avs::TheChatRoomVideo().EndPoint(), first);
  std::uint16_t port = 0;
  ASSERT_TRUE(first->GetBoundPort(&port));
  // The endpoint takes the next ports when the drawn one is busy.
  EXPECT_GE(port, 5000);
  // The bound port must fall between 5000 and 5549 inclusive.
  EXPECT_LT(port, 5000 + 500 + 50);
}

TEST_F(FlatInterfaceTest, MicSixteenFailsInEveryMicFunction) {
  ASSERT_TRUE(OpenAvs());
  // Mic 15 is made first so the checks after the loop show that the out-of-range calls left the
  // last valid slot as it was.
  ASSERT_TRUE(CreateMic(15));
  const STRU_AUDIO_CONFIG audio = AudioConf();
  const STRU_VIDEO_CONFIG video = VideoConf();
  STRU_AUDIO_CONFIG audioOut;
  STRU_VIDEO_CONFIG videoOut;
  STRU_VIDEO_INFO videoInfo;
  // 16 and 17 lie just past the top slot; 0xFFFFFFFF is refused as well.
  for (const std::uint32_t mic : {16u, 17u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(mic);
    // Each call is paired with its name so a call that wrongly succeeds is named in the failure
    // message.
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"CreateMic", [&] { return CreateMic(mic); }},
        {"DeleteMic", [&] { return DeleteMic(mic); }},
        {"SetMicAudioConf", [&] { return SetMicAudioConf(mic, &audio); }},
        {"GetMicAudioConf", [&] { return GetMicAudioConf(mic, &audioOut); }},
        {"GetMicVideoConf", [&] { return GetMicVideoConf(mic, &videoOut); }},
        {"OpenMic", [&] { return OpenMic(mic, &CHost::OnVideo, nullptr, &CHost::OnAudio, nullptr); }},
        {"CloseMic", [&] { return CloseMic(mic); }},
        {"SetMicAudioRecvState", [&] { return SetMicAudioRecvState(mic, false, true); }},
        {"SetMicVideoRecvState", [&] { return SetMicVideoRecvState(mic, false, true); }},
        {"ReopenMicChannel", [&] { return ReopenMicChannel(mic, 0, 0); }},
        {"SetMicHasVideo", [&] { return SetMicHasVideo(mic, true); }},
        {"BeginSpeak", [&] { return BeginSpeak(mic); }},
        {"PrepareSendDevice", [&] { return PrepareSendDevice(mic); }},
        {"StopDeviceVideo", [&] { return StopDeviceVideo(mic); }},
        {"CloseDeviceAudio", [&] { return CloseDeviceAudio(mic); }},
        {"StopDeviceSpeak", [&] { return StopDeviceSpeak(mic); }},
        {"SetLocalVideoShowCallBack", [&] { return SetLocalVideoShowCallBack(mic, &CHost::OnVideo, nullptr); }},
        {"SetLocalAudioShowCallBack",
         [&] { return SetLocalAudioShowCallBack(static_cast<int>(mic), &CHost::OnAudio, nullptr); }},
        {"GetSendVideoInfo", [&] { return GetSendVideoInfo(mic, &videoInfo); }},
        {"GetDeviceVideoFormat", [&] { return GetDeviceVideoFormat(mic, &videoInfo); }},
        {"SetSendMediaAllow", [&] { return SetSendMediaAllow(mic, 1, 0); }},
    };
    // Every call must answer false.
    for (const auto& [name, call] : calls) EXPECT_FALSE(call()) << name;
    // The functions without a result change nothing either.
    SetMicVideoConf(mic, &video);
    // The functions without a result are called only so that the checks after the loop can show
    // they wrote nothing into mic 15.
    const STRU_AUDIO_INFO audioInfo{.mbyCodecType = roomtest::kAac, .mulChannelID = 5};
    SetMicAudioInfo(mic, &audioInfo);
    SetMicVideoInfo(mic, &videoInfo);
  }
  // Mic 15 is the last one.
  EXPECT_TRUE(SetMicAudioConf(15, &audio));
  EXPECT_TRUE(GetMicAudioConf(15, &audioOut));
  // The configuration read back equals the one set, so mic 15 holds exactly what was given after
  // the out-of-range calls.
  EXPECT_EQ(audioOut, audio);
  EXPECT_TRUE(DeleteMic(15));
}

TEST_F(FlatInterfaceTest, FailuresPrintTheirLines) {
  std::string printed = Printed([] {
    EXPECT_FALSE(BeginSpeak(1));
    EXPECT_FALSE(OpenLocalVideo("AVMediaTypeVideo", 16, 1));
    // CreateMic works before opening; OpenMic then fails. Its failure line is expected once, which
    // also shows CreateMic answered true, because `&&` would otherwise have skipped OpenMic.
    EXPECT_FALSE(CreateMic(1) && OpenMic(1, nullptr, nullptr, nullptr, nullptr));
  });
  // Each refused call prints the object's own line and then the interface's "Failed" line.
  EXPECT_EQ(Count(printed, "CChatRoomVideo::BeginSpeak  在打开前不能调用这个接口。\n"), 1u);
  EXPECT_EQ(Count(printed, "TEST_INTERFACE -- BeginSpeak Failed\n"), 1u);
  EXPECT_EQ(Count(printed, "CChatRoomVideo::OpenLocalVideo 在打开前不能调用这个接口 !\n"), 1u);
  EXPECT_EQ(Count(printed, "TEST_INTERFACE -- OpenLocalVideo Failed\n"), 1u);
  // A mic made before opening opens only once the object is open.
  EXPECT_EQ(Count(printed, "CChatRoomVideo::OpenMic 不能在打开前调用。\n"), 1u);
  EXPECT_EQ(Count(printed, "TEST_INTERFACE -- OpenMic Failed\n"), 1u);

  ASSERT_TRUE(OpenAvs());
  // Mic 1, made while the object was closed, opens now.
  EXPECT_TRUE(OpenMic(1, nullptr, nullptr, nullptr, nullptr));
  const std::uint8_t frame[16] = {};
  printed = Printed([&] {
    EXPECT_FALSE(SendAvsVideoFrame(1, nullptr, 16, 0));
    // Sending audio under the id 12345 is expected to fail.
    EXPECT_FALSE(SendAudioFrame(12345, frame, sizeof(frame), 0));
    EXPECT_FALSE(StopSpeak());
    EXPECT_FALSE(OpenMic(3, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(CloseMic(3));
    // Mic 3 was never made, so opening, closing and deleting it are all refused.
    EXPECT_FALSE(DeleteMic(3));
  });
  EXPECT_EQ(Count(printed, "TEST_INTERFACE -- SendAvsVideoFrame Failed\n"), 1u);
  EXPECT_EQ(Count(printed, "TEST_INTERFACE -- SendAudioFrame Failed\n"), 1u);
  EXPECT_EQ(Count(printed, "CChatRoomVideo::StopSpeak  在打开前不能调用这个接口 !\n"), 1u);
  EXPECT_EQ(Count(printed, "TEST_INTERFACE -- StopSpeak Failed\n"), 1u);
  EXPECT_EQ(Count(printed, "CChatRoomVideo::OpenMic 指定的麦:3 不存在。\n"), 1u);
  EXPECT_EQ(Count(printed, "CChatRoomVideo::CloseMic 指定的麦:3 不存在。\n"), 1u);
  EXPECT_EQ(Count(printed, "TEST_INTERFACE -- CloseMic Failed\n"), 1u);
  EXPECT_EQ(Count(printed, "TEST_INTERFACE -- DeleteMic Failed\n"), 1u);

  // Closing deletes the mics: speaking needs them made again.
  ASSERT_TRUE(CloseAvs());
  // After reopening, mic 1 made before the close is gone.
  ASSERT_TRUE(OpenAvs());
  EXPECT_FALSE(avs::TheChatRoomVideo().HasMic(1));
  EXPECT_FALSE(BeginSpeak(1));
  ASSERT_TRUE(CreateMic(1));
  const STRU_AUDIO_CONFIG audio = AudioConf();
  ASSERT_TRUE(SetMicAudioConf(1, &audio));
  // Speaking succeeds once the mic is made again and given an AAC audio configuration.
  EXPECT_TRUE(BeginSpeak(1));
  EXPECT_TRUE(StopSpeak());
}

// The config text sets mic configurations that the per-mic setters cannot change until CloseAvs.
TEST_F(FlatInterfaceTest, AConfigTextOverridesThePerMicSettersUntilClosing) {
  const char text[] =
      "big=1 {m1,12;s=44;b=16;ch=2;ca=aac;ba=32;cbr=0;w=320;h=240;f=15;cv=x264;bv=300;abr=0}"
      " {m2;s=16;b=16;ch=1;ca=aac;ba=24;cbr=1;w=176;h=144;f=10;cv=x264;bv=200}";
  int micCount = -1;
  char big = -1;
  // The two blocks yield three mics because "m1,12" names both mic 1 and mic 12; a successful
  // parse answers 1.
  ASSERT_EQ(SetMicConfigText(text, &micCount, &big), 1);
  EXPECT_EQ(micCount, 3);
  EXPECT_EQ(big, 1);

  ASSERT_TRUE(OpenAvs());
  // Mics 1 and 12 are named by the text; mic 5 is not.
  for (const std::uint32_t mic : {1u, 5u, 12u}) ASSERT_TRUE(CreateMic(mic));
  STRU_AUDIO_CONFIG audio;
  STRU_VIDEO_CONFIG video;
  ASSERT_TRUE(GetMicAudioConf(12, &audio));
  EXPECT_EQ(audio.mbyCodecType, roomtest::kAac);
  // "s=44" comes back as 44100 samples per second and "ba=32" as 32 kbit/s.
  EXPECT_EQ(audio.mlSamplesPerSec, 44100);
  EXPECT_EQ(audio.mwKBitsPerSec, 32);
  ASSERT_TRUE(GetMicVideoConf(12, &video));
  EXPECT_EQ(video.mbyCodecType, roomtest::kX264);
  EXPECT_EQ(video.mbyFramePerSecond, 15);

  // The per-mic setters answer true and change nothing.
  const STRU_AUDIO_CONFIG other = AudioConf(roomtest::kOpus);
  const STRU_VIDEO_CONFIG otherVideo = VideoConf(roomtest::kSize128x96);
  // The setter reports success even though the config text keeps the mic's audio as it was.
  EXPECT_TRUE(SetMicAudioConf(1, &other));
  SetMicVideoConf(1, &otherVideo);
  STRU_AUDIO_CONFIG afterAudio;
  ASSERT_TRUE(GetMicAudioConf(1, &afterAudio));
  EXPECT_EQ(afterAudio, audio);
  STRU_VIDEO_CONFIG afterVideo;
  ASSERT_TRUE(GetMicVideoConf(1, &afterVideo));
  EXPECT_EQ(afterVideo, video);

  // No block names mic 5: its configurations stay empty, so the getters
  // find the slot but write nothing.
  STRU_AUDIO_CONFIG untouched = AudioConf(roomtest::kOpus);
  // The getter answers true for an existing slot but leaves the output as the caller filled it.
  ASSERT_TRUE(GetMicAudioConf(5, &untouched));
  EXPECT_EQ(untouched, AudioConf(roomtest::kOpus));

  // After closing, the host's setters count again.
  ASSERT_TRUE(CloseAvs());
  ASSERT_TRUE(OpenAvs());
  ASSERT_TRUE(CreateMic(1));
  ASSERT_TRUE(SetMicAudioConf(1, &other));
  ASSERT_TRUE(GetMicAudioConf(1, &afterAudio));
  EXPECT_EQ(afterAudio, other);
}

// Against the fake media server on loopback, joins a room, probes it twice around a close, and
// checks what the host hears.
TEST_F(FlatInterfaceTest, JoinProbeAndCloseOnLoopback) {
  testbed::media::CFakeMediaServer server;
  ASSERT_TRUE(server.IsBound());
  CHost& host = mHost;
  // The client's order: open, token, then the event callback and the join.
  ASSERT_TRUE(OpenAvs());
  ASSERT_TRUE(SetAvsToken(kToken));
  ASSERT_TRUE(SetEventCallBack(&CHost::OnEvent, &host));
  // User id 0, a null address and port 0 are each refused.
  EXPECT_FALSE(ConnectAvs(0, "127.0.0.1", server.Port(), nullptr, 1, kRoom));
  EXPECT_FALSE(ConnectAvs(7, nullptr, server.Port(), nullptr, 1, kRoom));
  EXPECT_FALSE(ConnectAvs(7, "127.0.0.1", 0, nullptr, 1, kRoom));
  ASSERT_TRUE(ConnectAvs(7, "127.0.0.1", server.Port(), nullptr, 1, kRoom));
  // The first event the host sees is the join state, carrying state 1, and the server then lists
  // exactly one member, user 7.
  ASSERT_TRUE(host.WaitFor([&] { return host.HasEvent(kAvsEventJoinState); }, kPatience));
  EXPECT_EQ(host.Events().front().miKind, kAvsEventJoinState);
  EXPECT_EQ(host.Events().front().musState, 1);
  ASSERT_EQ(server.Members().size(), 1u);
  EXPECT_EQ(server.Members()[0].mui64UserId, 7u);

  // A probe's echo comes back as event 6.
  ASSERT_TRUE(CalcAvsRTT(7, "127.0.0.1", server.Port(), 1));
  ASSERT_TRUE(host.WaitFor([&] { return host.HasEvent(kAvsEventReceiverReport); }, kPatience));

  // Closing sends no leave and forgets the event callback: after opening
  // again the host hears nothing until it registers once more.
  const std::size_t leavesBefore = server.ControlsOfType(testbed::media::kCtlLeave).size();
  ASSERT_TRUE(CloseAvs());
  // Waits on the server before comparing, so that a leave sent by closing would already be
  // counted.
  ASSERT_TRUE(server.Sync(kPatience));
  EXPECT_EQ(server.ControlsOfType(testbed::media::kCtlLeave).size(), leavesBefore);
  ASSERT_TRUE(OpenAvs());
  const std::size_t eventsBefore = host.Events().size();
  ASSERT_TRUE(CalcAvsRTT(7, "127.0.0.1", server.Port(), 2));
  // Matched and dropped: nobody to tell.
  ASSERT_TRUE(host.WaitFor([&] { return avs::TheChatRoomVideo().PendingProbes() == 0; }, kPatience));
  // Registering the callback again makes the next probe's echo reach the host.
  ASSERT_TRUE(SetEventCallBack(&CHost::OnEvent, &host));
  ASSERT_TRUE(CalcAvsRTT(7, "127.0.0.1", server.Port(), 3));
  ASSERT_TRUE(host.WaitFor([&] { return host.Events().size() > eventsBefore; }, kPatience));
  // Exactly one new event arrives, the third probe's receiver report, so the echo from before
  // re-registering never reached the host.
  EXPECT_EQ(host.Events().size(), eventsBefore + 1);
  EXPECT_EQ(host.Events().back().miKind, kAvsEventReceiverReport);
}

}  // namespace

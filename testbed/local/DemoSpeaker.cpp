/*
 * Runs a scripted speaker through the media engine's process-wide calls. The constructor builds a
 * capture of generated picture and tone, then starts a thread that opens the engine and joins the
 * room. Once the event callback reports the join, that thread configures one mic and starts
 * capture. The callback, the joining thread and the destructor's stop request all meet on mLock
 * and mChanged. Capture callbacks send each buffer on the channel ids that Speak recorded.
 */
#include "testbed/local/DemoSpeaker.h"

#include <chrono>
#include <cstring>

#include "avs/room/AvsInterface.h"
#include "client/console/GeneratedMedia.h"
#include "client/model/QVUserItem.h"

namespace testbed::local {
namespace {

// Run gives up on the join after this long, and the speaker then stays silent.
constexpr std::chrono::seconds kJoinPatience(20);
constexpr std::uint16_t kJoined = 1;
constexpr char kVideoDevice[] = "AVMediaTypeVideo";
// The room token the engine shows the media server (the local one takes any).
constexpr std::uint32_t kToken = 0xD3E0;

// There is no input device to ask.
class CNoInputVolume final : public qv::IInputVolume {
 public:
  std::optional<float> volume() override { return std::nullopt; }
  bool setVolume(float) override { return false; }
};

// The picture size of a size type.
std::pair<int, int> PictureSize(std::uint8_t aucSizeType) {
  // Any size type not listed, 3 for instance, gets 352 by 288; the size feeds both the capture
  // format and the speaker record.
  switch (aucSizeType) {
    case 1:
      return {128, 96};
    case 2:
      return {176, 144};
    case 4:
      return {264, 216};
    case 5:
      return {576, 432};
    default:
      return {352, 288};
  }
}

}  // namespace

CDemoSpeaker::CDemoSpeaker(Options aOptions) : mOptions(std::move(aOptions)) {
  mCapture = std::make_unique<qv::QVCaptureMedia>(std::make_unique<qv::console::GeneratedVideoSource>(),
                                                  std::make_unique<qv::console::GeneratedAudioSource>(),
                                                  std::make_unique<CNoInputVolume>(),
                                                  [] { return static_cast<std::uint64_t>(qv::GetCurrentTimeMs()); });
  mThread = std::thread([this] { Run(); });
}

CDemoSpeaker::~CDemoSpeaker() {
  {
    std::lock_guard<std::mutex> lock(mLock);
    mbStopping = true;
  }
  mChanged.notify_all();
  mThread.join();
  // Capture stops first so no more buffers are sent, and the event callback is cleared before the
  // engine closes so later events no longer reach this object.
  mCapture->stopCapture();
  SetEventCallBack(nullptr, nullptr);
  StopLocalVideo();
  StopSpeak();
  CloseAvs();
}

void CDemoSpeaker::OnEvent(void* apUser, int aiKind, const void* apData) {
  // Only join-state events with data matter; apUser is the this pointer registered in Run, and the
  // data is read as a 16-bit state.
  if (aiKind != kAvsEventJoinState || apData == nullptr) return;
  auto* self = static_cast<CDemoSpeaker*>(apUser);
  {
    std::lock_guard<std::mutex> lock(self->mLock);
    self->mJoinState = *static_cast<const std::uint16_t*>(apData);
  }
  self->mChanged.notify_all();
}

void CDemoSpeaker::Run() {
  const auto log = [this](const std::string& astrLine) {
    if (mOptions.mLog) mOptions.mLog("demo speaker: " + astrLine);
  };
  // The steps run in order and any failure ends the thread with nobody speaking.
  if (!OpenAvs() || !SetAvsToken(kToken) || !SetEventCallBack(&CDemoSpeaker::OnEvent, this) ||
      !ConnectAvs(static_cast<std::uint64_t>(mOptions.mi64UserId), mOptions.mstrServerAddress.c_str(),
                  mOptions.musServerPort, nullptr, 1, static_cast<std::uint64_t>(mOptions.mi64RoomId))) {
    log("the engine would not open or join; nobody speaks");
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mLock);
    // The wait ends on a stop, on any reported join state, or after kJoinPatience; on timeout
    // mJoinState stays empty, compares unequal to kJoined and is reported as a refused join.
    mChanged.wait_for(lock, kJoinPatience, [this] { return mbStopping || mJoinState.has_value(); });
    if (mbStopping) return;
    if (mJoinState != kJoined) {
      log("the media server did not take the join; nobody speaks");
      return;
    }
  }
  if (!Speak()) log("could not start speaking");
}

bool CDemoSpeaker::Speak() {
  const MicFormats& formats = mOptions.mFormats;
  const std::uint8_t mic = mOptions.mucMicIndex;
  STRU_AUDIO_CONFIG audio;
  audio.mbyCodecType = formats.mucAudioCodec;
  audio.mlSamplesPerSec = formats.miSamplesPerSec;
  audio.mwKBitsPerSec = formats.musKbps;
  audio.mbyChannels = formats.mucChannels;
  audio.mbyBitsPerSample = formats.mucBitsPerSample;
  STRU_VIDEO_CONFIG video;
  video.mbyCodecType = formats.mucVideoCodec;
  video.mbySizeType = formats.mucSizeType;
  video.mulBandWidth = formats.muiBandwidth;
  video.mbyFramePerSecond = formats.mucFps;
  if (!CreateMic(mic) || !SetMicAudioConf(mic, &audio)) return false;
  SetMicVideoConf(mic, &video);
  if (!BeginSpeak(mic) || !OpenLocalVideo(kVideoDevice, static_cast<int>(std::strlen(kVideoDevice)), mic)) return false;
  STRU_AUDIO_INFO audioInfo;
  STRU_VIDEO_INFO videoInfo;
  // The channel ids come from the engine only once speaking; they are atomic because the capture
  // callbacks read them on the capture queues.
  if (!GetSpeakAudioInfo(&audioInfo) || !GetSpeakVideoInfo(&videoInfo)) return false;
  muiAudioChannel = static_cast<std::uint32_t>(audioInfo.mulChannelID);
  muiVideoChannel = static_cast<std::uint32_t>(videoInfo.mulChannelID);

  const auto [width, height] = PictureSize(formats.mucSizeType);
  // The delegate is set before capture starts so the first buffers already reach this object.
  mCapture->setDelegate(this);
  if (!mCapture->startCapture(qv::QVCaptureFormat{width, height, formats.mucFps, formats.miSamplesPerSec,
                                                  formats.mucBitsPerSample})) {
    return false;
  }
  Speaker speaker;
  speaker.mucMicIndex = mic;
  speaker.mbHasAudio = true;
  speaker.mucAudioCodec = formats.mucAudioCodec;
  speaker.miSamplesPerSec = formats.miSamplesPerSec;
  speaker.musKbps = formats.musKbps;
  speaker.mucChannels = formats.mucChannels;
  speaker.mucBitsPerSample = formats.mucBitsPerSample;
  speaker.muiAudioChannel = muiAudioChannel;
  speaker.mbHasVideo = true;
  speaker.mucVideoCodec = formats.mucVideoCodec;
  speaker.mucFps = formats.mucFps;
  speaker.musWidth = static_cast<std::uint16_t>(width);
  speaker.musHeight = static_cast<std::uint16_t>(height);
  speaker.musBitCount = 24;
  speaker.muiVideoChannel = muiVideoChannel;
  if (mOptions.mLog) mOptions.mLog("demo speaker: speaks on mic " + std::to_string(mic));
  if (mOptions.mOnSpeaking) mOptions.mOnSpeaking(speaker);
  return true;
}

void CDemoSpeaker::OnVideoDataBuff(const std::uint8_t* apBuff, std::size_t auiLength, std::uint64_t aui64CaptureMs) {
  SendAvsVideoFrame(muiVideoChannel, apBuff, static_cast<std::uint32_t>(auiLength), aui64CaptureMs);
}

void CDemoSpeaker::OnAudioDataBuff(const std::uint8_t* apBuff, std::size_t auiLength, std::uint64_t aui64CaptureMs) {
  SendAudioFrame(muiAudioChannel, apBuff, static_cast<std::uint32_t>(auiLength), aui64CaptureMs);
}

}  // namespace testbed::local

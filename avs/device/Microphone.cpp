/*
 * Runs one mic slot's receive path on an endpoint. Attach stores the endpoint and server.
 * JoinSession adds the mic's session once, and OpenAudioChannel and OpenVideoChannel create
 * receive channels in it from the stored stream records, with payload types taken from the codec
 * tables. A nonzero mui64SessionId marks a live session; it is set only while an endpoint is
 * attached.
 */
#include "avs/device/Microphone.h"

#include <array>
#include <optional>
#include <string_view>

#include "avs/base/Log.h"
#include "avs/device/CodecName.h"
#include "avs/rtp/RtpFormat.h"
#include "avs/session/IEndPoint.h"

namespace avs {
namespace {

// The channel kinds handed to CreateRecvChannel, and the transfer flag this class passes to
// RemoveRecvChannel.
constexpr std::uint8_t kAudioKind = 0;
constexpr std::uint8_t kVideoKind = 1;
constexpr std::uint8_t kDeliver = 1;

struct SCodec {
  std::string_view mName;
  std::uint8_t mucPayloadType;
};

// "g7231" has no receive channel.
constexpr std::array<SCodec, 4> kAudioCodecs = {{
    {"g7221", rtp::kPayloadTypeG7221},
    {"mp3", rtp::kPayloadTypeMp3},
    {"aac", rtp::kPayloadTypeAac},
    {"opus", rtp::kPayloadTypeOpus},
}};
constexpr std::array<SCodec, 7> kVideoCodecs = {{
    {"mpeg4", rtp::kPayloadTypeMpeg4},
    {"h263", rtp::kPayloadTypeH263},
    {"vcm", rtp::kPayloadTypeVcm},
    {"divx", rtp::kPayloadTypeDivx},
    {"h264", rtp::kPayloadTypeH264Old},
    {"vp8", rtp::kPayloadTypeVp8},
    {"x264", rtp::kPayloadTypeH264},
}};

// Returns the payload type of the first entry whose name equals the record's name, ignoring case,
// e.g. "AAC" gives rtp::kPayloadTypeAac. For "g7231" or any other unlisted name it returns
// nothing.
template <std::size_t N>
std::optional<std::uint8_t> PayloadTypeOf(const std::array<SCodec, N>& aTable, const char (&aName)[16]) {
  for (const SCodec& codec : aTable) {
    if (CodecNameIs(aName, codec.mName)) return codec.mucPayloadType;
  }
  return std::nullopt;
}

}  // namespace

CMicrophone::CMicrophone(std::uint32_t auiMicIndex, const SEnv& aEnv)
    : CMediaDevice(aEnv), muiMicIndex(auiMicIndex) {}

CMicrophone::~CMicrophone() { Detach(); }

bool CMicrophone::Attach(IEndPoint* apEndPoint, const std::string& astrServer,
                         std::uint16_t ausServerPort) {
  if (mpEndPoint != nullptr || apEndPoint == nullptr) return false;
  mpEndPoint = apEndPoint;
  mstrServer = astrServer;
  musServerPort = ausServerPort;
  // Without an audio channel id, Attach only stores the endpoint; a later SetAudioStream with a
  // nonzero id joins the session.
  if (mAudio.mulChannelID == 0) return true;
  // A failed join still answers true but opens no channel. The states come from the receive flags,
  // so a mic paused before attaching opens paused.
  if (JoinSession()) {
    OpenAudioChannel(StateOf(mbAudioReceiving));
    OpenVideoChannel(StateOf(mbVideoReceiving));
  }
  return true;
}

bool CMicrophone::Detach() {
  if (mpEndPoint == nullptr) return true;
  RemoveEndPoint();
  mpEndPoint = nullptr;
  return true;
}

bool CMicrophone::SetAudioStream(const STRU_AUDIO_INFO_EX& aStream) {
  // The session and both of its channels are removed before the new record is stored.
  if (mpEndPoint != nullptr) RemoveEndPoint();
  mAudio = aStream;
  // The next video stream is a change, so it re-creates the video channel
  // in the new session.
  mVideo.mulChannelID = 0;
  // Only audio is reopened; the video channel comes back with the next SetVideoStream.
  if (mpEndPoint != nullptr && mAudio.mulChannelID != 0 && JoinSession()) {
    OpenAudioChannel(StateOf(mbAudioReceiving));
  }
  return true;
}

bool CMicrophone::SetVideoStream(const STRU_VIDEO_INFO_EX& aStream) {
  // While attached, a stream with the same channel id counts as unchanged, whatever its codec or
  // size. After SetAudioStream has zeroed the id, a stream with id 7 differs from 0 and is opened
  // in the new session.
  if (mpEndPoint != nullptr && aStream.mulChannelID == mVideo.mulChannelID) return true;
  // Removing the old video channel does nothing when its id is 0. Without a session, the record is
  // only stored for a later open.
  if (mpEndPoint != nullptr && mui64SessionId != 0) {
    RemoveVideoChannel(kDeliver);
    mVideo = aStream;
    OpenVideoChannel(StateOf(mbVideoReceiving));
    return true;
  }
  mVideo = aStream;
  return true;
}

bool CMicrophone::SetLowDelay(bool abLowDelay) {
  if (abLowDelay == mbLowDelay) return false;
  mbLowDelay = abLowDelay;
  // Only a live audio channel that is receiving is re-created; otherwise the new delay applies at
  // the next open.
  if (mui64SessionId != 0 && mbAudioReceiving) {
    RemoveAudioChannel(kDeliver);
    OpenAudioChannel(kReceiving);
  }
  return true;
}

bool CMicrophone::SetAudioReceiving(bool abOn) {
  if (abOn == mbAudioReceiving) return true;
  mbAudioReceiving = abOn;
  // Pauses or resumes the existing channel without re-creating it. The endpoint is non-null here
  // because RemoveEndPoint clears the session id before Detach drops the endpoint.
  if (mui64SessionId != 0) {
    mpEndPoint->SetRecvChannelPaused(static_cast<std::uint32_t>(mAudio.mulChannelID), !abOn);
  }
  return true;
}

bool CMicrophone::SetVideoReceiving(bool abOn) {
  if (abOn == mbVideoReceiving) return true;
  mbVideoReceiving = abOn;
  if (mui64SessionId != 0) {
    mpEndPoint->SetRecvChannelPaused(static_cast<std::uint32_t>(mVideo.mulChannelID), !abOn);
  }
  return true;
}

bool CMicrophone::ReopenAudioChannel() {
  if (mui64SessionId != 0) OpenAudioChannel(kReceiving);
  return true;
}

bool CMicrophone::ReopenVideoChannel() {
  if (mui64SessionId != 0) OpenVideoChannel(kReceiving);
  return true;
}

void CMicrophone::RemoveAudioChannel(std::uint8_t aucTransferFlag) {
  if (mpEndPoint != nullptr && mAudio.mulChannelID != 0) {
    mpEndPoint->RemoveRecvChannel(static_cast<std::uint32_t>(mAudio.mulChannelID), aucTransferFlag);
  }
}

void CMicrophone::RemoveVideoChannel(std::uint8_t aucTransferFlag) {
  if (mpEndPoint != nullptr && mVideo.mulChannelID != 0) {
    mpEndPoint->RemoveRecvChannel(static_cast<std::uint32_t>(mVideo.mulChannelID), aucTransferFlag);
  }
}

std::uint32_t CMicrophone::AudioDelayMs() const {
  // Mic 0, or any mic in low delay, gets 200 ms; mic 3 without low delay gets 1200 ms.
  return muiMicIndex == 0 || mbLowDelay ? kShortDelayMs : kLongDelayMs;
}

bool CMicrophone::JoinSession() {
  if (mui64SessionId != 0) return true;
  // Mic 5 gets session 5. The id is kept only after AddSession succeeds, so a failed add leaves no
  // session.
  const std::uint64_t id = muiMicIndex == 0 ? kMicZeroSession : muiMicIndex;
  if (!mpEndPoint->AddSession(id)) return false;
  mui64SessionId = id;
  mpEndPoint->SetSessionAddress(id, mstrServer.c_str(), musServerPort, 0);
  return true;
}

bool CMicrophone::OpenAudioChannel(std::uint8_t aucState) {
  const std::optional<std::uint8_t> payloadType = PayloadTypeOf(kAudioCodecs, mAudio.mszCodecName);
  // Nothing is created for an unlisted codec such as "g7231", for a zero channel id, or without an
  // endpoint.
  if (!payloadType || mAudio.mulChannelID == 0 || mpEndPoint == nullptr) return false;
  STRU_RECV_CHANNEL_PARAM param;
  param.mbyPayloadType = *payloadType;
  param.mbyNoMixer = 0;
  param.muiDelayMs = AudioDelayMs();
  param.mpAudioShow = &CMediaDevice::AudioShowCallBackProc;
  // Passing the base pointer makes the user pointer match the static_cast to CMediaDevice* in
  // AudioShowCallBackProc.
  param.mpAudioUser = static_cast<CMediaDevice*>(this);
  if (*payloadType == rtp::kPayloadTypeG7221) {
    // The codec runs at one fixed format whatever the record says.
    param.mwKBitsPerSec = 24;
    param.mlSamplesPerSec = 16000;
    param.mwChannels = 1;
    param.mwBitsPerSample = 16;
  } else {
    param.mwKBitsPerSec = static_cast<std::uint16_t>(mAudio.muiKBitsPerSec);
    param.mlSamplesPerSec = mAudio.muiSamplesPerSec;
    param.mwChannels = static_cast<std::uint16_t>(mAudio.muiChannels);
    param.mwBitsPerSample = static_cast<std::uint16_t>(mAudio.muiBitsPerSample);
  }
  return mpEndPoint->CreateRecvChannel(mui64SessionId, static_cast<std::uint32_t>(mAudio.mulChannelID),
                                       kAudioKind, param, aucState);
}

bool CMicrophone::OpenVideoChannel(std::uint8_t aucState) {
  if (mVideo.mulChannelID == 0) {
    LogLine(*mEnv.mpLog, "CMicrophone::OpenVideoChannel 创建视频接收通道失败, 通道ID为NULL！");
    return false;
  }
  const std::optional<std::uint8_t> payloadType = PayloadTypeOf(kVideoCodecs, mVideo.mszCodecName);
  if (!payloadType) {
    LogLine(*mEnv.mpLog, "CMicrophone::OpenVideoChannel 未知的编码类型。");
    return false;
  }
  if (mpEndPoint == nullptr) return false;
  STRU_RECV_CHANNEL_PARAM param;
  param.mbyPayloadType = *payloadType;
  param.mbyNoMixer = 1;
  param.mwWidth = static_cast<std::int16_t>(mVideo.muiWidth);
  param.mwHeight = static_cast<std::int16_t>(mVideo.muiHeight);
  param.mwBitCount = static_cast<std::int16_t>(mVideo.mwBitCount);
  param.mpVideoShow = &CMediaDevice::VideoShowCallBackProc;
  param.mpVideoUser = static_cast<CMediaDevice*>(this);
  if (!mpEndPoint->CreateRecvChannel(mui64SessionId, static_cast<std::uint32_t>(mVideo.mulChannelID),
                                     kVideoKind, param, aucState)) {
    LogLine(*mEnv.mpLog, "CMicrophone::OpenVideoChannel ZellVideo 创建视频接收通道失败！");
    return false;
  }
  return true;
}

bool CMicrophone::RemoveEndPoint() {
  if (mui64SessionId == 0) {
    LogLine(*mEnv.mpLog, "CMicrophone::RemoveEndPoint 终端不存在！");
    return true;
  }
  // The channels are removed before the session that holds them; clearing the id afterwards stops
  // the setters from calling the endpoint.
  RemoveVideoChannel(kDeliver);
  RemoveAudioChannel(kDeliver);
  mpEndPoint->RemoveSession(mui64SessionId);
  mui64SessionId = 0;
  return true;
}

}  // namespace avs

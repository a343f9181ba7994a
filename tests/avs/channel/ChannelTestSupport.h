#pragma once

// Shared by the receive-side tests: scripted packets, channel parameters, a
// decoder that does what the test says, and a channel made and started on a
// fake clock with its video timer stopped, so the test steps it by hand.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "avs/base/Env.h"
#include "avs/channel/AudioPlayoutClock.h"
#include "avs/channel/RecvChannel.h"
#include "avs/channel/VideoOutputDevice.h"
#include "avs/codec/Codec.h"
#include "avs/rtp/RtpFormat.h"
#include "avs/rtp/RtpPacket.h"
#include "avs/transfer/PeerManager.h"
#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"

namespace channeltest {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kAudio = avs::kStreamKindAudio;
constexpr std::uint8_t kVideo = avs::kStreamKindVideo;
constexpr int kNoExtension = -1;

// A media packet whose payload names its sequence number (two bytes, low
// first), so a test can tell which packets a frame was made of.
inline avs::CRtpPacket Packet(std::uint16_t ausSequence, std::uint32_t auiTimestamp,
                              int aiProfile = kNoExtension, bool abMarker = false) {
  avs::CRtpPacket packet(2);
  packet.SetPayloadType(avs::rtp::kPayloadTypeH264);
  packet.SetSequenceNumber(ausSequence);
  packet.SetTimestamp(auiTimestamp);
  packet.SetSsrc(0x5EC);
  packet.SetMarker(abMarker);
  if (aiProfile != kNoExtension) {
    packet.SetExtension(true);
    packet.SetExtensionProfile(static_cast<std::uint16_t>(aiProfile));
  }
  packet.SetPayloadLength(2);
  packet.Payload()[0] = static_cast<std::uint8_t>(ausSequence);
  packet.Payload()[1] = static_cast<std::uint8_t>(ausSequence >> 8);
  return packet;
}

// The sequence numbers a frame read with Packet's payloads was made of.
inline std::vector<std::uint16_t> SequencesOf(const Bytes& aFrame) {
  std::vector<std::uint16_t> sequences;
  for (std::size_t i = 0; i + 1 < aFrame.size(); i += 2) {
    sequences.push_back(static_cast<std::uint16_t>(aFrame[i] | aFrame[i + 1] << 8));
  }
  return sequences;
}

inline STRU_RECV_CHANNEL_PARAM AudioParam(std::uint32_t auiDelayMs = 200) {
  STRU_RECV_CHANNEL_PARAM param;
  param.mbyPayloadType = avs::rtp::kPayloadTypeAac;
  param.muiDelayMs = auiDelayMs;
  param.mwKBitsPerSec = 32;
  param.mlSamplesPerSec = 44100;
  param.mwChannels = 2;
  param.mwBitsPerSample = 16;
  return param;
}

inline STRU_RECV_CHANNEL_PARAM VideoParam(std::int16_t awWidth = 176, std::int16_t awHeight = 144) {
  STRU_RECV_CHANNEL_PARAM param;
  param.mbyPayloadType = avs::rtp::kPayloadTypeH264;
  param.mbyNoMixer = 1;
  param.mwWidth = awWidth;
  param.mwHeight = awHeight;
  param.mwBitCount = 24;
  return param;
}

// A decoder that answers as the test sets it up and records its input.
class ScriptedCodec final : public avs::CCodec {
 public:
  struct SScript {
    std::mutex lock;
    std::uint32_t flags = 0;
    std::int32_t result = 1;
    std::int32_t outLength = 64;  // bytes of output per decode
    // The picture format the codec reports; a decode that changes it gives
    // no picture, as the H.264 codec does on a new picture size.
    std::int32_t width = 176;
    std::int32_t height = 144;
    std::int32_t nextWidth = 0;  // 0: keep the size
    std::int32_t nextHeight = 0;
    std::vector<Bytes> decoded;  // input of each decode; empty for a substitute
    int opens = 0;
  };

  explicit ScriptedCodec(std::shared_ptr<SScript> apScript) : mpScript(std::move(apScript)) {
    muiFlags = mpScript->flags;
  }
  std::int32_t Open(std::int32_t) override {
    std::lock_guard<std::mutex> lock(mpScript->lock);
    ++mpScript->opens;
    return 1;
  }
  void Close() override {}
  std::int32_t DeCodec(const std::uint8_t* apData, std::int32_t aiLength, std::uint8_t* apOut,
                       std::int32_t aiCapacity, std::int32_t* apOutLength, std::int8_t) override {
    std::lock_guard<std::mutex> lock(mpScript->lock);
    mpScript->decoded.push_back(apData == nullptr ? Bytes() : Bytes(apData, apData + aiLength));
    *apOutLength = 0;
    if (mpScript->result != 1) return mpScript->result;
    if (mpScript->nextWidth != 0) {
      mpScript->width = mpScript->nextWidth;
      mpScript->height = mpScript->nextHeight;
      mpScript->nextWidth = 0;
      return 1;
    }
    const std::int32_t length = std::min(mpScript->outLength, aiCapacity);
    for (std::int32_t i = 0; i < length; ++i) apOut[i] = static_cast<std::uint8_t>(i);
    *apOutLength = length;
    return 1;
  }
  std::int32_t EnCodec(const std::uint8_t*, std::int32_t, std::uint8_t*, std::int32_t,
                       std::int32_t*, std::int32_t*) override {
    return 0;
  }
  std::int32_t GetFormat(std::int32_t* apWidth, std::int32_t* apHeight,
                         std::uint16_t* apBitDepth) override {
    std::lock_guard<std::mutex> lock(mpScript->lock);
    *apWidth = mpScript->width;
    *apHeight = mpScript->height;
    *apBitDepth = 24;
    return 1;
  }

 private:
  std::shared_ptr<SScript> mpScript;
};

// A fake clock, a recording log and one room session's audio clock, with
// channels made on them.
class ChannelFixture {
 public:
  ChannelFixture() {
    mEnv.mpClock = &mClock;
    mEnv.mpLog = &mLog;
  }

  // A started channel; a video channel's timer is stopped, so that only the
  // test reads. `apScript` null: the real decoders.
  std::unique_ptr<avs::CRecvChannel> Make(std::uint8_t aucKind,
                                          const STRU_RECV_CHANNEL_PARAM& aParam,
                                          std::shared_ptr<ScriptedCodec::SScript> apScript = nullptr) {
    avs::RecvDecoderFactory decoders;
    if (apScript) {
      decoders = [apScript](std::uint8_t, const STRU_RECV_CHANNEL_PARAM&) {
        return std::make_unique<ScriptedCodec>(apScript);
      };
    }
    auto channel = std::make_unique<avs::CRecvChannel>(mEnv, 1000, mPlayout, std::move(decoders));
    if (!channel->Open(aucKind, aParam)) return nullptr;
    channel->SetSsrc(0x5EC);
    if (!channel->Start()) return nullptr;
    if (channel->VideoOutput() != nullptr) channel->VideoOutput()->StopTimer();
    return channel;
  }

  std::uint32_t Now() const { return static_cast<std::uint32_t>(mClock.NowMs()); }

  testbed::FakeClock mClock;
  testbed::RecordingLogSink mLog;
  avs::SEnv mEnv;
  avs::CAudioPlayoutClock mPlayout;
};

}  // namespace channeltest

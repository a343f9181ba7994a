/*
 * Builds and runs one of the user's send streams. Create picks the kind, makes the input device
 * and its encoder from the parameters, and makes this channel the device's packetizer. Open then
 * opens the encoder. The capture thread hands blocks or frames in through InputAudio or
 * InputVideo; the device encodes them and calls back Packetize, which cuts the result into RTP
 * packets for the sender and counts the ones taken. The device, the encoder, the sequence number
 * and the packet buffer are only touched under mFrameLock, so Close never runs in the middle of a
 * frame.
 */
#include "avs/send/SendChannel.h"

#include <cstdlib>

#include "avs/audio/CAACCodec.h"
#include "avs/base/Log.h"
#include "avs/rtp/RtpFormat.h"
#include "avs/rtp/RtpFrameCutter.h"
#include "avs/send/AudioInputDevice.h"
#include "avs/send/VideoInputDevice.h"
#include "avs/transfer/PeerManager.h"
#include "avs/video/CX264CodecNew.h"

namespace avs {

CSendChannel::CSendChannel(const SEnv& aEnv, IRtpSender& aSender, std::uint16_t ausFirstSequence)
    : mEnv(aEnv), mSender(aSender), musSequence(ausFirstSequence) {}

CSendChannel::~CSendChannel() { Close(); }

bool CSendChannel::Create(std::uint8_t aucKind, STRU_SEND_CHANNEL_PARAM& aParam) {
  std::lock_guard<std::mutex> lock(mFrameLock);
  // Drops whatever an earlier Create made, so calling Create again replaces the device and the
  // encoder rather than keeping both.
  Release();
  mucKind = aucKind;
  bool created = false;
  if (aucKind == kStreamKindVideo) {
    created = CreateVideo(aParam);
  } else if (aucKind == kStreamKindAudio) {
    created = CreateAudio(aParam);
  } else {
    LogLine(*mEnv.mpLog, "CEndPoint::CreateChannel:参数传递错误");
  }
  // CreateVideo and CreateAudio may already have stored a device, and possibly an encoder, before
  // failing; Release clears them so nothing made is left behind.
  if (!created) {
    Release();
    return false;
  }
  // An SSRC given through SetSsrc before Create had no device to reach, so it is copied over now.
  mpDevice->SetSsrc(muiSsrc.load());
  mpDevice->SetPacketizer(this);
  return true;
}

bool CSendChannel::CreateVideo(STRU_SEND_CHANNEL_PARAM& aParam) {
  // The typed pointer is taken before ownership moves into mpDevice and stays valid only while
  // mpDevice holds the device; Release clears both together.
  auto device = std::make_unique<CVideoInputDevice>(mEnv);
  mpVideoDevice = device.get();
  mpDevice = std::move(device);
  mpVideoDevice->EnableRateAdapter(aParam.mbyRateAdapter != 0);
  mpVideoDevice->SetSize(aParam.muiWidth, aParam.muiHeight);
  mpVideoDevice->SetFrameRate(aParam.mwFramesPerSecond);
  mpVideoDevice->SetPreviewCallBack(aParam.mpVideoShow, aParam.mpVideoUser);
  // For example, at 25 frames per second a key-frame setting of 30 is raised to 50 and written
  // back into the caller's aParam.
  const std::uint32_t twiceTheRate = 2u * aParam.mwFramesPerSecond;
  if (aParam.mwKeyFrameSetting < twiceTheRate) {
    aParam.mwKeyFrameSetting = static_cast<std::uint16_t>(twiceTheRate);
  }
  mpVideoDevice->SetKeyFrameInterval(aParam.mwKeyFrameSetting);
  if (!mpVideoDevice->Open()) {
    LogLine(*mEnv.mpLog, "CEndPoint::CreateChannel:打开视频设备失败");
    return false;
  }
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::int16_t bitCount = 0;
  // The size is read after Open so the encoder gets the device's real format; std::abs turns a
  // negative value such as -480 into 480.
  mpVideoDevice->GetFormat(&width, &height, &bitCount);
  mucPayloadType = aParam.mbyPayloadType;
  if (mucPayloadType != rtp::kPayloadTypeH264) {
    LogLine(*mEnv.mpLog, "CEndPoint::CreateChannel:不支持的编码 类型");
    return false;
  }
  auto codec = std::make_unique<CX264CodecNew>(mEnv);
  // A size or rate the encoder refuses leaves it unconfigured, and Open
  // reports it.
  codec->Configure(std::abs(width), std::abs(height), aParam.mwFramesPerSecond,
                   aParam.mwVideoKBitsPerSec);
  codec->SetSize(std::abs(width), std::abs(height), std::abs(bitCount));
  // The device borrows the encoder while the channel owns it; Release closes and destroys the
  // device before the encoder.
  mpVideoDevice->SetCodec(codec.get());
  mpCodec = std::move(codec);
  return true;
}

bool CSendChannel::CreateAudio(const STRU_SEND_CHANNEL_PARAM& aParam) {
  auto device = std::make_unique<CAudioInputDevice>(mEnv);
  mpAudioDevice = device.get();
  mpDevice = std::move(device);
  mucPayloadType = aParam.mbyPayloadType;
  if (mucPayloadType != rtp::kPayloadTypeAac) {
    LogLine(*mEnv.mpLog, "CEndPoint::CreateChannel: 没有匹配的编码格式!");
    return false;
  }
  auto codec = std::make_unique<CAACCodec>(mEnv);
  codec->SetFormat(aParam.mwAudioKBitsPerSec, aParam.mlSamplesPerSec, aParam.mwChannels,
                   aParam.mwBitsPerSample);
  mpAudioDevice->SetPcmFormat(aParam.mwChannels, static_cast<std::uint64_t>(aParam.mlSamplesPerSec),
                              aParam.mwBitsPerSample);
  mpAudioDevice->SetFramesPerPacket(aParam.mwFramesPerPacket);
  mpAudioDevice->SetVoiceDetection(aParam.mbyVoiceDetectionMode, aParam.mwVoiceDetectionValue,
                                   aParam.mbyVoiceDetectionOff != 0);
  mpAudioDevice->SetCodec(codec.get());
  mpCodec = std::move(codec);
  return true;
}

bool CSendChannel::Open() {
  std::lock_guard<std::mutex> lock(mFrameLock);
  if (!mpCodec) return false;
  // The counts restart even when the encoder then fails to open.
  mStatistics.ResetCounts();
  // Any answer from the encoder's Open other than 1 counts as failure.
  if (mpCodec->Open(1) != 1) {
    LogLine(*mEnv.mpLog, "m_pCodec->Open 失败");
    return false;
  }
  return true;
}

void CSendChannel::Close() {
  std::lock_guard<std::mutex> lock(mFrameLock);
  Release();
}

// Takes no lock itself; Create and Close call it while holding mFrameLock.
void CSendChannel::Release() {
  if (mpDevice) {
    mpDevice->Close();
    mpDevice.reset();
  }
  mpAudioDevice = nullptr;
  mpVideoDevice = nullptr;
  if (mpCodec) {
    mpCodec->Close();
    mpCodec.reset();
  }
}

void CSendChannel::SetSsrc(std::uint32_t auiSsrc) {
  // Stored before the lock is taken, so Ssrc() and a later Create see the value even when there is
  // no device yet.
  muiSsrc.store(auiSsrc);
  std::lock_guard<std::mutex> lock(mFrameLock);
  if (mpDevice) mpDevice->SetSsrc(auiSsrc);
}

bool CSendChannel::InputAudio(const std::uint8_t* apSamples, std::uint32_t auiLength,
                              std::uint64_t aui64CaptureMs) {
  std::lock_guard<std::mutex> lock(mFrameLock);
  if (mpAudioDevice == nullptr) return false;
  return mpAudioDevice->InputBlock(apSamples, auiLength, aui64CaptureMs);
}

bool CSendChannel::InputVideo(const std::uint8_t* apFrame, std::uint32_t auiLength,
                              std::uint64_t aui64CaptureMs) {
  std::lock_guard<std::mutex> lock(mFrameLock);
  if (mpVideoDevice == nullptr) return false;
  // A frame the device drops still answers true.
  mpVideoDevice->InputFrame(apFrame, auiLength, aui64CaptureMs);
  return true;
}

void CSendChannel::SetEnabled(bool abEnabled) {
  std::lock_guard<std::mutex> lock(mFrameLock);
  if (mpDevice) mpDevice->SetEnabled(abEnabled);
}

bool CSendChannel::IsEnabled() {
  std::lock_guard<std::mutex> lock(mFrameLock);
  return mpDevice && mpDevice->IsEnabled();
}

bool CSendChannel::GetVideoFormat(std::int16_t* apWidth, std::int16_t* apHeight,
                                  std::int16_t* apBitCount) {
  std::lock_guard<std::mutex> lock(mFrameLock);
  if (mpVideoDevice == nullptr) return false;
  mpVideoDevice->GetFormat(apWidth, apHeight, apBitCount);
  return true;
}

std::uint16_t CSendChannel::NextSequence() {
  std::lock_guard<std::mutex> lock(mFrameLock);
  // Read under the lock because Packetize, which uses musSequence, runs under the same lock on the
  // capture thread.
  return musSequence;
}

void CSendChannel::Packetize(std::span<const std::uint8_t> aData, bool abMarker,
                             std::uint32_t auiTimestamp) {
  const SRtpStreamStamp stream{muiSsrc.load(), mucPayloadType};
  // Every packet of every frame is built in the one mPacket buffer; this runs under the frame lock
  // held by InputAudio or InputVideo.
  CutFrameIntoPackets(aData, abMarker, auiTimestamp, stream, musSequence, mPacket,
                      [this](const CRtpPacket& aPacket) {
                        // Only what a room session took counts for the reports.
                        if (mSender.SendRtp(mucPayloadType, aPacket) != 0) {
                          // Only packets for which SendRtp answers nonzero are counted in the
                          // statistics.
                          mStatistics.CountSent(static_cast<std::uint32_t>(aPacket.Size()));
                        }
                      });
}

}  // namespace avs

#include "avs/send/AudioInputDevice.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "avs/base/Log.h"
#include "avs/codec/Codec.h"

namespace avs {
namespace {

// The rate the voice detector's filter assumes when no format was set.
constexpr std::int64_t kDefaultSampleRate = 44100;

}  // namespace

CAudioInputDevice::CAudioInputDevice(const SEnv& aEnv) : mpLog(aEnv.mpLog) {}

void CAudioInputDevice::SetPcmFormat(std::uint16_t awChannels, std::uint64_t auiSamplesPerSecond,
                                     std::uint16_t awBitsPerSample) {
  mwChannels = awChannels;
  muiSamplesPerSecond = auiSamplesPerSecond;
  mwBitsPerSample = awBitsPerSample;
  mwBytesPerFrame = static_cast<std::uint16_t>(awChannels * awBitsPerSample / 8);
  muiBytesPerSecond = static_cast<std::uint32_t>(auiSamplesPerSecond * mwBytesPerFrame);
  // The detector counts zero crossings per channel of interleaved frames.
  if (awChannels == 1 || awChannels == 2) mDetector = CVoiceDetector(awChannels);
}

void CAudioInputDevice::SetFramesPerPacket(std::uint32_t auiFramesPerPacket) {
  muiFramesPerPacket = auiFramesPerPacket == 0 ? 1 : auiFramesPerPacket;
}

void CAudioInputDevice::SetVoiceDetection(std::uint8_t abyMode, std::uint16_t awValue,
                                          bool abOff) {
  mDetector.SetMode(abyMode, awValue);
  mbVoiceDetectionOff = abOff;
}

bool CAudioInputDevice::InputBlock(const std::uint8_t* apSamples, std::uint32_t auiLength,
                                   std::uint64_t aui64CaptureMs) {
  if (auiLength > kMaxBlockBytes) {
    LogLine(*mpLog, "CAudioInputDevice: refused a block of %u bytes; blocks hold at most %u",
            auiLength, kMaxBlockBytes);
    return false;
  }
  if (apSamples == nullptr || !IsEnabled()) return true;
  if (!mbVoiceDetectionOff) {
    // The block itself is encoded unfiltered; only the detector hears the
    // filtered copy.
    std::memcpy(mWork.data(), apSamples, auiLength);
    const std::int64_t rate =
        muiSamplesPerSecond != 0 ? static_cast<std::int64_t>(muiSamplesPerSecond) : kDefaultSampleRate;
    mFilter.HighPass(mWork.data(), auiLength, rate);
    if (mDetector.TestBlock(mWork.data(), auiLength) != CVoiceDetector::kSpeech) {
      if (muiPending > 0) SendPending();
      muiFrameCount = 0;
      mbMarker = true;
      return true;
    }
  }
  if (mpCodec == nullptr) return false;
  // A codec that codes frames shorter than the block gets them one at a
  // time, so each frame leaves in a packet of its own as soon as it is
  // coded, stamped with its own capture time, rather than waiting for the
  // rest of the block.
  const std::uint32_t frameSamples =
      mpCodec->GetFrameSamples() > 0 ? static_cast<std::uint32_t>(mpCodec->GetFrameSamples()) : 0;
  const std::uint32_t pieceBytes = frameSamples * mwBytesPerFrame;
  if (pieceBytes == 0 || muiSamplesPerSecond == 0 || pieceBytes >= auiLength) {
    return EncodePiece(apSamples, auiLength, aui64CaptureMs);
  }
  for (std::uint32_t offset = 0; offset < auiLength; offset += pieceBytes) {
    const std::uint64_t frames = offset / mwBytesPerFrame;
    const std::uint64_t pieceMs = aui64CaptureMs + frames * 1000 / muiSamplesPerSecond;
    if (!EncodePiece(apSamples + offset, std::min(pieceBytes, auiLength - offset), pieceMs)) {
      return false;
    }
  }
  return true;
}

bool CAudioInputDevice::EncodePiece(const std::uint8_t* apSamples, std::uint32_t auiLength,
                                    std::uint64_t aui64CaptureMs) {
  std::int32_t written = 0;
  std::int32_t marker = mbMarker ? 1 : 0;
  const std::int32_t room = static_cast<std::int32_t>(kPacketBufferBytes - muiPending);
  if (mpCodec->EnCodec(apSamples, static_cast<std::int32_t>(auiLength), mPacket.data() + muiPending,
                       room, &written, &marker) != 1) {
    return false;
  }
  // An encoder that held the whole piece back gave nothing to send: the
  // marker waits for the first audio that goes out.
  if (written <= 0) return true;
  if (muiPending == 0) {
    mbPendingMarker = mbMarker;
    muiPendingTimestamp = static_cast<std::uint32_t>(aui64CaptureMs) -
                          static_cast<std::uint32_t>(mpCodec->GetEncodeDelayMs());
  }
  muiPending += static_cast<std::uint32_t>(written);
  mbMarker = false;
  if (++muiFrameCount >= muiFramesPerPacket) SendPending();
  return true;
}

void CAudioInputDevice::SendPending() {
  if (muiPending > 0 && mpPacketizer != nullptr) {
    mpPacketizer->Packetize(std::span<const std::uint8_t>(mPacket.data(), muiPending),
                            mbPendingMarker, muiPendingTimestamp);
  }
  muiPending = 0;
  muiFrameCount = 0;
}

void CAudioInputDevice::Close() {
  muiPending = 0;
  muiFrameCount = 0;
  mpCodec = nullptr;
  mpPacketizer = nullptr;
}

}  // namespace avs

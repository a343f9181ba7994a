/*
 * Each mixer call reads, decodes and shows one received audio frame, and codec substitutes stand
 * in for lost or undecodable frames. The show procedure, its user and the show record share
 * mShowLock, so SetShowCallBack or Close on the owner's thread cannot swap the procedure while
 * Show is calling it. The read and PCM buffers are touched only on the mixer thread.
 */
#include "avs/channel/AudioOutputDevice.h"

#include <algorithm>

#include "avs/channel/RecvChannel.h"
#include "avs/codec/Codec.h"

namespace avs {

CAudioOutputDevice::CAudioOutputDevice(const SEnv& aEnv)
    : mpLog(aEnv.mpLog), mPcm(kPcmBufferBytes, 0) {}

void CAudioOutputDevice::SetShowCallBack(AudioShowProc apShow, void* apUser) {
  std::lock_guard<std::mutex> lock(mShowLock);
  mpShow = apShow;
  mpShowUser = apUser;
}

void CAudioOutputDevice::SetFormat(std::uint16_t awChannels, std::uint32_t auiSampleRate,
                                   std::uint16_t awBitsPerSample) {
  std::lock_guard<std::mutex> lock(mShowLock);
  mShow.mwChannels = awChannels;
  // The rate is narrowed to the 16 bits the record keeps; 44100 and 48000 fit unchanged.
  mShow.mwSampleRate = static_cast<std::uint16_t>(auiSampleRate);
  mShow.mwBitsPerSample = awBitsPerSample;
}

bool CAudioOutputDevice::Open() {
  std::lock_guard<std::mutex> lock(mShowLock);
  mShow.mulChannelID = muiSsrc;
  mShow.muiSize = 0;
  return true;
}

void CAudioOutputDevice::Close() { SetShowCallBack(nullptr, nullptr); }

std::int32_t CAudioOutputDevice::ReadFrame(std::int32_t aiFallback) {
  if (mpChannel == nullptr) return 0;
  mpChannel->DropLateAudio();
  std::int32_t length = 0;
  bool marker = false;
  std::int32_t lost = 0;
  const std::int32_t result =
      mpChannel->ReadFrame(mReadBuffer.data(), kReadBufferBytes, &length, &marker, &lost);
  if (IsPaused() || result == CRecvChannel::kReadNothing) return 0;
  // A skipped or late result counts as a gap: `lost` substitutes are shown, and a late read leaves
  // `lost` at 0, so nothing plays. It still returns 1 because the stream moved on.
  if (result != CRecvChannel::kReadFrame) {
    Conceal(lost);
    return 1;
  }
  if (mpCodec == nullptr) {
    LogLine(*mpLog, "CAudioOutputDevice::ReadFrame: m_pCodec 解码器为空 ");
    return 0;
  }
  std::int32_t decoded = 0;
  if (mpCodec->DeCodec(mReadBuffer.data(), length, mPcm.data(), kPcmBufferBytes, &decoded, 1) != 1) {
    // A frame that came but cannot be played is as good as lost.
    Conceal(1);
    return aiFallback > 0 ? 1 : 0;
  }
  // A decoder still filling its pipeline gives no samples; an empty block
  // would read as the end of the stream.
  if (decoded > 0) Show(decoded);
  return 1;
}

void CAudioOutputDevice::Conceal(std::int32_t aiFrames) {
  if (mpCodec == nullptr) return;
  // The cap is applied on each pass: with 7 frames lost only 3 substitutes play, and a count of
  // zero or less plays none.
  for (std::int32_t i = 0; i < std::min(aiFrames, kMaxSubstitutes); ++i) {
    std::int32_t decoded = 0;
    // Null data with no length asks the codec for a substitute block.
    if (mpCodec->DeCodec(nullptr, 0, mPcm.data(), kPcmBufferBytes, &decoded, 0) != 1 ||
        decoded <= 0) {
      return;
    }
    Show(decoded);
  }
}

void CAudioOutputDevice::Show(std::int32_t aiBytes) {
  std::lock_guard<std::mutex> lock(mShowLock);
  // Both the procedure and its user must be set; Close clears them, so blocks decoded afterwards
  // are dropped.
  if (mpShow == nullptr || mpShowUser == nullptr) return;
  // The SSRC is copied on every block, so a SetSsrc after Open reaches the next block.
  mShow.mulChannelID = muiSsrc;
  mShow.mpSamples = reinterpret_cast<char*>(mPcm.data());
  mShow.muiSize = static_cast<std::uint32_t>(aiBytes);
  mpShow(mpShowUser, &mShow);
}

}  // namespace avs

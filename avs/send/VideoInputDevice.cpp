/*
 * Gates, previews, encodes and packetizes camera frames for the video send channel, and runs the
 * rate adapter that retunes it. InputFrame applies two clock gates: the fixed 40 ms gap before the
 * preview, then the SetFrameRate interval before the encoder. Open must follow SetSize to size the
 * encode buffer, and without a codec frames are only previewed. RateStep feeds encoded sizes to
 * CVideoRateAdapter, whose level becomes both the frame rate and the key-frame interval.
 */
#include "avs/send/VideoInputDevice.h"

#include <cstdlib>
#include <exception>
#include <span>

#include "avs/base/Clock.h"
#include "avs/base/Log.h"
#include "avs/codec/Codec.h"

namespace avs {
namespace {

// The preview's size until the channel configures one.
constexpr std::uint32_t kDefaultWidth = 352;
constexpr std::uint32_t kDefaultHeight = 288;
constexpr std::uint32_t kBitCount = 24;
// Pictures up to this size get the encode buffer of a 176 × 144 frame: an
// encoded frame is far smaller than the raw one.
constexpr std::uint32_t kSmallPictureMaxWidth = 351;
constexpr std::uint32_t kSmallPictureMaxHeight = 287;
constexpr std::size_t kSmallPictureBytesPerBit = 176 * 144 / 8;
constexpr std::int32_t kFrameIntervalSlackMs = 10;

// The rate adapter's first decisions come every 2 frames; from the 12th
// frame on, every 6.
constexpr std::uint32_t kLongPeriodFrame = 12;
constexpr std::uint32_t kLongPeriod = 6;

}  // namespace

// Smaller averages map to higher levels: 120 bytes gives 12, 80 gives 14, 60 or less gives 15.
std::uint16_t CVideoRateAdapter::Target(std::uint32_t auiAverageBytes) {
  if (auiAverageBytes > 800) return 2;
  if (auiAverageBytes > 500) return 5;
  if (auiAverageBytes > 350) return 8;
  if (auiAverageBytes > 150) return 10;
  if (auiAverageBytes > 100) return 12;
  if (auiAverageBytes < 61) return 15;
  return 14;
}

std::optional<std::uint16_t> CVideoRateAdapter::Step(std::uint32_t auiEncodedBytes) {
  muiByteSum += auiEncodedBytes;
  ++muiFrames;
  if (muiFrames % muiPeriod != 0) return std::nullopt;
  const std::uint32_t average = muiByteSum / muiPeriod;
  // The period switches only after frame 12's own decision, so decisions fall on frames 2, 4, …,
  // 12, then 18, 24 and onward.
  if (muiFrames == kLongPeriodFrame) muiPeriod = kLongPeriod;
  // From level 3 with 50-byte frames the target is 15 and levels go 9, 12, 13, 14, then stay at 14
  // since (15 − 14) / 2 is 0; with 900-byte frames (2 − 3) / 2 is 0, so level 3 holds.
  const int target = Target(average);
  // Half way, truncating toward zero as 16-bit arithmetic does.
  mwLevel = static_cast<std::uint16_t>(mwLevel + (target - mwLevel) / 2);
  muiByteSum = 0;
  return mwLevel;
}

CVideoInputDevice::CVideoInputDevice(const SEnv& aEnv) : mEnv(aEnv) {
  mPreview.muiWidth = kDefaultWidth;
  mPreview.muiHeight = kDefaultHeight;
  mPreview.muiBitCount = kBitCount;
}

void CVideoInputDevice::SetPreviewCallBack(VideoShowProc apShow, void* apUser) {
  mpPreview = apShow;
  mpPreviewUser = apUser;
}

void CVideoInputDevice::SetSize(std::uint32_t auiWidth, std::uint32_t auiHeight) {
  muiWidth = auiWidth;
  muiHeight = auiHeight;
  mPreview.muiWidth = auiWidth;
  mPreview.muiHeight = auiHeight;
}

void CVideoInputDevice::SetFrameRate(std::uint32_t auiFramesPerSecond) {
  if (auiFramesPerSecond == 0) return;
  // At 15 fps, 1000 / 15 = 66, less 10 gives 56 ms; from 100 fps on the result is 0 or negative
  // and clamps to 0.
  const std::int32_t interval =
      1000 / static_cast<std::int32_t>(auiFramesPerSecond) - kFrameIntervalSlackMs;
  mwMinimumIntervalMs = static_cast<std::int16_t>(interval > 0 ? interval : 0);
}

void CVideoInputDevice::SetKeyFrameInterval(std::int32_t aiFrames) {
  mwKeyFrameInterval = aiFrames >= 1 && aiFrames <= kMaxKeyFrameInterval
                           ? static_cast<std::int16_t>(aiFrames)
                           : kFallbackKeyFrameInterval;
}

bool CVideoInputDevice::Open() {
  muiEncodedFrames = 0;
  // Pictures within 351 × 287, including the unset 0 × 0, get 176 × 144 × 3 = 76032 bytes; 352 ×
  // 288 at 24 bits gets its full 304128.
  const std::size_t bytes =
      muiWidth > kSmallPictureMaxWidth || muiHeight > kSmallPictureMaxHeight
          ? static_cast<std::size_t>(muiWidth) * muiHeight * mPreview.muiBitCount / 8
          : kSmallPictureBytesPerBit * mPreview.muiBitCount;
  std::vector<std::uint8_t>(bytes).swap(mEncodeBuffer);
  return true;
}

void CVideoInputDevice::Close() {
  std::vector<std::uint8_t>().swap(mEncodeBuffer);
  mpCodec = nullptr;
  mpPacketizer = nullptr;
  mpPreview = nullptr;
  mpPreviewUser = nullptr;
}

void CVideoInputDevice::InputFrame(const std::uint8_t* apFrame, std::uint32_t auiLength,
                                   std::uint64_t aui64CaptureMs) {
  const std::uint32_t now = TickCount32(*mEnv.mpClock);
  // Unsigned subtraction keeps the gap right across the tick's wrap.
  if (mLastAccepted && now - *mLastAccepted < kMinFrameGapMs) return;
  mLastAccepted = now;
  if (mpPreview != nullptr) {
    mPreview.mpData = apFrame;
    mPreview.muiSize = auiLength;
    mpPreview(mpPreviewUser, &mPreview);
  }
  // The encode gate restarts from this frame even when the checks below then skip encoding.
  if (mLastEncoded &&
      now - *mLastEncoded < static_cast<std::uint32_t>(mwMinimumIntervalMs)) {
    return;
  }
  mLastEncoded = now;
  if (!IsEnabled() || mpCodec == nullptr || mEncodeBuffer.empty()) return;
  // A key frame is requested on encoded frames 0, n, 2n, …; the codec may overwrite `key`, and the
  // packetizer gets its value.
  std::int32_t key = muiEncodedFrames % static_cast<std::uint64_t>(mwKeyFrameInterval) == 0 ? 1 : 0;
  std::int32_t written = 0;
  try {
    // Anything but a return of 1 with bytes written drops the frame uncounted.
    if (mpCodec->EnCodec(apFrame, static_cast<std::int32_t>(auiLength), mEncodeBuffer.data(),
                         static_cast<std::int32_t>(mEncodeBuffer.size()), &written, &key) != 1 ||
        written <= 0) {
      return;
    }
  } catch (const std::exception& error) {
    LogLine(*mEnv.mpLog, "CVideoInputDevice: the encoder failed on a frame: %s", error.what());
    return;
  }
  if (mpPacketizer != nullptr) {
    mpPacketizer->Packetize(
        std::span<const std::uint8_t>(mEncodeBuffer.data(), static_cast<std::size_t>(written)),
        key != 0, static_cast<std::uint32_t>(aui64CaptureMs));
  }
  // Counted even without a packetizer, so the key-frame cadence follows encoding, not sending.
  ++muiEncodedFrames;
}

void CVideoInputDevice::GetFormat(std::int16_t* apWidth, std::int16_t* apHeight,
                                  std::int16_t* apBitCount) const {
  if (apWidth != nullptr) *apWidth = static_cast<std::int16_t>(mPreview.muiWidth);
  if (apHeight != nullptr) *apHeight = static_cast<std::int16_t>(mPreview.muiHeight);
  if (apBitCount != nullptr) *apBitCount = static_cast<std::int16_t>(mPreview.muiBitCount);
}

void CVideoInputDevice::RateStep(std::uint32_t auiEncodedBytes) {
  if (!mbRateAdapter) return;
  const std::optional<std::uint16_t> level = mRateAdapter.Step(auiEncodedBytes);
  if (!level) return;
  // Level 9 gives a 101 ms encode interval and a key frame every 9 frames.
  SetFrameRate(*level);
  SetKeyFrameInterval(*level);
}

}  // namespace avs

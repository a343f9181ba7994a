#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "avs/HostRecords.h"
#include "avs/base/Env.h"
#include "avs/channel/ChannelParams.h"
#include "avs/send/InputDevice.h"

namespace avs {

class CCodec;

// Picks a frame rate (and key-frame interval) from the sizes of encoded
// frames: small frames mean a still picture that can go faster. It decides
// on every 2nd frame at first and on every 6th from the 12th on, moving the
// level half way towards the target of the average size.
class CVideoRateAdapter {
 public:
  // The level a frame of `auiAverageBytes` on average calls for.
  static std::uint16_t Target(std::uint32_t auiAverageBytes);

  // One encoded frame; the new level when this frame completes a period.
  std::optional<std::uint16_t> Step(std::uint32_t auiEncodedBytes);

  std::uint16_t Level() const { return mwLevel; }
  std::uint32_t Period() const { return muiPeriod; }

 private:
  std::uint32_t muiFrames = 0;
  std::uint32_t muiByteSum = 0;
  std::uint32_t muiPeriod = 2;
  std::uint16_t mwLevel = 3;
};

// The input device of the video send channel. Every camera frame that comes
// at least 40 ms after the last one it took goes to the local preview; it is
// encoded only when the frame rate's interval (1000 / fps − 10 ms) has
// passed since the last encoded one. The device asks for a key frame every
// n encoded frames, but the encoder's own key-frame mark is what the
// packetizer sends as the marker.
//
// Times are the engine's 32-bit millisecond tick, compared through unsigned
// differences, so the rules hold across its wrap.
class CVideoInputDevice final : public CInputDevice {
 public:
  static constexpr std::uint32_t kMinFrameGapMs = 40;
  static constexpr std::int16_t kMaxKeyFrameInterval = 20;
  static constexpr std::int16_t kFallbackKeyFrameInterval = 5;

  // `aEnv`'s clock times the frames; its objects must outlive the device.
  explicit CVideoInputDevice(const SEnv& aEnv);

  // `apCodec` (open for encoding) must outlive the frame path.
  void SetCodec(CCodec* apCodec) { mpCodec = apCodec; }
  // The local preview: each accepted frame, with the configured size. Null:
  // none.
  void SetPreviewCallBack(VideoShowProc apShow, void* apUser);
  void SetSize(std::uint32_t auiWidth, std::uint32_t auiHeight);
  // A rate of 0 leaves the interval as it is.
  void SetFrameRate(std::uint32_t auiFramesPerSecond);
  // 1 to 20 as given; anything else gives 5.
  void SetKeyFrameInterval(std::int32_t aiFrames);
  void EnableRateAdapter(bool abEnabled) { mbRateAdapter = abEnabled; }

  // Sizes the encode buffer for the configured picture and restarts the
  // key-frame count. True.
  bool Open();
  void Close() override;

  // One RGB24 frame of `auiLength` bytes captured at `aui64CaptureMs`.
  void InputFrame(const std::uint8_t* apFrame, std::uint32_t auiLength,
                  std::uint64_t aui64CaptureMs);
  // Width, height and bit count of the preview.
  void GetFormat(std::int16_t* apWidth, std::int16_t* apHeight, std::int16_t* apBitCount) const;
  // An encoded frame's size for the rate adapter, when it is on: its
  // decisions set the frame rate and the key-frame interval.
  void RateStep(std::uint32_t auiEncodedBytes);

  std::int16_t MinimumIntervalMs() const { return mwMinimumIntervalMs; }
  std::int16_t KeyFrameInterval() const { return mwKeyFrameInterval; }
  std::size_t EncodeBufferSize() const { return mEncodeBuffer.size(); }
  std::uint64_t EncodedFrames() const { return muiEncodedFrames; }

 private:
  const SEnv mEnv;
  CCodec* mpCodec = nullptr;

  VideoShowProc mpPreview = nullptr;
  void* mpPreviewUser = nullptr;
  STRU_VIDEO_SHOW_DATA mPreview;

  std::uint32_t muiWidth = 0;
  std::uint32_t muiHeight = 0;
  std::int16_t mwMinimumIntervalMs = 0;
  std::int16_t mwKeyFrameInterval = 15;
  std::vector<std::uint8_t> mEncodeBuffer;
  // Tick ms of the last frame taken and the last one encoded; none before
  // the first.
  std::optional<std::uint32_t> mLastAccepted;
  std::optional<std::uint32_t> mLastEncoded;
  std::uint64_t muiEncodedFrames = 0;
  bool mbRateAdapter = true;
  CVideoRateAdapter mRateAdapter;
};

}  // namespace avs

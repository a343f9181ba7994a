#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "avs/base/Env.h"
#include "avs/base/Period.h"
#include "avs/channel/ChannelParams.h"
#include "avs/channel/OutputDevice.h"

namespace avs {

// Shows one received video stream: every 50 ms its own timer thread reads
// the next frame from the channel, decodes it and hands the picture to the
// show procedure. After a gap in the stream nothing is decoded until the
// next key frame (a frame with the marker bit), since the frames in between
// refer to pictures the decoder never saw.
//
// Threads: Open, Close, StopTimer and the setters belong to the owner; the
// tick, and the show procedure it calls, run on the timer thread.
class CVideoOutputDevice final : public COutputDevice {
 public:
  static constexpr std::uint32_t kPeriodMs = 50;
  // Room behind the picture that the decoder never fills.
  static constexpr std::uint32_t kPictureSlackBytes = 10;

  // `aEnv`'s clock paces the timer; its objects must outlive the device.
  explicit CVideoOutputDevice(const SEnv& aEnv);
  // Close.
  ~CVideoOutputDevice() override;

  // `apShow` null: pictures are decoded but not shown.
  void SetShowCallBack(VideoShowProc apShow, void* apUser);
  // The picture format; a changed one replaces the picture buffer. False,
  // keeping the old format, for a picture larger than any stream may be.
  bool SetFormat(std::int32_t aiWidth, std::int32_t aiHeight, std::int32_t aiBitCount);

  // Makes the buffers for the stored format and starts the timer. False
  // when the timer thread cannot start.
  bool Open() override;
  // Stops the timer (joining its thread) and releases the buffers.
  void Close() override;
  // Stops the timer only (the endpoint stopping its threads).
  void StopTimer();

  // One pass of the timer. Public so that a test with the timer stopped
  // can step the device on a fake clock.
  void Tick();
  // Decodes `apData` (null: asks the codec for a substitute of a late
  // frame) and shows the picture. 1 when the codec decoded, 0 when paused
  // or the codec failed. A codec that decoded no picture (it just learned a
  // new picture size) shows nothing.
  std::int32_t DecodeAndShow(const std::uint8_t* apData, std::int32_t aiLength);

  // |width × height × bit count| / 8.
  std::uint32_t PictureSize() const { return muiPictureSize; }
  std::size_t PictureBufferSize() const { return mPicture.size(); }
  std::size_t ReadBufferSize() const { return mReadBuffer.size(); }

 private:
  static void OnTimer(void* apDevice);
  void ResizePicture();

  const SEnv mEnv;
  CPeriod mTimer;
  // Owner's thread before Open and after Close, the timer thread between.
  std::vector<std::uint8_t> mReadBuffer;  // a compressed frame: a quarter of the picture
  std::vector<std::uint8_t> mPicture;
  bool mbKeyFrameSeen = false;
  std::uint32_t muiPictureSize = 0;
  STRU_VIDEO_SHOW_DATA mShow;

  std::mutex mShowLock;
  VideoShowProc mpShow = nullptr;  // guarded by mShowLock
  void* mpShowUser = nullptr;      // guarded by mShowLock
};

}  // namespace avs

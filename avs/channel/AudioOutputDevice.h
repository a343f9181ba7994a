#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "avs/base/Env.h"
#include "avs/channel/ChannelParams.h"
#include "avs/channel/OutputDevice.h"

namespace avs {

// Plays one received audio stream: the RTP session's mixer calls ReadFrame
// every 20 ms, which reads the next due frame from the channel, decodes it
// and hands the block to the show procedure. The engine does not add
// streams together; the host does.
//
// Threads: the setters, Open and Close belong to the owner; ReadFrame and
// the show procedure run on the mixer's thread.
class CAudioOutputDevice final : public COutputDevice {
 public:
  // Decoded samples of one frame; an AAC packet of two access units in
  // stereo at 48 kHz takes 8192.
  static constexpr std::int32_t kPcmBufferBytes = 44100;
  // One compressed frame.
  static constexpr std::int32_t kReadBufferBytes = 2048;
  // Substitutes shown for one stretch of lost frames, at most. The stretch
  // is passed when the frame after it is due, so its time has gone by: a
  // short one is still covered by what the player holds queued, a longer
  // one has left the player dry, and filling all of it in would only delay
  // every later frame by as much.
  static constexpr std::int32_t kMaxSubstitutes = 3;

  // Console lines go to `aEnv.mpLog`, which must outlive the device.
  explicit CAudioOutputDevice(const SEnv& aEnv);

  // `apShow` null: blocks are decoded but not shown.
  void SetShowCallBack(AudioShowProc apShow, void* apUser);
  // The stream's format, handed on with every block.
  void SetFormat(std::uint16_t awChannels, std::uint32_t auiSampleRate,
                 std::uint16_t awBitsPerSample);
  bool Open() override;
  // Clears the show procedure.
  void Close() override;

  // One frame: late audio is dropped first, then the next due frame is
  // read, decoded and shown. Frames the channel passed as lost (up to
  // kMaxSubstitutes of a stretch), and a frame that fails to decode, are
  // replaced by the codec's substitute (decoded without data), so that the
  // sound keeps its rhythm. 1 when a
  // frame was read (or one that could not be used was skipped); 0 when
  // nothing was due, the device is paused, there is no codec, or the codec
  // failed and `aiFallback` is not above 0.
  std::int32_t ReadFrame(std::int32_t aiFallback);

 private:
  // Shows up to `aiFrames` substitutes; stops at the first the codec
  // cannot make.
  void Conceal(std::int32_t aiFrames);
  // Hands the first `aiBytes` of the PCM buffer to the show procedure.
  void Show(std::int32_t aiBytes);

  ILogSink* const mpLog;
  std::array<std::uint8_t, kReadBufferBytes> mReadBuffer{};  // mixer thread
  std::vector<std::uint8_t> mPcm;                           // mixer thread

  std::mutex mShowLock;
  STRU_AUDIO_SHOW_DATA mShow;      // guarded by mShowLock
  AudioShowProc mpShow = nullptr;  // guarded by mShowLock
  void* mpShowUser = nullptr;      // guarded by mShowLock
};

}  // namespace avs

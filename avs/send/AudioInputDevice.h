#pragma once

#include <array>
#include <cstdint>

#include "avs/audio/CAudioFilter.h"
#include "avs/audio/CVoiceDetector.h"
#include "avs/base/Env.h"
#include "avs/send/InputDevice.h"

namespace avs {

class CAudioCodec;

// The input device of the audio send channel. Each captured block passes a
// voice detector (fed a pre-emphasised copy, so low rumble does not pass for
// speech); a silent block is not encoded, and the next encoded audio goes
// out with the RTP marker set, so the receiver treats it as a new talk
// spurt. Other blocks are encoded and gathered until a packet's worth is
// there.
//
// An encoder that holds audio back writes nothing for a block, or audio
// that began before it: packets are stamped with the capture time of their
// first block minus the codec's encode delay, so that the receiver plays
// each sample at the time it was captured. A codec that codes shorter
// frames than the host's blocks (AAC's 1024 samples) is handed the block
// frame by frame, each with its own capture time.
class CAudioInputDevice final : public CInputDevice {
 public:
  // The longest block: the host's blocks of 2048 stereo frames.
  static constexpr std::uint32_t kMaxBlockBytes = 8192;
  static constexpr std::uint32_t kPacketBufferBytes = 2048;

  // Console lines go to `aEnv.mpLog`, which must outlive the device.
  explicit CAudioInputDevice(const SEnv& aEnv);

  // `apCodec` (open for encoding) must outlive the frame path.
  void SetCodec(CAudioCodec* apCodec) { mpCodec = apCodec; }
  // The format of the blocks that will come.
  void SetPcmFormat(std::uint16_t awChannels, std::uint64_t auiSamplesPerSecond,
                    std::uint16_t awBitsPerSample);
  // Encoded blocks gathered before one send; 0 counts as 1.
  void SetFramesPerPacket(std::uint32_t auiFramesPerPacket);
  // `abOff`: every block is encoded, silent or not.
  void SetVoiceDetection(std::uint8_t abyMode, std::uint16_t awValue, bool abOff);

  // One block of 16-bit PCM captured at `aui64CaptureMs`. False for a block
  // longer than kMaxBlockBytes (with a line) and when the encoder fails (the
  // gathered audio is kept); true otherwise, also for a silent block or
  // while disabled.
  bool InputBlock(const std::uint8_t* apSamples, std::uint32_t auiLength,
                  std::uint64_t aui64CaptureMs);

  void Close() override;

  std::uint32_t FramesPerPacket() const { return muiFramesPerPacket; }
  std::uint16_t Channels() const { return mwChannels; }
  std::uint64_t SamplesPerSecond() const { return muiSamplesPerSecond; }
  std::uint16_t BitsPerSample() const { return mwBitsPerSample; }
  std::uint32_t BytesPerSecond() const { return muiBytesPerSecond; }
  std::uint16_t BytesPerFrame() const { return mwBytesPerFrame; }
  const CVoiceDetector& VoiceDetector() const { return mDetector; }

 private:
  // Encodes part or all of a block captured from `aui64CaptureMs` on and
  // gathers what the codec gave; false when the codec failed.
  bool EncodePiece(const std::uint8_t* apSamples, std::uint32_t auiLength,
                   std::uint64_t aui64CaptureMs);
  // Hands the gathered audio to the packetizer and starts gathering anew.
  void SendPending();

  ILogSink* const mpLog;
  CAudioCodec* mpCodec = nullptr;

  std::uint32_t muiFramesPerPacket = 1;
  std::uint32_t muiFrameCount = 0;
  std::array<std::uint8_t, kPacketBufferBytes> mPacket{};
  std::uint32_t muiPending = 0;
  std::uint32_t muiPendingTimestamp = 0;  // of the first gathered block
  bool mbPendingMarker = false;           // of the first gathered block
  bool mbMarker = false;                  // the next gathered block starts a talk spurt
  bool mbVoiceDetectionOff = false;

  std::uint16_t mwChannels = 0;
  std::uint64_t muiSamplesPerSecond = 0;
  std::uint32_t muiBytesPerSecond = 0;
  std::uint16_t mwBytesPerFrame = 0;
  std::uint16_t mwBitsPerSample = 0;

  CVoiceDetector mDetector;
  CAudioFilter mFilter;
  std::array<std::int16_t, kMaxBlockBytes / 2> mWork{};
};

}  // namespace avs

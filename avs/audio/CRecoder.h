#pragma once

// A source of PCM blocks for the audio input device: a fixed-size block, a
// format, and an output callback that receives one block per period.

#include <cstdint>

namespace avs {

class CRecoder {
 public:
  // (user, block, block bytes, tick ms)
  using OutputCallback = void (*)(void* apUser, const std::uint8_t* apBlock, std::uint32_t auiBytes,
                                  std::uint32_t auiTickMs);

  virtual ~CRecoder() = default;

  virtual bool Start() = 0;
  virtual void Stop() = 0;
  // The block is auiBytes × auiCount bytes.
  virtual bool SetBlockSize(std::uint32_t auiBytes, std::uint32_t auiCount) = 0;
  virtual void SetFormat(std::uint16_t awChannels, std::uint64_t auiSamplesPerSecond,
                         std::uint16_t awBitsPerSample) = 0;
  virtual void GetFormat(std::uint16_t* apChannels, std::uint64_t* apSamplesPerSecond,
                         std::uint16_t* apBitsPerSample) const = 0;
  virtual void SetOutputCallback(void* apUser, OutputCallback apCallback) = 0;
  virtual void Resume() = 0;
  virtual void Pause() = 0;
  // Kept for the input device's pass-throughs; a recorder may ignore them.
  // The getters answer false when they have nothing to say.
  virtual void Reserved() {}
  virtual void SetInputVolume(float afVolume) { (void)afVolume; }
  virtual bool GetInputVolume(float* apVolume) const {
    (void)apVolume;
    return false;
  }
  virtual void SetRecorderValue(std::uint32_t auiValue) { (void)auiValue; }
  virtual bool GetRecorderValue(std::uint32_t* apValue) const {
    (void)apValue;
    return false;
  }
  virtual bool CreateTimer() = 0;
};

}  // namespace avs

#pragma once

// The recorder the audio input device can hold: a cleared block of the set
// size, handed to the output callback once per block duration by a periodic
// timer.

#include <cstdint>
#include <memory>
#include <vector>

#include "avs/audio/CRecoder.h"
#include "avs/base/Env.h"
#include "avs/base/Lock.h"

namespace avs {

class CPeriod;

class CFileRecoder final : public CRecoder {
 public:
  // Larger blocks are refused: no capture block comes near it.
  static constexpr std::uint32_t kMaxBlockBytes = 1u << 20;

  // `aEnv`'s clock paces the blocks and stamps them; its objects must
  // outlive the recorder.
  explicit CFileRecoder(const SEnv& aEnv = SEnv());
  // Stops the timer first, so no block is delivered to a dying recorder.
  ~CFileRecoder() override;
  CFileRecoder(const CFileRecoder&) = delete;
  CFileRecoder& operator=(const CFileRecoder&) = delete;

  // Starts delivering a block every block duration (at least 1 ms). False
  // without a block or without a format that has a duration.
  bool Start() override;
  void Stop() override;
  // False, keeping the old block, for an empty block or one above
  // kMaxBlockBytes.
  bool SetBlockSize(std::uint32_t auiBytes, std::uint32_t auiCount) override;
  void SetFormat(std::uint16_t awChannels, std::uint64_t auiSamplesPerSecond,
                 std::uint16_t awBitsPerSample) override;
  void GetFormat(std::uint16_t* apChannels, std::uint64_t* apSamplesPerSecond,
                 std::uint16_t* apBitsPerSample) const override;
  // Once this returns, the old callback is not running and will not run.
  void SetOutputCallback(void* apUser, OutputCallback apCallback) override;
  void Resume() override;
  void Pause() override;
  bool CreateTimer() override;

  // Hands the block to the output callback, when one is set (what each
  // timer tick does).
  void Deliver();
  // The timer's period for the current block and format; 0 when there is
  // none.
  std::uint32_t PeriodMs() const;
  std::uint32_t BlockSize() const;

 private:
  static void OnTick(void* apSelf);

  const SEnv mEnv;
  std::unique_ptr<CPeriod> mpTimer;
  mutable CCriticalSection mLock;  // guards everything below; held while delivering
  OutputCallback mpCallback = nullptr;
  void* mpUser = nullptr;
  std::vector<std::uint8_t> mvecBlock;
  std::uint16_t mwChannels = 0;
  std::uint64_t muiSamplesPerSecond = 0;
  std::uint16_t mwBitsPerSample = 0;
};

}  // namespace avs

/*
 * Delivers a zero-filled block of the set size to the output callback at the pace that block would
 * take to play. Start derives the CPeriod timer's period from the block and the format. Each tick
 * calls OnTick, which calls Deliver on the recorder. Deliver holds mLock through the callback, so
 * SetOutputCallback, SetBlockSize and SetFormat wait while a delivery is running.
 */
#include "avs/audio/CFileRecoder.h"

#include <algorithm>
#include <cmath>

#include "avs/base/Clock.h"
#include "avs/base/Log.h"
#include "avs/base/Period.h"

namespace avs {

CFileRecoder::CFileRecoder(const SEnv& aEnv) : mEnv(aEnv) {}

CFileRecoder::~CFileRecoder() { Stop(); }

// The timer is created once and reused across Start and Stop; its callback gets this recorder as
// its argument.
bool CFileRecoder::CreateTimer() {
  if (!mpTimer) {
    mpTimer = std::make_unique<CPeriod>(mEnv);
    mpTimer->SetCallBack(&CFileRecoder::OnTick, this);
  }
  return true;
}

bool CFileRecoder::Start() {
  CreateTimer();
  if (BlockSize() < 1) return false;
  // One block per block duration. (Bytes per second × 1000 / block bytes,
  // taken as the period, would be 0 ms for any real format and spin.)
  const std::uint32_t period = PeriodMs();
  if (period == 0) {
    LogLine(*mEnv.mpLog, "CFileRecoder::Start: no block duration for %u channels, %llu Hz, %u bits",
            mwChannels, static_cast<unsigned long long>(muiSamplesPerSecond), mwBitsPerSample);
    return false;
  }
  // Succeeds only when the timer's Start returns 1.
  return mpTimer->Start(period) == 1;
}

void CFileRecoder::Stop() {
  // Before CreateTimer there is nothing to stop; Pause and Resume likewise do nothing then.
  if (mpTimer) mpTimer->DeleteThreadPeriod();
}

bool CFileRecoder::SetBlockSize(std::uint32_t auiBytes, std::uint32_t auiCount) {
  // The product is taken in 64 bits, so 65536 × 65536 cannot wrap to 0 and get through the check.
  const std::uint64_t bytes = static_cast<std::uint64_t>(auiBytes) * auiCount;
  if (bytes == 0 || bytes > kMaxBlockBytes) {
    LogLine(*mEnv.mpLog, "CFileRecoder::SetBlockSize: refused a block of %llu bytes",
            static_cast<unsigned long long>(bytes));
    return false;
  }
  CAutoLock lock(&mLock);
  // Replacing the block discards its bytes; the new block is all zeros.
  mvecBlock.assign(static_cast<std::size_t>(bytes), 0);
  return true;
}

void CFileRecoder::SetFormat(std::uint16_t awChannels, std::uint64_t auiSamplesPerSecond,
                             std::uint16_t awBitsPerSample) {
  CAutoLock lock(&mLock);
  mwChannels = awChannels;
  muiSamplesPerSecond = auiSamplesPerSecond;
  mwBitsPerSample = awBitsPerSample;
}

void CFileRecoder::GetFormat(std::uint16_t* apChannels, std::uint64_t* apSamplesPerSecond,
                             std::uint16_t* apBitsPerSample) const {
  CAutoLock lock(&mLock);
  if (apChannels) *apChannels = mwChannels;
  if (apSamplesPerSecond) *apSamplesPerSecond = muiSamplesPerSecond;
  if (apBitsPerSample) *apBitsPerSample = mwBitsPerSample;
}

void CFileRecoder::SetOutputCallback(void* apUser, OutputCallback apCallback) {
  CAutoLock lock(&mLock);
  mpUser = apUser;
  mpCallback = apCallback;
}

void CFileRecoder::Resume() {
  if (mpTimer) mpTimer->Resume();
}

void CFileRecoder::Pause() {
  if (mpTimer) mpTimer->Pause();
}

void CFileRecoder::Deliver() {
  CAutoLock lock(&mLock);
  if (!mpCallback) return;
  // The stamp is the clock's 32-bit tick count at the time of delivery.
  mpCallback(mpUser, mvecBlock.data(), static_cast<std::uint32_t>(mvecBlock.size()),
             TickCount32(*mEnv.mpClock));
}

std::uint32_t CFileRecoder::PeriodMs() const {
  CAutoLock lock(&mLock);
  // In floating point: a wild rate must not wrap the product around.
  const double bytesPerSecond = static_cast<double>(mwBitsPerSample) * mwChannels *
                                static_cast<double>(muiSamplesPerSecond) / 8;
  if (bytesPerSecond <= 0 || mvecBlock.empty()) return 0;
  const double periodMs = std::round(static_cast<double>(mvecBlock.size()) * 1000 / bytesPerSecond);
  // Clamped between 1 ms and one hour, so a tiny block never gives a 0 period.
  return static_cast<std::uint32_t>(std::clamp(periodMs, 1.0, 3600000.0));
}

std::uint32_t CFileRecoder::BlockSize() const {
  CAutoLock lock(&mLock);
  return static_cast<std::uint32_t>(mvecBlock.size());
}

void CFileRecoder::OnTick(void* apSelf) { static_cast<CFileRecoder*>(apSelf)->Deliver(); }

}  // namespace avs

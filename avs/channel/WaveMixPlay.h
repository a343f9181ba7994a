#pragma once

#include <atomic>
#include <cstdint>

#include "avs/base/Env.h"
#include "avs/base/Lock.h"
#include "avs/base/Period.h"
#include "avs/base/PtrList.h"

namespace avs {

class CRecvChannel;

// The audio pump of one RTP session: every 20 ms its timer thread has each
// audio receive channel's output device read, decode and show one frame.
// Each stream goes to its own show procedure; the host mixes them.
//
// The lock guards the channel list and is held through a whole pass, so a
// channel taken out of the list is never read again once RemoveChannel
// returns. Lock order: the RTP session's receive-list lock before this one.
//
// Threads: every operation belongs to the RTP session's callers, never to
// a show procedure (which runs on the timer thread).
class CWaveMixPlay {
 public:
  static constexpr std::uint32_t kPeriodMs = 20;

  // `aEnv`'s clock paces the timer; its objects must outlive the mixer.
  explicit CWaveMixPlay(const SEnv& aEnv);
  // Close.
  ~CWaveMixPlay();
  CWaveMixPlay(const CWaveMixPlay&) = delete;
  CWaveMixPlay& operator=(const CWaveMixPlay&) = delete;

  // Starts the timer (closing first). False when its thread cannot start.
  bool Open();
  // Stops the timer, joining its thread, and empties the list.
  void Close();
  bool IsOpen() const { return mbOpen.load(); }

  // `apChannel` must stay alive until it is removed or the mixer closes.
  void AddChannel(CRecvChannel* apChannel);
  // Takes the first channel with that SSRC out of the list; false when
  // there is none. The mixer closes when its last channel leaves; the
  // RTP session opens it again with the next audio channel.
  bool RemoveChannel(std::uint32_t auiSsrc);
  int GetChannelCount();

  // One pass of the timer: each channel in list order reads one frame.
  // Public so that a test can step the mixer with the timer stopped.
  void DealMixSound();

 private:
  static void OnTimer(void* apMixer);

  CPeriod mTimer;
  std::atomic<bool> mbOpen{false};
  CCriticalSection mLock;
  CPtrList<CRecvChannel> mChannels;  // guarded by mLock
};

}  // namespace avs

/*
 * Runs a 20 ms timer whose pass walks the registered receive channels under the list lock and has
 * each audio output device read one frame. Open always starts from a closed state, RemoveChannel
 * closes the timer when the last channel leaves, and Close both joins the timer thread and empties
 * the list.
 */
#include "avs/channel/WaveMixPlay.h"

#include "avs/channel/AudioOutputDevice.h"
#include "avs/channel/RecvChannel.h"

namespace avs {

CWaveMixPlay::CWaveMixPlay(const SEnv& aEnv) : mTimer(aEnv) {}

CWaveMixPlay::~CWaveMixPlay() { Close(); }

bool CWaveMixPlay::Open() {
  Close();
  mTimer.SetCallBack(&CWaveMixPlay::OnTimer, this);
  if (mTimer.Start(kPeriodMs) != 1) return false;
  mTimer.Resume();
  mbOpen.store(true);
  return true;
}

void CWaveMixPlay::Close() {
  // The exchange lets only the first Close stop the timer, so a later one, such as the destructor
  // after the list emptied, skips the join.
  if (mbOpen.exchange(false)) {
    mTimer.Pause();
    mTimer.DeleteThreadPeriod();
  }
  CAutoLock lock(&mLock);
  mChannels.RemoveAll();
}

void CWaveMixPlay::AddChannel(CRecvChannel* apChannel) {
  CAutoLock lock(&mLock);
  mChannels.AddTail(apChannel);
}

bool CWaveMixPlay::RemoveChannel(std::uint32_t auiSsrc) {
  bool empty = false;
  {
    CAutoLock lock(&mLock);
    auto node = mChannels.begin();
    while (node != mChannels.end() && (*node)->Ssrc() != auiSsrc) ++node;
    if (node == mChannels.end()) return false;
    mChannels.RemoveAt(node);
    empty = mChannels.IsEmpty();
  }
  // Outside the lock: the pass that the timer thread may be waiting to run
  // needs it before the thread can be joined.
  if (empty) Close();
  return true;
}

int CWaveMixPlay::GetChannelCount() {
  CAutoLock lock(&mLock);
  return mChannels.GetCount();
}

void CWaveMixPlay::OnTimer(void* apMixer) { static_cast<CWaveMixPlay*>(apMixer)->DealMixSound(); }

void CWaveMixPlay::DealMixSound() {
  CAutoLock lock(&mLock);
  for (CRecvChannel* channel : mChannels) {
    CAudioOutputDevice* const device = channel->AudioOutput();
    // A channel without an audio device, such as a video channel, is passed over.
    if (device != nullptr) device->ReadFrame(0);
  }
}

}  // namespace avs

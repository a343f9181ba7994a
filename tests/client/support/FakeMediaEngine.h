#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/services/media/QVMediaEngine.h"

namespace qv::testing {

// The media engine as a recording fake: its table's functions write one line
// per call ("CreateMic 1", "OpenMic 1 1 1", ...) and answer true unless the
// test makes a function fail; the callbacks they are given are kept, and the
// test raises events, frames and audio through them from the fake's own
// engine thread. One fake at a time: the table's plain functions reach the
// one made last.
class FakeMediaEngine {
 public:
  // One frame or block handed to SendAudioFrame or SendAvsVideoFrame.
  struct Sent {
    std::uint32_t channel = 0;
    std::vector<std::uint8_t> bytes;
    std::uint32_t length = 0;
    std::uint64_t captureTime = 0;
  };
  struct MicCallbacks {
    VideoShowCallBack video = nullptr;
    void* videoUser = nullptr;
    AudioShowCallBack audio = nullptr;
    void* audioUser = nullptr;
  };

  FakeMediaEngine();
  // Runs what the engine thread still has, then stops it.
  ~FakeMediaEngine();
  FakeMediaEngine(const FakeMediaEngine&) = delete;
  FakeMediaEngine& operator=(const FakeMediaEngine&) = delete;

  // The table whose functions reach this fake.
  static QVMediaEngine table();

  // The named function (as in the table) answers false from now on, or
  // again true.
  void fail(const std::string& function, bool failing = true);
  // The lines written since the last take, without the two send functions.
  std::vector<std::string> takeCalls();
  std::vector<Sent> takeAudio();
  std::vector<Sent> takeVideo();

  // OpenAvs waits from now on until released, as a slow open does;
  // waitForHeldOpen returns once a call waits there.
  void holdOpen();
  void waitForHeldOpen();
  void releaseOpen();

  // What GetSpeakAudioInfo and GetSpeakVideoInfo answer.
  void setSpeakStreams(const STRU_AUDIO_INFO& audio, const STRU_VIDEO_INFO& video);

  // Runs `work` on the engine thread, later; settle() waits until it ran.
  void post(std::function<void()> work);
  void settle();

  // From the engine thread, with the callbacks registered at that time, as
  // the engine would; each waits until the callback returned.
  void raiseEvent(int kind, const void* record, std::size_t size);
  void raiseJoin(std::uint16_t state);
  // The same on the calling thread (an engine thread of the test's own).
  void raiseEventHere(int kind, const void* record);
  void showMicVideo(std::uint32_t micIndex, const STRU_VIDEO_SHOW_DATA& frame);
  void showMicAudio(std::uint32_t micIndex, const std::vector<char>& pcm);
  void showLocalVideo(const STRU_VIDEO_SHOW_DATA& frame);
  void showLocalAudio(const std::vector<char>& pcm);

  MicCallbacks micCallbacks(std::uint32_t micIndex) const;
  MicCallbacks localCallbacks() const;

 private:
  friend struct FakeMediaEngineFunctions;

  bool record(const std::string& function, const std::string& line);
  void waitWhileOpenHeld();
  void recordSent(std::vector<Sent>& list, std::uint32_t channel, const void* bytes, std::uint32_t length,
                  std::uint64_t captureTime);
  void engineThread();

  mutable std::mutex mLock;
  std::vector<std::string> mCalls;             // guarded by mLock
  std::set<std::string> mFailing;              // guarded by mLock
  std::vector<Sent> mAudio;                    // guarded by mLock
  std::vector<Sent> mVideo;                    // guarded by mLock
  STRU_AUDIO_INFO mSpeakAudio;                 // guarded by mLock
  STRU_VIDEO_INFO mSpeakVideo;                 // guarded by mLock
  AvsEventCallBack mEvent = nullptr;           // guarded by mLock
  void* mEventUser = nullptr;                  // guarded by mLock
  std::map<std::uint32_t, MicCallbacks> mMics;  // guarded by mLock
  MicCallbacks mLocal;                         // guarded by mLock

  std::mutex mWorkLock;
  std::condition_variable mWorkChanged;
  std::deque<std::function<void()>> mWork;  // guarded by mWorkLock
  bool mBusy = false;                       // guarded by mWorkLock
  bool mStop = false;                       // guarded by mWorkLock
  std::thread mThread;

  std::mutex mOpenLock;
  std::condition_variable mOpenChanged;
  bool mOpenHeld = false;     // guarded by mOpenLock
  bool mOpenWaiting = false;  // guarded by mOpenLock
};

}  // namespace qv::testing

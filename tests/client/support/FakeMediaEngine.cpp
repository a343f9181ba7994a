/*
 * Fakes the media engine's C function table. Each table function reaches the fake made last
 * through a global pointer. It appends a call line under mLock, and answers false if the test
 * marked that function failing. It also keeps the callbacks it is given. The test drives those
 * callbacks through post(), which queues work for a private engine thread. settle() waits until
 * that queue is empty and idle. OpenAvs can be parked on a second lock, mOpenLock, so a test can
 * act while an open is in progress.
 */
#include "tests/client/support/FakeMediaEngine.h"

#include <atomic>
#include <cassert>
#include <cstring>
#include <future>
#include <utility>

namespace qv::testing {
namespace {

// Set by the constructor and cleared by the destructor; plain table functions have no other way to
// find the fake.
std::atomic<FakeMediaEngine*> gCurrent{nullptr};

FakeMediaEngine& current() {
  FakeMediaEngine* const engine = gCurrent.load();
  assert(engine != nullptr && "an engine function was called with no fake engine");
  return *engine;
}

// User pointers are printed as C strings, so tests pass string literals as user data; null prints
// "null".
std::string text(const void* user) { return user != nullptr ? static_cast<const char*>(user) : "null"; }

// Bools go through here as well and print as 0 or 1.
std::string num(std::uint64_t value) { return std::to_string(value); }

}  // namespace

// The table's functions.
struct FakeMediaEngineFunctions {
  // Records the call even when it then answers false; `function` alone decides failing, and `line`
  // only adds the arguments after it.
  static bool r(const std::string& function, const std::string& line = {}) {
    return current().record(function, line.empty() ? function : function + " " + line);
  }

  // Waiting comes before recording, so a held open shows up in takeCalls only after releaseOpen.
  static bool OpenAvs() {
    current().waitWhileOpenHeld();
    return r("OpenAvs");
  }
  static bool SetAvsToken(std::uint32_t token) { return r("SetAvsToken", num(token)); }
  static bool ConnectAvs(std::uint64_t userId, const char* serverIp, std::uint16_t port, const STRU_PROXY_INFO* proxy,
                         int mode, std::uint64_t roomId) {
    return r("ConnectAvs", num(userId) + " " + text(serverIp) + ":" + num(port) +
                               (proxy != nullptr ? " proxy " : " null ") + std::to_string(mode) + " " + num(roomId));
  }
  // The callbacks are cleared before recording, so they are forgotten even when CloseAvs is made
  // to fail.
  static bool CloseAvs() {
    FakeMediaEngine& engine = current();
    {
      // Closing forgets the callbacks, as the engine does.
      std::lock_guard lock(engine.mLock);
      engine.mEvent = nullptr;
      engine.mMics.clear();
      engine.mLocal = {};
    }
    return r("CloseAvs");
  }
  static bool CreateMic(std::uint32_t micIndex) { return r("CreateMic", num(micIndex)); }
  static bool DeleteMic(std::uint32_t micIndex) { return r("DeleteMic", num(micIndex)); }
  static bool SetMicAudioConf(std::uint32_t micIndex, const STRU_AUDIO_CONFIG* c) {
    return r("SetMicAudioConf", num(micIndex) + " " + num(c->mbyCodecType) + " " + std::to_string(c->mlSamplesPerSec) +
                                    " " + num(c->mwKBitsPerSec) + " " + num(c->mbyChannels) + " " +
                                    num(c->mbyBitsPerSample));
  }
  // Void in the table: the call is recorded, and a failing mark has no effect.
  static void SetMicVideoConf(std::uint32_t micIndex, const STRU_VIDEO_CONFIG* c) {
    r("SetMicVideoConf", num(micIndex) + " " + num(c->mbyCodecType) + " " + num(c->mbySizeType) + " " +
                             num(c->mulBandWidth) + " " + num(c->mbyFramePerSecond));
  }
  static void SetMicAudioInfo(std::uint32_t micIndex, const STRU_AUDIO_INFO* i) {
    r("SetMicAudioInfo", num(micIndex) + " " + std::to_string(i->mlSamplesPerSec) + " " + num(i->mbyChannels) +
                             " channel " + num(i->mulChannelID));
  }
  static void SetMicVideoInfo(std::uint32_t micIndex, const STRU_VIDEO_INFO* i) {
    r("SetMicVideoInfo", num(micIndex) + " " + std::to_string(i->mwFrameWidth) + "x" +
                             std::to_string(i->mwFrameHeight) + " channel " + num(i->mulChannelID));
  }
  static bool OpenMic(std::uint32_t micIndex, VideoShowCallBack video, void* videoUser, AudioShowCallBack audio,
                      void* audioUser) {
    FakeMediaEngine& engine = current();
    // Callbacks are kept only when the call succeeds; a failing OpenMic leaves any earlier ones
    // for this mic in place.
    if (!r("OpenMic", num(micIndex) + " " + text(videoUser) + " " + text(audioUser))) return false;
    std::lock_guard lock(engine.mLock);
    engine.mMics[micIndex] = {video, videoUser, audio, audioUser};
    return true;
  }
  static bool CloseMic(std::uint32_t micIndex) {
    FakeMediaEngine& engine = current();
    {
      std::lock_guard lock(engine.mLock);
      // The callbacks are erased even if CloseMic is made to fail.
      engine.mMics.erase(micIndex);
    }
    return r("CloseMic", num(micIndex));
  }
  static bool SetMicAudioRecvState(std::uint32_t micIndex, bool receive, bool localOnly) {
    return r("SetMicAudioRecvState", num(micIndex) + " " + num(receive) + " " + num(localOnly));
  }
  static bool SetMicVideoRecvState(std::uint32_t micIndex, bool receive, bool localOnly) {
    return r("SetMicVideoRecvState", num(micIndex) + " " + num(receive) + " " + num(localOnly));
  }
  static bool BeginSpeak(std::uint32_t micIndex) { return r("BeginSpeak", num(micIndex)); }
  static bool StopSpeak() { return r("StopSpeak"); }
  static bool OpenLocalVideo(const char* name, int length, std::uint32_t micIndex) {
    return r("OpenLocalVideo", text(name) + " " + std::to_string(length) + " " + num(micIndex));
  }
  static bool StopLocalVideo() { return r("StopLocalVideo"); }
  static bool GetSpeakAudioInfo(STRU_AUDIO_INFO* out) {
    FakeMediaEngine& engine = current();
    // On failure `out` is left as it was.
    if (!r("GetSpeakAudioInfo")) return false;
    std::lock_guard lock(engine.mLock);
    *out = engine.mSpeakAudio;
    return true;
  }
  static bool GetSpeakVideoInfo(STRU_VIDEO_INFO* out) {
    FakeMediaEngine& engine = current();
    if (!r("GetSpeakVideoInfo")) return false;
    std::lock_guard lock(engine.mLock);
    *out = engine.mSpeakVideo;
    return true;
  }
  // Sends go to mAudio rather than mCalls and never fail.
  static bool SendAudioFrame(std::uint32_t channel, const void* pcm, std::uint32_t length, std::uint64_t time) {
    FakeMediaEngine& engine = current();
    engine.recordSent(engine.mAudio, channel, pcm, length, time);
    return true;
  }
  static bool SendAvsVideoFrame(std::uint32_t channel, const void* rgb, std::uint32_t length, std::uint64_t time) {
    FakeMediaEngine& engine = current();
    engine.recordSent(engine.mVideo, channel, rgb, length, time);
    return true;
  }
  static bool SetEventCallBack(AvsEventCallBack callback, void* user) {
    FakeMediaEngine& engine = current();
    {
      std::lock_guard lock(engine.mLock);
      engine.mEvent = callback;
      engine.mEventUser = user;
    }
    return r("SetEventCallBack", text(user));
  }
  static bool SetLocalAudioShowCallBack(int device, AudioShowCallBack callback, void* user) {
    FakeMediaEngine& engine = current();
    // Unlike SetEventCallBack, these keep the callback only on success.
    if (!r("SetLocalAudioShowCallBack", std::to_string(device) + " " + text(user))) return false;
    std::lock_guard lock(engine.mLock);
    engine.mLocal.audio = callback;
    engine.mLocal.audioUser = user;
    return true;
  }
  static bool SetLocalVideoShowCallBack(std::uint32_t device, VideoShowCallBack callback, void* user) {
    FakeMediaEngine& engine = current();
    if (!r("SetLocalVideoShowCallBack", num(device) + " " + text(user))) return false;
    std::lock_guard lock(engine.mLock);
    engine.mLocal.video = callback;
    engine.mLocal.videoUser = user;
    return true;
  }
  static bool CalcAvsRTT(std::uint64_t userId, const char* serverIp, std::uint16_t port, std::uint64_t serverId) {
    return r("CalcAvsRTT", num(userId) + " " + text(serverIp) + ":" + num(port) + " " + num(serverId));
  }
};

// mThread is declared after the work queue's members, so they exist before engineThread starts.
// Storing `this` makes this fake replace any older one as the table's target.
FakeMediaEngine::FakeMediaEngine() : mThread([this] { engineThread(); }) { gCurrent.store(this); }

// engineThread returns only once the queue is empty, so work already posted still runs before
// join.
FakeMediaEngine::~FakeMediaEngine() {
  {
    std::lock_guard lock(mWorkLock);
    mStop = true;
  }
  mWorkChanged.notify_all();
  mThread.join();
  FakeMediaEngine* self = this;
  // Clears the global only if it still points here, so destroying an older fake leaves a newer one
  // reachable.
  gCurrent.compare_exchange_strong(self, nullptr);
}

// Static: the functions look the fake up at call time, so the table may be built before the fake
// exists, but a call needs one alive.
QVMediaEngine FakeMediaEngine::table() {
  using F = FakeMediaEngineFunctions;
  QVMediaEngine engine;
  engine.OpenAvs = F::OpenAvs;
  engine.SetAvsToken = F::SetAvsToken;
  engine.ConnectAvs = F::ConnectAvs;
  engine.CloseAvs = F::CloseAvs;
  engine.CreateMic = F::CreateMic;
  engine.DeleteMic = F::DeleteMic;
  engine.SetMicAudioConf = F::SetMicAudioConf;
  engine.SetMicVideoConf = F::SetMicVideoConf;
  engine.SetMicAudioInfo = F::SetMicAudioInfo;
  engine.SetMicVideoInfo = F::SetMicVideoInfo;
  engine.OpenMic = F::OpenMic;
  engine.CloseMic = F::CloseMic;
  engine.SetMicAudioRecvState = F::SetMicAudioRecvState;
  engine.SetMicVideoRecvState = F::SetMicVideoRecvState;
  engine.BeginSpeak = F::BeginSpeak;
  engine.StopSpeak = F::StopSpeak;
  engine.OpenLocalVideo = F::OpenLocalVideo;
  engine.StopLocalVideo = F::StopLocalVideo;
  engine.GetSpeakAudioInfo = F::GetSpeakAudioInfo;
  engine.GetSpeakVideoInfo = F::GetSpeakVideoInfo;
  engine.SendAudioFrame = F::SendAudioFrame;
  engine.SendAvsVideoFrame = F::SendAvsVideoFrame;
  engine.SetEventCallBack = F::SetEventCallBack;
  engine.SetLocalAudioShowCallBack = F::SetLocalAudioShowCallBack;
  engine.SetLocalVideoShowCallBack = F::SetLocalVideoShowCallBack;
  engine.CalcAvsRTT = F::CalcAvsRTT;
  return engine;
}

// `function` is the table name, e.g. fail("OpenMic") makes OpenMic answer false and not keep its
// callbacks.
void FakeMediaEngine::fail(const std::string& function, bool failing) {
  std::lock_guard lock(mLock);
  if (failing) {
    mFailing.insert(function);
  } else {
    mFailing.erase(function);
  }
}

void FakeMediaEngine::holdOpen() {
  std::lock_guard lock(mOpenLock);
  mOpenHeld = true;
}

// mOpenWaiting is set only by waitWhileOpenHeld, so this returns once OpenAvs is actually parked;
// it blocks until some OpenAvs call arrives.
void FakeMediaEngine::waitForHeldOpen() {
  std::unique_lock lock(mOpenLock);
  mOpenChanged.wait(lock, [this] { return mOpenWaiting; });
}

void FakeMediaEngine::releaseOpen() {
  {
    std::lock_guard lock(mOpenLock);
    mOpenHeld = false;
  }
  mOpenChanged.notify_all();
}

// One condition variable serves both sides: the notify here wakes waitForHeldOpen, and
// releaseOpen's notify wakes this wait.
void FakeMediaEngine::waitWhileOpenHeld() {
  std::unique_lock lock(mOpenLock);
  if (!mOpenHeld) return;
  mOpenWaiting = true;
  mOpenChanged.notify_all();
  mOpenChanged.wait(lock, [this] { return !mOpenHeld; });
  // Reset after release, so a later holdOpen needs a new OpenAvs before waitForHeldOpen returns.
  mOpenWaiting = false;
}

bool FakeMediaEngine::record(const std::string& function, const std::string& line) {
  std::lock_guard lock(mLock);
  mCalls.push_back(line);
  return mFailing.count(function) == 0;
}

void FakeMediaEngine::recordSent(std::vector<Sent>& list, std::uint32_t channel, const void* bytes,
                                 std::uint32_t length, std::uint64_t captureTime) {
  Sent sent{channel, {}, length, captureTime};
  if (bytes != nullptr) {
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    // The copy is made before taking mLock.
    sent.bytes.assign(first, first + length);
  }
  std::lock_guard lock(mLock);
  list.push_back(std::move(sent));
}

std::vector<std::string> FakeMediaEngine::takeCalls() {
  std::lock_guard lock(mLock);
  // Each line is handed out once; the next take starts empty.
  return std::exchange(mCalls, {});
}

std::vector<FakeMediaEngine::Sent> FakeMediaEngine::takeAudio() {
  std::lock_guard lock(mLock);
  return std::exchange(mAudio, {});
}

std::vector<FakeMediaEngine::Sent> FakeMediaEngine::takeVideo() {
  std::lock_guard lock(mLock);
  return std::exchange(mVideo, {});
}

void FakeMediaEngine::setSpeakStreams(const STRU_AUDIO_INFO& audio, const STRU_VIDEO_INFO& video) {
  std::lock_guard lock(mLock);
  mSpeakAudio = audio;
  mSpeakVideo = video;
}

FakeMediaEngine::MicCallbacks FakeMediaEngine::micCallbacks(std::uint32_t micIndex) const {
  std::lock_guard lock(mLock);
  const auto found = mMics.find(micIndex);
  // An unknown mic gives all-null callbacks, which the show functions skip.
  return found != mMics.end() ? found->second : MicCallbacks{};
}

FakeMediaEngine::MicCallbacks FakeMediaEngine::localCallbacks() const {
  std::lock_guard lock(mLock);
  return mLocal;
}

void FakeMediaEngine::post(std::function<void()> work) {
  {
    std::lock_guard lock(mWorkLock);
    mWork.push_back(std::move(work));
  }
  // The engine thread and settle() wait on the same condition variable, hence notify_all.
  mWorkChanged.notify_all();
}

void FakeMediaEngine::settle() {
  std::unique_lock lock(mWorkLock);
  // mBusy covers the item being run: its pop already emptied the queue, so without mBusy settle
  // could return while it still runs.
  mWorkChanged.wait(lock, [&] { return mWork.empty() && !mBusy; });
}

// Work runs with mWorkLock released, so it may post more; the notify after each item wakes
// settle().
void FakeMediaEngine::engineThread() {
  std::unique_lock lock(mWorkLock);
  for (;;) {
    mWorkChanged.wait(lock, [&] { return mStop || !mWork.empty(); });
    // Reached with an empty queue only when stopping, so pending work is drained first.
    if (mWork.empty()) return;
    std::function<void()> work = std::move(mWork.front());
    mWork.pop_front();
    mBusy = true;
    lock.unlock();
    work();
    lock.lock();
    mBusy = false;
    mWorkChanged.notify_all();
  }
}

void FakeMediaEngine::raiseEvent(int kind, const void* record, std::size_t size) {
  // The record's bytes are copied into the closure, and the callback gets the copy's address.
  std::vector<std::uint8_t> copy(static_cast<const std::uint8_t*>(record),
                                 static_cast<const std::uint8_t*>(record) + size);
  post([this, kind, copy = std::move(copy)] { raiseEventHere(kind, copy.data()); });
  settle();
}

// The callback is copied under mLock and called without it, so it may call table functions, which
// take the same non-recursive lock.
void FakeMediaEngine::raiseEventHere(int kind, const void* record) {
  AvsEventCallBack callback = nullptr;
  void* user = nullptr;
  {
    std::lock_guard lock(mLock);
    callback = mEvent;
    user = mEventUser;
  }
  if (callback != nullptr) callback(user, kind, record);
}

// The event record is just the 16-bit state.
void FakeMediaEngine::raiseJoin(std::uint16_t state) { raiseEvent(kAvsEventJoinResult, &state, sizeof(state)); }

void FakeMediaEngine::showMicVideo(std::uint32_t micIndex, const STRU_VIDEO_SHOW_DATA& frame) {
  // The frame is copied into the closure, and the callback sees the copy's address.
  post([this, micIndex, frame] {
    const MicCallbacks callbacks = micCallbacks(micIndex);
    if (callbacks.video != nullptr) callbacks.video(callbacks.videoUser, &frame);
  });
  settle();
}

void FakeMediaEngine::showMicAudio(std::uint32_t micIndex, const std::vector<char>& pcm) {
  // Capturing `pcm` by reference holds because settle() does not return until the queue has run.
  post([this, micIndex, &pcm] {
    const MicCallbacks callbacks = micCallbacks(micIndex);
    if (callbacks.audio != nullptr) callbacks.audio(callbacks.audioUser, pcm.data(), static_cast<std::uint32_t>(pcm.size()));
  });
  settle();
}

void FakeMediaEngine::showLocalVideo(const STRU_VIDEO_SHOW_DATA& frame) {
  post([this, frame] {
    const MicCallbacks callbacks = localCallbacks();
    if (callbacks.video != nullptr) callbacks.video(callbacks.videoUser, &frame);
  });
  settle();
}

void FakeMediaEngine::showLocalAudio(const std::vector<char>& pcm) {
  post([this, &pcm] {
    const MicCallbacks callbacks = localCallbacks();
    if (callbacks.audio != nullptr) callbacks.audio(callbacks.audioUser, pcm.data(), static_cast<std::uint32_t>(pcm.size()));
  });
  settle();
}

}  // namespace qv::testing

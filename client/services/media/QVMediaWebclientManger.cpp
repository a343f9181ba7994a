/*
 * Ties the room session to the media engine. It opens the engine on a serial worker after a delay,
 * joins one of the room's media servers, opens speakers' mics, and sends the user's captured audio
 * (mixed with music) and video, while passing received frames and audio to the window and audio
 * player. Engine callbacks arrive on engine threads through EngineCallbacks and reach the session
 * loop through post or postForSession, which drop the work once the manager is gone (mAlive) or
 * the engine session changed (mEngineGeneration). Calls made while the engine is still starting
 * are parked by waitsForEngine and replayed by onEngineStarted.
 */
#include "client/services/media/QVMediaWebclientManger.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

#include "client/model/QVAVSInfoItem.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVMicInfoItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVUitily.h"
#include "client/model/QVUserItem.h"
#include "client/platform/Log.h"
#include "client/platform/WorkQueue.h"
#include "client/services/QVWebClientManager.h"
#include "client/services/media/AudioPlayer.h"
#include "client/services/media/QVMediaMusicSource.h"
#include "client/services/media/QVMusicPlayerSource.h"
#include "client/services/room/QVRoomWebClientManager.h"

namespace qv {
namespace {

// Keys of the delayed loop tasks; cancelDelayed(this, key) removes only the task of that key, and
// cancelAllDelayed(this) in the destructor removes both.
constexpr char kOperatorTimeOutKey[] = "operatorTimeOut";
constexpr char kEngineStartKey[] = "engineStart";
// The engine's mic indexes.
constexpr int kEngineMics = 16;
// The user value of every callback registered for a mic: its index as a
// text. Constant, so that it outlives every registration.
constexpr const char* kMicIndexTexts[kEngineMics] = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                                     "8", "9", "10", "11", "12", "13", "14", "15"};
// The join states of event kind 3.
constexpr std::uint16_t kJoined = 1;
// The send device the user speaks through.
constexpr int kSendDevice = 0;
// The mode argument of ConnectAvs (the engine ignores it).
constexpr int kConnectMode = 1;
// Longest address text an event may carry.
constexpr std::size_t kMaxAddressText = 64;
// Rates the audio player is given for a speaker's audio.
constexpr std::int64_t kMaxSampleRate = 384'000;
// Names the manager's own engine worker.
constexpr char kEngineQueueName[] = "mediaStart";

// Returns a queue only when none was given, so mOwnEngineQueue is null exactly when the
// environment supplies its own engine queue, and finishEngineWork then waits for nothing.
std::unique_ptr<ThreadWorkQueue> ownEngineQueue(IWorkQueue* given) {
  if (given != nullptr) return nullptr;
  auto queue = std::make_unique<ThreadWorkQueue>(kEngineQueueName, ThreadWorkQueue::kSerial);
  // Entering a room should not also wait for a new thread's first turn.
  queue->prestart();
  return queue;
}

// Valid engine mics are 0 to 15; every place that passes an index to the engine or to micUserValue
// checks this first.
bool isEngineMic(std::int32_t micIndex) { return micIndex >= 0 && micIndex < kEngineMics; }

// Precondition: micIndex passes isEngineMic, or the table is read out of bounds. The engine API
// takes a void*, hence the const_cast of the constant text.
void* micUserValue(std::int32_t micIndex) { return const_cast<char*>(kMicIndexTexts[micIndex]); }

// Reads at most three characters and accepts only a whole decimal number in the engine range. For
// example, "12" gives 12, while "16" and "123" parse but fail isEngineMic and give no index.
std::optional<int> micIndexOfUserValue(const void* user) {
  if (user == nullptr) return std::nullopt;
  const char* text = static_cast<const char*>(user);
  const std::size_t length = strnlen(text, 3);
  int index = -1;
  const auto [end, error] = std::from_chars(text, text + length, index);
  if (error != std::errc() || end != text + length || !isEngineMic(index)) return std::nullopt;
  return index;
}

// The music player of a client without one.
QVMediaMusicSource& noMusic() {
  // A function-local static, so it is built on first use and outlives every manager that refers to
  // it; its methods are the defaults of QVMediaMusicSource.
  static QVMediaMusicSource none;
  return none;
}

// Builds the log text "name address:port" from the server's name, its address text and its voice
// port.
std::string serverText(const QVAVSInfoItem& server) {
  return server.avsName() + " " + server.avsInet_aton() + ":" + std::to_string(server.voicePort());
}

}  // namespace

// The engine's callbacks reach the one manager that owns them, on the
// engine's threads; the lock keeps that manager alive through each call.
struct QVMediaWebclientManger::EngineCallbacks {
  // Callbacks take the lock shared, so several engine threads can call in at once; the constructor
  // and destructor take it exclusively, so clearing target waits for every call already inside.
  static inline std::shared_mutex lock;
  // Only one manager receives engine callbacks: each constructor replaces the target, and a
  // destructor clears it only if it still points at itself.
  static inline QVMediaWebclientManger* target = nullptr;  // guarded by lock

  // The user value is ignored here: events are not tied to a mic, and the payload's type is chosen
  // by kind in onEngineEvent.
  static void OnAvsEvent(void* /*user*/, int kind, const void* data) {
    if (data == nullptr) return;
    std::shared_lock held(lock);
    if (target != nullptr) target->onEngineEvent(kind, data);
  }
  // The user value carries the mic index as text (see micUserValue), so a frame with no readable
  // index is dropped before the lock is taken.
  static void OnMicVideoShow(void* user, const STRU_VIDEO_SHOW_DATA* frame) {
    const std::optional<int> index = micIndexOfUserValue(user);
    if (frame == nullptr || !index) return;
    std::shared_lock held(lock);
    if (target != nullptr) target->playMicVideo(*frame, *index);
  }
  static void OnMicAudioShow(void* user, const char* pcm, std::uint32_t size) {
    const std::optional<int> index = micIndexOfUserValue(user);
    if (pcm == nullptr || !index) return;
    std::shared_lock held(lock);
    if (target != nullptr) target->playMicAudio(pcm, size, *index);
  }
};

// mAlive holds a pointer to this manager. Posted tasks keep only weak copies of it, so resetting
// it in the destructor makes every task still queued do nothing.
QVMediaWebclientManger::QVMediaWebclientManger(Environment environment)
    : mSession(*environment.session),
      mWeb(*environment.web),
      mRoom(*environment.room),
      mEngine(environment.engine),
      mCapture(*environment.capture),
      mMusic(environment.music != nullptr ? *environment.music : noMusic()),
      mAudioDevices(environment.audioDevices),
      mOperatorTimeOut(environment.operatorTimeOut),
      mOwnEngineQueue(ownEngineQueue(environment.engineQueue)),
      mEngineQueue(environment.engineQueue != nullptr ? *environment.engineQueue : *mOwnEngineQueue),
      mAlive(std::make_shared<QVMediaWebclientManger*>(this)) {
  // The manager becomes the callback target only at the end, after all of its members have been
  // set up.
  std::unique_lock held(EngineCallbacks::lock);
  EngineCallbacks::target = this;
}

// The teardown order matters. Detaching from callbacks first stops engine threads from entering,
// resetting mAlive voids queued loop tasks, and cancelling delayed tasks stops the engine start
// and the operator time-out. Only then is the engine closed and its worker drained.
QVMediaWebclientManger::~QVMediaWebclientManger() {
  {
    std::unique_lock held(EngineCallbacks::lock);
    if (EngineCallbacks::target == this) EngineCallbacks::target = nullptr;
  }
  mAlive.reset();
  mSession.loop().cancelAllDelayed(this);
  closeAvsMedia();
  // An engine still opening is closed by the worker after it: waited for, so
  // that none is left running.
  finishEngineWork();
  // The capture is stopped only while this manager is its delegate, so capture started for another
  // delegate is left running.
  if (mCapture.delegate() == this) mCapture.stopCapture();
  AudioPlayer* player = nullptr;
  {
    std::unique_lock held(mPlayerLock);
    std::swap(player, mPlayer);
  }
  // The player is swapped out under the exclusive lock, so readers holding the shared lock finish
  // first, and it is destroyed after the lock is released.
  AudioPlayerDestroy(player);
}

// The manager is built on first use and never deleted. `made` is a static so that the volume
// lambda can reach the manager without a capture; the music source refers to it only after it has
// been assigned.
QVMediaWebclientManger& QVMediaWebclientManger::defaultWebClient() {
  // Never destroyed: the engine may call in until the process ends.
  static QVMediaWebclientManger* const manager = [] {
    Environment environment;
    environment.session = &QVSession::defaultSession();
    environment.web = &QVWebClientManager::defaultWebClient();
    environment.room = &QVRoomWebClientManager::defaultWebClient();
    environment.engine = defaultMediaEngine();
    environment.capture = &QVCaptureMedia::defaultCaptureMedia();
    // Lives as long as the manager: the capture thread reads it until exit.
    static QVMediaWebclientManger* made = nullptr;
    static QVMusicPlayerSource music(QVMusicPlayer::defaultMusicPlayer(),
                                     [](float gain) { made->OnMusicPlayVolumeChange(gain); });
    environment.music = &music;
    made = new QVMediaWebclientManger(std::move(environment));
    // The manager is registered with the room and the music player only once it exists, so neither
    // can call into a half-built object.
    made->mRoom.setMediaPeer(made);
    QVMusicPlayer::defaultMusicPlayer().setDelegate(&music);
    return made;
  }();
  return *manager;
}

// Takes the lock exclusively, so a new delegate is set only after any playMicVideo call that holds
// the shared lock has returned.
void QVMediaWebclientManger::setDelegate(QVMediaWebclientMangerDelegate* delegate) {
  std::unique_lock held(mDelegateLock);
  mDelegate = delegate;
}

QVMediaWebclientMangerDelegate* QVMediaWebclientManger::delegate() const {
  std::shared_lock held(mDelegateLock);
  return mDelegate;
}

std::shared_ptr<QVCurrentRoomItem> QVMediaWebclientManger::currentRoom() const {
  return mSession.currentRoomItem();
}

// Every call runs on the session loop. If the manager has been destroyed before the task runs, the
// weak pointer fails to lock and the call is skipped.
void QVMediaWebclientManger::post(std::function<void(QVMediaWebclientManger&)> call) {
  std::weak_ptr<QVMediaWebclientManger*> alive = mAlive;
  mSession.loop().post([alive = std::move(alive), call = std::move(call)] {
    if (const std::shared_ptr<QVMediaWebclientManger*> manager = alive.lock()) call(**manager);
  });
}

// Drops the call if the engine session changed between posting and running. For example, an event
// posted in generation 4 is discarded once closeAvsMedia has raised the counter to 5.
void QVMediaWebclientManger::postForSession(std::uint64_t generation,
                                            std::function<void(QVMediaWebclientManger&)> call) {
  post([generation, call = std::move(call)](QVMediaWebclientManger& manager) {
    if (manager.mEngineGeneration.load() == generation) call(manager);
  });
}

// Only the manager's own worker is waited for. A queue supplied by the environment is not drained
// here.
void QVMediaWebclientManger::finishEngineWork() {
  if (mOwnEngineQueue) mOwnEngineQueue->waitUntilIdle();
}

// The audio player.

void QVMediaWebclientManger::openPlayer() {
  // Done on the session loop and does nothing if a player already exists. Each source from 0 to
  // kPlayerSources-1 gets its buffers and the default format until a speaker's or the music's
  // format replaces it.
  post([](QVMediaWebclientManger& manager) {
    std::unique_lock held(manager.mPlayerLock);
    if (manager.mPlayer != nullptr) return;
    AudioPlayer* const player =
        manager.mAudioDevices != nullptr
            ? AudioPlayerCreate(nullptr, kPlayerSources, *manager.mAudioDevices)
            : AudioPlayerCreate(nullptr, kPlayerSources);
    if (player == nullptr) {
      Log("media: no audio player could be made");
      return;
    }
    for (int source = 0; source < kPlayerSources; ++source) {
      AudioPlayerInitSource(player, source, kPlayerBuffers);
      AudioPlayerSetSourceFormat(player, source, kPlayerFrequency, kPlayerChannels, kPlayerBitsPerSample);
    }
    manager.mPlayer = player;
  });
}

// Posted like openPlayer, so a close always runs after any open requested before it.
void QVMediaWebclientManger::closePlayer() {
  post([](QVMediaWebclientManger& manager) {
    AudioPlayer* player = nullptr;
    {
      std::unique_lock held(manager.mPlayerLock);
      std::swap(player, manager.mPlayer);
    }
    AudioPlayerDestroy(player);
  });
}

// A shared lock, so capture and engine threads can queue at once while closePlayer waits. Lengths
// above INT_MAX are cut to INT_MAX bytes.
void QVMediaWebclientManger::queueOnPlayer(int source, const void* bytes, std::size_t length) {
  std::shared_lock held(mPlayerLock);
  if (mPlayer == nullptr) return;
  AudioPlayerQueue(mPlayer, source, bytes, static_cast<int>(std::min<std::size_t>(length, INT_MAX)));
}

// The shared lock keeps the player from being destroyed during the call; the player pointer itself
// is passed as it stands.
void QVMediaWebclientManger::setGain(float gain) {
  std::shared_lock held(mPlayerLock);
  AudioPlayerSetMicGain(mPlayer, gain);
}

// Reached through the music source's volume callback; the volume is applied to the music source of
// the player.
void QVMediaWebclientManger::OnMusicPlayVolumeChange(float volume) {
  std::shared_lock held(mPlayerLock);
  AudioPlayerSetSourceGain(mPlayer, kMusicSource, volume);
}

float QVMediaWebclientManger::getDefaultAudioInputDeviceVolume() { return mCapture.getDefaultAudioInputDeviceVolume(); }

bool QVMediaWebclientManger::setDefaultAudioInputDeviceVolume(float volume) {
  return mCapture.setDefaultAudioInputDeviceVolume(volume);
}

QVCaptureMedia::Devices QVMediaWebclientManger::captureDevices() { return mCapture.probeDevices(QVCaptureFormat{}); }

// The engine for the room.

void QVMediaWebclientManger::openAvsMedia() {
  // Each open starts a new generation, so a start left over from an earlier open sees a different
  // number and does nothing. For example, after two quick opens, only the second delayed task
  // queues the engine open.
  const std::uint64_t generation = ++mEngineGeneration;
  mEngineStarting = true;
  mEngineOpenQueued = false;
  mIsOpenAvsSuc.store(false);
  mSession.loop().cancelDelayed(this, kEngineStartKey);
  // Captures this; the destructor's cancelAllDelayed(this) removes the task before the manager
  // goes away.
  mSession.loop().postDelayed(this, kEngineStartKey, kEngineStartDelay, [this, generation] {
    if (mEngineStarting && mEngineGeneration.load() == generation) queueEngineOpen(generation);
  });
}

// The room token, or 0 without a room, is read on the loop before the work is queued. The worker
// then opens the engine and sets the token on a copy of mEngine, and the result goes back to the
// loop tagged with its generation.
void QVMediaWebclientManger::queueEngineOpen(std::uint64_t generation) {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  const std::uint32_t token = room ? static_cast<std::uint32_t>(room->token()) : 0;
  mEngineOpenQueued = true;
  std::weak_ptr<QVMediaWebclientManger*> alive = mAlive;
  mEngineQueue.async([engine = mEngine, token, generation, alive = std::move(alive), &loop = mSession.loop()] {
    const bool opened = engine.OpenAvs();
    if (opened) engine.SetAvsToken(token);
    loop.post([alive, generation, opened] {
      if (const std::shared_ptr<QVMediaWebclientManger*> manager = alive.lock()) {
        (*manager)->onEngineStarted(generation, opened);
      }
    });
  });
}

// Runs on the session loop. On success or failure it releases the parked calls; each one now sees
// mEngineStarting false and goes ahead, using mIsOpenAvsSuc to decide.
void QVMediaWebclientManger::onEngineStarted(std::uint64_t generation, bool opened) {
  // The room was left (or entered again) meanwhile: the worker closes this
  // engine, or opens it anew, after.
  if (!mEngineStarting || mEngineGeneration.load() != generation) return;
  mEngineStarting = false;
  mEngineOpenQueued = false;
  if (!opened) Log("media: the engine did not open; the room has no audio or video");
  mIsOpenAvsSuc.store(opened);
  // They fail as they would on an engine that is not there when it did not
  // open: the join reports its failure to the window.
  std::vector<std::function<void()>> waiting;
  // The list is swapped out before any call runs, so a call that parks itself again, or a close
  // that clears the list, does not disturb this loop.
  waiting.swap(mAfterEngineStart);
  for (const std::function<void()>& call : waiting) {
    call();
    // A call may leave the room: the rest belonged to it.
    if (mEngineGeneration.load() != generation) return;
  }
}

// Returns true when the call has been parked; callers then return at once and do their work when
// onEngineStarted replays them.
bool QVMediaWebclientManger::waitsForEngine(std::function<void()> call) {
  if (!mEngineStarting) return false;
  mAfterEngineStart.push_back(std::move(call));
  return true;
}

// Stops speaking first, while the engine is still open. It then forgets the operator wait, the
// join list and the parked calls before raising the generation, so events of this session still in
// flight are dropped.
void QVMediaWebclientManger::closeAvsMedia() {
  stopSpeaker();
  mSession.loop().cancelDelayed(this, kOperatorTimeOutKey);
  mAwaitingOperator = false;
  mJoinServers.clear();
  mJoinAt = 0;
  mJoinPending = false;
  mJoinAnswered = false;
  mAfterEngineStart.clear();
  // Events of the closed session still on their way are dropped.
  ++mEngineGeneration;
  mSession.loop().cancelDelayed(this, kEngineStartKey);
  // There are three cases. An open still waiting for its delay is cancelled above; an open already
  // queued is followed on its worker by a close; an engine that finished opening is closed here.
  if (mEngineStarting) {
    mEngineStarting = false;
    // Behind the open, on its worker: closing here could come first and
    // leave the engine running. An open still waiting for its delay never
    // starts.
    if (mEngineOpenQueued) mEngineQueue.async([engine = mEngine] { engine.CloseAvs(); });
    mEngineOpenQueued = false;
  } else if (mIsOpenAvsSuc.load()) {
    mEngine.CloseAvs();
  }
  mIsOpenAvsSuc.store(false);
  mNeedQueryAvsSuc.store(false);
  setJoined(false);
}

// Keeps the manager's joined flag and the room manager's copy of it equal.
void QVMediaWebclientManger::setJoined(bool joined) {
  mIsQueryAvsSuc.store(joined);
  mRoom.setIsQueryAvsSuc(joined);
}

// Choosing and joining a media server.

void QVMediaWebclientManger::createAvsMeaia() {
  // If the network type is not known, the server is chosen at once. Otherwise the choice waits for
  // OnCheckNetWorkType or for the time-out, whichever comes first.
  if (waitsForEngine([this] { createAvsMeaia(); })) return;
  mNeedQueryAvsSuc.store(true);
  if (!mWeb.getNetWorkType()) {
    queryConnAvs();
    return;
  }
  // The operator query went out: its answer picks the server, or, when it
  // does not come, the default operator does.
  mAwaitingOperator = true;
  mSession.loop().cancelDelayed(this, kOperatorTimeOutKey);
  mSession.loop().postDelayed(this, kOperatorTimeOutKey, mOperatorTimeOut, [this] {
    if (!mAwaitingOperator) return;
    mAwaitingOperator = false;
    Log("media: no network operator known in time; the server is chosen for the default operator");
    queryConnAvs();
  });
}

// The type argument is unused: queryConnAvs reads the operator name from the web client.
void QVMediaWebclientManger::OnCheckNetWorkType(int /*type*/) {
  post([](QVMediaWebclientManger& manager) {
    // A late answer, after the time-out chose already, changes nothing.
    if (!manager.mAwaitingOperator) return;
    manager.mAwaitingOperator = false;
    manager.mSession.loop().cancelDelayed(&manager, kOperatorTimeOutKey);
    manager.queryConnAvs();
  });
}

// Needs a pending request, a current user and a room. The chosen server is the room's selected
// one; failing that, the first whose name contains the operator name, which is then stored as
// selected; failing that, the first server, which is not stored.
void QVMediaWebclientManger::queryConnAvs() {
  if (!mNeedQueryAvsSuc.load()) return;
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (!mSession.currentUserItem() || !room) return;
  const QVCurrentRoomItem::AvsList servers = room->avsInfoList();
  std::shared_ptr<QVAVSInfoItem> chosen = room->selectedAvsInfoItem();
  if (!chosen) {
    const std::string operatorName = mWeb.networkTypeString();
    const auto match = std::ranges::find_if(servers, [&](const std::shared_ptr<QVAVSInfoItem>& server) {
      return server->avsName().find(operatorName) != std::string::npos;
    });
    if (match != servers.end()) {
      chosen = *match;
      room->setSelectedAvsInfoItem(chosen);
    } else if (!servers.empty()) {
      chosen = servers.front();
    }
  }
  if (!chosen) return;
  // The chosen server first, then the others of the list in turn.
  mJoinServers.assign(1, chosen);
  for (const std::shared_ptr<QVAVSInfoItem>& server : servers) {
    if (server != chosen) mJoinServers.push_back(server);
  }
  mJoinAt = 0;
  joinNextServer();
}

// Only acts after the last join has ended, whether it succeeded or every server failed; it does
// nothing while a join is still pending.
void QVMediaWebclientManger::switchAvsQuery() {
  if (mJoinAnswered) queryConnAvs();
}

// Tries servers from mJoinAt onward. A server the engine refuses at once is skipped; an accepted
// one waits for its join answer event. When the list runs out, the join fails.
void QVMediaWebclientManger::joinNextServer() {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  const std::uint64_t userID = static_cast<std::uint64_t>(mSession.currentUserID());
  const std::uint64_t roomID = room ? static_cast<std::uint64_t>(room->ID()) : 0;
  for (; mJoinAt < mJoinServers.size(); ++mJoinAt) {
    const QVAVSInfoItem& server = *mJoinServers[mJoinAt];
    // The engine forgets the callback whenever it closes.
    mEngine.SetEventCallBack(EngineCallbacks::OnAvsEvent, nullptr);
    if (mEngine.ConnectAvs(userID, server.avsInet_aton().c_str(), server.voicePort(), nullptr, kConnectMode,
                           roomID)) {
      mJoinPending = true;
      return;
    }
    Log("media: the engine refused to join %s", serverText(server).c_str());
  }
  onJoinFailed();
}

// A state other than kJoined moves on to the next server in the list. Answers that arrive when no
// join is pending, such as a second answer after success, are only logged.
void QVMediaWebclientManger::onJoinAnswer(std::uint16_t state) {
  if (!mJoinPending || mJoinAt >= mJoinServers.size()) {
    Log("media: join answer %u with no join asked; ignored", static_cast<unsigned>(state));
    return;
  }
  const std::shared_ptr<QVAVSInfoItem> server = mJoinServers[mJoinAt];
  if (state != kJoined) {
    Log("media: %s did not join (state %u)", serverText(*server).c_str(), static_cast<unsigned>(state));
    ++mJoinAt;
    joinNextServer();
    return;
  }
  mJoinPending = false;
  mJoinAnswered = true;
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  // The room server is told of the server the user joined, never of one
  // that failed.
  if (room && mJoinAt > 0 && room->selectedAvsInfoItem()) room->setSelectedAvsInfoItem(server);
  setJoined(true);
  mRoom.ChangeAvsNodify();
  if (room) {
    // Mics of speakers already in the room are opened now, since openAvsMicWithIndex does nothing
    // before the join.
    for (const std::shared_ptr<QVMicInfoItem>& mic : room->micList()) {
      const std::shared_ptr<QVUserItem> speaker = mic->speakerUserItem();
      if (speaker && !QVUitilyText::isNotUserItem(speaker->ID())) openAvsMicWithIndex(speaker->micIndex());
    }
  }
  if (QVMediaWebclientMangerDelegate* const listener = delegate()) listener->OnConnMediaServerDone();
}

// Called only once every server in the list has been refused or has answered with a failure.
void QVMediaWebclientManger::onJoinFailed() {
  mJoinPending = false;
  mJoinAnswered = true;
  setJoined(false);
  Log("media: no media server of the room could be joined (%zu tried)", mJoinServers.size());
  if (QVMediaWebclientMangerDelegate* const listener = delegate()) listener->OnConnMediaServerFailed();
}

// Mics.

void QVMediaWebclientManger::createAvsMicWithNumber(std::int32_t micIndex) { createAvsMicWithIndex(micIndex); }

void QVMediaWebclientManger::createAvsMicWithIndex(std::int32_t micIndex) {
  // The engine must have opened. A mic that was created is configured at once from the room's
  // settings for it.
  if (waitsForEngine([this, micIndex] { createAvsMicWithIndex(micIndex); })) return;
  if (!mIsOpenAvsSuc.load() || !isEngineMic(micIndex)) return;
  if (mEngine.CreateMic(static_cast<std::uint32_t>(micIndex))) updateAvsMicConfigWithIndex(micIndex);
}

// Copies the mic's video and audio settings into the engine's configuration structures. It does
// nothing when the engine is not open or the room has no mic at that index.
void QVMediaWebclientManger::updateAvsMicConfigWithIndex(std::int32_t micIndex) {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  const std::shared_ptr<QVMicInfoItem> mic = room ? room->micInfoItemWithMicIndex(micIndex) : nullptr;
  if (!mIsOpenAvsSuc.load() || !mic) return;
  STRU_VIDEO_CONFIG video;
  video.mbyCodecType = mic->videoCodecType();
  video.mbySizeType = mic->videoSizeType();
  video.mulBandWidth = mic->videoBandWidth();
  video.mbyFramePerSecond = mic->videoFramePerSecond();
  STRU_AUDIO_CONFIG audio;
  audio.mbyCodecType = mic->audioCodecType();
  audio.mlSamplesPerSec = mic->audioSamplesPerSec();
  audio.mwKBitsPerSec = mic->audioBitsPerSec();
  audio.mbyChannels = mic->audioChannels();
  audio.mbyBitsPerSample = mic->audioBitsPerSample();
  mEngine.SetMicVideoConf(static_cast<std::uint32_t>(micIndex), &video);
  mEngine.SetMicAudioConf(static_cast<std::uint32_t>(micIndex), &audio);
}

void QVMediaWebclientManger::openAvsMicWithIndexNum(std::int32_t micIndex) { openAvsMicWithIndex(micIndex); }

// Needs a joined server and a speaker with at least one nonzero channel id. The speaker's stream
// info is set before the mic opens, and both callbacks get the index text so their data can be
// traced back to this mic.
void QVMediaWebclientManger::openAvsMicWithIndex(std::int32_t micIndex) {
  if (!mIsQueryAvsSuc.load() || !isEngineMic(micIndex)) return;
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  const std::shared_ptr<QVUserItem> speaker = room ? room->speakerItemWithMicIndex(micIndex) : nullptr;
  if (!speaker || (speaker->getAudioChannelID() == 0 && speaker->getVideoChannelID() == 0)) return;
  updateAvsMicInfoWithIndex(micIndex);
  mEngine.OpenMic(static_cast<std::uint32_t>(micIndex), EngineCallbacks::OnMicVideoShow, micUserValue(micIndex),
                  EngineCallbacks::OnMicAudioShow, micUserValue(micIndex));
}

void QVMediaWebclientManger::updateAvsMicInfoWithIndex(std::int32_t micIndex) {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  const std::shared_ptr<QVUserItem> speaker = room ? room->speakerItemWithMicIndex(micIndex) : nullptr;
  if (!speaker) return;
  const STRU_AUDIO_INFO audio = speaker->getAudioInfo();
  const STRU_VIDEO_INFO video = speaker->getVideoInfo();
  mEngine.SetMicAudioInfo(static_cast<std::uint32_t>(micIndex), &audio);
  mEngine.SetMicVideoInfo(static_cast<std::uint32_t>(micIndex), &video);
  // The speaker's format comes from the room server: the player is given
  // only a rate it can take.
  if (audio.mlSamplesPerSec <= 0 || audio.mlSamplesPerSec > kMaxSampleRate) {
    Log("media: mic %d announces %lld samples per second; its player format stays", micIndex,
        static_cast<long long>(audio.mlSamplesPerSec));
    return;
  }
  std::shared_lock held(mPlayerLock);
  AudioPlayerSetSourceFormat(mPlayer, micIndex, static_cast<int>(audio.mlSamplesPerSec), audio.mbyChannels,
                             audio.mbyBitsPerSample);
}

void QVMediaWebclientManger::closeAvsMicWithNum(std::int32_t micIndex) { closeAvsMicWithIndex(micIndex); }

// The user's own capture stops when the mic is the one being spoken on, whether or not a server is
// joined.
void QVMediaWebclientManger::closeAvsMicWithIndex(std::int32_t micIndex) {
  if (mIsQueryAvsSuc.load() && isEngineMic(micIndex)) mEngine.CloseMic(static_cast<std::uint32_t>(micIndex));
  const std::shared_ptr<QVMicInfoItem> speaking = speakerMicInfoItem();
  if (speaking && speaking->micIndex() == micIndex) mCapture.stopCapture();
}

// Receive switches.

std::shared_ptr<QVMicInfoItem> QVMediaWebclientManger::micAtPosition(std::int32_t position) const {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (!room || position < 0) return nullptr;
  const QVCurrentRoomItem::MicList mics = room->micList();
  if (static_cast<std::size_t>(position) >= mics.size()) return nullptr;
  return mics[static_cast<std::size_t>(position)];
}

void QVMediaWebclientManger::openAudioMicOfIndex(std::int32_t micIndex) {
  const std::shared_ptr<QVMicInfoItem> mic = micAtPosition(micIndex);
  if (!mic || !mIsQueryAvsSuc.load() || !isEngineMic(micIndex)) return;
  // The receive state follows the mic's local audio switch.
  mEngine.SetMicAudioRecvState(static_cast<std::uint32_t>(micIndex), mic->localAudioOpenState(), true);
}

void QVMediaWebclientManger::closeAudioMicOfIndex(std::int32_t micIndex) {
  if (!mIsQueryAvsSuc.load() || !isEngineMic(micIndex)) return;
  mEngine.SetMicAudioRecvState(static_cast<std::uint32_t>(micIndex), false, true);
}

void QVMediaWebclientManger::openVideoMicOfIndex(std::int32_t micIndex) {
  const std::shared_ptr<QVMicInfoItem> mic = micAtPosition(micIndex);
  if (!mic || !mIsQueryAvsSuc.load() || !isEngineMic(micIndex)) return;
  // No mobile network is told apart here, so the setting that stops video
  // on one never applies.
  const bool receive = mic->localVideoOpenState() && mSession.uitily().getUserSwitchViedoIndex();
  mEngine.SetMicVideoRecvState(static_cast<std::uint32_t>(micIndex), receive, true);
}

void QVMediaWebclientManger::closeVideoMicOfIndex(std::int32_t micIndex) {
  // Unlike closeAudioMicOfIndex, this also needs a mic at that position before it clears
  // reception.
  if (!micAtPosition(micIndex) || !mIsQueryAvsSuc.load() || !isEngineMic(micIndex)) return;
  mEngine.SetMicVideoRecvState(static_cast<std::uint32_t>(micIndex), false, true);
}

// Speaking.

std::shared_ptr<QVMicInfoItem> QVMediaWebclientManger::speakerMicInfoItem() const {
  // The speaking mic is read on the capture queues and written on the loop, hence the lock.
  std::lock_guard held(mSpeakerLock);
  return mSpeakerMicInfoItem;
}

void QVMediaWebclientManger::setSpeakerMicInfoItem(std::shared_ptr<QVMicInfoItem> mic) {
  std::lock_guard held(mSpeakerLock);
  mSpeakerMicInfoItem = std::move(mic);
}

// Returns true when the call has been parked for the engine start, before the result is known. It
// returns false if the same speaker is already speaking, and stops the engine's speaking if
// another speaker's mic was held.
bool QVMediaWebclientManger::startSpeaker(const std::shared_ptr<QVMicInfoItem>& mic) {
  if (!mic || !isEngineMic(mic->micIndex())) return false;
  if (waitsForEngine([this, mic] { startSpeaker(mic); })) return true;
  const std::shared_ptr<QVMicInfoItem> held = speakerMicInfoItem();
  const std::shared_ptr<QVUserItem> heldSpeaker = held ? held->speakerUserItem() : nullptr;
  const bool sameSpeaker = held && heldSpeaker == mic->speakerUserItem();
  if (mStartSpeaker.load() && sameSpeaker) return false;
  if (!sameSpeaker) {
    mEngine.StopLocalVideo();
    mEngine.StopSpeak();
  }
  if (!beginSpeakWithMicInfoItem(mic)) return false;
  mStartSpeaker.store(true);
  setSpeakerMicInfoItem(mic);
  useMusicFormatOf(*mic);
  mCapture.setDelegate(this);
  const bool capturing = mCapture.startCapture(mic);
  const QVCaptureMedia::Devices opened = mCapture.openedDevices();
  // A failed capture undoes everything begun above through stopSpeaker, since mStartSpeaker is
  // already set.
  if (!capturing) {
    Log("media: capture did not start; the user does not speak");
    stopSpeaker();
  }
  // The user is told: a log line is not where anyone looks.
  if (!opened.camera || !opened.microphone) {
    if (QVMediaWebclientMangerDelegate* const listener = delegate()) listener->OnCaptureDevicesMissing(opened);
  }
  return capturing;
}

// Each failure undoes what was begun: a failed BeginSpeak stops speaking only, and later failures
// also stop the local video. The channel ids are stored on the mic before the room is told about
// the speaker.
bool QVMediaWebclientManger::beginSpeakWithMicInfoItem(const std::shared_ptr<QVMicInfoItem>& mic) {
  const std::int32_t micIndex = mic->micIndex();
  const auto engineMic = static_cast<std::uint32_t>(micIndex);
  if (!mEngine.BeginSpeak(engineMic)) {
    mEngine.StopSpeak();
    return false;
  }
  if (!mEngine.OpenLocalVideo(kVideoDeviceName, static_cast<int>(std::strlen(kVideoDeviceName)), engineMic)) {
    unwindSpeaking();
    return false;
  }
  // The ids announced to the room must be the streams' own: without them
  // nobody could receive the user.
  STRU_AUDIO_INFO audio;
  STRU_VIDEO_INFO video;
  if (!mEngine.GetSpeakAudioInfo(&audio) || !mEngine.GetSpeakVideoInfo(&video)) {
    Log("media: the engine did not tell the own streams; the user does not speak");
    unwindSpeaking();
    return false;
  }
  mic->setAudioChannelID(static_cast<std::uint32_t>(audio.mulChannelID));
  mic->setVideoChannelID(static_cast<std::uint32_t>(video.mulChannelID));
  if (mRoom.sendSpeakerInfoWithIndex(micIndex) != QVRoomWebClientManager::kSpeakerInfoSent) {
    unwindSpeaking();
    return false;
  }
  // The user's own frames and audio come back as those of the mic.
  mEngine.SetLocalVideoShowCallBack(kSendDevice, EngineCallbacks::OnMicVideoShow, micUserValue(micIndex));
  mEngine.SetLocalAudioShowCallBack(kSendDevice, EngineCallbacks::OnMicAudioShow, micUserValue(micIndex));
  return true;
}

void QVMediaWebclientManger::useMusicFormatOf(const QVMicInfoItem& mic) {
  // Music is mixed into the microphone block and played beside it, so it must
  // arrive in the block's format.
  const int rate = mic.audioSamplesPerSec();
  const int bits = mic.audioBitsPerSample();
  // The player's music source is given the format only after the music has accepted it, so the two
  // never disagree.
  if (!mMusic.setMicAudioFormat(rate, QVCaptureMedia::kAudioChannels, bits)) {
    Log("media: music cannot take the mic's format (%d Hz, %d bits); it keeps its own", rate, bits);
    return;
  }
  std::shared_lock held(mPlayerLock);
  AudioPlayerSetSourceFormat(mPlayer, kMusicSource, rate, QVCaptureMedia::kAudioChannels, bits);
}

// Stops speaking before the local video, the reverse of the order used in stopSpeaker.
void QVMediaWebclientManger::unwindSpeaking() {
  mEngine.StopSpeak();
  mEngine.StopLocalVideo();
}

void QVMediaWebclientManger::stopSpeaker() {
  // exchange lets only the first of several calls do the work. A second stopSpeaker, or one with
  // no speaking started, returns at once.
  if (!mStartSpeaker.exchange(false)) return;
  mMusic.stopPlayMuisc();
  mCapture.stopCapture();
  mEngine.StopLocalVideo();
  mEngine.StopSpeak();
}

// Unknown types change nothing. Only microphone-only stops the music as well; music-only leaves
// the microphone capture running but unsent.
void QVMediaWebclientManger::setSpeakerType(int type) {
  switch (type) {
    case kSpeakMicrophoneAndMusic:
      mIsOnlyMusic.store(false);
      break;
    case kSpeakMicrophoneOnly:
      mIsOnlyMusic.store(false);
      mMusic.stopPlayMuisc();
      break;
    case kSpeakMusicOnly:
      mIsOnlyMusic.store(true);
      break;
    default:
      break;
  }
}

// Outgoing media, on the capture queues.

void QVMediaWebclientManger::OnAudioDataBuff(const std::uint8_t* buff, std::size_t buffLen, std::uint64_t cap_tim) {
  // On the capture queue. The ring lock is taken after the early returns and released at the end,
  // with no return in between, so the music block stays valid while it is played, mixed and sent.
  if (!mIsQueryAvsSuc.load() || buff == nullptr) return;
  const std::shared_ptr<QVMicInfoItem> mic = speakerMicInfoItem();
  if (!mic) return;
  const std::uint32_t channel = mic->audioChannelID();
  const auto send = [&](const void* bytes, std::size_t length) {
    mEngine.SendAudioFrame(channel, bytes, static_cast<std::uint32_t>(std::min<std::size_t>(length, UINT32_MAX)),
                           cap_tim);
  };
  mMusic.readSourceBufferLock();
  const std::optional<QVMediaMusicSource::Block> music = mMusic.readSourceBuffer();
  // A block is used only when it has data and music is playing. It is also queued on the local
  // player, so the user hears the music that is sent.
  const bool musicReady = music && music->data != nullptr && mMusic.startPlayerMusicStatu();
  if (musicReady) queueOnPlayer(kMusicSource, music->data, music->length);
  // With music only, or the microphone muted, just the music block is sent; without music, nothing
  // is sent.
  if (mIsOnlyMusic.load() || mMiccrophoneIsMute.load()) {
    if (musicReady) send(music->data, music->length);
  } else if (musicReady) {
    // Copied into samples first: neither block need be aligned for them.
    const std::size_t samples = std::min(buffLen, music->length) / sizeof(std::int16_t);
    // The sizes are rounded so that odd lengths fit. For example, with buffLen 1920 and a
    // 2000-byte music block, 960 samples are mixed into 960 elements and 1920 bytes are sent; with
    // buffLen 1921, mixed has 961 elements.
    std::vector<std::int16_t> mixed((buffLen + 1) / sizeof(std::int16_t));
    std::vector<std::int16_t> added(samples);
    std::memcpy(mixed.data(), buff, buffLen);
    std::memcpy(added.data(), music->data, samples * sizeof(std::int16_t));
    MixPcm16(mixed.data(), added.data(), static_cast<int>(samples), music->gain);
    send(mixed.data(), buffLen);
  } else {
    send(buff, buffLen);
  }
  mMusic.readSourceBufferUnLock();
}

void QVMediaWebclientManger::OnVideoDataBuff(const std::uint8_t* buff, std::size_t buffLen, std::uint64_t cap_tim) {
  // Sent on the video channel stored on the speaking mic by beginSpeakWithMicInfoItem, with
  // lengths cut to UINT32_MAX.
  if (!mIsQueryAvsSuc.load() || buff == nullptr) return;
  const std::shared_ptr<QVMicInfoItem> mic = speakerMicInfoItem();
  if (!mic) return;
  mEngine.SendAvsVideoFrame(mic->videoChannelID(), buff,
                            static_cast<std::uint32_t>(std::min<std::size_t>(buffLen, UINT32_MAX)), cap_tim);
}

// Round-trip times.

void QVMediaWebclientManger::CalcRTTAvs(const std::string& address, std::uint16_t port, std::int64_t serverID) {
  // Deferred while the engine is starting; the result comes back as a receiver report event.
  if (waitsForEngine([this, address, port, serverID] { CalcRTTAvs(address, port, serverID); })) return;
  mEngine.CalcAvsRTT(static_cast<std::uint64_t>(mSession.currentUserID()), address.c_str(), port,
                     static_cast<std::uint64_t>(serverID));
}

// The server is found by address and port, and times above INT32_MAX are clamped. The room is
// notified only when the stored time changes.
void QVMediaWebclientManger::OnCalcTRR(std::uint32_t roundTripMs, const std::string& address, std::uint16_t port) {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  const std::shared_ptr<QVAVSInfoItem> server = room ? room->avsInfoItem(address, port) : nullptr;
  if (!server) return;
  const auto milliseconds = static_cast<std::int32_t>(std::min<std::uint32_t>(roundTripMs, INT32_MAX));
  if (server->roundTripTime() == milliseconds) return;
  server->setRoundTripTime(milliseconds);
  mRoom.OnCalcTRR(server);
}

// Engine events.

void QVMediaWebclientManger::onEngineEvent(int kind, const void* data) {
  // Runs on an engine thread. The generation is read when the event arrives, so an event from a
  // session closed before its posted call runs is dropped by postForSession.
  const std::uint64_t generation = mEngineGeneration.load();
  switch (kind) {
    case kAvsEventChannelStatistics: {
      STRU_CHANNEL_STAT_INFO info;
      // Payloads are copied here, so the posted call does not keep the engine's pointer.
      std::memcpy(&info, data, sizeof(info));
      postForSession(generation, [info](QVMediaWebclientManger& manager) { manager.onChannelStatistics(info); });
      break;
    }
    case kAvsEventJoinResult: {
      std::uint16_t state = 0;
      std::memcpy(&state, data, sizeof(state));
      postForSession(generation, [state](QVMediaWebclientManger& manager) { manager.onJoinAnswer(state); });
      break;
    }
    case kAvsEventReceiverReport: {
      const auto* rtt = static_cast<const STRU_RTT_INFO*>(data);
      if (rtt->mpszAddress == nullptr) return;
      // The address is read up to kMaxAddressText characters, so text with no terminator inside
      // that bound is cut rather than overrun.
      std::string address(rtt->mpszAddress, strnlen(rtt->mpszAddress, kMaxAddressText));
      postForSession(generation, [address = std::move(address), port = rtt->mwPort,
                                  milliseconds = rtt->muiRttMs](QVMediaWebclientManger& manager) {
        manager.OnCalcTRR(milliseconds, address, port);
      });
      break;
    }
    case kAvsEventRecvTotals: {
      STRU_RECV_TOTAL_INFO info;
      std::memcpy(&info, data, sizeof(info));
      postForSession(generation, [info](QVMediaWebclientManger& manager) { manager.onRecvTotals(info); });
      break;
    }
    default:
      break;
  }
}

// Own loss is averaged with the previous value unless that value is 0. For example, an old 4 and a
// rate of 0.02 (2%) give (4+2)/2 = 3.
void QVMediaWebclientManger::onChannelStatistics(const STRU_CHANNEL_STAT_INFO& info) {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (!room) return;
  // A send channel reports -1; a broken figure (NaN) counts as none.
  if (info.mfLossRate >= 0) {
    const float percent = info.mfLossRate * 100;
    const float old = room->selfLostRate();
    room->setSelfLostRate(old == 0 ? percent : (old + percent) * 0.5f);
    mRoom.OnNetworkLostRateWithMicIndex(-1);
  }
  // The peer's loss is stored on the speaker whose channel matches, and the room is told which mic
  // changed.
  if (const std::shared_ptr<QVUserItem> speaker = room->speakerItemWithChannelID(info.muiChannelID)) {
    speaker->setNetworkState(info.mfPeerLossRate, info.muiChannelID);
    mRoom.OnNetworkLostRateWithMicIndex(speaker->micIndex());
  }
}

// Each event carries one counter, so the delegate receives a single pair of counter id and count.
void QVMediaWebclientManger::onRecvTotals(const STRU_RECV_TOTAL_INFO& info) {
  if (QVMediaWebclientMangerDelegate* const listener = delegate()) {
    listener->OnRecvTotalNum({{static_cast<std::int64_t>(info.muiCounterId), info.mui64Count}});
  }
}

// Called on an engine thread. Zero or oversized sizes are dropped before the int casts. The
// product is computed in 64 bits, so, for example, 640x480 needs 921600 bytes and no overflow can
// occur.
void QVMediaWebclientManger::playMicVideo(const STRU_VIDEO_SHOW_DATA& frame, int micIndex) {
  if (frame.mpData == nullptr || frame.muiWidth == 0 || frame.muiHeight == 0 || frame.muiWidth > INT_MAX ||
      frame.muiHeight > INT_MAX) {
    return;
  }
  // The window reads width × height × 3 bytes.
  const std::uint64_t needed = std::uint64_t{frame.muiWidth} * frame.muiHeight * 3;
  if (frame.muiSize < needed) {
    Log("media: a frame of mic %d is shorter than its %ux%u pixels; dropped", micIndex, frame.muiWidth,
        frame.muiHeight);
    return;
  }
  // The delegate is called under the shared delegate lock, so setDelegate waits until this frame
  // has been handed over.
  std::shared_lock held(mDelegateLock);
  if (mDelegate != nullptr) {
    mDelegate->playMicVideo(frame.mpData, static_cast<int>(frame.muiWidth), static_cast<int>(frame.muiHeight),
                            micIndex);
  }
}

// The mic index is used directly as the player source, so each speaker's audio plays on its own
// source with the format set in updateAvsMicInfoWithIndex.
void QVMediaWebclientManger::playMicAudio(const char* pcm, std::uint32_t size, int micIndex) {
  queueOnPlayer(micIndex, pcm, size);
}

}  // namespace qv

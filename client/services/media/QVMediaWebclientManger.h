#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "client/platform/MainLoop.h"
#include "client/services/media/QVCaptureMedia.h"
#include "client/services/media/QVMediaEngine.h"
#include "client/services/room/QVRoomMediaPeer.h"

namespace qv {

class IAudioDeviceFactory;
class IWorkQueue;
class ThreadWorkQueue;
class QVAVSInfoItem;
class QVCurrentRoomItem;
class QVMediaMusicSource;
class QVMicInfoItem;
class QVRoomWebClientManager;
class QVSession;
class QVWebClientManager;
struct AudioPlayer;

// What the room window hears from the media manager. Every method is
// optional.
class QVMediaWebclientMangerDelegate {
 public:
  virtual ~QVMediaWebclientMangerDelegate() = default;
  // One frame of mic `index` (received, or the user's own while speaking):
  // width × height × 3 bytes of RGB24, valid only during the call. On the
  // engine's video thread, synchronously: copy and return.
  virtual void playMicVideo(const std::uint8_t* /*rgb24*/, int /*width*/, int /*height*/, int /*index*/) {}
  // Main thread: a media server was joined.
  virtual void OnConnMediaServerDone() {}
  // Main thread: no media server of the room could be joined (each one was
  // tried in turn); the room has no audio or video until the user picks a
  // line again.
  virtual void OnConnMediaServerFailed() {}
  // Main thread: one receive counter of the engine (0 all packets, 1..6 the
  // audio and video of mics 1..3) and its count.
  virtual void OnRecvTotalNum(const std::map<std::int64_t, std::uint64_t>& /*totals*/) {}
  // Main thread: speaking began without a device. Without a camera the user
  // is heard but not seen; without a microphone speaking did not start.
  virtual void OnCaptureDevicesMissing(const QVCaptureMedia::Devices& /*opened*/) {}
};

// The process-wide media manager: it drives the media engine for the entered
// room. It opens the engine with the room's token, chooses and joins one of
// the room's media servers (by the network operator's name), gives the
// engine a slot per room mic with the mic's formats and opens a mic's
// receiving with the formats of whoever speaks on it, switches each mic's
// audio and video receiving, lets the user speak (capture into the engine,
// with the music mixed into the microphone), plays the received audio on the
// audio player (mic N on source N, the user's music on source 0), hands the
// decoded frames to its delegate, and turns the engine's events into changes
// of the room state and calls on the room manager.
//
// The engine opens on a worker, not on the main thread: opening binds its
// sockets and starts its threads, long enough to hold up the room's first
// messages. Until the open is known on the main loop, what needs the engine
// (mic slots, the media-server join, speaking, round-trip probes) waits, and
// then runs in the order it came. Opening and closing run one at a time, in
// order, on that worker, so a room left while its engine still opens gets
// that engine closed after it.
//
// Main thread, but for the capture entry points (the capture queues) and the
// engine's callbacks (the engine's threads). Those never touch the room or
// this manager's main-thread state: events are posted to the main loop,
// carrying the engine session they belong to, so that a late one for a room
// already left is dropped; frames and audio blocks go straight to the
// delegate and the audio player, each under its own lock.
class QVMediaWebclientManger final : public QVRoomMediaPeer, public QVCaptureMediaDelegate {
 public:
  // The audio player: source 0 the user's music, 1..3 the received mics.
  static constexpr int kPlayerSources = 4;
  static constexpr int kPlayerBuffers = 18;
  static constexpr int kPlayerFrequency = 44100;
  static constexpr int kPlayerChannels = 2;
  static constexpr int kPlayerBitsPerSample = 16;
  static constexpr int kMusicSource = 0;
  // How long the media-server choice waits for the network operator before
  // it goes by the default operator.
  static constexpr Duration kOperatorTimeOut = std::chrono::seconds(5);
  // How long after the entry the engine starts. The room's answers to the
  // entry, and the first lines said as the user arrives, come in that time;
  // opening the engine (its threads, its socket, a few milliseconds of CPU
  // on each side) would otherwise compete with them for the cores. Short
  // beside the media-server join that follows it.
  static constexpr Duration kEngineStartDelay = std::chrono::milliseconds(100);
  // The device name the engine is given for the camera.
  static constexpr char kVideoDeviceName[] = "AVMediaTypeVideo";
  // Speaking modes (setSpeakerType).
  static constexpr int kSpeakMicrophoneAndMusic = 0;
  static constexpr int kSpeakMicrophoneOnly = 1;
  static constexpr int kSpeakMusicOnly = 2;

  struct Environment {
    QVSession* session = nullptr;  // must outlive the manager
    // The network operator; must outlive the manager.
    QVWebClientManager* web = nullptr;
    // Told of the join, the user's streams and the measurements; must
    // outlive the manager.
    QVRoomWebClientManager* room = nullptr;
    QVMediaEngine engine;
    // Must outlive the manager.
    QVCaptureMedia* capture = nullptr;
    // The music player's ring; null: no music. Must outlive the manager.
    QVMediaMusicSource* music = nullptr;
    // Where the audio player's device comes from; null: the system's.
    IAudioDeviceFactory* audioDevices = nullptr;
    Duration operatorTimeOut = kOperatorTimeOut;
    // Where the engine opens (and closes when it was still opening), one
    // task at a time in order; null: a worker of the manager's own. Must
    // outlive the manager, and run what the manager queued even after it.
    IWorkQueue* engineQueue = nullptr;
  };

  // Takes the engine's callbacks over from any earlier manager.
  explicit QVMediaWebclientManger(Environment environment);
  // Stops speaking, closes the engine and the audio player; no engine
  // callback reaches this manager once it returns.
  ~QVMediaWebclientManger() override;
  QVMediaWebclientManger(const QVMediaWebclientManger&) = delete;
  QVMediaWebclientManger& operator=(const QVMediaWebclientManger&) = delete;

  // The process's manager, over the process's engine, session, web-service
  // and room managers and capture; made on first use (it becomes the room
  // manager's media peer then) and never destroyed.
  static QVMediaWebclientManger& defaultWebClient();

  // Not owned; the room window while it is open. Once setDelegate returns,
  // no frame reaches the delegate it replaced: never call it from inside
  // playMicVideo.
  void setDelegate(QVMediaWebclientMangerDelegate* delegate);
  QVMediaWebclientMangerDelegate* delegate() const;

  // Any thread. The engine is open (false while it is still opening).
  bool isOpenAvsSuc() const { return mIsOpenAvsSuc.load(); }
  bool needQueryAvsSuc() const { return mNeedQueryAvsSuc.load(); }
  // A media server is joined: receiving and sending are allowed.
  bool isQueryAvsSuc() const { return mIsQueryAvsSuc.load(); }
  // The user is speaking.
  bool isStartSpeaker() const { return mStartSpeaker.load(); }
  bool miccrophoneIsMute() const { return mMiccrophoneIsMute.load(); }
  bool isOnlyMusic() const { return mIsOnlyMusic.load(); }

  // Returns once the manager's own worker has no open or close of the
  // engine left to run (with a queue given, the test runs it).
  void finishEngineWork();

  // The audio player, made and destroyed later on the main thread.
  void openPlayer();
  void closePlayer();
  // Main thread: the audio player while there is one.
  const AudioPlayer* audioPlayer() const { return mPlayer; }

  // The room (QVRoomMediaPeer). openAvsMedia returns before the engine is
  // open, which starts kEngineStartDelay later on the engine's worker; what
  // needs the engine meanwhile waits for it. closeAvsMedia may come at any
  // time after it.
  void openAvsMedia() override;
  void closeAvsMedia() override;
  void createAvsMicWithNumber(std::int32_t micIndex) override;
  void openAvsMicWithIndexNum(std::int32_t micIndex) override;
  void closeAvsMicWithNum(std::int32_t micIndex) override;
  std::shared_ptr<QVMicInfoItem> speakerMicInfoItem() const override;
  void setSpeakerMicInfoItem(std::shared_ptr<QVMicInfoItem> mic) override;
  // False when speaking could not start (everything it began is undone), and
  // when the user already speaks as the speaker of `mic`. While the engine
  // opens, speaking waits for it and the answer is true.
  bool startSpeaker(const std::shared_ptr<QVMicInfoItem>& mic) override;
  void stopSpeaker() override;
  void createAvsMeaia() override;
  void CalcRTTAvs(const std::string& address, std::uint16_t port, std::int64_t serverID) override;

  // Mics by index.
  void createAvsMicWithIndex(std::int32_t micIndex);
  void openAvsMicWithIndex(std::int32_t micIndex);
  void closeAvsMicWithIndex(std::int32_t micIndex);

  // The media-server choice: the operator is known (the web-service
  // manager's answer); choose and join now; the line chooser picked another
  // server (only once a join was answered).
  void OnCheckNetWorkType(int type);
  void queryConnAvs();
  void switchAvsQuery();

  // The room window's per-mic receive switches; `micIndex` is the position
  // in the room's mic list.
  void openAudioMicOfIndex(std::int32_t micIndex);
  void closeAudioMicOfIndex(std::int32_t micIndex);
  void openVideoMicOfIndex(std::int32_t micIndex);
  void closeVideoMicOfIndex(std::int32_t micIndex);

  // kSpeakMicrophoneAndMusic, kSpeakMicrophoneOnly (the music stops) or
  // kSpeakMusicOnly; other values do nothing.
  void setSpeakerType(int type);
  void setMiccrophoneIsMute(bool mute) { mMiccrophoneIsMute.store(mute); }
  // The gain of the received mics (sources 1..3), and of the music (source
  // 0, from the music player).
  void setGain(float gain);
  void OnMusicPlayVolumeChange(float volume);
  float getDefaultAudioInputDeviceVolume();
  bool setDefaultAudioInputDeviceVolume(float volume);
  // Which of the camera and the microphone could be captured now, before
  // the user asks for a mic.
  QVCaptureMedia::Devices captureDevices();

  // Capture (QVCaptureMediaDelegate), on the capture queues: one outgoing
  // audio block, one outgoing picture.
  void OnAudioDataBuff(const std::uint8_t* buff, std::size_t buffLen, std::uint64_t cap_tim) override;
  void OnVideoDataBuff(const std::uint8_t* buff, std::size_t buffLen, std::uint64_t cap_tim) override;

  // A measured round-trip time to the server at `address`:`port`.
  void OnCalcTRR(std::uint32_t roundTripMs, const std::string& address, std::uint16_t port);

  // The traffic counters: the manager counts no media traffic.
  std::uint64_t getFlowVideo() const { return 0; }
  std::uint64_t getFlowAudio() const { return 0; }

 private:
  struct EngineCallbacks;
  friend struct EngineCallbacks;

  std::shared_ptr<QVCurrentRoomItem> currentRoom() const;
  // Runs `call` on the main loop later, while this manager lives (and the
  // engine session `generation` lasts).
  void post(std::function<void(QVMediaWebclientManger&)> call);
  void postForSession(std::uint64_t generation, std::function<void(QVMediaWebclientManger&)> call);

  // Hands the open of the engine for `generation` to the engine's worker.
  void queueEngineOpen(std::uint64_t generation);
  // The engine's open on the worker is over (`opened`: it succeeded) for
  // the session `generation`.
  void onEngineStarted(std::uint64_t generation, bool opened);
  // While the engine opens: keeps `call` for when it is open, and says so.
  bool waitsForEngine(std::function<void()> call);

  void updateAvsMicConfigWithIndex(std::int32_t micIndex);
  void updateAvsMicInfoWithIndex(std::int32_t micIndex);
  bool beginSpeakWithMicInfoItem(const std::shared_ptr<QVMicInfoItem>& mic);
  void useMusicFormatOf(const QVMicInfoItem& mic);
  void unwindSpeaking();
  std::shared_ptr<QVMicInfoItem> micAtPosition(std::int32_t position) const;

  // Joining: the servers to try, in order, and the next one.
  void joinNextServer();
  void onJoinAnswer(std::uint16_t state);
  void onJoinFailed();
  void setJoined(bool joined);

  // Engine events, on the main loop.
  void onChannelStatistics(const STRU_CHANNEL_STAT_INFO& info);
  void onRecvTotals(const STRU_RECV_TOTAL_INFO& info);

  // The engine's callbacks, on its threads.
  void onEngineEvent(int kind, const void* data);
  void playMicVideo(const STRU_VIDEO_SHOW_DATA& frame, int micIndex);
  void playMicAudio(const char* pcm, std::uint32_t size, int micIndex);
  // Queues PCM on a source of the audio player, when there is one.
  void queueOnPlayer(int source, const void* bytes, std::size_t length);

  QVSession& mSession;
  QVWebClientManager& mWeb;
  QVRoomWebClientManager& mRoom;
  const QVMediaEngine mEngine;
  QVCaptureMedia& mCapture;
  QVMediaMusicSource& mMusic;
  IAudioDeviceFactory* const mAudioDevices;
  const Duration mOperatorTimeOut;

  // Read by the engine's and capture's threads.
  std::atomic<bool> mIsOpenAvsSuc{false};
  std::atomic<bool> mNeedQueryAvsSuc{false};
  std::atomic<bool> mIsQueryAvsSuc{false};
  std::atomic<bool> mStartSpeaker{false};
  std::atomic<bool> mMiccrophoneIsMute{false};
  std::atomic<bool> mIsOnlyMusic{false};
  // Changes whenever the engine opens or closes for a room.
  std::atomic<std::uint64_t> mEngineGeneration{0};

  mutable std::mutex mSpeakerLock;
  std::shared_ptr<QVMicInfoItem> mSpeakerMicInfoItem;  // guarded by mSpeakerLock

  // Held shared while a frame is handed over, exclusively to replace it.
  mutable std::shared_mutex mDelegateLock;
  QVMediaWebclientMangerDelegate* mDelegate = nullptr;  // guarded by mDelegateLock
  // Held shared while a block is queued, exclusively to make or destroy it.
  std::shared_mutex mPlayerLock;
  AudioPlayer* mPlayer = nullptr;  // guarded by mPlayerLock

  std::unique_ptr<ThreadWorkQueue> mOwnEngineQueue;
  IWorkQueue& mEngineQueue;
  // Main thread: the engine is opening for the current session (its start
  // may still wait for its delay), and what waits for it.
  bool mEngineStarting = false;
  // Main thread: the starting engine's open was handed to the worker.
  bool mEngineOpenQueued = false;
  std::vector<std::function<void()>> mAfterEngineStart;

  // Main thread: the join in progress.
  bool mAwaitingOperator = false;
  // Some join was answered (joined, or every server failed).
  bool mJoinAnswered = false;
  std::vector<std::shared_ptr<QVAVSInfoItem>> mJoinServers;
  std::size_t mJoinAt = 0;
  bool mJoinPending = false;

  // Posted calls run only while this lives.
  std::shared_ptr<QVMediaWebclientManger*> mAlive;
};

}  // namespace qv

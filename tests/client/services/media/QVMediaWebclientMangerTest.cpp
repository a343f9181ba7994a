/*
 * Tests the media manager that sits between the room manager and the media engine, using a fixture
 * that enters a room with four mics. The engine is a fake whose function table records each call
 * as a string, and a manual work queue stands in for the engine's worker. Capture comes from
 * manual sources and music from a fake ring. Room-server records, operator answers and engine
 * callbacks are pushed in, and the main loop is run by hand, so each test asserts the exact engine
 * calls and window calls that result. Engine-thread callbacks only post, so state changes show
 * only after `loop.runPending()`. Delays are stepped with `loop.advance` over `kEngineStartDelay`
 * and `kOperatorTimeOut`.
 */
#include "client/services/media/QVMediaWebclientManger.h"

#include <AL/al.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/model/QVAVSInfoItem.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVMicInfoItem.h"
#include "client/model/QVUitily.h"
#include "client/model/QVUserItem.h"
#include "client/platform/WorkQueue.h"
#include "client/platform/media/ManualCaptureSources.h"
#include "client/services/media/AudioPlayer.h"
#include "client/services/media/QVCaptureMedia.h"
#include "client/services/media/QVMediaMusicSource.h"
#include "testbed/web/FakeLaunchServices.h"
#include "tests/client/support/FakeMediaEngine.h"
#include "tests/client/support/LoopbackAudioDevice.h"
#include "tests/client/support/MicRoomFixture.h"

namespace qv {
namespace {

using testbed::WebReply;
using testing::FakeMediaEngine;
using ::testing::_;
using ::testing::Return;
using testing::micRecord;
using Calls = std::vector<std::string>;

// Stream ids the fake engine hands back as the user's own speaking streams. The audio id gets
// extra high bits in the fixture, so a test can check that only its low 32 bits are announced.
constexpr std::uint32_t kAudioChannel = 0xA1;
constexpr std::uint32_t kVideoChannel = 0xB1;
// Every capture stamp is this value, because the capture clock lambda returns it, so each sent
// audio block and video frame can be checked against it.
constexpr std::uint64_t kCaptureTime = 1'400'000'000'123;
// One capture audio block in bytes. `pcmBlock` defaults to it, so delivered, music and sent blocks
// all have the same length.
constexpr std::size_t kBlock = QVCaptureMedia::kAudioBlockBytes;

// One media server as the room server lists it; `avsRecord` turns it into the kernel's record.
struct Server {
  std::string name;
  std::uint32_t address;
  std::uint16_t port;
};

// Thin adapter so test tables can be written in `Server` values rather than kernel records.
RKN_STRU_AVS_INFO avsRecord(const Server& server) {
  return testing::avsRecord(server.name, server.address, server.port);
}

const Server kTelecom{"电信一线", 0x0A000001, 5000};
const Server kUnicom{"联通二线", 0x0A000002, 5002};
const Server kMobile{"移动三线", 0x0A000003, 5003};

// A block of 16-bit samples all of one value.
std::vector<std::uint8_t> pcmBlock(std::int16_t sample, std::size_t bytes = kBlock) {
  // The sample is copied to every even offset, so `pcmBlock(1000)` is `kBlock` bytes of the int16
  // 1000 in host byte order. An odd byte count leaves the last byte zero.
  std::vector<std::uint8_t> block(bytes);
  for (std::size_t i = 0; i + 1 < bytes; i += 2) std::memcpy(&block[i], &sample, 2);
  return block;
}

// What the room window hears from the media manager; frames come on the
// engine's thread.
struct RecordingMediaWindow final : QVMediaWebclientMangerDelegate {
  // Only the size, mic and first byte are recorded, which is enough to tell which picture arrived.
  // `rgb24` is read at index 0, so null or short frames must have been dropped before this is
  // reached.
  void playMicVideo(const std::uint8_t* rgb24, int width, int height, int index) override {
    add("playMicVideo " + std::to_string(width) + "x" + std::to_string(height) + " mic " + std::to_string(index) +
        " first " + std::to_string(rgb24[0]));
  }
  // Join outcomes are recorded by name, so tests can see whether the window was told once, twice
  // or not at all.
  void OnConnMediaServerDone() override { add("OnConnMediaServerDone"); }
  void OnConnMediaServerFailed() override { add("OnConnMediaServerFailed"); }
  // One line per counter, in the map's key order; a single total of {3, 99} reads "OnRecvTotalNum
  // 3 99".
  void OnRecvTotalNum(const std::map<std::int64_t, std::uint64_t>& totals) override {
    for (const auto& [counter, count] : totals) add("OnRecvTotalNum " + std::to_string(counter) + " " + std::to_string(count));
  }
  // Records which devices did open, as 0 or 1 flags; a missing camera alone reads "camera 0
  // microphone 1".
  void OnCaptureDevicesMissing(const QVCaptureMedia::Devices& opened) override {
    add(std::string("OnCaptureDevicesMissing camera ") + (opened.camera ? "1" : "0") + " microphone " +
        (opened.microphone ? "1" : "0"));
  }
  // Delegate calls arrive from the engine's threads as well as the main loop, so each append holds
  // the lock.
  void add(std::string line) {
    std::lock_guard held(lock);
    calls.push_back(std::move(line));
  }
  // Returns what was heard and leaves the record empty, so each expectation sees only the calls
  // since the previous take.
  Calls take() {
    std::lock_guard held(lock);
    return std::exchange(calls, {});
  }
  std::mutex lock;
  Calls calls;  // guarded by lock
};

// The music player's ring: blocks the test puts in, read under its lock.
struct FakeMusic final : QVMediaMusicSource {
  // The media manager brackets its reads with these two. Through them the test's `put` and the
  // manager's reads share one mutex.
  void readSourceBufferLock() override { lock.lock(); }
  void readSourceBufferUnLock() override { lock.unlock(); }
  // Moves the front block into `reading` and returns a view of it with the current gain. The view
  // is valid only until the next read overwrites `reading`. An empty ring gives `nullopt`, which
  // the outgoing-audio cases expect to add no music.
  std::optional<Block> readSourceBuffer() override {
    if (ring.empty()) return std::nullopt;
    reading = std::move(ring.front());
    ring.pop_front();
    return Block{reading.data(), reading.size(), gain};
  }
  // Keeps the last format asked for, so a test can compare it with the mic's format; it accepts
  // any format.
  bool setMicAudioFormat(int sampleRate, int channels, int bitsPerSample) override {
    format = {sampleRate, channels, bitsPerSample};
    return true;
  }
  // `playing` is whether the music counts at all; a stopped player's ready blocks are not sent,
  // per the outgoing-audio cases.
  bool startPlayerMusicStatu() const override { return playing.load(); }
  // Counts stops, so a test can check that ending a speech stopped the playing music exactly once.
  void stopPlayMuisc() override {
    ++stops;
    playing.store(false);
  }
  // Test side of the ring; it takes the same lock as the manager's reads.
  void put(std::vector<std::uint8_t> block) {
    std::lock_guard held(lock);
    ring.push_back(std::move(block));
  }

  std::mutex lock;
  std::deque<std::vector<std::uint8_t>> ring;  // guarded by lock
  std::vector<std::uint8_t> reading;           // guarded by lock
  // The volume handed out with each block. At 0.5, a music sample of 300 adds 150 to a captured
  // 1000, giving the 1150 expected when mixed.
  float gain = 0.5f;
  // Atomic because the capture thread reads these flags while the test thread changes them.
  std::atomic<bool> playing{false};
  std::atomic<int> stops{0};
  std::array<int, 3> format{};  // the last mic format given
};

// The web-service manager's peers of this client: the room entry goes to
// the room manager, the network operator to the media manager.
struct MediaPeers final : QVWebClientPeers {
  void enterRoom() override { room->enterRoom(); }
  void onGetRoomLoginInfoFailed(const std::string& reason) override { room->onGetRoomLoginInfoFailed(reason); }
  // The fixture clears `media` before it destroys the media manager, so a late operator answer
  // then reaches no one.
  void OnCheckNetWorkType(int type) override {
    if (media != nullptr) media->OnCheckNetWorkType(type);
  }
  // Set in the fixture's constructor before any room traffic; both stay unowned.
  QVRoomWebClientManager* room = nullptr;
  QVMediaWebclientManger* media = nullptr;
};

// The signed-in user in an entered room with four mics and two other
// users, the media manager over the fake engine, capture from manual
// sources and a fake music ring; the room manager reaches the media manager
// as the product's does.
class QVMediaWebclientMangerTest : public testing::MicRoomFixture {
 protected:
  QVMediaWebclientMangerTest() {
    // Default the kernel sends to queued, so speaking and server changes succeed unless a test
    // overrides them with its own expectation.
    ON_CALL(kernel.mediaKernel, SendSpeakerInfo).WillByDefault(Return(roomkernel::kSendQueued));
    ON_CALL(kernel.mediaKernel, ChangeAvs).WillByDefault(Return(roomkernel::kSendQueued));
    // The web-service manager reaches the room manager through `peers`; `media` can only be set
    // once the media manager exists below.
    peers.room = manager.get();
    web->setPeers(&peers);
    QVMediaWebclientManger::Environment environment = makeEnvironment();
    // The manual queue replaces the manager's own worker, so the test decides when engine work
    // runs. Leaving it out gives the manager its own worker, as the destruction test does.
    environment.engineQueue = &engineQueue;
    mediaManager = std::make_unique<QVMediaWebclientManger>(std::move(environment));
    peers.media = mediaManager.get();
    // The room manager forwards its media events to this media manager; it is detached again in
    // the destructor.
    manager->setMediaPeer(mediaManager.get());
    mediaManager->setDelegate(&window);

    // Every test starts inside the room with the engine opened and the four mic slots created,
    // since the start is run through its delay here.
    enterRoomWithMics();
    engineStarts();
    STRU_AUDIO_INFO ownAudio;
    // The id 0x77000000A1 has bits above 32 set. The announced speaker record carries only 0xA1,
    // which is what the speaking test asserts.
    ownAudio.mulChannelID = 0x7700000000ULL | kAudioChannel;
    STRU_VIDEO_INFO ownVideo;
    ownVideo.mulChannelID = kVideoChannel;
    engine.setSpeakStreams(ownAudio, ownVideo);
    // The record is taken here, so tests start with an empty call log while the opening sequence
    // stays available to the first test.
    setUpCalls = calls();
  }
  ~QVMediaWebclientMangerTest() override {
    // Detaches the room manager and web peers before the media manager is destroyed, so neither
    // can reach it afterwards.
    manager->setMediaPeer(nullptr);
    peers.media = nullptr;
    mediaManager.reset();
  }

  // Takes the fake engine's call log and empties it; most tests call this to discard what a setup
  // step caused.
  Calls calls() { return engine.takeCalls(); }

  // The manager's surroundings in this fixture; the engine's queue is left
  // to the caller.
  QVMediaWebclientManger::Environment makeEnvironment() {
    // The engine's queue is left unset on purpose. A manager built from this alone runs the engine
    // on its own worker.
    QVMediaWebclientManger::Environment environment;
    environment.session = session.get();
    environment.web = web.get();
    environment.room = manager.get();
    environment.engine = FakeMediaEngine::table();
    environment.capture = &capture;
    environment.music = &music;
    environment.audioDevices = &audioDevice;
    return environment;
  }
  // The engine's start falls due, its worker runs what it was given, and
  // the main loop hears.
  void engineStarts() {
    // All three steps are needed: the delay lets the start fall due, the queue runs the open on
    // the "worker", and the main loop delivers the result that sets `isOpenAvsSuc`.
    loop.advance(QVMediaWebclientManger::kEngineStartDelay);
    engineQueue.runAll();
    loop.runPending();
  }
  // The room server lists these media servers.
  void listServers(const std::vector<Server>& servers) {
    // The kernel callback gets only a pointer and a 16-bit count, so `records` must stay alive
    // through the call. An empty list passes a count of 0.
    std::vector<RKN_STRU_AVS_INFO> records;
    for (const Server& server : servers) records.push_back(avsRecord(server));
    kernel.media().OnAvsChanged(1, static_cast<std::uint16_t>(records.size()), records.data());
    loop.runPending();
  }
  // The operator query is answered with operator `code` before any
  // media-server list arrives.
  void knowOperator(int code) {
    // The answer carries the code after "isp_nu=". The loop runs until the web manager has stored
    // the parsed type, then once more so the hand-on to the media manager is delivered.
    services.SetOperatorAnswer(WebReply::Ok("isp_nu=" + std::to_string(code)));
    ASSERT_TRUE(web->getNetWorkType());
    ASSERT_TRUE(loop.runUntil([&] { return web->getNetWorkTypeDate().has_value(); }));
    loop.runPending();
  }
  // Joined to the telecom server.
  void join() {
    // Operator 1 picks the telecom line, and listing it starts the connect. `raiseJoin(1)` answers
    // success, and clearing both logs leaves the test in a joined state with nothing recorded.
    knowOperator(1);
    listServers({kTelecom});
    engine.raiseJoin(1);
    loop.runPending();
    ASSERT_TRUE(mediaManager->isQueryAvsSuc());
    calls();
    window.take();
  }
  // The room server puts `userID` on the mic with these stream ids.
  void putSpeaker(std::int64_t userID, std::uint8_t micIndex, std::uint32_t audio, std::uint32_t video) {
    // Audio is fixed at 22050 Hz, mono, 16-bit and video at 352x288, which is why expected strings
    // read "22050 1" and "352x288". A user id of 0 with zero streams empties the mic, which closes
    // it once joined.
    RKN_STRU_SPEAKER_INFO record;
    record.mui64SpeakerId = static_cast<std::uint64_t>(userID);
    record.mucMicIndex = micIndex;
    record.mAudio.muiChannelId = audio;
    record.mAudio.miSamplesPerSec = 22050;
    record.mAudio.mucChannels = 1;
    record.mAudio.mucBitsPerSample = 16;
    record.mVideo.muiChannelId = video;
    record.mVideo.musWidth = 352;
    record.mVideo.musHeight = 288;
    kernel.media().OnSpeakerList(&record, 1);
    loop.runPending();
  }
  // The room server lets the user speak on mic 1.
  void speakOnMic1() {
    // The room server's grant alone starts speaking on mic 1. The assertion guards later audio
    // checks, which need a running speech.
    kernel.media().OnBeginSpeak(1);
    loop.runPending();
    ASSERT_TRUE(mediaManager->isStartSpeaker());
    calls();
  }
  // Returns what the manual source returns. It is false once capture has been stopped, as the end
  // of the outgoing-audio test shows.
  bool deliverAudio(const std::vector<std::uint8_t>& block) { return audioSource->deliver(block.data(), block.size()); }

  FakeMediaEngine engine;
  ManualWorkQueue engineQueue;
  // Raw pointers are kept after ownership moves into `capture`, so tests can drive the sources and
  // ask whether they run; they live exactly as long as `capture`.
  ManualVideoSource* videoSource = new ManualVideoSource;
  ManualAudioSource* audioSource = new ManualAudioSource;
  // The clock lambda makes every capture stamp `kCaptureTime`, so sent blocks can be compared
  // exactly.
  QVCaptureMedia capture{std::unique_ptr<IVideoSource>(videoSource), std::unique_ptr<IAudioSource>(audioSource),
                         std::make_unique<ManualInputVolume>(), [] { return kCaptureTime; }};
  FakeMusic music;
  LoopbackAudioDevice audioDevice;
  RecordingMediaWindow window;
  MediaPeers peers;
  std::unique_ptr<QVMediaWebclientManger> mediaManager;
  // What the engine was asked while the room was entered.
  Calls setUpCalls;
};

TEST_F(QVMediaWebclientMangerTest, TheEngineOpensWithTheRoomTokenAndGetsEveryMicsFormats) {
  // The room token 77 follows the open. Then each of mics 0 to 3 gets its slot, then its video
  // format, then its audio format, in that order.
  Calls expected = {"OpenAvs", "SetAvsToken 77"};
  for (const char* mic : {"0", "1", "2", "3"}) {
    expected.push_back(std::string("CreateMic ") + mic);
    expected.push_back(std::string("SetMicVideoConf ") + mic + " 28 3 300 12");
    expected.push_back(std::string("SetMicAudioConf ") + mic + " 3 22050 32 1 16");
  }
  EXPECT_EQ(setUpCalls, expected);
  EXPECT_TRUE(mediaManager->isOpenAvsSuc());

  // Leaving the room closes the engine and nothing else.
  manager->LogOutRoom();
  EXPECT_EQ(calls(), Calls{"CloseAvs"});
  EXPECT_FALSE(mediaManager->isOpenAvsSuc());

  // An engine that does not open gets no token and no mics.
  engine.fail("OpenAvs");
  // The open fails, so the mic requested after it never reaches the engine; only the open attempt
  // is logged.
  mediaManager->openAvsMedia();
  mediaManager->createAvsMicWithIndex(1);
  engineStarts();
  EXPECT_EQ(calls(), Calls{"OpenAvs"});
  EXPECT_FALSE(mediaManager->isOpenAvsSuc());
  // A slot that exists already keeps its formats.
  engine.fail("OpenAvs", false);
  mediaManager->openAvsMedia();
  engineStarts();
  engine.fail("CreateMic");
  mediaManager->createAvsMicWithIndex(1);
  EXPECT_EQ(calls(), (Calls{"OpenAvs", "SetAvsToken 0", "CreateMic 1"}));
}

// The engine opens on its worker: whatever needs it comes after, in the
// order it was asked for.
TEST_F(QVMediaWebclientMangerTest, WhatNeedsTheEngineWaitsUntilItIsOpen) {
  // Closing first drops the fixture's engine, so every request below must wait for the next open.
  mediaManager->closeAvsMedia();
  knowOperator(1);
  calls();
  mediaManager->openAvsMedia();
  mediaManager->createAvsMicWithIndex(2);
  listServers({kTelecom});
  manager->getAllAvsNetDelay();
  kernel.media().OnBeginSpeak(1);
  loop.runPending();
  // The server list, the round-trip probe and the speak grant are all held back while the open is
  // pending.
  EXPECT_EQ(calls(), Calls{}) << "nothing reaches the engine before it is open";
  EXPECT_FALSE(mediaManager->isOpenAvsSuc());
  EXPECT_FALSE(mediaManager->isStartSpeaker());

  engineStarts();
  EXPECT_TRUE(mediaManager->isOpenAvsSuc());
  EXPECT_TRUE(mediaManager->isStartSpeaker());
  const Calls made = calls();
  // Returns a call's position, or `made.size()` when it is absent.
  const auto at = [&](const std::string& call) {
    return static_cast<std::size_t>(std::ranges::find(made, call) - made.begin());
  };
  ASSERT_GE(made.size(), 2u);
  EXPECT_EQ(Calls(made.begin(), made.begin() + 2), (Calls{"OpenAvs", "SetAvsToken 77"}));
  const std::vector<std::size_t> order = {at("CreateMic 2"), at("ConnectAvs 10001 10.0.0.1:5000 null 1 8001"),
                                          at("CalcAvsRTT 10001 10.0.0.1:5000 8001"), at("BeginSpeak 1")};
  // A missing call's index equals `made.size()`, which would break either the sort or the bound.
  // So this one check proves all four calls happened, in the order they were asked for.
  EXPECT_TRUE(std::ranges::is_sorted(order) && order.back() < made.size()) << ::testing::PrintToString(made);
}

TEST_F(QVMediaWebclientMangerTest, AnEngineThatDoesNotOpenFailsWhatWaitedForIt) {
  // Both the open and the connect are set to fail, to follow what waited for the engine through a
  // refused open.
  mediaManager->closeAvsMedia();
  knowOperator(1);
  calls();
  engine.fail("OpenAvs");
  engine.fail("ConnectAvs");
  mediaManager->openAvsMedia();
  mediaManager->createAvsMicWithIndex(2);
  listServers({kTelecom});
  engineStarts();
  EXPECT_FALSE(mediaManager->isOpenAvsSuc());
  // A refused open still sets the callback and tries the join; the engine refuses that too, and
  // the window is told once.
  EXPECT_EQ(calls(), (Calls{"OpenAvs", "SetEventCallBack null", "ConnectAvs 10001 10.0.0.1:5000 null 1 8001"}))
      << "no token and no mic slot; the join is tried and refused";
  EXPECT_EQ(window.take(), Calls{"OnConnMediaServerFailed"}) << "the window is not left waiting";
}

// Leaving (or leaving and entering again) while the engine still opens: it
// is closed after it opened, and only the last entry's engine stays open.
TEST_F(QVMediaWebclientMangerTest, LeavingWhileTheEngineOpensClosesItAfter) {
  mediaManager->closeAvsMedia();
  calls();
  mediaManager->openAvsMedia();
  mediaManager->createAvsMicWithIndex(1);
  // The start has fallen due but the queue has not run, so the open sits on the worker when the
  // room is left.
  loop.advance(QVMediaWebclientManger::kEngineStartDelay);
  ASSERT_EQ(engineQueue.pending(), 1u) << "the open is on the worker";
  manager->LogOutRoom();
  EXPECT_EQ(calls(), Calls{}) << "closing waits behind the open";
  engineStarts();
  // The close is queued behind the open, so it comes after it. Mic 1's request is dropped because
  // it belonged to the room that was left.
  EXPECT_EQ(calls(), (Calls{"OpenAvs", "SetAvsToken 77", "CloseAvs"})) << "the waiting mic belonged to the room left";
  EXPECT_FALSE(mediaManager->isOpenAvsSuc());
  EXPECT_EQ(window.take(), Calls{});

  // A second entry whose start is already queued is closed and reopened before the worker runs.
  // This puts three items on the queue.
  enterRoomWithMics();
  loop.advance(QVMediaWebclientManger::kEngineStartDelay);
  mediaManager->closeAvsMedia();
  mediaManager->openAvsMedia();
  mediaManager->createAvsMicWithIndex(0);
  loop.advance(QVMediaWebclientManger::kEngineStartDelay);
  EXPECT_EQ(engineQueue.pending(), 3u) << "the entry's open, its close and the new open";
  engineStarts();
  const Calls made = calls();
  ASSERT_GE(made.size(), 6u);
  // The first open is closed, and only the last request's open keeps its token and mic;
  // `isOpenAvsSuc` stays true.
  EXPECT_EQ(Calls(made.begin(), made.begin() + 6),
            (Calls{"OpenAvs", "SetAvsToken 77", "CloseAvs", "OpenAvs", "SetAvsToken 77", "CreateMic 0"}));
  EXPECT_TRUE(mediaManager->isOpenAvsSuc());
}

// The engine starts a moment after the entry, so that opening it does not
// compete with the entry's answers and the first lines said in the room;
// a room left (or entered again) before then never opens the engine it
// was entered with.
TEST_F(QVMediaWebclientMangerTest, TheEngineStartsAMomentAfterTheEntry) {
  manager->LogOutRoom();
  calls();
  enterRoomWithMics();
  // One millisecond short of the delay, nothing must be queued yet.
  loop.advance(QVMediaWebclientManger::kEngineStartDelay - std::chrono::milliseconds(1));
  EXPECT_EQ(engineQueue.pending(), 0u) << "nothing on the worker before the delay";
  // A line said meanwhile reaches the window with no engine work before it.
  roomDelegate.messages.clear();
  // A public chat line arrives meanwhile; running the fixture's last queue and the loop delivers
  // it to the room delegate before any engine work.
  kernel.base().OnChatMessage(QVBaseMessageItem::kChatPublic, kFriend, 0, "", "2:,,0,0", "hello");
  queues.back()->runAll();
  loop.runPending();
  ASSERT_EQ(roomDelegate.messages.size(), 1u);
  EXPECT_EQ(roomDelegate.messages[0]->content(), "hello");
  EXPECT_EQ(engineQueue.pending(), 0u);
  // The last millisecond makes the start due, and exactly one open is queued.
  loop.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(engineQueue.pending(), 1u);
  engineStarts();
  EXPECT_TRUE(mediaManager->isOpenAvsSuc());

  manager->LogOutRoom();
  calls();
  // The room is entered and left within the delay, with a mic asked for in between. Nothing
  // reaches the engine and it stays closed.
  enterRoomWithMics();
  mediaManager->createAvsMicWithIndex(2);
  manager->LogOutRoom();
  engineStarts();
  EXPECT_EQ(calls(), Calls{}) << "no open, no close, no mic";
  EXPECT_FALSE(mediaManager->isOpenAvsSuc());

  // Entered again before the delay: one open, for the last entry.
  enterRoomWithMics();
  // The room is entered again halfway through the delay. By the time the first entry's start would
  // fall due, nothing is queued, because that start was dropped; the new open falls due half a
  // delay later.
  loop.advance(QVMediaWebclientManger::kEngineStartDelay / 2);
  mediaManager->closeAvsMedia();
  mediaManager->openAvsMedia();
  loop.advance(QVMediaWebclientManger::kEngineStartDelay / 2);
  EXPECT_EQ(engineQueue.pending(), 0u) << "the first entry's start was dropped";
  engineStarts();
  const Calls made = calls();
  // One open for the last entry and no close, because the dropped start never opened anything.
  EXPECT_EQ(std::ranges::count(made, "OpenAvs"), 1);
  EXPECT_EQ(std::ranges::count(made, "CloseAvs"), 0);
  EXPECT_TRUE(mediaManager->isOpenAvsSuc());
}

// With the manager's own worker: a manager destroyed while its engine is
// still opening leaves no engine running.
TEST_F(QVMediaWebclientMangerTest, DestroyedWhileTheEngineOpensLeavesItClosed) {
  // The fixture's manager is detached and destroyed so that only `own` is driving the fake engine.
  manager->setMediaPeer(nullptr);
  mediaManager.reset();
  calls();
  // The manager's own worker: no engine queue handed in.
  auto own = std::make_unique<QVMediaWebclientManger>(makeEnvironment());
  // The fake blocks the open on the manager's own worker until released, so destruction can start
  // while the open is in flight.
  engine.holdOpen();
  own->openAvsMedia();
  own->createAvsMicWithIndex(1);
  loop.advance(QVMediaWebclientManger::kEngineStartDelay);
  engine.waitForHeldOpen();
  // Destruction runs on another thread because it has to wait for the held open. Releasing it lets
  // the open finish, and then the engine is closed.
  std::thread destroying([&] { own.reset(); });
  engine.releaseOpen();
  destroying.join();
  // The mic asked for before the open is not created; the open's token still precedes the close.
  EXPECT_EQ(calls(), (Calls{"OpenAvs", "SetAvsToken 77", "CloseAvs"}));
  loop.runPending();
  // The open's posted answer finds no manager, so running the loop changes nothing.
  EXPECT_EQ(calls(), Calls{}) << "the open's answer reached no one";
}

TEST_F(QVMediaWebclientMangerTest, TheServerIsChosenByTheOperatorsName) {
  knowOperator(4);  // 联通
  // `preselected` is a line chosen before the list arrives. `joined` is the address connected to,
  // or none, and `selectedAfter` is the name stored as chosen afterwards.
  struct Case {
    const char* what;
    std::vector<Server> servers;
    std::optional<Server> preselected;
    std::optional<std::string> joined;
    std::optional<std::string> selectedAfter;
  };
  // Operator code 4 matches `kUnicom`'s name. With no name matching, the first listed server is
  // joined but not stored. A preselected line wins over the operator, and an empty list joins
  // nothing.
  const std::vector<Case> cases = {
      {"a name with the operator's", {kTelecom, kUnicom}, std::nullopt, "10.0.0.2:5002", kUnicom.name},
      {"no name with it: the first, not stored", {kTelecom, kMobile}, std::nullopt, "10.0.0.1:5000", std::nullopt},
      {"a chosen line stays chosen", {kTelecom, kUnicom, kMobile}, kMobile, "10.0.0.3:5003", kMobile.name},
      {"no servers", {}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case reopens the engine, so earlier joins and selections do not leak into it.
    mediaManager->closeAvsMedia();
    mediaManager->openAvsMedia();
    engineStarts();
    room->setSelectedAvsInfoItem(
        c.preselected ? QVAVSInfoItem::initWithName(c.preselected->name, static_cast<std::int32_t>(c.preselected->address),
                                                    c.preselected->port)
                      : nullptr);
    calls();
    listServers(c.servers);
    if (c.joined) {
      EXPECT_EQ(calls(), (Calls{"SetEventCallBack null", "ConnectAvs 10001 " + *c.joined + " null 1 8001"}));
    } else {
      EXPECT_EQ(calls(), Calls{});
    }
    const auto selected = room->selectedAvsInfoItem();
    EXPECT_EQ(selected ? std::optional<std::string>(selected->avsName()) : std::nullopt, c.selectedAfter);
  }
}

TEST_F(QVMediaWebclientMangerTest, AJoinTellsTheRoomOpensTheSpeakersMicsAndTellsTheWindow) {
  putSpeaker(kFriend, 1, 500, 501);
  // Mic 2's speaker has no streams, so it will not open even once joined.
  putSpeaker(kOther, 2, 0, 0);  // no streams to receive
  EXPECT_EQ(calls(), Calls{}) << "no mic opens before a join";
  knowOperator(1);
  listServers({kUnicom, kTelecom});
  calls();

  // Operator 1 chose telecom although unicom is listed first, so the room is told of telecom
  // exactly once.
  EXPECT_CALL(kernel.mediaKernel, ChangeAvs(kTelecom.address, kTelecom.port)).WillOnce(Return(roomkernel::kSendQueued));
  engine.raiseJoin(1);
  // The engine thread only posts, so nothing changes until the main loop runs.
  EXPECT_FALSE(mediaManager->isQueryAvsSuc()) << "the engine thread only posts";
  EXPECT_EQ(window.take(), Calls{});
  loop.runPending();
  EXPECT_TRUE(mediaManager->isQueryAvsSuc());
  EXPECT_TRUE(manager->isQueryAvsSuc());
  // Only mic 1 opens after the join: its audio info, then its video info, then the open. Mic 2 has
  // no stream and is skipped.
  EXPECT_EQ(calls(), (Calls{"SetMicAudioInfo 1 22050 1 channel 500", "SetMicVideoInfo 1 352x288 channel 501",
                            "OpenMic 1 1 1"}));
  EXPECT_EQ(window.take(), Calls{"OnConnMediaServerDone"});

  // A later speaker's mic opens at once; a mic without one closes.
  putSpeaker(kOther, 3, 600, 0);
  EXPECT_EQ(calls(), (Calls{"SetMicAudioInfo 3 22050 1 channel 600", "SetMicVideoInfo 3 352x288 channel 0",
                            "OpenMic 3 3 3"}));
  putSpeaker(0, 3, 0, 0);
  EXPECT_EQ(calls(), Calls{"CloseMic 3"});
}

TEST_F(QVMediaWebclientMangerTest, AFailedJoinTriesTheNextServerAndAtLastTellsTheWindow) {
  knowOperator(1);
  listServers({kUnicom, kTelecom, kMobile});
  // The operator's telecom line is tried first, although unicom is listed first.
  EXPECT_EQ(calls(), (Calls{"SetEventCallBack null", "ConnectAvs 10001 10.0.0.1:5000 null 1 8001"}));
  // No server change may reach the room while joins fail.
  EXPECT_CALL(kernel.mediaKernel, ChangeAvs).Times(0);

  engine.raiseJoin(0);
  loop.runPending();
  // A failed join moves on to the next line: unicom, then mobile, in list order after the chosen
  // one.
  EXPECT_EQ(calls(), (Calls{"SetEventCallBack null", "ConnectAvs 10001 10.0.0.2:5002 null 1 8001"}));
  EXPECT_FALSE(mediaManager->isQueryAvsSuc());
  // The last server is refused by the engine at once.
  engine.fail("ConnectAvs");
  // The last line is refused synchronously, so the window hears of the failure at once and nothing
  // is retried.
  engine.raiseJoin(0);
  loop.runPending();
  EXPECT_EQ(calls(), (Calls{"SetEventCallBack null", "ConnectAvs 10001 10.0.0.3:5003 null 1 8001"}));
  EXPECT_EQ(window.take(), Calls{"OnConnMediaServerFailed"});
  EXPECT_FALSE(mediaManager->isQueryAvsSuc());
  // An answer nobody waits for changes nothing.
  engine.raiseJoin(1);
  loop.runPending();
  EXPECT_FALSE(mediaManager->isQueryAvsSuc());
  EXPECT_EQ(window.take(), Calls{});
  ::testing::Mock::VerifyAndClearExpectations(&kernel.mediaKernel);

  // The user picks a line again; the room is told of the server that joined.
  engine.fail("ConnectAvs", false);
  // Switching lines restarts the search. The first answer fails and moves on, and the success on
  // unicom is then reported to the room, stored as chosen and told to the window.
  mediaManager->switchAvsQuery();
  engine.raiseJoin(0);
  EXPECT_CALL(kernel.mediaKernel, ChangeAvs(kUnicom.address, kUnicom.port)).WillOnce(Return(roomkernel::kSendQueued));
  engine.raiseJoin(1);
  loop.runPending();
  EXPECT_TRUE(mediaManager->isQueryAvsSuc());
  EXPECT_EQ(room->selectedAvsInfoItem()->avsName(), kUnicom.name);
  EXPECT_EQ(window.take(), Calls{"OnConnMediaServerDone"});
}

TEST_F(QVMediaWebclientMangerTest, WithoutAnOperatorAnswerTheDefaultOperatorChoosesAfterTheTimeOut) {
  // The query fails: the connection ends without an answer.
  WebReply noAnswer;
  noAnswer.mbClose = true;
  services.SetOperatorAnswer(noAnswer);
  listServers({kUnicom, kTelecom});
  // The query ends without an answer, and the listed servers wait for the operator time-out.
  ASSERT_TRUE(settled());
  EXPECT_EQ(calls(), Calls{});
  // One millisecond short of the time-out nothing joins; at the time-out the telecom line is
  // joined.
  loop.advance(QVMediaWebclientManger::kOperatorTimeOut - std::chrono::milliseconds(1));
  EXPECT_EQ(calls(), Calls{});
  loop.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(calls(), (Calls{"SetEventCallBack null", "ConnectAvs 10001 10.0.0.1:5000 null 1 8001"}));

  // The late answer (as the web-service manager hands it on) joins nothing
  // more.
  mediaManager->OnCheckNetWorkType(4);
  loop.runPending();
  EXPECT_EQ(calls(), Calls{});
}

TEST_F(QVMediaWebclientMangerTest, TheOperatorAnswerChoosesWhenItComes) {
  services.SetOperatorAnswer(WebReply::Ok("isp_nu=5"));
  listServers({kTelecom, kUnicom});
  // The predicate discards engine calls as it polls. It stops once a connect was made or a line
  // was stored; code 5 selects unicom.
  ASSERT_TRUE(loop.runUntil([&] { return !engine.takeCalls().empty() || room->selectedAvsInfoItem(); }));
  EXPECT_EQ(room->selectedAvsInfoItem()->avsName(), kUnicom.name);
  // Had the time-out not been cancelled, passing it here would have logged a second connect.
  loop.advance(QVMediaWebclientManger::kOperatorTimeOut);
  EXPECT_EQ(calls(), Calls{}) << "the time-out was cancelled";
}

TEST_F(QVMediaWebclientMangerTest, SwitchingLinesWaitsForAJoinAnswer) {
  knowOperator(1);
  listServers({kTelecom, kUnicom});
  calls();
  // Choosing unicom and switching before the first join answers does nothing; a connect is already
  // in flight.
  room->setSelectedAvsInfoItem(room->avsInfoList().back());
  mediaManager->switchAvsQuery();
  EXPECT_EQ(calls(), Calls{});
  engine.raiseJoin(1);
  loop.runPending();
  // After the answer, a switch connects to the line chosen earlier, 10.0.0.2.
  calls();
  mediaManager->switchAvsQuery();
  EXPECT_EQ(calls(), (Calls{"SetEventCallBack null", "ConnectAvs 10001 10.0.0.2:5002 null 1 8001"}));
}

TEST_F(QVMediaWebclientMangerTest, MicsOpenOnlyWhenJoinedAndWithAStream) {
  putSpeaker(kFriend, 1, 500, 0);
  putSpeaker(kOther, 2, 0, 0);
  calls();
  struct Case {
    const char* what;
    std::int32_t mic;
    Calls expected;
  };
  // Mic 1 carries only an audio stream of 500, so its video info goes out with channel 0.
  const Calls openMic1 = {"SetMicAudioInfo 1 22050 1 channel 500", "SetMicVideoInfo 1 352x288 channel 0",
                          "OpenMic 1 1 1"};
  // Before any join, opening and closing mic 1 reach no engine.
  mediaManager->openAvsMicWithIndex(1);
  mediaManager->closeAvsMicWithIndex(1);
  EXPECT_EQ(calls(), Calls{}) << "not joined";
  join();
  // Only a speaker with at least one stream opens. An empty mic, a speaker without streams and
  // index 7 all give no call.
  const std::vector<Case> cases = {
      {"a speaker with an audio stream", 1, openMic1},
      {"a speaker without streams", 2, {}},
      {"nobody on the mic", 0, {}},
      {"no such mic", 7, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mediaManager->openAvsMicWithIndex(c.mic);
    EXPECT_EQ(calls(), c.expected);
  }
  mediaManager->closeAvsMicWithIndex(1);
  EXPECT_EQ(calls(), Calls{"CloseMic 1"});
}

TEST_F(QVMediaWebclientMangerTest, ReceiveSwitches) {
  // Sets the session's video switch that gates receiving video, alongside the mic's own seen-off
  // flag.
  const auto switchVideo = [&](bool on) { session->uitily().setUserSwitchViedoIndex(on); };
  // Before any join, the four receive switches reach no engine.
  mediaManager->openAudioMicOfIndex(1);
  mediaManager->openVideoMicOfIndex(1);
  mediaManager->closeAudioMicOfIndex(1);
  mediaManager->closeVideoMicOfIndex(1);
  EXPECT_EQ(calls(), Calls{}) << "not joined";
  join();
  const auto mic1 = room->micInfoItemWithMicIndex(1);
  struct Case {
    const char* what;
    bool micAudio;
    bool micVideo;
    bool setting;
    std::function<void()> act;
    Calls expected;
  };
  // The second number sent is 1 only when the request is on and the mic's own flag agrees. Video
  // also needs the session switch. Index 4 is past the room's mics 0 to 3, so nothing is sent for
  // it.
  const std::vector<Case> cases = {
      {"audio on", true, true, true, [&] { mediaManager->openAudioMicOfIndex(1); }, {"SetMicAudioRecvState 1 1 1"}},
      {"audio on, the mic heard off", false, true, true, [&] { mediaManager->openAudioMicOfIndex(1); },
       {"SetMicAudioRecvState 1 0 1"}},
      {"audio off", true, true, true, [&] { mediaManager->closeAudioMicOfIndex(1); }, {"SetMicAudioRecvState 1 0 1"}},
      {"audio on beyond the list", true, true, true, [&] { mediaManager->openAudioMicOfIndex(4); }, {}},
      {"video on", true, true, true, [&] { mediaManager->openVideoMicOfIndex(1); }, {"SetMicVideoRecvState 1 1 1"}},
      {"video on, the mic seen off", true, false, true, [&] { mediaManager->openVideoMicOfIndex(1); },
       {"SetMicVideoRecvState 1 0 1"}},
      {"video on, switchVedio off", true, true, false, [&] { mediaManager->openVideoMicOfIndex(1); },
       {"SetMicVideoRecvState 1 0 1"}},
      {"video off", true, true, true, [&] { mediaManager->closeVideoMicOfIndex(1); }, {"SetMicVideoRecvState 1 0 1"}},
      {"video off beyond the list", true, true, true, [&] { mediaManager->closeVideoMicOfIndex(4); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case sets both mic flags and the switch, so no case inherits the one before it.
    mic1->setLocalAudioOpenState(c.micAudio);
    mic1->setLocalVideoOpenState(c.micVideo);
    switchVideo(c.setting);
    c.act();
    EXPECT_EQ(calls(), c.expected);
  }
}

TEST_F(QVMediaWebclientMangerTest, SpeakingCallsTheEngineInOrderAndAnnouncesTheStreams) {
  join();
  RKN_STRU_SPEAKER_INFO announced;
  // Captures the announced speaker record, so its stream ids can be checked after the speech
  // starts.
  EXPECT_CALL(kernel.mediaKernel, SendSpeakerInfo(_)).WillOnce([&](const RKN_STRU_SPEAKER_INFO* record) {
    announced = *record;
    return roomkernel::kSendQueued;
  });
  kernel.media().OnBeginSpeak(1);
  loop.runPending();
  // The order of steps: begin speaking, open the camera, read the audio and video stream info,
  // then register the local video and audio callbacks.
  EXPECT_EQ(calls(), (Calls{"BeginSpeak 1", "OpenLocalVideo AVMediaTypeVideo 16 1", "GetSpeakAudioInfo",
                            "GetSpeakVideoInfo", "SetLocalVideoShowCallBack 0 1", "SetLocalAudioShowCallBack 0 1"}));
  EXPECT_TRUE(mediaManager->isStartSpeaker());
  const auto mic1 = room->micInfoItemWithMicIndex(1);
  // The music is asked for the mic's sample rate and bit depth with 2 channels, so it can be mixed
  // into microphone blocks.
  EXPECT_EQ(music.format, (std::array<int, 3>{mic1->audioSamplesPerSec(), 2, mic1->audioBitsPerSample()}))
      << "music joins the microphone block in its format";
  EXPECT_EQ(announced.mAudio.muiChannelId, kAudioChannel) << "the low 32 bits";
  EXPECT_EQ(announced.mVideo.muiChannelId, kVideoChannel);
  EXPECT_TRUE(audioSource->isRunning());
  EXPECT_TRUE(videoSource->isRunning());

  // The user's own frames come back as mic 1's.
  std::vector<std::uint8_t> pixels(4 * 2 * 3, 9);
  // A local frame from the engine reaches the window as mic 1's, the mic being spoken on.
  engine.showLocalVideo({0, pixels.data(), static_cast<std::uint32_t>(pixels.size()), 4, 2, 24});
  EXPECT_EQ(window.take(), Calls{"playMicVideo 4x2 mic 1 first 9"});

  // Again as the same speaker: refused, nothing done.
  EXPECT_FALSE(mediaManager->startSpeaker(room->micInfoItemWithMicIndex(1)));
  EXPECT_EQ(calls(), Calls{});

  // The music is playing, so ending the speech stops it exactly once, besides stopping the camera
  // and the speech.
  music.playing.store(true);
  manager->stopSpeak();
  EXPECT_EQ(calls(), (Calls{"StopLocalVideo", "StopSpeak"}));
  EXPECT_FALSE(mediaManager->isStartSpeaker());
  EXPECT_EQ(music.stops.load(), 1);
  EXPECT_FALSE(audioSource->isRunning());
  EXPECT_EQ(mediaManager->speakerMicInfoItem()->micIndex(), 1) << "the mic stays set";
  // A second stop finds nothing running and makes no engine calls.
  mediaManager->stopSpeaker();
  EXPECT_EQ(calls(), Calls{}) << "stopping twice";
}

TEST_F(QVMediaWebclientMangerTest, AMissingDeviceIsToldAndWithoutACameraTheUserSpeaksWithSoundOnly) {
  join();
  const auto mic = room->micInfoItemWithMicIndex(1);
  window.take();
  // Without a camera, speaking still starts with sound only, and the window is told which devices
  // opened.
  videoSource->setAvailable(false);
  mediaManager->setSpeakerMicInfoItem(mic);
  EXPECT_TRUE(mediaManager->startSpeaker(mic));
  EXPECT_TRUE(mediaManager->isStartSpeaker());
  EXPECT_TRUE(audioSource->isRunning());
  EXPECT_FALSE(videoSource->isRunning());
  EXPECT_EQ(window.take(), Calls{"OnCaptureDevicesMissing camera 0 microphone 1"});
  mediaManager->stopSpeaker();

  // Without a microphone, speaking is refused altogether, and the window hears that neither device
  // opened.
  audioSource->setAvailable(false);
  EXPECT_FALSE(mediaManager->startSpeaker(mic));
  EXPECT_FALSE(mediaManager->isStartSpeaker());
  EXPECT_EQ(window.take(), Calls{"OnCaptureDevicesMissing camera 0 microphone 0"});
  videoSource->setAvailable(true);
  audioSource->setAvailable(true);

  // With both devices nothing is told.
  EXPECT_TRUE(mediaManager->startSpeaker(mic));
  EXPECT_EQ(window.take(), Calls{});
}

TEST_F(QVMediaWebclientMangerTest, AFailureAtEachStepOfSpeakingUnwindsIt) {
  join();
  const auto mic = room->micInfoItemWithMicIndex(1);
  // The first four calls of every attempt. They set what each later failure has to undo.
  const Calls begun = {"BeginSpeak 1", "OpenLocalVideo AVMediaTypeVideo 16 1", "GetSpeakAudioInfo",
                       "GetSpeakVideoInfo"};
  struct Case {
    const char* what;
    std::function<void(bool)> fault;
    Calls expected;
  };
  // A failure at or before reading stream info stops the speech and then the camera. A missing
  // microphone is found after the callbacks are set, and undoes in the reverse order: camera
  // first, then speech.
  const std::vector<Case> cases = {
      {"BeginSpeak", [&](bool on) { engine.fail("BeginSpeak", on); }, {"BeginSpeak 1", "StopSpeak"}},
      {"OpenLocalVideo",
       [&](bool on) { engine.fail("OpenLocalVideo", on); },
       {"BeginSpeak 1", "OpenLocalVideo AVMediaTypeVideo 16 1", "StopSpeak", "StopLocalVideo"}},
      {"GetSpeakVideoInfo",
       [&](bool on) { engine.fail("GetSpeakVideoInfo", on); },
       {"BeginSpeak 1", "OpenLocalVideo AVMediaTypeVideo 16 1", "GetSpeakAudioInfo", "GetSpeakVideoInfo",
        "StopSpeak", "StopLocalVideo"}},
      {"the speaker record not sent",
       [&](bool on) {
         // A send that finds no connection counts as a failure of speaking, just as an engine
         // refusal does.
         ON_CALL(kernel.mediaKernel, SendSpeakerInfo)
             .WillByDefault(Return(on ? roomkernel::kSendNoConnection : roomkernel::kSendQueued));
       },
       {"BeginSpeak 1", "OpenLocalVideo AVMediaTypeVideo 16 1", "GetSpeakAudioInfo", "GetSpeakVideoInfo",
        "StopSpeak", "StopLocalVideo"}},
      {"no microphone",
       [&](bool on) { audioSource->setAvailable(!on); },
       {"BeginSpeak 1", "OpenLocalVideo AVMediaTypeVideo 16 1", "GetSpeakAudioInfo", "GetSpeakVideoInfo",
        "SetLocalVideoShowCallBack 0 1", "SetLocalAudioShowCallBack 0 1", "StopLocalVideo", "StopSpeak"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mediaManager->setSpeakerMicInfoItem(mic);
    c.fault(true);
    EXPECT_FALSE(mediaManager->startSpeaker(mic));
    // The fault is cleared before checking, so the next case starts from working devices and
    // engine.
    c.fault(false);
    EXPECT_EQ(calls(), c.expected);
    // After every unwind, neither the speaking flag nor either capture source is left running.
    EXPECT_FALSE(mediaManager->isStartSpeaker());
    EXPECT_FALSE(audioSource->isRunning());
    EXPECT_FALSE(videoSource->isRunning());
  }
  // Another user's mic than the one held: the engine's speaking is stopped
  // first.
  mediaManager->setSpeakerMicInfoItem(room->micInfoItemWithMicIndex(2));
  EXPECT_TRUE(mediaManager->startSpeaker(mic));
  const Calls made = calls();
  ASSERT_GE(made.size(), 2u);
  EXPECT_EQ(Calls(made.begin(), made.begin() + 2), (Calls{"StopLocalVideo", "StopSpeak"}));
}

TEST_F(QVMediaWebclientMangerTest, TheOutgoingAudioFollowsTheModeAndTheMusic) {
  join();
  speakOnMic1();
  const std::vector<std::uint8_t> captured = pcmBlock(1000);
  const std::vector<std::uint8_t> musicBlock = pcmBlock(300);
  enum Expect { kNothing, kMusic, kCaptured, kMixed };
  struct Case {
    const char* what;
    int type;
    bool mute;
    bool playing;
    bool blockReady;
    Expect sent;
  };
  // Capture hands a block over when the next bytes arrive.
  ASSERT_TRUE(deliverAudio(captured));
  ASSERT_TRUE(engine.takeAudio().empty());
  // Type 2 sends only music and type 1 only the microphone. Type 0 mixes them, and a mute leaves
  // only the music. Mixed means 1000 + 300 × 0.5 gain = 1150 per sample.
  const std::vector<Case> cases = {
      {"music only, music ready", 2, false, true, true, kMusic},
      {"music only, empty ring", 2, false, true, false, kNothing},
      {"music only, music stopped", 2, false, false, true, kNothing},
      {"muted, music ready", 0, true, true, true, kMusic},
      {"muted, empty ring", 0, true, true, false, kNothing},
      {"microphone on, music ready", 0, false, true, true, kMixed},
      {"microphone on, empty ring", 0, false, true, false, kCaptured},
      {"microphone only, music stopped", 1, false, false, true, kCaptured},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mediaManager->setSpeakerType(c.type);
    mediaManager->setMiccrophoneIsMute(c.mute);
    music.playing.store(c.playing);
    if (c.blockReady) music.put(musicBlock);
    // Each delivery releases the previous captured block, which always holds 1000, so a case's
    // result depends only on its own settings.
    ASSERT_TRUE(deliverAudio(captured));
    const std::vector<FakeMediaEngine::Sent> sent = engine.takeAudio();
    if (c.sent == kNothing) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, kAudioChannel);
    EXPECT_EQ(sent[0].length, kBlock);
    EXPECT_EQ(sent[0].captureTime, kCaptureTime);
    // Every sent block keeps the full block length, the capture stamp and the speaking audio
    // channel.
    const std::int16_t expected = c.sent == kMusic ? 300 : c.sent == kCaptured ? 1000 : 1150;
    EXPECT_EQ(sent[0].bytes, pcmBlock(expected));
  }
  // Not joined any more: nothing goes out.
  mediaManager->setSpeakerType(0);
  mediaManager->setMiccrophoneIsMute(false);
  // Closing the engine stops capture, so the next delivery is refused and nothing goes out.
  mediaManager->closeAvsMedia();
  ASSERT_FALSE(deliverAudio(captured)) << "closing stopped the capture";
  EXPECT_TRUE(engine.takeAudio().empty());
}

TEST_F(QVMediaWebclientMangerTest, VideoIsSentOnlyWhileJoined) {
  const RowNumberedPicture picture(352, 288, 352 * 3);
  knowOperator(1);
  listServers({kTelecom});
  // Speaking starts before any join, and a frame delivered then is not sent.
  kernel.media().OnBeginSpeak(1);
  loop.runPending();
  ASSERT_TRUE(mediaManager->isStartSpeaker());
  ASSERT_TRUE(videoSource->deliver(picture.frame()));
  EXPECT_TRUE(engine.takeVideo().empty());

  // After the join, a frame goes out whole: 352 × 288 × 3 bytes on the speaking video channel.
  engine.raiseJoin(1);
  loop.runPending();
  ASSERT_TRUE(videoSource->deliver(picture.frame()));
  const auto sent = engine.takeVideo();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].channel, kVideoChannel);
  EXPECT_EQ(sent[0].length, 352u * 288 * 3);
  EXPECT_EQ(sent[0].captureTime, kCaptureTime);
}

TEST_F(QVMediaWebclientMangerTest, MicFramesReachTheWindowAndMicAudioItsPlayerSource) {
  putSpeaker(kFriend, 1, 500, 501);
  join();
  std::vector<std::uint8_t> pixels(4 * 2 * 3, 7);
  engine.showMicVideo(1, {501, pixels.data(), static_cast<std::uint32_t>(pixels.size()), 4, 2, 24});
  // A frame one byte short of 4 × 2 × 3 and a frame with no pixels are both dropped; only the full
  // frame reaches the window.
  engine.showMicVideo(1, {501, pixels.data(), static_cast<std::uint32_t>(pixels.size() - 1), 4, 2, 24});
  engine.showMicVideo(1, {501, nullptr, 0, 4, 2, 24});
  EXPECT_EQ(window.take(), Calls{"playMicVideo 4x2 mic 1 first 7"}) << "short and empty frames are dropped";

  // Once the window is gone no frame reaches it.
  mediaManager->setDelegate(nullptr);
  engine.showMicVideo(1, {501, pixels.data(), static_cast<std::uint32_t>(pixels.size()), 4, 2, 24});
  EXPECT_EQ(window.take(), Calls{});

  // The player needs OpenAL's loopback device; without it the rest of the test is skipped.
  if (!LoopbackAudioDevice::available()) GTEST_SKIP() << "OpenAL without ALC_SOFT_loopback";
  // `openPlayer` only posts, so the player exists only after the loop runs.
  mediaManager->openPlayer();
  EXPECT_EQ(mediaManager->audioPlayer(), nullptr) << "made later on the main loop";
  loop.runPending();
  const AudioPlayer* player = mediaManager->audioPlayer();
  ASSERT_NE(player, nullptr);
  // Number of buffers queued on one of the player's OpenAL sources.
  const auto queued = [&](int source) {
    ALint count = 0;
    alGetSourcei(player->sources[source].source, AL_BUFFERS_QUEUED, &count);
    return count;
  };
  // Mic 1's audio is queued on source 1 only, and the other three sources stay empty.
  engine.showMicAudio(1, std::vector<char>(4096, 1));
  EXPECT_EQ(queued(1), 1);
  EXPECT_EQ(queued(0) + queued(2) + queued(3), 0);
  mediaManager->closePlayer();
  loop.runPending();
  EXPECT_EQ(mediaManager->audioPlayer(), nullptr);
  // After `closePlayer`, mic audio has no player and is dropped.
  engine.showMicAudio(1, std::vector<char>(4096, 1));  // no player: dropped
}

TEST_F(QVMediaWebclientMangerTest, EngineEventsUpdateTheRoomOnTheMainLoop) {
  putSpeaker(kFriend, 1, 500, 501);
  join();
  roomDelegate.calls.clear();
  const auto speaker = room->speakerItemWithMicIndex(1);

  // Statistics for channel 500, mic 1's receive stream, are posted from the engine thread. The
  // room sees them only after the loop runs, as a self lost rate of 10.0.
  STRU_CHANNEL_STAT_INFO stats{500, 0.1f, 0.1f, 0.25f, 0.25f};
  engine.raiseEvent(kAvsEventChannelStatistics, &stats, sizeof(stats));
  EXPECT_EQ(room->selfLostRate(), 0.0f) << "not before the main loop runs";
  loop.runPending();
  EXPECT_FLOAT_EQ(room->selfLostRate(), 10.0f);
  EXPECT_GT(speaker->audioLostRate(), 0.0f);
  // A second report on 500 and one on the speaking channel follow. The rate reads 20.0 and the
  // delegate hears one pair of lost-rate notices per round.
  stats.mfLossRate = 0.3f;
  engine.raiseEvent(kAvsEventChannelStatistics, &stats, sizeof(stats));
  STRU_CHANNEL_STAT_INFO sending{kAudioChannel, -1.0f, -1.0f, 0.5f, 0.5f};
  engine.raiseEvent(kAvsEventChannelStatistics, &sending, sizeof(sending));
  loop.runPending();
  EXPECT_FLOAT_EQ(room->selfLostRate(), 20.0f);
  EXPECT_EQ(roomDelegate.calls, (Calls{"OnNetworkLostRateWithMicIndex -1", "OnNetworkLostRateWithMicIndex 1",
                                       "OnNetworkLostRateWithMicIndex -1", "OnNetworkLostRateWithMicIndex 1"}));
  roomDelegate.calls.clear();

  const char address[] = "10.0.0.1";
  STRU_RTT_INFO rtt{address, 5000, 42, nullptr};
  // The same round-trip time twice updates the server's entry but notifies the room only once,
  // because the second report changes nothing.
  engine.raiseEvent(kAvsEventReceiverReport, &rtt, sizeof(rtt));
  engine.raiseEvent(kAvsEventReceiverReport, &rtt, sizeof(rtt));
  const STRU_RECV_TOTAL_INFO totals{3, 99};
  engine.raiseEvent(kAvsEventRecvTotals, &totals, sizeof(totals));
  const std::uint16_t lost = 0;
  engine.raiseEvent(5, &lost, sizeof(lost));
  loop.runPending();
  EXPECT_EQ(room->avsInfoItem("10.0.0.1", 5000)->roundTripTime(), 42);
  EXPECT_EQ(roomDelegate.calls, Calls{"OnCalcTRR 10.0.0.1"}) << "once: the second time nothing changed";
  EXPECT_EQ(window.take(), Calls{"OnRecvTotalNum 3 99"});

  // What the engine posted before the room was left is dropped.
  engine.raiseEvent(kAvsEventRecvTotals, &totals, sizeof(totals));
  mediaManager->closeAvsMedia();
  loop.runPending();
  EXPECT_EQ(window.take(), Calls{});
}

TEST_F(QVMediaWebclientMangerTest, RoundTripProbesGoToTheEngine) {
  // With no servers listed there is nothing to probe.
  manager->getAllAvsNetDelay();
  EXPECT_EQ(calls(), Calls{});
  listServers({kTelecom, kUnicom});
  calls();
  manager->getAllAvsNetDelay();
  // One probe per listed server, in list order.
  EXPECT_EQ(calls(), (Calls{"CalcAvsRTT 10001 10.0.0.1:5000 8001", "CalcAvsRTT 10001 10.0.0.2:5002 8001"}));
}

// The engine's threads hand over events, frames and audio while the main
// thread replaces the room's mics and speakers and capture sends: run under
// ThreadSanitizer too.
TEST_F(QVMediaWebclientMangerTest, EngineThreadsRaceTheMainThread) {
  // Mic 1 is spoken on and receiving, and the player is opened if OpenAL allows, so every callback
  // path has somewhere to go.
  putSpeaker(kFriend, 1, 500, 501);
  join();
  speakOnMic1();
  if (LoopbackAudioDevice::available()) {
    mediaManager->openPlayer();
    loop.runPending();
  }
  constexpr int kRounds = 200;
  std::vector<std::uint8_t> pixels(8 * 8 * 3, 1);
  const std::vector<char> pcm(2048, 2);
  for (int i = 0; i < kRounds; ++i) {
    // Each round runs on the engine's thread. It fetches the current callbacks, calls the mic and
    // local ones directly, and raises statistics and totals from there.
    engine.post([&, i] {
      const STRU_CHANNEL_STAT_INFO stats{500, 0.01f * static_cast<float>(i % 10), 0, 0.1f, 0.1f};
      const STRU_RECV_TOTAL_INFO totals{0, static_cast<std::uint64_t>(i)};
      const FakeMediaEngine::MicCallbacks mic = engine.micCallbacks(1);
      const FakeMediaEngine::MicCallbacks local = engine.localCallbacks();
      const STRU_VIDEO_SHOW_DATA frame{501, pixels.data(), static_cast<std::uint32_t>(pixels.size()), 8, 8, 24};
      if (mic.video != nullptr) mic.video(mic.videoUser, &frame);
      if (mic.audio != nullptr) mic.audio(mic.audioUser, pcm.data(), static_cast<std::uint32_t>(pcm.size()));
      if (local.video != nullptr) local.video(local.videoUser, &frame);
      engine.raiseEventHere(kAvsEventChannelStatistics, &stats);
      engine.raiseEventHere(kAvsEventRecvTotals, &totals);
    });
  }
  // The capture thread keeps delivering until told to stop, and it always delivers at least 4
  // blocks.
  std::atomic<bool> capturing{true};
  std::atomic<int> delivered{0};
  std::thread captureThread([&] {
    const std::vector<std::uint8_t> block = pcmBlock(5);
    while (capturing.load() || delivered.load() < 4) {
      audioSource->deliver(block.data(), block.size());
      delivered.fetch_add(1);
    }
  });
  // The rounds below hand mic 1 to other speakers, which stops our sending:
  // a capture thread that starts late on a loaded machine must still have
  // spoken while the mic was ours.
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (delivered.load() < 4 && std::chrono::steady_clock::now() < patience) std::this_thread::yield();
  // Meanwhile the main thread replaces the mic list and mic 1's speaker, alternating users, and
  // changes gain and speaker type. Each change races the engine rounds and the capture thread.
  for (int i = 0; i < kRounds / 4; ++i) {
    const std::vector<RKN_STRU_MIC_INFO> mics = {micRecord(1), micRecord(2)};
    kernel.media().OnMicList(mics.data(), static_cast<std::uint16_t>(mics.size()));
    putSpeaker(i % 2 == 0 ? kOther : kFriend, 1, 500 + static_cast<std::uint32_t>(i % 2), 501);
    mediaManager->setGain(0.5f);
    mediaManager->setSpeakerType(i % 3);
    loop.runPending();
  }
  // Waits for the posted rounds to finish before capture is stopped and joined.
  engine.settle();
  capturing.store(false);
  captureThread.join();
  loop.runPending();
  // Both directions must have carried data: the window heard frames, and audio went out while mic
  // 1 was still the user's.
  EXPECT_FALSE(window.take().empty());
  EXPECT_FALSE(engine.takeAudio().empty());
}

}  // namespace
}  // namespace qv

// The room window's logic over recorded widgets and managers, in a fixture
// room: the callbacks are called as the managers would call them.
#include "ui/core/room/QMRoomWindowController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/model/QVSettingsKeys.h"
#include "tests/client/model/MessageFixture.h"
#include "tests/ui/support/RecordingSheets.h"
#include "tests/ui/support/RoomWindowFixture.h"
#include "tests/ui/support/ViewUitilyFixture.h"
#include "ui/core/video/QVVideoFrameSlot.h"

namespace qv::ui {
namespace {

using C = QMRoomWindowController;
using testing::RecordingRoomServices;
using testing::RecordingRoomView;
using testing::setMics;


// A line window that records what it is told.
struct RecordingAvsWindow final : ISwitchAvsWindow {
  // Keeps a reference to the fixture's call list, which must outlive this window.
  explicit RecordingAvsWindow(std::vector<std::string>& calls) : calls(calls) {}
  void updateAvsInfoListContentWithAvsItem(const std::shared_ptr<QVAVSInfoItem>&) override {
    calls.emplace_back("updateWithItem");
  }
  void updateAvsInfoListContent() override { calls.emplace_back("update"); }
  void OnConnMediaServerDone() override { calls.emplace_back("connDone"); }
  void showAboveRoomWindow() override { calls.emplace_back("show"); }
  void close() override { calls.emplace_back("close"); }
  std::vector<std::string>& calls;
};

class QMRoomWindowControllerTest : public qv::testing::MessageFixture {
 protected:
  // The room, the video switch and a stored volume of 0.5 are set before the window is made, since
  // opening reads them.
  QMRoomWindowControllerTest() {
    room->setID(8800);
    room->setName("夜话");
    uitily->setUserSwitchViedoIndex(true);
    uitily->userDefaults().setDouble(keys::kRoomVolume, 0.5);
    // Notices go to the recorder, so noticesNow can read the texts the session passes on.
    session->setRoomDelegate(&notices);
    controller = make();
  }
  // The controller goes first, before the view utility it uses and before the delegate is cleared.
  ~QMRoomWindowControllerTest() override {
    controller.reset();
    viewUitily.reset();
    session->setRoomDelegate(nullptr);
  }

  // Builds a window with an empty upgrade address and a terminate that does nothing; each line
  // window it makes records into avsCalls.
  std::unique_ptr<C> make() {
    BaseWindowServices base;
    base.loop = &loop;
    base.defaults = &uitily->userDefaults();
    base.viewUitily = viewUitily.get();
    base.upgradeAddress = [] { return std::string(); };
    base.terminate = [] {};
    RoomWindowEnvironment environment;
    environment.session = session.get();
    environment.services = &services;
    environment.makeSwitchAvsWindow = [this] { return std::make_unique<RecordingAvsWindow>(avsCalls); };
    auto made = std::make_unique<C>(sheets, std::move(base), view, std::move(environment));
    made->awakeFromNib();
    made->windowDidLoad();
    return made;
  }

  // The room's mics, announced as the room manager announces them.
  void mics(int entries, const std::vector<std::int64_t>& speakers = {}) {
    // Calls the mic list callback and then the speaker list callback, the order the managers use.
    setMics(*room, session.get(), entries, speakers);
    controller->OnMicList(0);
    controller->OnSpeakerList();
  }

  std::vector<std::string> noticesNow() {
    // Notices are posted to the loop, so it is run before the texts are taken and emptied.
    loop.runPending();
    return std::exchange(notices.texts, {});
  }

  // A frame from another thread, as the engine delivers it; whether it was
  // kept by the view of `mic`, and which colour it had.
  bool frameReaches(int index, int mic, std::uint8_t red = 200) {
    // A 176×144 RGB frame filled with `red`, delivered on a thread that is joined before the mic's
    // slot is read; the first byte tells whether this frame, and not an older one, was kept.
    const std::vector<std::uint8_t> rgb(176 * 144 * 3, red);
    std::thread engine([&] { services.deliverFrame(rgb, 176, 144, index); });
    engine.join();
    VideoPicture picture;
    // `mic` must be 1 to 3, since at throws for a slot that does not exist.
    return view.frameSlots.at(mic - 1)->copyPicture(picture) && picture.rgb.front() == red;
  }

  QVHTTPClient http{loop};
  testing::TextPictureDecoder decoder;
  testing::RecordingBrowser browser;
  std::unique_ptr<QMViewUitily> viewUitily =
      testing::makeTestViewUitily(loop, notifications, *uitily, http, decoder, browser, std::chrono::seconds(15));
  testing::RecordingSheets sheets;
  RecordingRoomView view;
  RecordingRoomServices services;
  testing::RecordingNotices notices;
  std::vector<std::string> avsCalls;
  std::unique_ptr<C> controller;
};

// Opening sets the title as name plus id, the split, the stored volume as the view's slider and as
// one gain, and makes the window both managers' delegate.
TEST_F(QMRoomWindowControllerTest, OpeningTitlesTheWindowSetsTheVolumesAndBecomesBothDelegates) {
  EXPECT_EQ(view.title, "夜话 (8800)");
  EXPECT_EQ(view.splitPosition, 218);
  EXPECT_FLOAT_EQ(view.volume, 0.5F);
  EXPECT_EQ(services.gains, std::vector<float>{0.5F});
  EXPECT_FLOAT_EQ(view.microphone, 0.25F);
  EXPECT_EQ(services.roomDelegate, controller.get());
  EXPECT_EQ(services.mediaDelegate(), controller.get());
  EXPECT_EQ(controller->speakerType(), C::kModeChat);
  EXPECT_FALSE(controller->isMute());
  // The own user (power 0) gets no hermit button.
  EXPECT_EQ(view.hermit, std::nullopt);

  // With power 6 the hermit button appears, and its image and title follow the hidden state at
  // opening.
  self->setPower(6);
  self->setIsHermitState(true);
  controller = make();
  ASSERT_TRUE(view.hermit);
  EXPECT_EQ(*view.hermit, std::make_pair(std::string("Icon_room_himit"), std::string("显身")));
  self->setIsHermitState(false);
  controller = make();
  EXPECT_EQ(*view.hermit, std::make_pair(std::string("Icon_room_unhimit"), std::string("隐身")));

  // The main split is fixed at 188, while splitView1 may move between 30 and 278.
  EXPECT_EQ(C::splitLimits("mainSplit").minimum, 188);
  EXPECT_EQ(C::splitLimits("mainSplit").maximum, 188);
  EXPECT_EQ(C::splitLimits("splitView1").minimum, 30);
  EXPECT_EQ(C::splitLimits("splitView1").maximum, 278);
}

// Four entries give three mics, each re-initialised with its own item, and an empty mic shows
// kNobodyName.
TEST_F(QMRoomWindowControllerTest, TwoEntriesMakeTheOneMicLayoutForGoodFourEntriesThreeMics) {
  mics(4, {kMing, 0, kBob});
  EXPECT_EQ(view.oneMicLayouts, 0);
  ASSERT_EQ(view.reInit.size(), 3U);
  for (int mic = 1; mic <= 3; ++mic) EXPECT_EQ(view.reInit[mic], room->micList()[mic]) << mic;
  EXPECT_EQ(view.names[1], "麦1的人");
  EXPECT_EQ(view.names[2], QVMicInfoItem::kNobodyName);
  EXPECT_EQ(view.names[3], "麦3的人");

  view.reInit.clear();
  // Two entries make the one-mic layout and re-initialise only mic 1.
  mics(2, {kMing});
  EXPECT_EQ(view.oneMicLayouts, 1);
  EXPECT_EQ(view.reInit.size(), 1U);
  EXPECT_EQ(view.videoMic[1], room->micList()[1]);
  // A later list of four keeps the one-mic layout: nothing shows mics 2 and
  // 3 again, and the layout is not made twice.
  mics(4);
  mics(2);
  EXPECT_EQ(view.oneMicLayouts, 1);
}

TEST_F(QMRoomWindowControllerTest, ManagerButtonsFollowThePowersOfBothSides) {
  struct Case {
    const char* what;
    std::int32_t myPower;
    std::int32_t speakerPower;
    bool meSpeaking;
    bool hidden;
    std::int64_t speakerID;
    MicManagerButtons mic1;
    MicManagerButtons mic2;
  };
  const Case cases[] = {
      {"manager over a user", 6, 0, false, false, kMing, {true, true, false}, {true, true, true}},
      {"equal powers", 6, 6, false, false, kMing, {true, true, false}, {true, true, true}},
      {"speaker above me", 6, 7, false, false, kMing, {}, {}},
      {"below manager power", 5, 0, false, false, kMing, {}, {}},
      {"I am the speaker", 6, 6, true, false, kSelf, {}, {}},
      {"I am hidden", 6, 0, false, true, kMing, {}, {}},
      {"my power is 254", 254, 0, false, false, kMing, {}, {}},
      {"speaker's power is 254", 255, 254, false, false, kMing, {}, {true, true, true}},
      {"nobody on the mic", 6, 0, false, false, 0, {}, {false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    self->setPower(c.myPower);
    self->setIsHermitState(c.hidden);
    QVUserItem speaker(session.get());
    speaker.setID(c.speakerID);
    speaker.setPower(c.speakerPower);
    EXPECT_EQ(C::managerButtons(1, *self, speaker), c.mic1);
    EXPECT_EQ(C::managerButtons(2, *self, speaker), c.mic2);
    EXPECT_EQ(C::managerButtons(3, *self, speaker), c.mic2);
  }

  // Through the callbacks: the speakers of the room, refreshed with the
  // user list.
  self->setPower(6);
  self->setIsHermitState(false);
  mics(4, {kMing, kBob, 0});
  EXPECT_EQ(view.buttons[1], (MicManagerButtons{true, true, false}));
  EXPECT_EQ(view.buttons[2], (MicManagerButtons{true, true, true}));
  EXPECT_EQ(view.buttons[3], (MicManagerButtons{false, false, true}));
  self->setPower(254);
  controller->OnUserListRefresh();
  for (int mic = 1; mic <= 3; ++mic) EXPECT_EQ(view.buttons[mic], MicManagerButtons{}) << mic;
}

// Each frame index 1 to 3 reaches only its own mic's slot, and an index with no view reaches none.
TEST_F(QMRoomWindowControllerTest, FramesReachTheirMicsViewOnlyWhileTheSnapshotAllowsThem) {
  mics(4, {kMing, kBob, 300});
  EXPECT_TRUE(frameReaches(1, 1, 11));
  EXPECT_TRUE(frameReaches(2, 2, 22));
  EXPECT_TRUE(frameReaches(3, 3, 33));
  // Indexes the window has no view for.
  for (int index : {0, 4, -1}) {
    SCOPED_TRACE(index);
    for (int mic = 1; mic <= 3; ++mic) EXPECT_FALSE(frameReaches(index, mic, 44));
  }
  // Hostile sizes from the engine's side are dropped before any copy.
  {
    // Sixteen bytes claiming 100000×100000 pixels are dropped, so mic 1 still holds its earlier
    // frame of 11.
    const std::vector<std::uint8_t> small(16, 55);
    std::thread engine([&] { services.deliverFrame(small, 100000, 100000, 1); });
    engine.join();
    VideoPicture picture;
    ASSERT_TRUE(view.frameSlots[0]->copyPicture(picture));
    EXPECT_EQ(picture.rgb.front(), 11);
  }

  // "switchVedio" off: the snapshot hears of it the next time the views ask.
  uitily->setUserSwitchViedoIndex(false);
  // Asking for the switches picks up the new setting, and frames stop until it is turned on again.
  EXPECT_FALSE(controller->videoSwitches().receiveVideo);
  EXPECT_FALSE(frameReaches(1, 1, 66));
  uitily->setUserSwitchViedoIndex(true);
  EXPECT_TRUE(controller->videoSwitches().receiveVideo);
  EXPECT_TRUE(frameReaches(1, 1, 66));

  // The current mic beyond the list.
  room->setCurrentMicIndex(4);
  controller->OnSpeakerList();
  EXPECT_FALSE(frameReaches(1, 1, 77));
  room->setCurrentMicIndex(1);

  // A one-mic room draws no mic 3, though the engine sends one.
  mics(2, {kMing});
  EXPECT_FALSE(frameReaches(3, 3, 88));
  EXPECT_FALSE(frameReaches(2, 2, 88));
  EXPECT_TRUE(frameReaches(1, 1, 88));
}

// An engine thread keeps sending frames to mics 1 to 3 while the main thread alternates four and
// two entries and flips the video switch for 20 rounds, then closes and destroys the window before
// the thread stops.
TEST_F(QMRoomWindowControllerTest, AnEngineThreadSendsFramesWhileTheMainThreadChangesTheMicsAndCloses) {
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread engine([&] {
    const std::vector<std::uint8_t> rgb(176 * 144 * 3, 7);
    while (!stop.load()) services.deliverFrame(rgb, 176, 144, 1 + sent.fetch_add(1) % 3);
  });
  for (int round = 0; round < 20; ++round) {
    mics(round % 2 == 0 ? 4 : 2, {kMing, kBob});
    uitily->setUserSwitchViedoIndex(round % 3 != 0);
    controller->videoSwitches();
  }
  // Waits on the engine thread's count, which posts nothing to the loop.
  const auto sentMore = [&](int than) {
    // Waits at most 20 seconds for more frames; only the atomic count is read, so the loop need
    // not run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sent.load() <= than && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return sent.load() > than;
  };
  ASSERT_TRUE(sentMore(100));
  // Frames still arrive after closing, at least 100 more, and the window is destroyed while the
  // thread is still sending.
  controller->closeRoomView();
  const int atClose = sent.load();
  ASSERT_TRUE(sentMore(atClose + 100));
  controller.reset();
  stop = true;
  engine.join();
}

// Each switch toggles the mic's local video or audio state, flips its image and sends the matching
// open or close call, in the order recorded.
TEST_F(QMRoomWindowControllerTest, SwitchesOpenOrCloseTheirMicAndFlipTheImages) {
  mics(3, {kMing, kBob});
  const auto mic2 = room->micList()[2];
  controller->switchMicState(2);
  EXPECT_FALSE(mic2->localVideoOpenState());
  EXPECT_EQ(view.videoImages[2], "Btn_home_video_close.png");
  controller->switchMicState(2);
  EXPECT_TRUE(mic2->localVideoOpenState());
  EXPECT_EQ(view.videoImages[2], "Btn_home_video_open.png");
  controller->switchMicAudioState(2);
  EXPECT_FALSE(mic2->localAudioOpenState());
  EXPECT_EQ(view.audioImages[2], "Btn_home_volume_close");
  controller->switchMicAudioState(2);
  EXPECT_EQ(view.audioImages[2], "Btn_home_volume");
  EXPECT_EQ(services.takeCalls(),
            (std::vector<std::string>{"closeVideo 2", "openVideo 2", "closeAudio 2", "openAudio 2"}));

  // Mic 3 is not in a list of three entries; 0 never is.
  const int updates = view.typeUpdates[3];
  // A list of three entries has mics 1 and 2, so 3, 0 and 4 send no call and change no image or
  // type.
  for (int mic : {3, 0, 4}) {
    controller->switchMicState(mic);
    controller->switchMicAudioState(mic);
  }
  EXPECT_TRUE(services.takeCalls().empty());
  EXPECT_EQ(view.typeUpdates[3], updates);
  EXPECT_EQ(view.videoImages.count(3), 0U);
}

// The tag less 1000 picks the mic: 1000 takes mic 1, 1001 takes back mic 2 and 1002 closes mic 3;
// tags 1003 and 999 name no mic and send nothing.
TEST_F(QMRoomWindowControllerTest, TakeBackAndCloseSendTheirIdsAndTypesAndTheRefusalsShowTips) {
  mics(4, {kMing, kBob});
  controller->takeMic(1000);
  controller->backMic(1001);
  controller->closeMic(1002);
  // Mic 3's state is open: closing asks for it closed.
  room->micList()[3]->switchMicOpenState(false);
  // After the state is switched, the same close sends 1 where the first sent 0.
  controller->closeMic(1002);
  // A tag beyond the list.
  controller->takeMic(1003);
  controller->backMic(999);
  EXPECT_EQ(services.takeCalls(), (std::vector<std::string>{"manageMic 100 1 1", "manageMic 300 2 2",
                                                            "ManageMicState 1 3 0", "ManageMicState 1 3 1"}));
  EXPECT_TRUE(sheets.tipTexts().empty());

  // A refused close shows the tip for its answer, and answer 1006 shows none, so the tips stay at
  // two.
  const std::pair<std::int32_t, const char*> answers[] = {
      {QVRoomWebClientManager::kNoNetwork, "网络不可用,请检查网络设置！"}, {1, "你没有此权限！"}};
  for (const auto& [answer, tip] : answers) {
    services.manageMicStateAnswer = answer;
    controller->closeMic(1001);
    EXPECT_EQ(sheets.tipTexts().back(), tip);
  }
  services.manageMicStateAnswer = 1006;
  controller->closeMic(1001);
  EXPECT_EQ(sheets.tipTexts().size(), 2U);
}

TEST_F(QMRoomWindowControllerTest, ApplyingRefusalsBecomePrivateNoticesAndSpeakingFlipsTheButton) {
  const std::pair<std::int32_t, const char*> refusals[] = {
      {11, "麦序列表已满，请稍候尝试"}, {1003, "您目前的身份是游客，注册后再次尝试"}, {1004, "隐身中无法进行该操作"}};
  // Answers 11, 1003 and 1004 to applying become private notices, and -1, 10 and 1001 pass
  // silently.
  for (const auto& [answer, text] : refusals) {
    services.appleMicAnswer = answer;
    controller->appleMic();
    EXPECT_EQ(noticesNow(), std::vector<std::string>{text});
  }
  for (std::int32_t silent : {-1, 10, 1001}) {
    services.appleMicAnswer = silent;
    controller->appleMic();
    EXPECT_TRUE(noticesNow().empty()) << silent;
  }
  EXPECT_TRUE(view.applyImage.empty());

  // An answer of 1 to applying shows the unapply image, and 0 shows a failure tip.
  controller->OnApplyMicRs(1);
  EXPECT_EQ(view.applyImage, "Btn_unApply_mic");
  controller->OnApplyMicRs(0);
  EXPECT_EQ(sheets.tipTexts(), std::vector<std::string>{"排麦失败"});

  controller->OnBeginSpeak(1);
  EXPECT_TRUE(controller->isStartSpeak());
  EXPECT_EQ(view.applyImage, "Btn_unApply_mic");
  EXPECT_FALSE(view.musicShown);  // the chat mode

  // On the mic, the button stops speaking; a refused stop keeps the image.
  services.onMic = true;
  services.stopSpeakAnswer = false;
  controller->appleMic();
  EXPECT_EQ(view.applyImage, "Btn_unApply_mic");
  services.stopSpeakAnswer = true;
  controller->appleMic();
  EXPECT_EQ(view.applyImage, "Btn_apply_mic");
  EXPECT_EQ(services.takeCalls(), (std::vector<std::string>{"appleMic", "appleMic", "appleMic", "appleMic", "appleMic",
                                                            "appleMic", "stopSpeak", "stopSpeak"}));

  controller->OnStopSpeak();
  EXPECT_FALSE(controller->isStartSpeak());
  EXPECT_EQ(view.applyImage, "Btn_apply_mic");
}

// Sing and play-music need a mic and open the music window once speaking, chat closes it, and
// stopping closes it too; the mode chosen before speaking is kept without a call.
TEST_F(QMRoomWindowControllerTest, SpeakingModesOpenAndCloseTheMusicWindow) {
  // Before speaking: the modes with music say to take a mic first.
  controller->switchSpeakerType(C::kModeSing);
  EXPECT_EQ(noticesNow(), std::vector<std::string>{"请您先上麦再执行此操作！"});
  EXPECT_FALSE(view.musicShown);

  controller->OnBeginSpeak(1);
  EXPECT_TRUE(view.musicShown);
  controller->switchSpeakerType(C::kModeChat);
  EXPECT_FALSE(view.musicShown);
  controller->openLocalMusics();
  EXPECT_EQ(noticesNow(), std::vector<std::string>{"当前上麦模式为聊天，请切换唱歌或放歌！"});
  controller->switchSpeakerType(C::kModePlayMusic);
  EXPECT_TRUE(view.musicShown);
  controller->OnStopSpeak();
  EXPECT_FALSE(view.musicShown);
  EXPECT_EQ(services.takeCalls(),
            (std::vector<std::string>{"setSpeakerType 0", "setSpeakerType 1", "setSpeakerType 2"}));
  EXPECT_EQ(controller->speakerType(), C::kModePlayMusic);
  EXPECT_TRUE(noticesNow().empty());
}

// The slider stores its value and sets it as the gain; muting sends 0 and unmuting 0.8 again
// without touching the stored value.
TEST_F(QMRoomWindowControllerTest, TheSliderStoresAndSetsTheGainAndMutingKeepsTheStoredValue) {
  services.gains.clear();
  view.volume = 0.8F;
  controller->switchVolume();
  EXPECT_EQ(services.gains, std::vector<float>{0.8F});
  EXPECT_NEAR(*uitily->userDefaults().doubleForKey(keys::kRoomVolume), 0.8, 1e-6);

  services.gains.clear();
  controller->switchMuteSoundState();
  EXPECT_TRUE(controller->isMute());
  EXPECT_EQ(view.soundImage, "Btn_room_play_volume_close.png");
  controller->switchMuteSoundState();
  EXPECT_FALSE(controller->isMute());
  EXPECT_EQ(view.soundImage, "Btn_room_play_volume.png");
  EXPECT_EQ(services.gains, (std::vector<float>{0.0F, 0.8F}));
  EXPECT_NEAR(*uitily->userDefaults().doubleForKey(keys::kRoomVolume), 0.8, 1e-6);

  // Moving the slider while muted unmutes with the new value.
  controller->switchMuteSoundState();
  services.gains.clear();
  view.volume = 0.3F;
  controller->switchVolume();
  EXPECT_FALSE(controller->isMute());
  EXPECT_EQ(view.soundImage, "Btn_room_play_volume.png");
  EXPECT_EQ(services.gains, (std::vector<float>{0.3F, 0.3F}));
  EXPECT_NEAR(*uitily->userDefaults().doubleForKey(keys::kRoomVolume), 0.3, 1e-6);
}

// The microphone slider unmutes only when the device takes the volume, and returning from the dock
// reads the device's volume back into the slider.
TEST_F(QMRoomWindowControllerTest, TheMicrophoneSliderUnmutesOnlyWhenTheDeviceTookTheVolume) {
  controller->switchMicrophoneMuteSoundState();
  EXPECT_TRUE(services.microphoneMuted);
  EXPECT_EQ(view.microphoneImage, "Btn_room_microphone_volume_close");

  services.setInputVolumeAnswer = false;
  view.microphone = 0.7F;
  controller->switchMicrophoneVolume();
  EXPECT_TRUE(services.microphoneMuted);
  services.setInputVolumeAnswer = true;
  controller->switchMicrophoneVolume();
  EXPECT_FALSE(services.microphoneMuted);
  EXPECT_EQ(view.microphoneImage, "Btn_room_microphone_volume");
  EXPECT_FLOAT_EQ(services.inputVolume, 0.7F);

  services.inputVolume = 0.1F;
  controller->windowDidDeminiaturize();
  EXPECT_FLOAT_EQ(view.microphone, 0.1F);
}

// Each rate maps to a line icon: negative gives Icon_network0, 0 up to below 4 gives
// Icon_network5, and 4, 10, 14 and 30 give icons 4 to 1.
TEST_F(QMRoomWindowControllerTest, LossRatesPickTheLineIconsAndCountersTheirLabels) {
  mics(4, {kMing, kBob, 0});
  struct Case {
    float rate;
    const char* icon;
  };
  const Case rates[] = {{-1, "Icon_network0.png"}, {0, "Icon_network5.png"},  {3.9F, "Icon_network5.png"},
                        {4, "Icon_network4.png"},  {10, "Icon_network3.png"}, {14, "Icon_network2.png"},
                        {30, "Icon_network1.png"}};
  for (const Case& c : rates) {
    SCOPED_TRACE(c.rate);
    room->setSelfLostRate(c.rate);
    // Index -1 is the own line, shown in slot 0 from the room's own loss rate.
    controller->OnNetworkLostRateWithMicIndex(-1);
    EXPECT_EQ(view.networkImages[0], c.icon);
    for (int mic = 1; mic <= 3; ++mic) {
      // A speaker's first loss report is his rate; a speaker without one
      // has a negative rate.
      auto speaker = std::make_shared<QVUserItem>(session.get());
      speaker->setID(kMing);
      speaker->setMicIndex(mic);
      // A speaker's rate is stored as a fraction, 10 as 0.1, and gives the same icon as the own
      // rate of 10.
      if (c.rate >= 0) speaker->setNetworkState(c.rate / 100.0F, 0);
      room->addSpeakerItem(speaker);
      controller->OnNetworkLostRateWithMicIndex(mic);
      EXPECT_EQ(view.networkImages[mic], c.icon) << mic;
    }
  }
  view.networkImages.clear();
  // Indexes 0, 4 and -2 name no line and change no icon.
  for (int other : {0, 4, -2}) controller->OnNetworkLostRateWithMicIndex(other);
  EXPECT_TRUE(view.networkImages.empty());

  const char* const formats[] = {"总数：", "1麦音：", "1麦视：", "2麦音：", "2麦视：", "3麦音：", "3麦视："};
  // Keys 0 to 6 pick the counter labels in order, and the count is appended to the label.
  for (int key = 0; key <= 6; ++key) {
    controller->OnRecvTotalNum({{key, 1000 + key}});
    EXPECT_EQ(view.counters[key], formats[key] + std::to_string(1000 + key));
  }
  const auto before = view.counters;
  // Keys 7 and -1 are ignored and leave every counter as it was.
  controller->OnRecvTotalNum({{7, 1}, {-1, 2}});
  EXPECT_EQ(view.counters, before);
}

TEST_F(QMRoomWindowControllerTest, TheLineWindowIsUsedOnceItExists) {
  // Before the line window exists its callbacks do nothing; showing it asks for every line's
  // delay, updates and shows it, and the callbacks then reach it.
  controller->OnCalcTRR(nullptr);
  controller->OnAVSChangedType();
  controller->OnConnMediaServerDone();
  EXPECT_TRUE(avsCalls.empty());
  controller->showAvsNetworkView();
  EXPECT_EQ(services.takeCalls(), std::vector<std::string>{"getAllAvsNetDelay"});
  controller->OnCalcTRR(nullptr);
  controller->OnAVSChangedType();
  controller->OnConnMediaServerDone();
  EXPECT_EQ(avsCalls, (std::vector<std::string>{"update", "show", "updateWithItem", "update", "connDone"}));
}

// Closing clears both delegates, closes the view, the music window and the line window, and stops
// frames reaching any mic.
TEST_F(QMRoomWindowControllerTest, ClosingLeavesBothManagersAndClosesItsWindows) {
  mics(4, {kMing});
  controller->showAvsNetworkView();
  controller->OnBeginSpeak(1);
  controller->switchSpeakerType(C::kModeSing);
  ASSERT_TRUE(view.musicShown);
  controller->closeRoomView();
  EXPECT_EQ(services.roomDelegate, nullptr);
  EXPECT_EQ(services.mediaDelegate(), nullptr);
  EXPECT_TRUE(view.closed);
  EXPECT_FALSE(view.musicShown);
  EXPECT_EQ(avsCalls.back(), "close");
  // A frame the engine sends now reaches no window.
  EXPECT_FALSE(frameReaches(1, 1, 99));
  // A second close does not close the line window again.
  controller->closeRoomView();
  EXPECT_EQ(std::count(avsCalls.begin(), avsCalls.end(), "close"), 1);
}

}  // namespace
}  // namespace qv::ui

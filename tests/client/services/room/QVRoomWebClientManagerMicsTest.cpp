/*
 * Exercises the mic and media-server handling of QVRoomWebClientManager inside MicRoomFixture.
 * Media-kernel callbacks fired through kernel.media() update the room's mic, speaker and queue
 * lists and are reported to roomDelegate. Work for the media manager is often queued on the loop
 * and appears in media.calls only after loop.runPending(). Outgoing requests go to the mocked
 * mediaKernel and return the manager's result codes. take() and takeMedia() drain the records so
 * each assertion sees only the last step's effects, and the final test drives the manager from a
 * second thread against main-thread room changes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RoomKernel/KernelIds.h"
#include "client/model/QVAVSInfoItem.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVMicInfoItem.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "testbed/web/FakeListServices.h"
#include "tests/client/support/MicRoomFixture.h"

namespace qv {
namespace {

using testing::avsRecord;
using testing::micRecord;

using Manager = QVRoomWebClientManager;
using ::testing::_;
using ::testing::Return;

// Not a member of the room, so it tests how unknown ids are handled.
constexpr std::int64_t kStranger = 77;
constexpr std::int64_t kOperator = testing::kMicManagerID;

// A user in a room with its four mics listed; the media manager and the
// room window record what they are asked.
class QVRoomWebClientManagerMicsTest : public testing::MicRoomFixture {
 protected:
  // Discards everything recorded while entering, so each test starts with empty call lists.
  QVRoomWebClientManagerMicsTest() {
    enterRoomWithMics();
    take();
    takeMedia();
  }

  // std::exchange hands back the recorded calls and leaves an empty list behind.
  std::vector<std::string> take() { return std::exchange(roomDelegate.calls, {}); }
  std::vector<std::string> takeMedia() { return std::exchange(media.calls, {}); }
  // Sends a one-record speaker list; the video channel is the audio channel plus one, so
  // speak(..., 600) yields 600 and 601. A speaker id of 0 frees the mic.
  void speak(std::int64_t speakerID, std::uint8_t micIndex, std::uint32_t channel = 500) {
    RKN_STRU_SPEAKER_INFO record;
    record.mui64SpeakerId = static_cast<std::uint64_t>(speakerID);
    record.mucMicIndex = micIndex;
    record.mAudio.muiChannelId = channel;
    record.mVideo.muiChannelId = channel + 1;
    kernel.media().OnSpeakerList(&record, 1);
  }
  // "none" means the room has no speaker item at that index, unlike the placeholder names the
  // manager gives to free mics.
  std::string speakerOf(int micIndex) const {
    const auto speaker = room->speakerItemWithMicIndex(micIndex);
    return speaker ? speaker->name() : "none";
  }
  // The room kernel without its media part, as after a login.
  void loseMediaKernel() {
    // QueryKernel for the media id now fails; rebuilding the room object then leaves the manager
    // without a media kernel.
    ON_CALL(kernel, QueryKernel(roomkernel::kMediaKernelId, _)).WillByDefault(Return(false));
    manager->createRoomObject();
  }
};

TEST_F(QVRoomWebClientManagerMicsTest, MicsUpToIndexThreeAreListedAndTheirSlotsMadeLater) {
  const std::vector<RKN_STRU_MIC_INFO> mics = {micRecord(2), micRecord(4)};
  // The record for index 4 is dropped, because the room keeps only indices up to 3.
  kernel.media().OnMicList(mics.data(), 2);
  EXPECT_EQ(take(), std::vector<std::string>{"OnMicList 0"});
  // Slot creation is posted to the loop, so nothing reaches the media manager until runPending,
  // and then only for mic 2.
  EXPECT_TRUE(takeMedia().empty()) << "queued, not called";
  loop.runPending();
  EXPECT_EQ(takeMedia(), std::vector<std::string>{"createAvsMicWithNumber 2"});
  EXPECT_EQ(room->micList().size(), 4u);
  EXPECT_FALSE(room->micInfoItemWithMicIndex(4));

  const auto mic = room->micInfoItemWithMicIndex(2);
  EXPECT_TRUE(mic->supportVideo());
  // These values are taken from the fields micRecord fills for index 2.
  EXPECT_EQ(mic->micState(), 0x6);
  EXPECT_EQ(mic->micTimeLen(), 10);
  EXPECT_EQ(mic->managerUserID(), kOperator);
  EXPECT_EQ(mic->deltaSpeakTime(), 5);
  EXPECT_EQ(mic->videoCodecType(), 28);
  EXPECT_EQ(mic->videoSizeType(), 3);
  EXPECT_EQ(mic->videoBandWidth(), 300u);
  EXPECT_EQ(mic->videoFramePerSecond(), 12);
  EXPECT_EQ(mic->audioCodecType(), 3);
  EXPECT_EQ(mic->audioSamplesPerSec(), 22050);
  EXPECT_EQ(mic->audioBitsPerSec(), 32);
  EXPECT_EQ(mic->audioChannels(), 1);
  EXPECT_EQ(mic->audioBitsPerSample(), 16);
  EXPECT_EQ(speakerOf(2), "此麦当前无人");

  // What the left room's mics still asked of the media manager is dropped.
  kernel.media().OnMicList(mics.data(), 1);
  manager->LogOutRoom();
  loop.runPending();
  EXPECT_EQ(takeMedia(), std::vector<std::string>{"closeAvsMedia"});
}

TEST_F(QVRoomWebClientManagerMicsTest, ApplyingForAMic) {
  int applications = 0;
  roomkernel::ESendResult kernelSays = roomkernel::kSendQueued;
  // Counts kernel applications and returns whatever the current row chose, so refusals made before
  // the kernel show applied 0.
  ON_CALL(kernel.mediaKernel, ApplyMic).WillByDefault([&] {
    ++applications;
    return kernelSays;
  });
  const auto waiting = [&](int count) {
    QVCurrentRoomItem::UserList queue;
    for (int i = 0; i < count; ++i) queue.push_back(std::make_shared<QVUserItem>());
    room->setMicOrderList(std::move(queue));
  };
  struct Case {
    const char* what;
    std::function<void()> setUp;
    std::int32_t expected;
    int applied;
  };
  const std::vector<Case> cases = {
      {"a guest", [&] { self->setIsGuest(true); }, Manager::kMicGuest, 0},
      {"hidden", [&] { self->setIsHermitState(true); }, Manager::kMicHidden, 0},
      {"61 waiting", [&] { waiting(61); }, Manager::kMicQueueFull, 0},
      {"60 waiting", [&] { waiting(60); }, Manager::kMicRequested, 1},
      {"no room connection", [&] { kernelSays = roomkernel::kSendNoConnection; }, Manager::kNoNetwork, 1},
      {"holding a mic", [&] { kernel.media().OnBeginSpeak(1); }, Manager::kMicRequested, 0},
      {"no media kernel", [&] { loseMediaKernel(); }, Manager::kMicNoKernel, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    self->setIsGuest(false);
    self->setIsHermitState(false);
    waiting(0);
    kernelSays = roomkernel::kSendQueued;
    // Leaves the mic left over from the "holding a mic" row, so the following rows start off mic.
    if (manager->isOnMic()) manager->stopSpeak();
    applications = 0;
    c.setUp();
    EXPECT_EQ(manager->appleMic(), c.expected);
    EXPECT_EQ(applications, c.applied);
  }
}

TEST_F(QVRoomWebClientManagerMicsTest, WithoutTheMediaKernelNoRequestGoesOut) {
  self->setPower(200);
  room->setSelectedAvsInfoItem(QVAVSInfoItem::initWithName("线路", 0x01020304, 5000));
  loseMediaKernel();
  // With power 200 and a server chosen, every outgoing mic request still fails because the media
  // kernel is gone.
  EXPECT_FALSE(manager->manageMicWithUserID(kFriend, 3, 2));
  EXPECT_EQ(manager->ManageMicState(Manager::kMicStateAudio, 1, true), Manager::kNoNetwork);
  EXPECT_EQ(manager->sendSpeakerInfoWithIndex(1), Manager::kNoNetwork);
  EXPECT_FALSE(manager->ChangeAvsNodify());
  kernel.media().OnBeginSpeak(1);
  // stopSpeak reports false, yet the local on-mic state is cleared and the media manager is still
  // told to stop.
  EXPECT_FALSE(manager->stopSpeak());
  EXPECT_FALSE(manager->isOnMic()) << "the user stops speaking all the same";
  EXPECT_EQ(takeMedia(), (std::vector<std::string>{"setSpeakerMicInfoItem 1", "stopSpeaker"}));
}

TEST_F(QVRoomWebClientManagerMicsTest, ManagingAMicSendsTheRequest) {
  EXPECT_CALL(kernel.mediaKernel, ManageMic(kFriend, 3, 2))
      .WillOnce(Return(roomkernel::kSendQueued))
      .WillOnce(Return(roomkernel::kSendNoConnection));
  // The result is true only when the kernel answers kSendQueued.
  EXPECT_TRUE(manager->manageMicWithUserID(kFriend, 3, 2));
  EXPECT_FALSE(manager->manageMicWithUserID(kFriend, 3, 2));
}

TEST_F(QVRoomWebClientManagerMicsTest, SwitchingMicsNeedsPowerAndANetwork) {
  std::vector<std::string> switches;
  // Records each switch as "type index on" so the rows can compare what was sent.
  ON_CALL(kernel.mediaKernel, ControlMicState).WillByDefault([&](std::int32_t type, std::int32_t index, std::uint8_t on) {
    switches.push_back(std::to_string(type) + " " + std::to_string(index) + " " + std::to_string(on));
    return roomkernel::kSendQueued;
  });
  struct Case {
    std::int32_t power;
    std::int32_t expected;
  };
  // Powers 6 and 255 may switch; 0, 5 and 254 are refused before any send, so 254 does not count
  // as high enough here.
  for (const Case& c : {Case{0, Manager::kMicNoPower}, Case{5, Manager::kMicNoPower}, Case{6, Manager::kMicRequested},
                        Case{254, Manager::kMicNoPower}, Case{255, Manager::kMicRequested}}) {
    SCOPED_TRACE(c.power);
    self->setPower(c.power);
    switches.clear();
    EXPECT_EQ(manager->ManageMicState(Manager::kMicStateAudio, 2, false), c.expected);
    EXPECT_EQ(switches, c.expected == Manager::kMicRequested ? std::vector<std::string>{"1 2 0"}
                                                              : std::vector<std::string>{});
  }

  switches.clear();
  // The overload without an index sends one switch per mic, for indices 0 to 3 in order.
  EXPECT_EQ(manager->ManageMicState(Manager::kMicStateVideo, true), Manager::kMicRequested);
  EXPECT_EQ(switches, (std::vector<std::string>{"2 0 1", "2 1 1", "2 2 1", "2 3 1"}));

  self->setPower(5);
  switches.clear();
  EXPECT_EQ(manager->ManageMicState(Manager::kMicStateVideo, true), Manager::kMicNoPower);
  EXPECT_TRUE(switches.empty());

  self->setPower(6);
  // With enough power but no reachability, both overloads return kNoNetwork and nothing is sent.
  network.setFlags(ReachabilityFlags{0});
  EXPECT_EQ(manager->ManageMicState(Manager::kMicStateVideo, 1, true), Manager::kNoNetwork);
  EXPECT_EQ(manager->ManageMicState(Manager::kMicStateVideo, true), Manager::kNoNetwork);
  EXPECT_TRUE(switches.empty());
}

TEST_F(QVRoomWebClientManagerMicsTest, AManagersSwitchesReachTheRoom) {
  // The room's video switched on: four mic notices, one for the room.
  for (std::uint8_t index = 0; index < 4; ++index) kernel.media().OnManageMicState(kOperator, index, 2, 1);
  // Four per-mic video switches produce a single state notify and a single room notice, and every
  // mic records video as open.
  EXPECT_EQ(take(), (std::vector<std::string>{"OnManageMicStateNotify 1",
                                              "OnPrivateChatNotify notice 1003 开启了视频功能！"}));
  for (const auto& mic : room->micList()) EXPECT_TRUE(mic->getVideoStateOpenState());
  EXPECT_TRUE(room->openVideo());
  // One mic switched off is enough to turn the room's video flag off.
  kernel.media().OnManageMicState(kOperator, 0, 2, 0);
  EXPECT_EQ(take(), (std::vector<std::string>{"OnManageMicStateNotify 0",
                                              "OnPrivateChatNotify notice 1003 关闭了视频功能！"}));
  EXPECT_FALSE(room->openVideo());

  kernel.media().OnManageMicState(kOperator, 1, 1, 1);
  EXPECT_EQ(take(), std::vector<std::string>{"OnPrivateChatNotify notice 1000 1麦已经被打开！"});

  // Puts a speaker on mic 2 so that closing it has someone to remove.
  speak(kFriend, 2);
  take();
  kernel.media().OnManageMicState(kOperator, 2, 1, 0);
  // Closing the mic refreshes the speaker list before the notice, and the free mic then shows the
  // closed-mic placeholder rather than the freed-mic one.
  EXPECT_EQ(take(), (std::vector<std::string>{"OnSpeakerList", "OnPrivateChatNotify notice 1000 2麦已经被关闭！"}));
  EXPECT_FALSE(room->micInfoItemWithMicIndex(2)->getMicStateOpenState());
  EXPECT_EQ(speakerOf(2), "当前麦上无人");

  // Type 7 is ignored: no notify and no notice.
  kernel.media().OnManageMicState(kOperator, 3, 7, 1);
  EXPECT_TRUE(take().empty()) << "a switch of no known type";
}

TEST_F(QVRoomWebClientManagerMicsTest, ClosingTheMicTheUserSpeaksOnStopsSpeaking) {
  // Closing the user's own mic sends exactly one StopSpeak.
  EXPECT_CALL(kernel.mediaKernel, StopSpeak()).Times(1);
  kernel.media().OnBeginSpeak(3);
  takeMedia();
  kernel.media().OnManageMicState(kOperator, 3, 1, 0);
  EXPECT_EQ(takeMedia(), std::vector<std::string>{"stopSpeaker"});
  // The local stop is immediate, but the window hears OnStopSpeak only after the loop runs.
  EXPECT_FALSE(manager->isOnMic());
  loop.runPending();
  EXPECT_TRUE(roomDelegate.heard("OnStopSpeak"));
}

// The server's record that the mic is free answers the user's own stop: it
// is not a second stop to send or to tell.
TEST_F(QVRoomWebClientManagerMicsTest, TheMicFreedAfterTheUserStoppedStopsNothingMore) {
  // WillOnce lets only the user's own stop go out; a second stop would fail the expectation.
  EXPECT_CALL(kernel.mediaKernel, StopSpeak()).WillOnce(Return(roomkernel::kSendQueued));
  speak(kUserID, 2);
  kernel.media().OnBeginSpeak(2);
  loop.runPending();
  ASSERT_TRUE(manager->stopSpeak());
  speak(0, 2);
  loop.runPending();
  EXPECT_EQ(roomDelegate.count("OnStopSpeak"), 1u);
  EXPECT_EQ(speakerOf(2), "此麦当前无人");
  EXPECT_FALSE(manager->isOnMic());
}

// One mic's speaker record after another, as the room server sends them.
TEST_F(QVRoomWebClientManagerMicsTest, SpeakerChanges) {
  // Counts stops the manager sends because of a speaker change.
  int stops = 0;
  ON_CALL(kernel.mediaKernel, StopSpeak).WillByDefault([&] {
    ++stops;
    return roomkernel::kSendQueued;
  });
  struct Step {
    const char* what;
    std::int64_t speakerID;
    std::uint8_t micIndex;
    int speakingOn;  // the media manager's speaking mic, -1 none
    std::string speaker;
    std::vector<std::string> media;
    int stops;
  };
  const std::vector<Step> steps = {
      {"a new speaker", kFriend, 1, -1, "友31", {"openAvsMicWithIndexNum 1"}, 0},
      {"a repeat frees the mic", kFriend, 1, -1, "此麦当前无人", {"closeAvsMicWithNum 1"}, 0},
      {"the user takes a mic", kUserID, 2, -1, "阿明", {"openAvsMicWithIndexNum 2"}, 0},
      {"another takes the mic the user speaks on", kFriend, 2, 2, "友31",
       {"stopSpeaker", "openAvsMicWithIndexNum 2"}, 1},
      {"the user takes it back", kUserID, 2, -1, "阿明", {"openAvsMicWithIndexNum 2"}, 0},
      {"another takes the user's mic while the user speaks on another", kOther, 2, 1, "友33",
       {"openAvsMicWithIndexNum 2"}, 0},
      {"the user on mic 3", kUserID, 3, -1, "阿明", {"openAvsMicWithIndexNum 3"}, 0},
      {"id 0 frees the mic the user speaks on", 0, 3, 3, "此麦当前无人", {"stopSpeaker", "closeAvsMicWithNum 3"}, 1},
      {"someone not in the room frees a mic", kStranger, 0, -1, "此麦当前无人", {"closeAvsMicWithNum 0"}, 0},
      {"index 4 is no mic", kFriend, 4, -1, "none", {}, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The user is first put on the row's mic and the resulting queued work and records are
    // drained, so only the step's own effects are compared.
    if (step.speakingOn >= 0) {
      kernel.media().OnBeginSpeak(static_cast<std::uint8_t>(step.speakingOn));
      loop.runPending();
      takeMedia();
      take();
    }
    // Mirrors which mic the media manager believes the user is speaking on, or none.
    media.speaking = step.speakingOn >= 0 ? room->micInfoItemWithMicIndex(step.speakingOn) : nullptr;
    stops = 0;
    speak(step.speakerID, step.micIndex, 600);
    // Speaker changes reach the media manager through the loop, so the queue is run before the
    // checks.
    loop.runPending();
    EXPECT_EQ(speakerOf(step.micIndex), step.speaker);
    EXPECT_EQ(takeMedia(), step.media);
    EXPECT_EQ(stops, step.stops);
    // Every row with a forced stop tells the window once; the same speaker repeating on the same
    // mic instead frees the mic without any stop.
    EXPECT_EQ(roomDelegate.count("OnStopSpeak"), static_cast<std::size_t>(step.stops));
    take();
  }
  // The friend keeps the channel 600 and 601 from its last record on mic 2, while lookup by
  // channel 600 finds the newer speaker, the other user.
  const auto speaker = room->userItemWithId(kFriend);
  EXPECT_EQ(speaker->micIndex(), 2);
  EXPECT_EQ(speaker->getAudioChannelID(), 600u);
  EXPECT_EQ(speaker->getVideoChannelID(), 601u);
  EXPECT_EQ(room->speakerItemWithChannelID(600), room->userItemWithId(kOther)) << "mic 2's speaker now";
}

TEST_F(QVRoomWebClientManagerMicsTest, TheApplicationAnswerAndTheStartAndEndOfSpeaking) {
  // Result 3 marks the user as applying; the window and the position notice follow after the loop
  // runs.
  kernel.media().OnApplyMicResult(3);
  EXPECT_TRUE(manager->isApplyMic());
  loop.runPending();
  EXPECT_EQ(take(), (std::vector<std::string>{"OnApplyMicRs 3",
                                              "OnPrivateChatNotify notice 1005 你的上麦请求已经被接受，你现在位置是3"}));
  kernel.media().OnApplyMicResult(0);
  loop.runPending();
  EXPECT_EQ(take(), std::vector<std::string>{"OnApplyMicRs 0"});

  // Starting to speak clears the applying flag and sets the speaker mic immediately, while
  // startSpeaker waits for the loop.
  kernel.media().OnBeginSpeak(1);
  EXPECT_TRUE(manager->isOnMic());
  EXPECT_FALSE(manager->isApplyMic());
  EXPECT_EQ(take(), std::vector<std::string>{"OnBeginSpeak 1"});
  EXPECT_EQ(takeMedia(), std::vector<std::string>{"setSpeakerMicInfoItem 1"});
  loop.runPending();
  EXPECT_EQ(takeMedia(), std::vector<std::string>{"startSpeaker 1"});

  EXPECT_CALL(kernel.mediaKernel, StopSpeak()).WillOnce(Return(roomkernel::kSendQueued));
  // The local stop and stopSpeaker are immediate; OnStopSpeak reaches the window only from the
  // loop.
  EXPECT_TRUE(manager->stopSpeak());
  EXPECT_FALSE(manager->isOnMic());
  EXPECT_EQ(takeMedia(), std::vector<std::string>{"stopSpeaker"});
  EXPECT_TRUE(take().empty()) << "the window hears it later";
  loop.runPending();
  EXPECT_EQ(take(), std::vector<std::string>{"OnStopSpeak"});

  // A mic the room does not have: the user holds one, nothing starts.
  kernel.media().OnBeginSpeak(9);
  loop.runPending();
  EXPECT_TRUE(manager->isOnMic());
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(takeMedia().empty());
}

TEST_F(QVRoomWebClientManagerMicsTest, TheQueueListsOnlyUsersInTheRoom) {
  const std::vector<std::uint64_t> queue = {kFriend, kStranger, static_cast<std::uint64_t>(kUserID)};
  // The stranger is left out of the queue while the order of the others is kept.
  kernel.media().OnMicOrderList(queue.data(), static_cast<std::uint8_t>(queue.size()));
  EXPECT_EQ(take(), std::vector<std::string>{"OnMicOrderList"});
  std::vector<std::int64_t> ids;
  for (const auto& user : room->micOrderList()) ids.push_back(user->ID());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{kFriend, kUserID}));
}

TEST_F(QVRoomWebClientManagerMicsTest, TheTimeLimitNotice) {
  kernel.media().OnMicTimeChanged(kOperator, 1, 5);
  // The time change is posted as a public notice sent from the operator.
  ASSERT_EQ(take(), std::vector<std::string>{"OnPublicChatNotify notice 1002 将1麦的麦时修改为：5分钟。"});
  EXPECT_EQ(roomDelegate.messages.back()->fromID(), kOperator);
}

TEST_F(QVRoomWebClientManagerMicsTest, MediaServers) {
  // Zero servers with a null array empties the list but still queues the join.
  kernel.media().OnAvsChanged(1, 0, nullptr);
  EXPECT_TRUE(room->avsInfoList().empty());
  EXPECT_EQ(take(), std::vector<std::string>{"OnAVSChangedType"});
  loop.runPending();
  EXPECT_EQ(takeMedia(), std::vector<std::string>{"createAvsMeaia"}) << "an empty list still asks for a join";

  const std::vector<RKN_STRU_AVS_INFO> servers = {avsRecord("电信一线", 0x0A000001, 5000),
                                                  avsRecord("联通二线", 0x0A000002, 5002)};
  kernel.media().OnAvsChanged(1, 2, servers.data());
  loop.runPending();
  takeMedia();
  const auto listed = room->avsInfoList();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1]->avsName(), "联通二线");
  EXPECT_EQ(listed[1]->avsInet_aton(), "10.0.0.2");
  EXPECT_EQ(listed[1]->voicePort(), 5002);

  manager->getAllAvsNetDelay();
  // One delay measurement per listed server, issued at once without the loop.
  EXPECT_EQ(takeMedia(), (std::vector<std::string>{"CalcRTTAvs 10.0.0.1:5000 8001", "CalcRTTAvs 10.0.0.2:5002 8001"}));

  EXPECT_CALL(kernel.mediaKernel, ChangeAvs(_, _)).Times(0);
  // Without a selected server nothing is sent; once one is chosen, its raw address and port are
  // passed to ChangeAvs.
  EXPECT_FALSE(manager->ChangeAvsNodify()) << "no server chosen yet";
  ::testing::Mock::VerifyAndClearExpectations(&kernel.mediaKernel);
  room->setSelectedAvsInfoItem(listed[1]);
  EXPECT_CALL(kernel.mediaKernel, ChangeAvs(0x0A000002u, 5002)).WillOnce(Return(roomkernel::kSendQueued));
  EXPECT_TRUE(manager->ChangeAvsNodify());
}

TEST_F(QVRoomWebClientManagerMicsTest, TheSpeakerRecordCarriesTheMicsFormats) {
  const auto mic = room->micInfoItemWithMicIndex(1);
  // Channel ids set on the mic appear in the record as 11 for audio and 12 for video.
  mic->setAudioChannelID(11);
  mic->setVideoChannelID(12);
  std::string record;
  EXPECT_CALL(kernel.mediaKernel, SendSpeakerInfo(_)).WillOnce([&](const RKN_STRU_SPEAKER_INFO* s) {
    const auto n = [](auto value) { return std::to_string(value) + " "; };
    record = n(s->mui64DestUserId) + n(s->mui64SpeakerId) + n(s->mucMicIndex) + n(s->mucHasAudio) +
             n(s->mucHasVideo) + "| " + n(s->mAudio.mucCodecType) + n(s->mAudio.miSamplesPerSec) +
             n(s->mAudio.musBitsPerSec) + n(s->mAudio.mucChannels) + n(s->mAudio.mucBitsPerSample) +
             n(s->mAudio.muiChannelId) + "| " + n(s->mVideo.mucCodecType) + n(s->mVideo.mucFps) +
             n(s->mVideo.musWidth) + n(s->mVideo.musHeight) + n(s->mVideo.musBitDepth) + n(s->mVideo.muiChannelId);
    return roomkernel::kSendQueued;
  });
  EXPECT_EQ(manager->sendSpeakerInfoWithIndex(1), Manager::kSpeakerInfoSent);
  EXPECT_EQ(record, "0 10001 1 1 1 | 3 22050 32 1 16 11 | 28 12 352 288 24 12 ");
  // An index with no mic returns kSpeakerNoMic without a send, which WillOnce would otherwise
  // reject.
  EXPECT_EQ(manager->sendSpeakerInfoWithIndex(5), Manager::kSpeakerNoMic);
}

// The media manager calls these from its engine's threads while the room
// changes on the main thread.
TEST_F(QVRoomWebClientManagerMicsTest, EngineThreadsReachTheRoomSafely) {
  // A server is chosen before the thread starts, so ChangeAvsNodify always finds one.
  room->setSelectedAvsInfoItem(QVAVSInfoItem::initWithName("线路", 0x0A000001, 5000));
  constexpr int kRounds = 200;
  std::atomic<bool> done{false};
  std::thread engine([&] {
    for (int i = 0; i < kRounds; ++i) {
      manager->sendSpeakerInfoWithIndex(i % 4);
      manager->ChangeAvsNodify();
      manager->OnNetworkLostRateWithMicIndex(i % 4);
    }
    manager->OnCalcTRR(QVAVSInfoItem::initWithName("线路", 0x0A000001, 5000));
    done = true;
  });
  const std::vector<RKN_STRU_MIC_INFO> mics = {micRecord(0), micRecord(1), micRecord(2), micRecord(3)};
  const std::vector<RKN_STRU_AVS_INFO> servers = {avsRecord("线路", 0x0A000001, 5000)};
  // The main thread keeps replacing the mic and server lists and reselecting a server while the
  // engine thread calls in.
  while (!done) {
    kernel.media().OnMicList(mics.data(), 4);
    kernel.media().OnAvsChanged(1, 1, servers.data());
    room->setSelectedAvsInfoItem(room->avsInfoList().front());
    loop.runPending();
  }
  engine.join();
  // Flushes notices still queued after the engine thread ends.
  loop.runPending();
  // With 200 rounds, i % 4 equals 3 in 50 of them, so mic 3 gets 50 loss notices; the single delay
  // result yields exactly one line.
  EXPECT_EQ(roomDelegate.count("OnNetworkLostRateWithMicIndex 3"), static_cast<std::size_t>(kRounds / 4));
  EXPECT_EQ(roomDelegate.count("OnCalcTRR 10.0.0.1"), 1u);
}

}  // namespace
}  // namespace qv

#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "RoomKernel/ISdkProcess.h"
#include "RoomKernel/base/Clock.h"
#include "testbed/ProcessEvents.h"

class ISdkKernel;

namespace testbed {

struct RecordedEvent {
  ProcessEvent mEvent;
  std::thread::id mThread;  // the thread the kernel called back on
};

// The client's process objects in one: answers `QueryProcess` with itself,
// records each callback as an event and turns `Notify` into a condition a
// test can wait for.
class RecordingProcess final : public ISdkProcess,
                               public IBaseProcess,
                               public IMediaProcess,
                               public IValueAddedProcess,
                               public IMpsProcess {
 public:
  bool QueryProcess(int aiId, void** appOut) override;
  void Notify() override;

  // IBaseProcess
  void OnConnectAborted() override;
  void OnLoginSucc(std::uint32_t auiToken, std::uint32_t auiRoomState,
                   std::uint32_t auiRoomProperty, const char* apTopic, const char* apSalutatory,
                   const char* apRoomPassword) override;
  void OnLoginFailed(std::uint8_t aucCode, const char* apReason) override;
  void OnVisitorUserInfo(std::uint64_t aui64VisitorId, const char* apNick,
                         std::uint16_t ausPhotoNum) override;
  void OnUserInfo(const RKN_STRU_USER_BASE_INFO* apInfo) override;
  void OnUserLeave(std::uint64_t aui64UserId, std::uint8_t aucType, const char* apReason) override;
  void OnUserInfoList(const RKN_STRU_USER_BASE_INFO* apItems, std::uint16_t ausCount) override;
  void OnFlower(std::uint64_t aui64FromId, std::uint64_t aui64ToId,
                std::uint32_t auiFlowerIndex) override;
  void OnChatMessage(std::uint8_t aucChatType, std::uint64_t aui64FromId, std::uint64_t aui64ToId,
                     const char* apMood, const char* apControl, const char* apContent) override;
  void OnBroadcast(std::uint64_t aui64FromId, const char* apText,
                   std::uint16_t ausTextLength) override;
  void OnChatVerifyCode(const char* apLink) override;
  void OnUserBeOperated(std::uint64_t aui64OperatorId, std::uint64_t aui64UserId,
                        std::uint8_t aucOperationType, const char* apDescription) override;
  void OnRoomPropertyChanged(std::uint64_t aui64UserId, const char* apTopic,
                             const char* apSalutatory, const char* apPassword,
                             std::uint8_t aucLocked, std::uint32_t auiExtended) override;
  void OnRoomTextLists(const STRU_ZELL_CRS_CL_TEXT_LISTS_ID* apLists) override;
  void OnBlackList(std::uint16_t ausCount, const RKN_STRU_BLACK_INFO* apItems) override;
  void OnBlackIpList(std::uint16_t ausCount, const RKN_STRU_BLACKIP_INFO* apItems) override;
  void OnRoomStateChanged(std::uint64_t aui64UserId, std::uint16_t ausPropertyType,
                          bool abValue) override;
  void OnUserHermitStateChanged(std::uint64_t aui64UserId, bool abHermit) override;
  void OnUserInfoChanged(const RKN_STRU_USER_INFO_CHG* apChange) override;
  void OnUserGeneralInfo(std::uint64_t aui64UserId, std::uint16_t ausType) override;
  void OnUserPairNotify(std::uint64_t aui64UserId, std::uint32_t auiValue) override;
  void OnUserIdentityNotify(std::uint64_t aui64UserId, std::uint32_t auiLevel,
                            std::uint32_t auiValue, bool abIsNew, bool abFlag) override;
  void OnPeerNotify(std::uint64_t aui64UserId, std::uint32_t auiPeerLevel, bool abIsNew) override;
  void OnSellerNotify(std::uint64_t aui64UserId, bool abIsNew) override;
  void OnManageUserResult(std::uint64_t aui64UserId, std::uint32_t auiType, std::uint32_t auiResult,
                          const char* apDescription) override;
  void OnUserDataEx(const RKN_STRU_USER_EXTRA_INFO* apItems, std::uint32_t auiCount,
                    std::uint8_t aucFlag) override;
  void OnUserEnter(const RKN_STRU_USER_INFO* apItems, std::uint32_t auiCount,
                   std::uint8_t aucFlag) override;

  // IMediaProcess
  void OnMicOrderList(const std::uint64_t* apUserIds, std::uint8_t aucCount) override;
  void OnMicList(const RKN_STRU_MIC_INFO* apItems, std::uint16_t ausCount) override;
  void OnSpeakerList(const RKN_STRU_SPEAKER_INFO* apItems, std::uint16_t ausCount) override;
  void OnApplyMicResult(std::uint16_t ausResult) override;
  void OnBeginSpeak(std::uint8_t aucValue) override;
  void OnVoiceChatRequest(std::uint64_t aui64FromId) override;
  void OnVoiceChatResponse(std::uint8_t aucAnswer, std::uint64_t aui64FirstUserId,
                           std::uint64_t aui64SecondUserId) override;
  void OnVoiceChatStop(std::uint64_t aui64UserId) override;
  void OnMicUserNotify(std::uint64_t aui64FirstUserId, std::uint64_t aui64SecondUserId,
                       std::uint8_t aucValue) override;
  void OnGiveMic(std::uint64_t aui64FirstUserId, std::uint64_t aui64SecondUserId) override;
  void OnMicTimeChanged(std::uint64_t aui64UserId, std::uint8_t aucMicIndex,
                        std::uint8_t aucMinutes) override;
  void OnUserState(std::uint64_t aui64UserId, std::uint32_t auiState) override;
  void OnManageMicState(std::uint64_t aui64UserId, std::uint8_t aucMicIndex, std::uint8_t aucType,
                        bool abState) override;
  void OnUserFlagNotify(std::uint64_t aui64UserId, std::uint8_t aucFlag) override;
  void OnAvsChanged(std::uint32_t auiType, std::uint16_t ausCount,
                    const RKN_STRU_AVS_INFO* apItems) override;

  // IValueAddedProcess
  void OnSendGiftResult(std::uint8_t aucResult, std::uint64_t aui64ToId, std::uint32_t auiGiftId,
                        const char* apGiftName, std::uint32_t auiCount) override;
  void OnGiftUseNotify(std::uint64_t aui64FromId, std::uint64_t aui64ToId, std::uint32_t auiGiftId,
                       const char* apGiftName, std::uint32_t auiField5, std::uint32_t auiField7,
                       std::uint32_t auiField8, std::uint32_t auiField9,
                       std::uint32_t auiField6) override;
  void OnGiftNotify(std::uint64_t aui64FromId, std::uint64_t aui64ToId, std::uint32_t auiGiftId,
                    const char* apGiftName, std::uint32_t auiUseCount, std::uint32_t auiPackMark,
                    std::uint32_t auiPackBeginNum, std::uint32_t auiFourthCount,
                    std::uint32_t auiFifthCount, const char* apFromName, const char* apToName,
                    std::uint8_t aucExtra, const char* apText) override;
  void OnGiftMessageNotify(const RKN_STRU_GIFT_MSG_NOTIFY* apNotify) override;
  void OnGiftNotifyEx(const RKN_STRU_GIFT_NOTIFY* apNotify) override;
  void OnBalanceNotify(std::uint32_t auiBalance) override;
  void OnLoudSpeakerResult(std::uint8_t aucResult, const char* apReason) override;
  void OnLoudSpeakerNotify(const RKN_STRU_LOUDSPEAKER_NOTIFY* apNotify) override;
  void OnLoudSpeaker2011Notify(const RKN_STRU_LOUDSPEAKER2011_NOTIFY* apNotify) override;
  void OnAwardBigSurprise(std::uint32_t auiPackMark, std::uint64_t aui64UserId,
                          const char* apUserName, std::uint32_t auiGiftId, std::uint32_t auiField5,
                          std::uint32_t auiCount, const RKN_STRU_AWARD_INFO* apItems) override;
  void OnAwardPropList(std::uint32_t auiPackMark, std::uint64_t aui64UserId, const char* apUserName,
                       std::uint32_t auiGiftId, std::uint32_t auiMaxTimes, std::uint32_t auiCount,
                       const std::uint64_t* apItems) override;
  void OnFireWorksNotify(std::uint64_t aui64UserId, const char* apUserName, std::uint32_t auiGiftId,
                         std::uint32_t auiUseCount, std::uint64_t aui64GainPoints) override;
  void OnFireWorksNotifyEx(std::uint64_t aui64UserId, const char* apUserName,
                           std::uint32_t auiGiftId, std::uint32_t auiUseCount,
                           std::uint64_t aui64GainPoints, const char* apText) override;

  // IMpsProcess
  void OnMpsNotify(std::uint8_t aucEncoding, const char* apText) override;

  std::vector<RecordedEvent> Events();
  // The events of one kind, in the order they came.
  template <typename E>
  std::vector<E> EventsOf() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<E> events;
    for (const RecordedEvent& event : mEvents) {
      if (const E* typed = std::get_if<E>(&event.mEvent)) events.push_back(*typed);
    }
    return events;
  }
  // Forgets the events recorded so far.
  void ClearEvents();
  template <typename E>
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::size_t count = 0;
    for (const RecordedEvent& event : mEvents) count += std::holds_alternative<E>(event.mEvent);
    return count;
  }
  std::vector<int> QueriedIds();
  std::uint64_t NotifyCount();
  // The threads that called `Notify` (those that queued tasks).
  std::set<std::thread::id> NotifyThreads();
  // Waits until `Notify` was called more than `auiSeen` times in all, or the
  // deadline passes; returns the count then.
  std::uint64_t WaitForNotify(std::uint64_t auiSeen,
                              std::chrono::steady_clock::time_point aDeadline);

 private:
  void Record(ProcessEvent aEvent);

  std::mutex mMutex;
  std::condition_variable mNotified;
  std::uint64_t muiNotifyCount = 0;          // guarded by mMutex
  std::set<std::thread::id> mNotifyThreads;  // guarded by mMutex
  std::vector<RecordedEvent> mEvents;        // guarded by mMutex
  std::vector<int> mQueriedIds;              // guarded by mMutex
};

// Plays the client's main thread: runs the kernel's tasks on the calling
// thread whenever the kernel notifies, until a condition holds.
class Pump {
 public:
  // Both must outlive the pump.
  Pump(ISdkKernel& aKernel, RecordingProcess& aProcess) : mKernel(aKernel), mProcess(aProcess) {}

  // Runs tasks until `aDone` holds (checked after each run). Fails, naming
  // `aWhat`, when it still does not hold after `aTimeout`. The condition must
  // come true through the kernel's tasks: nothing else wakes the pump.
  ::testing::AssertionResult RunUntil(const std::function<bool()>& aDone,
                                      std::chrono::milliseconds aTimeout,
                                      std::string_view aWhat = "the condition");

 private:
  ISdkKernel& mKernel;
  RecordingProcess& mProcess;
};

// A monotonic clock the test moves by hand. It counts its readings, so a
// test can tell that a thread has looked at the time since it was moved.
class FakeClock final : public IClock {
 public:
  explicit FakeClock(std::int64_t aiStartMs = 1'000'000) : miNowMs(aiStartMs) {}
  std::int64_t NowMs() const override;
  void Advance(std::int64_t aiMs) { miNowMs.fetch_add(aiMs, std::memory_order_acq_rel); }

  // How many times NowMs was called so far.
  std::uint64_t Reads() const;
  // Waits until NowMs was called more than `auiSeen` times in all; false
  // when that did not happen within `aTimeout`.
  bool WaitForReadsAbove(std::uint64_t auiSeen, std::chrono::milliseconds aTimeout) const;

 private:
  std::atomic<std::int64_t> miNowMs;
  mutable std::mutex mMutex;
  mutable std::condition_variable mRead;
  mutable std::uint64_t muiReads = 0;  // guarded by mMutex
};

}  // namespace testbed

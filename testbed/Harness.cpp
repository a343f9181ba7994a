/*
 * Implements the test doubles that stand in for the client's side of the kernel: a process object
 * that records each callback, a pump that plays the main thread, and a clock moved by hand.
 * RecordingProcess answers QueryProcess with its own interfaces and turns each callback into a
 * ProcessEvent copied out of the arguments, stored with the calling thread under one mutex. Notify
 * bumps a counter and wakes a condition variable, which Pump::RunUntil waits on between runs of
 * the kernel's tasks until the test's condition holds or the timeout passes. FakeClock counts its
 * readings so a test can wait for a thread to look at the time.
 */
#include "testbed/Harness.h"

#include "RoomKernel/ISdkKernel.h"
#include "RoomKernel/KernelIds.h"
#include "RoomKernel/base/pack/ChatRecords.h"

namespace testbed {

bool RecordingProcess::QueryProcess(int aiId, void** appOut) {
  {
    // Every id asked for is logged, unknown ones included, and the lock is released before the
    // switch.
    std::lock_guard<std::mutex> lock(mMutex);
    mQueriedIds.push_back(aiId);
  }
  switch (aiId) {
    // The casts matter: with several bases, each interface sits at its own offset in this object,
    // so the void* handed back must come from the matching base pointer.
    case roomkernel::kBaseKernelId:
      *appOut = static_cast<IBaseProcess*>(this);
      return true;
    case roomkernel::kMediaKernelId:
      *appOut = static_cast<IMediaProcess*>(this);
      return true;
    case roomkernel::kValueAddedKernelId:
      *appOut = static_cast<IValueAddedProcess*>(this);
      return true;
    case roomkernel::kMpsKernelId:
      *appOut = static_cast<IMpsProcess*>(this);
      return true;
    // Ids with no matching interface get a null out-pointer and false.
    default:
      *appOut = nullptr;
      return false;
  }
}

// The count feeds WaitForNotify and Pump, and the set of calling threads feeds NotifyThreads.
void RecordingProcess::Notify() {
  std::lock_guard<std::mutex> lock(mMutex);
  ++muiNotifyCount;
  mNotifyThreads.insert(std::this_thread::get_id());
  // notify_all wakes every waiter, since each may be waiting on a different count.
  mNotified.notify_all();
}

namespace {

// Null text arguments are recorded as empty strings; others are copied up to their first NUL.
std::string Text(const char* apText) { return apText != nullptr ? apText : std::string(); }

template <typename T, typename N>
std::vector<T> List(const T* apItems, N aCount) {
  // A null array or zero count gives an empty list without touching the pointer; otherwise aCount
  // items are copied into the vector, so the event does not refer to the caller's buffer.
  if (apItems == nullptr || aCount == 0) return {};
  return std::vector<T>(apItems, apItems + aCount);
}

std::vector<TextPair> Pairs(const std::vector<STRU_ZELL_TEXT_PAIR_ITEM>& aItems) {
  std::vector<TextPair> pairs;
  // Name and text of each item are copied in the order of aItems.
  for (const STRU_ZELL_TEXT_PAIR_ITEM& item : aItems) pairs.push_back({item.mszName, item.mszText});
  return pairs;
}

}  // namespace

void RecordingProcess::OnConnectAborted() { Record(ConnectAborted{}); }

void RecordingProcess::OnLoginSucc(std::uint32_t auiToken, std::uint32_t auiRoomState,
                                   std::uint32_t auiRoomProperty, const char* apTopic,
                                   const char* apSalutatory, const char* apRoomPassword) {
  // Each text pointer becomes its own std::string, so the event stays valid after the callback
  // returns.
  Record(LoginSucc{auiToken, auiRoomState, auiRoomProperty, Text(apTopic), Text(apSalutatory),
                   Text(apRoomPassword)});
}

void RecordingProcess::OnLoginFailed(std::uint8_t aucCode, const char* apReason) {
  Record(LoginFailed{aucCode, Text(apReason)});
}

void RecordingProcess::OnVisitorUserInfo(std::uint64_t aui64VisitorId, const char* apNick,
                                         std::uint16_t ausPhotoNum) {
  Record(VisitorUserInfo{aui64VisitorId, Text(apNick), ausPhotoNum});
}

void RecordingProcess::OnUserInfo(const RKN_STRU_USER_BASE_INFO* apInfo) {
  // Copies the whole struct by dereferencing, so apInfo must not be null.
  Record(UserInfo{*apInfo});
}

void RecordingProcess::OnUserLeave(std::uint64_t aui64UserId, std::uint8_t aucType,
                                   const char* apReason) {
  Record(UserLeave{aui64UserId, aucType, Text(apReason)});
}

void RecordingProcess::OnUserInfoList(const RKN_STRU_USER_BASE_INFO* apItems,
                                      std::uint16_t ausCount) {
  Record(UserInfoList{List(apItems, ausCount)});
}

void RecordingProcess::OnFlower(std::uint64_t aui64FromId, std::uint64_t aui64ToId,
                                std::uint32_t auiFlowerIndex) {
  Record(Flower{aui64FromId, aui64ToId, auiFlowerIndex});
}

void RecordingProcess::OnChatMessage(std::uint8_t aucChatType, std::uint64_t aui64FromId,
                                     std::uint64_t aui64ToId, const char* apMood,
                                     const char* apControl, const char* apContent) {
  Record(ChatMessage{aucChatType, aui64FromId, aui64ToId, Text(apMood), Text(apControl),
                     Text(apContent)});
}

void RecordingProcess::OnBroadcast(std::uint64_t aui64FromId, const char* apText,
                                   std::uint16_t ausTextLength) {
  // Text reads up to the first NUL, while the length argument is stored as passed, not recomputed,
  // so the two can differ.
  Record(Broadcast{aui64FromId, Text(apText), ausTextLength});
}

void RecordingProcess::OnChatVerifyCode(const char* apLink) {
  Record(ChatVerifyCode{Text(apLink)});
}

void RecordingProcess::OnUserBeOperated(std::uint64_t aui64OperatorId, std::uint64_t aui64UserId,
                                        std::uint8_t aucOperationType, const char* apDescription) {
  Record(UserBeOperated{aui64OperatorId, aui64UserId, aucOperationType, Text(apDescription)});
}

void RecordingProcess::OnRoomPropertyChanged(std::uint64_t aui64UserId, const char* apTopic,
                                             const char* apSalutatory, const char* apPassword,
                                             std::uint8_t aucLocked, std::uint32_t auiExtended) {
  // Left empty for a null password, so a test can tell no password from an empty one.
  std::optional<std::string> password;
  if (apPassword != nullptr) password = apPassword;
  Record(RoomPropertyChanged{aui64UserId, Text(apTopic), Text(apSalutatory), std::move(password),
                             aucLocked, auiExtended});
}

void RecordingProcess::OnRoomTextLists(const STRU_ZELL_CRS_CL_TEXT_LISTS_ID* apLists) {
  // The title is taken as is; both pair vectors go through Pairs, keeping their order.
  Record(RoomTextLists{apLists->mszTitle, Pairs(apLists->mvecFirst), Pairs(apLists->mvecSecond)});
}

void RecordingProcess::OnBlackList(std::uint16_t ausCount, const RKN_STRU_BLACK_INFO* apItems) {
  Record(BlackList{List(apItems, ausCount)});
}

void RecordingProcess::OnBlackIpList(std::uint16_t ausCount, const RKN_STRU_BLACKIP_INFO* apItems) {
  Record(BlackIpList{List(apItems, ausCount)});
}

void RecordingProcess::OnRoomStateChanged(std::uint64_t aui64UserId, std::uint16_t ausPropertyType,
                                          bool abValue) {
  Record(RoomStateChanged{aui64UserId, ausPropertyType, abValue});
}

void RecordingProcess::OnUserHermitStateChanged(std::uint64_t aui64UserId, bool abHermit) {
  Record(UserHermitStateChanged{aui64UserId, abHermit});
}

void RecordingProcess::OnUserInfoChanged(const RKN_STRU_USER_INFO_CHG* apChange) {
  UserInfoChanged event{apChange->mui64UserId, {}};
  // Reads mucCount entries of mpItems, each type paired with its value text, with null values
  // stored as empty strings.
  for (std::uint8_t i = 0; i < apChange->mucCount; ++i) {
    event.mvecItems.emplace_back(apChange->mpItems[i].mucInfoType,
                                 Text(apChange->mpItems[i].mpValue));
  }
  Record(std::move(event));
}

void RecordingProcess::OnUserGeneralInfo(std::uint64_t aui64UserId, std::uint16_t ausType) {
  Record(UserGeneralInfo{aui64UserId, ausType});
}

void RecordingProcess::OnUserPairNotify(std::uint64_t aui64UserId, std::uint32_t auiValue) {
  Record(UserPairNotify{aui64UserId, auiValue});
}

void RecordingProcess::OnUserIdentityNotify(std::uint64_t aui64UserId, std::uint32_t auiLevel,
                                            std::uint32_t auiValue, bool abIsNew, bool abFlag) {
  Record(UserIdentityNotify{aui64UserId, auiLevel, auiValue, abIsNew, abFlag});
}

void RecordingProcess::OnPeerNotify(std::uint64_t aui64UserId, std::uint32_t auiPeerLevel,
                                    bool abIsNew) {
  Record(PeerNotify{aui64UserId, auiPeerLevel, abIsNew});
}

void RecordingProcess::OnSellerNotify(std::uint64_t aui64UserId, bool abIsNew) {
  Record(SellerNotify{aui64UserId, abIsNew});
}

void RecordingProcess::OnManageUserResult(std::uint64_t aui64UserId, std::uint32_t auiType,
                                          std::uint32_t auiResult, const char* apDescription) {
  Record(ManageUserResult{aui64UserId, auiType, auiResult, Text(apDescription)});
}

void RecordingProcess::OnUserDataEx(const RKN_STRU_USER_EXTRA_INFO* apItems, std::uint32_t auiCount,
                                    std::uint8_t aucFlag) {
  UserDataEx event{{}, aucFlag};
  for (std::uint32_t i = 0; i < auiCount; ++i) {
    // Each item's professions are copied into their own list, and the pointer in the stored struct
    // copy is cleared, so the event holds no pointer into the caller's array.
    UserExtra extra{apItems[i], List(apItems[i].mpProfessions, apItems[i].muiProfessionCount)};
    extra.mInfo.mpProfessions = nullptr;
    event.mvecItems.push_back(std::move(extra));
  }
  Record(std::move(event));
}

void RecordingProcess::OnUserEnter(const RKN_STRU_USER_INFO* apItems, std::uint32_t auiCount,
                                   std::uint8_t aucFlag) {
  Record(UserEnter{List(apItems, auiCount), aucFlag});
}

void RecordingProcess::OnMicOrderList(const std::uint64_t* apUserIds, std::uint8_t aucCount) {
  // The id array goes through List, so a null pointer or zero count records an empty list.
  Record(MicOrderList{List(apUserIds, aucCount)});
}

void RecordingProcess::OnMicList(const RKN_STRU_MIC_INFO* apItems, std::uint16_t ausCount) {
  Record(MicList{List(apItems, ausCount)});
}

void RecordingProcess::OnSpeakerList(const RKN_STRU_SPEAKER_INFO* apItems, std::uint16_t ausCount) {
  Record(SpeakerList{List(apItems, ausCount)});
}

void RecordingProcess::OnApplyMicResult(std::uint16_t ausResult) {
  Record(ApplyMicResult{ausResult});
}

void RecordingProcess::OnBeginSpeak(std::uint8_t aucValue) { Record(BeginSpeak{aucValue}); }

void RecordingProcess::OnVoiceChatRequest(std::uint64_t aui64FromId) {
  Record(VoiceChatRequest{aui64FromId});
}

void RecordingProcess::OnVoiceChatResponse(std::uint8_t aucAnswer, std::uint64_t aui64FirstUserId,
                                           std::uint64_t aui64SecondUserId) {
  Record(VoiceChatResponse{aucAnswer, aui64FirstUserId, aui64SecondUserId});
}

void RecordingProcess::OnVoiceChatStop(std::uint64_t aui64UserId) {
  Record(VoiceChatStop{aui64UserId});
}

void RecordingProcess::OnMicUserNotify(std::uint64_t aui64FirstUserId,
                                       std::uint64_t aui64SecondUserId, std::uint8_t aucValue) {
  Record(MicUserNotify{aui64FirstUserId, aui64SecondUserId, aucValue});
}

void RecordingProcess::OnGiveMic(std::uint64_t aui64FirstUserId, std::uint64_t aui64SecondUserId) {
  Record(GiveMic{aui64FirstUserId, aui64SecondUserId});
}

void RecordingProcess::OnMicTimeChanged(std::uint64_t aui64UserId, std::uint8_t aucMicIndex,
                                        std::uint8_t aucMinutes) {
  Record(MicTimeChanged{aui64UserId, aucMicIndex, aucMinutes});
}

void RecordingProcess::OnUserState(std::uint64_t aui64UserId, std::uint32_t auiState) {
  Record(UserState{aui64UserId, auiState});
}

void RecordingProcess::OnManageMicState(std::uint64_t aui64UserId, std::uint8_t aucMicIndex,
                                        std::uint8_t aucType, bool abState) {
  Record(ManageMicState{aui64UserId, aucMicIndex, aucType, abState});
}

void RecordingProcess::OnUserFlagNotify(std::uint64_t aui64UserId, std::uint8_t aucFlag) {
  Record(UserFlagNotify{aui64UserId, aucFlag});
}

void RecordingProcess::OnAvsChanged(std::uint32_t auiType, std::uint16_t ausCount,
                                    const RKN_STRU_AVS_INFO* apItems) {
  Record(AvsChanged{auiType, List(apItems, ausCount)});
}

void RecordingProcess::OnSendGiftResult(std::uint8_t aucResult, std::uint64_t aui64ToId,
                                        std::uint32_t auiGiftId, const char* apGiftName,
                                        std::uint32_t auiCount) {
  Record(SendGiftResult{aucResult, aui64ToId, auiGiftId, Text(apGiftName), auiCount});
}

void RecordingProcess::OnGiftUseNotify(std::uint64_t aui64FromId, std::uint64_t aui64ToId,
                                       std::uint32_t auiGiftId, const char* apGiftName,
                                       std::uint32_t auiField5, std::uint32_t auiField7,
                                       std::uint32_t auiField8, std::uint32_t auiField9,
                                       std::uint32_t auiField6) {
  // The five numbered fields are stored in parameter order, 5, 7, 8, 9, 6, not sorted by their
  // numbers.
  Record(GiftUseNotify{aui64FromId,
                       aui64ToId,
                       auiGiftId,
                       Text(apGiftName),
                       {auiField5, auiField7, auiField8, auiField9, auiField6}});
}

void RecordingProcess::OnGiftNotify(std::uint64_t aui64FromId, std::uint64_t aui64ToId,
                                    std::uint32_t auiGiftId, const char* apGiftName,
                                    std::uint32_t auiUseCount, std::uint32_t auiPackMark,
                                    std::uint32_t auiPackBeginNum, std::uint32_t auiFourthCount,
                                    std::uint32_t auiFifthCount, const char* apFromName,
                                    const char* apToName, std::uint8_t aucExtra,
                                    const char* apText) {
  Record(GiftNotify{aui64FromId, aui64ToId, auiGiftId, Text(apGiftName), auiUseCount, auiPackMark,
                    auiPackBeginNum, auiFourthCount, auiFifthCount, Text(apFromName),
                    Text(apToName), aucExtra, Text(apText)});
}

void RecordingProcess::OnGiftMessageNotify(const RKN_STRU_GIFT_MSG_NOTIFY* apNotify) {
  // The notify struct is copied whole, as in the other callbacks that take a single struct
  // pointer.
  Record(GiftMessageNotify{*apNotify});
}

void RecordingProcess::OnGiftNotifyEx(const RKN_STRU_GIFT_NOTIFY* apNotify) {
  Record(GiftNotifyEx{*apNotify});
}

void RecordingProcess::OnBalanceNotify(std::uint32_t auiBalance) {
  Record(BalanceNotify{auiBalance});
}

void RecordingProcess::OnLoudSpeakerResult(std::uint8_t aucResult, const char* apReason) {
  Record(LoudSpeakerResult{aucResult, Text(apReason)});
}

void RecordingProcess::OnLoudSpeakerNotify(const RKN_STRU_LOUDSPEAKER_NOTIFY* apNotify) {
  Record(LoudSpeakerNotify{*apNotify});
}

void RecordingProcess::OnLoudSpeaker2011Notify(const RKN_STRU_LOUDSPEAKER2011_NOTIFY* apNotify) {
  Record(LoudSpeaker2011Notify{*apNotify});
}

void RecordingProcess::OnAwardBigSurprise(std::uint32_t auiPackMark, std::uint64_t aui64UserId,
                                          const char* apUserName, std::uint32_t auiGiftId,
                                          std::uint32_t auiField5, std::uint32_t auiCount,
                                          const RKN_STRU_AWARD_INFO* apItems) {
  // auiCount entries of apItems become the award list; auiField5 is kept as a plain field.
  Record(AwardBigSurprise{auiPackMark, aui64UserId, Text(apUserName), auiGiftId, auiField5,
                          List(apItems, auiCount)});
}

void RecordingProcess::OnAwardPropList(std::uint32_t auiPackMark, std::uint64_t aui64UserId,
                                       const char* apUserName, std::uint32_t auiGiftId,
                                       std::uint32_t auiMaxTimes, std::uint32_t auiCount,
                                       const std::uint64_t* apItems) {
  Record(AwardPropList{auiPackMark, aui64UserId, Text(apUserName), auiGiftId, auiMaxTimes,
                       List(apItems, auiCount)});
}

void RecordingProcess::OnFireWorksNotify(std::uint64_t aui64UserId, const char* apUserName,
                                         std::uint32_t auiGiftId, std::uint32_t auiUseCount,
                                         std::uint64_t aui64GainPoints) {
  Record(FireWorksNotify{aui64UserId, Text(apUserName), auiGiftId, auiUseCount, aui64GainPoints});
}

void RecordingProcess::OnFireWorksNotifyEx(std::uint64_t aui64UserId, const char* apUserName,
                                           std::uint32_t auiGiftId, std::uint32_t auiUseCount,
                                           std::uint64_t aui64GainPoints, const char* apText) {
  Record(FireWorksNotifyEx{aui64UserId, Text(apUserName), auiGiftId, auiUseCount, aui64GainPoints,
                           Text(apText)});
}

void RecordingProcess::OnMpsNotify(std::uint8_t aucEncoding, const char* apText) {
  // The encoding byte is stored as passed; the text is not converted according to it.
  Record(MpsNotify{aucEncoding, Text(apText)});
}

// Only events are forgotten; notify count, notify threads and queried ids are kept.
void RecordingProcess::ClearEvents() {
  std::lock_guard<std::mutex> lock(mMutex);
  mEvents.clear();
}

// Every callback funnels through here, so events keep the order the kernel called in, each tagged
// with the id of its calling thread.
void RecordingProcess::Record(ProcessEvent aEvent) {
  std::lock_guard<std::mutex> lock(mMutex);
  mEvents.push_back(RecordedEvent{std::move(aEvent), std::this_thread::get_id()});
}

// Returns a copy taken under the lock, so a test can inspect it while the kernel keeps recording.
std::vector<RecordedEvent> RecordingProcess::Events() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mEvents;
}

// Ids come back in query order, duplicates kept.
std::vector<int> RecordingProcess::QueriedIds() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mQueriedIds;
}

std::uint64_t RecordingProcess::NotifyCount() {
  std::lock_guard<std::mutex> lock(mMutex);
  return muiNotifyCount;
}

// A set, so each thread appears once however often it notified.
std::set<std::thread::id> RecordingProcess::NotifyThreads() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mNotifyThreads;
}

std::uint64_t RecordingProcess::WaitForNotify(std::uint64_t auiSeen,
                                              std::chrono::steady_clock::time_point aDeadline) {
  std::unique_lock<std::mutex> lock(mMutex);
  // The predicate absorbs spurious wakeups; if the count already exceeds auiSeen the wait returns
  // at once, and on timeout the unchanged count is returned.
  mNotified.wait_until(lock, aDeadline, [&] { return muiNotifyCount > auiSeen; });
  return muiNotifyCount;
}

::testing::AssertionResult Pump::RunUntil(const std::function<bool()>& aDone,
                                          std::chrono::milliseconds aTimeout,
                                          std::string_view aWhat) {
  // One deadline for the whole loop, so repeated waits cannot stretch the total beyond aTimeout.
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  for (;;) {
    // Counted before the run, so a notify that comes while tasks run is not
    // mistaken for one already handled.
    const std::uint64_t seen = mProcess.NotifyCount();
    mKernel.RunTasks();
    // The condition is checked before the deadline, so one that comes true in the last run still
    // succeeds.
    if (aDone()) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << "timed out after " << aTimeout.count() << " ms waiting for " << aWhat;
    }
    // Sleeps until a new Notify or the deadline; e.g. with seen at 3, a task queued during
    // RunTasks raised the count to 4, so this returns at once and the next pass runs that task.
    mProcess.WaitForNotify(seen, deadline);
  }
}

// Read under the lock that counts it: a reading counted after a test moved
// the clock and then took `Reads()` sees the moved time.
std::int64_t FakeClock::NowMs() const {
  std::int64_t now = 0;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    ++muiReads;
    // The acquire load pairs with the acq_rel add in Advance, so a reading sees any Advance that
    // finished before it.
    now = miNowMs.load(std::memory_order_acquire);
  }
  // Waiters are woken after the mutex is released, so a woken waiter can take it without waiting
  // for this thread.
  mRead.notify_all();
  return now;
}

std::uint64_t FakeClock::Reads() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return muiReads;
}

bool FakeClock::WaitForReadsAbove(std::uint64_t auiSeen, std::chrono::milliseconds aTimeout) const {
  std::unique_lock<std::mutex> lock(mMutex);
  // Returns the predicate's result: true once a read beyond auiSeen happened, false if the timeout
  // passed first.
  return mRead.wait_for(lock, aTimeout, [&] { return muiReads > auiSeen; });
}

}  // namespace testbed

#include "testbed/omg/OmgHarness.h"

#include "omgSDK/RoomKernel/IOMGKernel.h"

namespace testbed {

namespace {

// Turns a null C string into an empty string, so callbacks passing null still record a value.
std::string Copy(const char* apText) { return apText != nullptr ? apText : ""; }

}  // namespace

bool OmgRecordingProcess::QueryProcess(int /*aiId*/, void** appOut) {
  *appOut = static_cast<IOBaseProcess*>(this);
  return true;
}

void OmgRecordingProcess::Notify() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    ++muiNotifyCount;
  }
  // The counter changes under the lock and the wake-up comes after release, so a woken waiter's
  // predicate sees the new count.
  mNotified.notify_all();
}

void OmgRecordingProcess::Record(OmgEvent aEvent) {
  std::lock_guard<std::mutex> lock(mMutex);
  mEvents.push_back(std::move(aEvent));
  // Event and thread are appended together under one lock, so the i-th thread belongs to the i-th
  // event.
  mThreads.push_back(std::this_thread::get_id());
}

void OmgRecordingProcess::OnLoginRet(std::uint8_t aucResult, std::int64_t aiUserId,
                                     const char* apReason, std::uint8_t aucIsNew) {
  Record(OmgLoginRet{aucResult, aiUserId, Copy(apReason), aucIsNew});
}

void OmgRecordingProcess::OnUserInfo(std::int64_t aiUserId, const char* apName,
                                     std::uint16_t ausPhotoNumber, bool abSex,
                                     std::int32_t aiTotalOnlineTime, std::uint16_t ausBirthYear,
                                     std::uint8_t aucBirthMonth, std::uint8_t aucBirthDay,
                                     std::uint8_t aucCountry, const char* apProvince,
                                     const char* apCity, const char* apIntroduction,
                                     const char* apMood, const char* apBloodType) {
  Record(OmgUserInfo{aiUserId, Copy(apName), ausPhotoNumber, abSex, aiTotalOnlineTime, ausBirthYear,
                     aucBirthMonth, aucBirthDay, aucCountry, Copy(apProvince), Copy(apCity),
                     Copy(apIntroduction), Copy(apMood), Copy(apBloodType)});
}

void OmgRecordingProcess::OnChgUserInfo(std::uint8_t aucResult, std::uint8_t aucOption,
                                        std::int64_t aiUserId) {
  Record(OmgChgUserInfo{aucResult, aucOption, aiUserId});
}

void OmgRecordingProcess::OnStoreRoomList(const STRU_OSTORE_ROOM_INFO* apItems, int aiCount) {
  OmgStoreRoomList list;
  // A count of zero or less records an empty list.
  for (int i = 0; i < aiCount; ++i) {
    list.mRooms.emplace_back(apItems[i].miRoomId, Copy(apItems[i].mpszRoomName));
  }
  Record(std::move(list));
}

void OmgRecordingProcess::OnUserValue(std::int64_t aiUserId, std::uint32_t auiValueSum,
                                      const STRU_OUSER_VALUE_INFO* apItems, int aiCount) {
  OmgUserValue value{aiUserId, auiValueSum, {}};
  // The guard means a null array with a count of zero is never read.
  if (aiCount > 0) {
    value.mItems.assign(apItems, apItems + aiCount);
  }
  Record(std::move(value));
}

void OmgRecordingProcess::OnStoreRoom(std::int64_t aiUserId, int aiRoomId,
                                      std::uint8_t aucOperation, const char* apRoomName) {
  Record(OmgStoreRoom{aiUserId, aiRoomId, aucOperation, Copy(apRoomName)});
}

void OmgRecordingProcess::OnStatusChg(std::int64_t aiUserId, std::uint8_t aucNewStatus) {
  Record(OmgStatusChg{aiUserId, aucNewStatus});
}

std::size_t OmgRecordingProcess::EventCount() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mEvents.size();
}

std::vector<std::thread::id> OmgRecordingProcess::CallbackThreads() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mThreads;
}

std::uint64_t OmgRecordingProcess::NotifyCount() {
  std::lock_guard<std::mutex> lock(mMutex);
  return muiNotifyCount;
}

std::uint64_t OmgRecordingProcess::WaitForNotify(std::uint64_t auiSeen,
                                                 std::chrono::steady_clock::time_point aDeadline) {
  std::unique_lock<std::mutex> lock(mMutex);
  // The predicate covers spurious wake-ups. On timeout the count is returned anyway, and the
  // caller decides whether it is enough.
  mNotified.wait_until(lock, aDeadline, [&] { return muiNotifyCount > auiSeen; });
  return muiNotifyCount;
}

::testing::AssertionResult OmgPump::RunUntil(const std::function<bool()>& aDone,
                                             std::chrono::milliseconds aTimeout,
                                             std::string_view aWhat) {
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  for (;;) {
    // The count is taken before running tasks, so a Notify during RunTasks or the check makes the
    // wait return at once instead of being missed.
    const std::uint64_t uiSeen = mProcess.NotifyCount();
    mKernel.RunTasks();
    // Checked before the deadline, so a condition that holds exactly at the timeout still
    // succeeds. Tasks run at least once even with a zero timeout.
    if (aDone()) {
      return ::testing::AssertionSuccess();
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << "timed out after " << aTimeout.count() << " ms waiting for " << aWhat;
    }
    mProcess.WaitForNotify(uiSeen, deadline);
  }
}

::testing::AssertionResult OmgPump::RunNotified(std::uint64_t auiSince, std::uint64_t auiCount,
                                                std::chrono::milliseconds aTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  std::uint64_t uiNow = mProcess.NotifyCount();
  // Each wait uses the latest count as its baseline, so any further Notify wakes it. For example,
  // with auiSince 5 and auiCount 2, it waits until the count reaches 7.
  while (uiNow < auiSince + auiCount && std::chrono::steady_clock::now() < deadline) {
    uiNow = mProcess.WaitForNotify(uiNow, deadline);
  }
  // Tasks run once whether or not the wait succeeded. A timeout with the count at 6 in the example
  // above reports "1 of 2".
  mKernel.RunTasks();
  if (uiNow < auiSince + auiCount) {
    return ::testing::AssertionFailure()
           << "timed out after " << aTimeout.count() << " ms: " << (uiNow - auiSince) << " of "
           << auiCount << " datagrams handed over";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testbed

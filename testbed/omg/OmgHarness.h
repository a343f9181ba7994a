#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "omgSDK/RoomKernel/IOMGProcess.h"

class IOMGKernel;

namespace testbed {

// What the account kernel reported to the client, deep-copied.
struct OmgLoginRet {
  std::uint8_t mucResult = 0;
  std::int64_t miUserId = 0;
  std::string mstrReason;
  std::uint8_t mucIsNew = 0;
};
struct OmgUserInfo {
  std::int64_t miUserId = 0;
  std::string mstrName;
  std::uint16_t musPhotoNumber = 0;
  bool mbSex = false;
  std::int32_t miTotalOnlineTime = 0;
  std::uint16_t musBirthYear = 0;
  std::uint8_t mucBirthMonth = 0;
  std::uint8_t mucBirthDay = 0;
  std::uint8_t mucCountry = 0;
  std::string mstrProvince;
  std::string mstrCity;
  std::string mstrIntroduction;
  std::string mstrMood;
  std::string mstrBloodType;
};
struct OmgChgUserInfo {
  std::uint8_t mucResult = 0;
  std::uint8_t mucOption = 0;
  std::int64_t miUserId = 0;
};
struct OmgStoreRoomList {
  std::vector<std::pair<std::int32_t, std::string>> mRooms;
};
struct OmgUserValue {
  std::int64_t miUserId = 0;
  std::uint32_t muiValueSum = 0;
  std::vector<STRU_OUSER_VALUE_INFO> mItems;
};
struct OmgStoreRoom {
  std::int64_t miUserId = 0;
  int miRoomId = 0;
  std::uint8_t mucOperation = 0;
  std::string mstrRoomName;
};
struct OmgStatusChg {
  std::int64_t miUserId = 0;
  std::uint8_t mucNewStatus = 0;
};
using OmgEvent = std::variant<OmgLoginRet, OmgUserInfo, OmgChgUserInfo, OmgStoreRoomList,
                              OmgUserValue, OmgStoreRoom, OmgStatusChg>;

// The client's process objects in one: answers QueryProcess with itself,
// records every callback with the thread it ran on, and turns Notify into a
// condition the pump waits for.
class OmgRecordingProcess final : public IOMGProcess, public IOBaseProcess {
 public:
  bool QueryProcess(int aiId, void** appOut) override;
  void Notify() override;

  void OnLoginRet(std::uint8_t aucResult, std::int64_t aiUserId, const char* apReason,
                  std::uint8_t aucIsNew) override;
  void OnUserInfo(std::int64_t aiUserId, const char* apName, std::uint16_t ausPhotoNumber,
                  bool abSex, std::int32_t aiTotalOnlineTime, std::uint16_t ausBirthYear,
                  std::uint8_t aucBirthMonth, std::uint8_t aucBirthDay, std::uint8_t aucCountry,
                  const char* apProvince, const char* apCity, const char* apIntroduction,
                  const char* apMood, const char* apBloodType) override;
  void OnChgUserInfo(std::uint8_t aucResult, std::uint8_t aucOption,
                     std::int64_t aiUserId) override;
  void OnStoreRoomList(const STRU_OSTORE_ROOM_INFO* apItems, int aiCount) override;
  void OnUserValue(std::int64_t aiUserId, std::uint32_t auiValueSum,
                   const STRU_OUSER_VALUE_INFO* apItems, int aiCount) override;
  void OnStoreRoom(std::int64_t aiUserId, int aiRoomId, std::uint8_t aucOperation,
                   const char* apRoomName) override;
  void OnStatusChg(std::int64_t aiUserId, std::uint8_t aucNewStatus) override;

  // Every event of type E so far, oldest first.
  template <typename E>
  std::vector<E> All() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<E> found;
    for (const OmgEvent& event : mEvents) {
      if (const E* e = std::get_if<E>(&event)) found.push_back(*e);
    }
    return found;
  }
  template <typename E>
  std::size_t Count() {
    return All<E>().size();
  }
  std::size_t EventCount();
  // The threads the callbacks ran on.
  std::vector<std::thread::id> CallbackThreads();

  std::uint64_t NotifyCount();
  // Waits until Notify was called more than `auiSeen` times in all, or the
  // deadline passes; returns the count then.
  std::uint64_t WaitForNotify(std::uint64_t auiSeen,
                              std::chrono::steady_clock::time_point aDeadline);

 private:
  void Record(OmgEvent aEvent);

  std::mutex mMutex;
  std::condition_variable mNotified;
  std::uint64_t muiNotifyCount = 0;       // guarded by mMutex
  std::vector<OmgEvent> mEvents;          // guarded by mMutex
  std::vector<std::thread::id> mThreads;  // guarded by mMutex
};

// Plays the client's main thread: runs the kernel's tasks on the calling
// thread whenever the kernel notifies.
class OmgPump {
 public:
  // Both must outlive the pump.
  OmgPump(IOMGKernel& aKernel, OmgRecordingProcess& aProcess)
      : mKernel(aKernel), mProcess(aProcess) {}

  // Runs tasks until `aDone` holds (checked after each run). Fails, naming
  // `aWhat`, when it still does not hold after `aTimeout`.
  ::testing::AssertionResult RunUntil(const std::function<bool()>& aDone,
                                      std::chrono::milliseconds aTimeout,
                                      std::string_view aWhat = "the condition");
  // Waits until the kernel has handed over `auiCount` datagrams since the
  // process's NotifyCount was `auiSince`, then runs every task queued by then.
  ::testing::AssertionResult RunNotified(std::uint64_t auiSince, std::uint64_t auiCount,
                                         std::chrono::milliseconds aTimeout);

 private:
  IOMGKernel& mKernel;
  OmgRecordingProcess& mProcess;
};

}  // namespace testbed

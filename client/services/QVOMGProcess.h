#pragma once

#include <cstdint>
#include <string>

#include "omgSDK/RoomKernel/IOMGProcess.h"

namespace qv {

class QVOMGWebClientManager;

// A user's profile as the account server answers it, in UTF-8.
struct QVOMGUserInfo {
  std::int64_t userID = 0;
  std::string name;
  std::uint16_t photoNumber = 0;
  bool sex = false;
  std::int32_t totalOnlineTime = 0;
  std::uint16_t birthdayYear = 0;
  std::uint8_t birthdayMonth = 0;
  std::uint8_t birthdayDay = 0;
  std::uint8_t country = 0;
  std::string province;
  std::string city;
  std::string userBloodType;
  std::string userEmotion;
  std::string userIntro;
};

// The account kernel's callbacks, turned into calls of the account manager:
// texts from GB18030 to UTF-8, arrays into one call per entry. Runs on the
// main thread, inside the kernel's RunTasks.
class PIOBaseProcess final : public IOBaseProcess {
 public:
  // `manager` must outlive this object.
  explicit PIOBaseProcess(QVOMGWebClientManager& manager) : mManager(manager) {}

  void OnLoginRet(std::uint8_t aucResult, std::int64_t aiUserId, const char* apReason,
                  std::uint8_t aucIsNew) override;
  void OnUserInfo(std::int64_t aiUserId, const char* apName, std::uint16_t ausPhotoNumber, bool abSex,
                  std::int32_t aiTotalOnlineTime, std::uint16_t ausBirthYear, std::uint8_t aucBirthMonth,
                  std::uint8_t aucBirthDay, std::uint8_t aucCountry, const char* apProvince,
                  const char* apCity, const char* apIntroduction, const char* apMood,
                  const char* apBloodType) override;
  void OnChgUserInfo(std::uint8_t aucResult, std::uint8_t aucOption, std::int64_t aiUserId) override;
  void OnStoreRoomList(const STRU_OSTORE_ROOM_INFO* apItems, int aiCount) override;
  void OnUserValue(std::int64_t aiUserId, std::uint32_t auiValueSum, const STRU_OUSER_VALUE_INFO* apItems,
                   int aiCount) override;
  void OnStoreRoom(std::int64_t aiUserId, int aiRoomId, std::uint8_t aucOperation,
                   const char* apRoomName) override;
  void OnStatusChg(std::int64_t aiUserId, std::uint8_t aucNewStatus) override;

 private:
  QVOMGWebClientManager& mManager;
};

// The account manager's root object for the kernel: hands out the callbacks
// object for any id, and turns the kernel's Notify (on its network thread)
// into a run of the kernel's tasks on the main loop.
class OPOMGProcess final : public IOMGProcess {
 public:
  // `manager` must outlive this object.
  explicit OPOMGProcess(QVOMGWebClientManager& manager) : mManager(manager), mBase(manager) {}

  bool QueryProcess(int aiId, void** appOut) override;
  void Notify() override;

 private:
  QVOMGWebClientManager& mManager;
  PIOBaseProcess mBase;
};

}  // namespace qv

/*
 * Bridges the account kernel's C-style callbacks to the account manager. PIOBaseProcess converts
 * each GB18030 text to UTF-8 and forwards the values, calling the manager once per array entry
 * before the closing call. OPOMGProcess hands that callbacks object to the kernel and turns the
 * kernel's Notify into a posted run of the kernel's tasks.
 */
#include "client/services/QVOMGProcess.h"

#include "client/model/QVUitilyText.h"
#include "client/services/QVOMGWebClientManager.h"

namespace qv {
namespace {

// Every text from the kernel passes through here before it reaches the manager.
std::string text(const char* gb18030) { return QVUitilyText::exchangeString(gb18030); }

}  // namespace

void PIOBaseProcess::OnLoginRet(std::uint8_t aucResult, std::int64_t aiUserId, const char* apReason,
                                std::uint8_t aucIsNew) {
  // Only an isNew byte of exactly 1 counts as new; the last argument is always true here.
  mManager.OnLoginRetWithResult(aucResult, aiUserId, text(apReason), aucIsNew == 1, true);
}

void PIOBaseProcess::OnUserInfo(std::int64_t aiUserId, const char* apName, std::uint16_t ausPhotoNumber,
                                bool abSex, std::int32_t aiTotalOnlineTime, std::uint16_t ausBirthYear,
                                std::uint8_t aucBirthMonth, std::uint8_t aucBirthDay, std::uint8_t aucCountry,
                                const char* apProvince, const char* apCity, const char* apIntroduction,
                                const char* apMood, const char* apBloodType) {
  QVOMGUserInfo info;
  info.userID = aiUserId;
  info.name = text(apName);
  info.photoNumber = ausPhotoNumber;
  info.sex = abSex;
  info.totalOnlineTime = aiTotalOnlineTime;
  info.birthdayYear = ausBirthYear;
  info.birthdayMonth = aucBirthMonth;
  info.birthdayDay = aucBirthDay;
  info.country = aucCountry;
  info.province = text(apProvince);
  info.city = text(apCity);
  info.userIntro = text(apIntroduction);
  info.userEmotion = text(apMood);
  info.userBloodType = text(apBloodType);
  mManager.OnUserInfoWithUserID(info);
}

void PIOBaseProcess::OnChgUserInfo(std::uint8_t aucResult, std::uint8_t aucOption, std::int64_t /*aiUserId*/) {
  mManager.OnChgUserInfoWithResult(aucResult, aucOption);
}

void PIOBaseProcess::OnStoreRoomList(const STRU_OSTORE_ROOM_INFO* apItems, int aiCount) {
  // A null array is treated as empty, so the manager still gets its closing OnStoreRoomList, with
  // count 0; a negative count also runs no entry but is passed on unchanged.
  if (apItems == nullptr) aiCount = 0;
  for (int i = 0; i < aiCount; ++i) mManager.OnRoomID(apItems[i].miRoomId, text(apItems[i].mpszRoomName));
  mManager.OnStoreRoomList(aiCount);
}

void PIOBaseProcess::OnUserValue(std::int64_t aiUserId, std::uint32_t auiValueSum,
                                 const STRU_OUSER_VALUE_INFO* apItems, int aiCount) {
  // The sum goes first and the per-service levels next, so by the time the closing level call
  // arrives, all of them have been applied.
  mManager.OnUserValueWithUserid(aiUserId, auiValueSum);
  if (apItems == nullptr) aiCount = 0;
  for (int i = 0; i < aiCount; ++i) {
    mManager.OnUserValueWithUserid(aiUserId, apItems[i].mucServiceType, apItems[i].mucLevel,
                                   apItems[i].miGrowValue);
  }
  mManager.OnOMGUserValueOfUserLevel(aiUserId);
}

void PIOBaseProcess::OnStoreRoom(std::int64_t aiUserId, int aiRoomId, std::uint8_t aucOperation,
                                 const char* apRoomName) {
  mManager.OnStoreRoom(aiUserId, aiRoomId, aucOperation, text(apRoomName));
}

void PIOBaseProcess::OnStatusChg(std::int64_t aiUserId, std::uint8_t aucNewStatus) {
  mManager.OnStatusChg(aiUserId, aucNewStatus);
}

bool OPOMGProcess::QueryProcess(int /*aiId*/, void** appOut) {
  if (appOut == nullptr) return false;
  *appOut = static_cast<IOBaseProcess*>(&mBase);
  return true;
}

// Called on the kernel's network thread; the manager merges a burst of these calls into one posted
// run.
void OPOMGProcess::Notify() { mManager.postSwitchTheard(); }

}  // namespace qv

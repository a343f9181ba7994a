#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qv {

// What the window in front hears from the account manager: login results,
// the own profile, store rooms, account services, and the room-entry
// results that the room manager sends here too. Every method is optional;
// all of them run on the main thread.
class QVOMGWebClientDelegate {
 public:
  virtual ~QVOMGWebClientDelegate() = default;

  // A login ended: 1 success, 1000 no answer in time, else the server's or
  // the login service's code with its reason ("" when it gave none).
  virtual void OnLoginWithType(std::int32_t /*result*/, std::int64_t /*userID*/,
                               const std::string& /*failReason*/) {}
  // A profile change was answered; `type` is the item type that was asked
  // for (0 for a combined change).
  virtual void OnChgUserInfo(bool /*success*/, const std::string& /*reason*/, std::int32_t /*type*/) {}
  // 1 the photo changed, 5 the picture was too large, 0 failure.
  virtual void OnChgUserPhoto(std::int32_t /*result*/) {}
  virtual void OnRegisterResult(std::int64_t /*result*/) {}
  // The QR-code login service's answer; nothing when it was no JSON.
  virtual void OnSubmitQRLoginResult(const std::optional<nlohmann::json>& /*answer*/) {}
  virtual void OnChangePassword(std::int32_t /*result*/) {}
  virtual void OnRecharge(std::int32_t /*result*/) {}
  virtual void OnFeedBackResult(bool /*success*/) {}
  // A page of purchase records arrived; true when it was the last one.
  virtual void OnGetPurchaseList(bool /*lastPage*/) {}
  // A user's profile arrived and was applied.
  virtual void OnUserInfo(std::int64_t /*userID*/) {}
  // No profile of that user arrived in time.
  virtual void OnUserInfoFail(std::int64_t /*userID*/) {}
  virtual void OnOMGUserValueOfUserLevel(std::int64_t /*userID*/) {}
  virtual void OnOMGUserBalance() {}
  // A store-room change was answered: 11 added, 12 removed.
  virtual void OnStoreRoom(std::int32_t /*roomID*/, std::uint8_t /*type*/, bool /*isSuc*/) {}
  // The account signed in elsewhere; this login has ended.
  virtual void OnUserSequeezeLogOut(std::int64_t /*userID*/) {}
  // Room entry, as the room manager reports it.
  virtual void OnLoginRoomSucc() {}
  virtual void OnNeedInputRoomPassword() {}
  virtual void OnLoginRoomFailed(std::int32_t /*code*/, const std::optional<std::string>& /*error*/) {}
};

}  // namespace qv

#pragma once

#include <cstdint>
#include <string>

namespace qv {
class QVOMGWebClientManager;
class QVRoomWebClientManager;
class QVUserItem;
}  // namespace qv

namespace qv::ui {

// What the user list, the user menu and the management panel ask of the
// room manager and the account manager. The application passes the
// process's managers (ManagerRoomManageServices); tests pass a recorder.
// Main thread only.
class IRoomManageServices {
 public:
  virtual ~IRoomManageServices() = default;

  virtual bool isOnMic() const = 0;
  virtual bool isApplyMic() const = 0;
  virtual bool changeHermitState(bool hermit) = 0;
  // 3 the target is the user, 1 not enough power, 2 the target's power is
  // not below the user's, 1001 no network; -1 sent.
  virtual std::int32_t manageUserWithUserID(const QVUserItem& target, std::int32_t type, std::int32_t otherParam,
                                            const std::string& text) = 0;
  virtual bool manageMicWithUserID(std::int64_t userID, std::int32_t type, std::int32_t index) = 0;
  // 3 power below 6, 2 a forbidden word, 1 hidden; -1 sent.
  virtual std::int32_t sendBroadCast(const std::string& text) = 0;
  // Flowers (0) or public chat (1): 1 not enough power, 1001 no network.
  virtual std::int32_t modifyRoomStateRQ(std::int32_t kind, bool enable) = 0;
  virtual std::int32_t modifyRoomProperty(bool locked, const std::string& password, const std::string& topic,
                                          const std::string& salutatory) = 0;
  // The state switch of every mic.
  virtual std::int32_t ManageMicState(std::uint8_t type, bool value) = 0;
  virtual void LogOutRoom() = 0;
  // The account manager's profile request; OnUserInfo answers.
  virtual void GetUserInfo(std::int64_t userID) = 0;
  // The service's page on its VIP privileges.
  virtual std::string vipPageAddress() const = 0;
};

// Over the process's managers, which must outlive it.
class ManagerRoomManageServices final : public IRoomManageServices {
 public:
  ManagerRoomManageServices(QVRoomWebClientManager& room, QVOMGWebClientManager& account)
      : mRoom(room), mAccount(account) {}

  bool isOnMic() const override;
  bool isApplyMic() const override;
  bool changeHermitState(bool hermit) override;
  std::int32_t manageUserWithUserID(const QVUserItem& target, std::int32_t type, std::int32_t otherParam,
                                    const std::string& text) override;
  bool manageMicWithUserID(std::int64_t userID, std::int32_t type, std::int32_t index) override;
  std::int32_t sendBroadCast(const std::string& text) override;
  std::int32_t modifyRoomStateRQ(std::int32_t kind, bool enable) override;
  std::int32_t modifyRoomProperty(bool locked, const std::string& password, const std::string& topic,
                                  const std::string& salutatory) override;
  std::int32_t ManageMicState(std::uint8_t type, bool value) override;
  void LogOutRoom() override;
  void GetUserInfo(std::int64_t userID) override;
  std::string vipPageAddress() const override;

 private:
  QVRoomWebClientManager& mRoom;
  QVOMGWebClientManager& mAccount;
};

}  // namespace qv::ui

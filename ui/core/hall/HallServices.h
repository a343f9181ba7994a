#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qv {
class QVOMGWebClientDelegate;
class QVOMGWebClientManager;
class QVRoomItem;
class QVRoomWebClientDelegate;
class QVRoomWebClientManager;
class QVWebClientDelegate;
class QVWebClientManager;
}  // namespace qv

namespace qv::ui {

// What the hall asks of the web-service manager (the hall lists), the
// account manager (store rooms) and the room manager (entering and leaving
// rooms). The application passes the process's managers
// (ManagerHallServices); tests pass their own. Main thread only.
class IHallServices {
 public:
  virtual ~IHallServices() = default;

  // The web-service manager; its delegate is also the session's hall
  // delegate.
  virtual void setWebDelegate(QVWebClientDelegate* delegate) = 0;
  virtual QVWebClientDelegate* webDelegate() const = 0;
  virtual void getRoomThemeList() = 0;
  // The theme's id in decimal; at most one request per theme a minute.
  virtual void getRoomListWithTID(const std::string& themeID) = 0;
  virtual void getPopularityAnchorList() = 0;
  virtual const nlohmann::json& popularityAntorList() const = 0;
  virtual void searchRoomListAccordeName(const std::string& name) = 0;

  // The account manager.
  virtual void setAccountDelegate(QVOMGWebClientDelegate* delegate) = 0;
  virtual QVOMGWebClientDelegate* accountDelegate() const = 0;
  // 1 sent, 2 the list is full, 1001 no network, 4 not logged in.
  virtual std::int32_t switchSaveRoom(bool add, std::int64_t roomID, const std::string& roomName) = 0;

  // The room manager.
  virtual bool isSuc() const = 0;
  // False at once without a network.
  virtual bool loginRoom(const QVRoomItem& room) = 0;
  virtual void enterRoomWithPassword(const std::string& password) = 0;
  virtual void LogOutRoom() = 0;
  virtual void setRoomDelegate(QVRoomWebClientDelegate* delegate) = 0;
};

// The hall's services over the three managers, which must outlive it.
class ManagerHallServices final : public IHallServices {
 public:
  ManagerHallServices(QVWebClientManager& web, QVOMGWebClientManager& account, QVRoomWebClientManager& room)
      : mWeb(web), mAccount(account), mRoom(room) {}

  void setWebDelegate(QVWebClientDelegate* delegate) override;
  QVWebClientDelegate* webDelegate() const override;
  void getRoomThemeList() override;
  void getRoomListWithTID(const std::string& themeID) override;
  void getPopularityAnchorList() override;
  const nlohmann::json& popularityAntorList() const override;
  void searchRoomListAccordeName(const std::string& name) override;
  void setAccountDelegate(QVOMGWebClientDelegate* delegate) override;
  QVOMGWebClientDelegate* accountDelegate() const override;
  std::int32_t switchSaveRoom(bool add, std::int64_t roomID, const std::string& roomName) override;
  bool isSuc() const override;
  bool loginRoom(const QVRoomItem& room) override;
  void enterRoomWithPassword(const std::string& password) override;
  void LogOutRoom() override;
  void setRoomDelegate(QVRoomWebClientDelegate* delegate) override;

 private:
  QVWebClientManager& mWeb;
  QVOMGWebClientManager& mAccount;
  QVRoomWebClientManager& mRoom;
};

}  // namespace qv::ui

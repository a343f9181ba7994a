#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qv {
class QVCurrentUserItem;
class QVOMGWebClientManager;
class QVWebClientManager;
}  // namespace qv

namespace qv::ui {

// What the profile window asks of the account manager and the web-service
// manager. The application passes the process's managers
// (ManagerUserInfoServices); tests pass a recorder. Main thread only.
class IUserInfoServices {
 public:
  virtual ~IUserInfoServices() = default;

  // The signed-in user; null when there is none.
  virtual std::shared_ptr<QVCurrentUserItem> currentUser() const = 0;
  // One profile item: 1 sent, 1001 no network, 1002 a forbidden word, 4
  // not logged in. The result comes later through the hall.
  virtual std::int32_t changeUserInfoWithType(std::int32_t type, const std::string& value) = 0;
  // Sends PNG bytes as the new photo; the result comes through the hall.
  virtual void uploadPhotoImageWithData(const std::string& png) = 0;
};

// The profile window's services over two managers, which must outlive it.
class ManagerUserInfoServices final : public IUserInfoServices {
 public:
  ManagerUserInfoServices(QVOMGWebClientManager& account, QVWebClientManager& web) : mAccount(account), mWeb(web) {}

  std::shared_ptr<QVCurrentUserItem> currentUser() const override;
  std::int32_t changeUserInfoWithType(std::int32_t type, const std::string& value) override;
  void uploadPhotoImageWithData(const std::string& png) override;

 private:
  QVOMGWebClientManager& mAccount;
  QVWebClientManager& mWeb;
};

}  // namespace qv::ui

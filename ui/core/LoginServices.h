#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {
class QVOMGWebClientDelegate;
class QVOMGWebClientManager;
class QVWebClientDelegate;
class QVWebClientManager;
}  // namespace qv

namespace qv::ui {

// What the login window asks of the account manager and the web-service
// manager. The application passes the process's managers
// (ManagerLoginServices); tests pass a recorder. Main thread only.
class ILoginServices {
 public:
  virtual ~ILoginServices() = default;

  // The account manager: its delegate, and the logins, which answer at once
  // (101 sent, 100 a field is empty, 1001 no network) and later through the
  // delegate.
  virtual void setAccountDelegate(QVOMGWebClientDelegate* delegate) = 0;
  virtual QVOMGWebClientDelegate* accountDelegate() const = 0;
  virtual std::int32_t loginWithUserName(const std::string& name, const std::string& password) = 0;
  virtual std::int32_t loginWithGuest() = 0;

  // The web-service manager: its delegate, the update check, the word file
  // and the saved accounts' passwords.
  virtual void setWebDelegate(QVWebClientDelegate* delegate) = 0;
  virtual QVWebClientDelegate* webDelegate() const = 0;
  virtual void getQuaverVersionIsCheckNetWork(bool checkNetwork) = 0;
  virtual void getIllegalWordZLW() = 0;
  virtual void removeSaveUserItemPassword(std::string_view loginName) = 0;
};

// The login window's services over two managers, which must outlive it.
class ManagerLoginServices final : public ILoginServices {
 public:
  ManagerLoginServices(QVOMGWebClientManager& account, QVWebClientManager& web) : mAccount(account), mWeb(web) {}

  void setAccountDelegate(QVOMGWebClientDelegate* delegate) override;
  QVOMGWebClientDelegate* accountDelegate() const override;
  std::int32_t loginWithUserName(const std::string& name, const std::string& password) override;
  std::int32_t loginWithGuest() override;
  void setWebDelegate(QVWebClientDelegate* delegate) override;
  QVWebClientDelegate* webDelegate() const override;
  void getQuaverVersionIsCheckNetWork(bool checkNetwork) override;
  void getIllegalWordZLW() override;
  void removeSaveUserItemPassword(std::string_view loginName) override;

 private:
  QVOMGWebClientManager& mAccount;
  QVWebClientManager& mWeb;
};

}  // namespace qv::ui

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/services/QVOMGWebClientManager.h"
#include "ui/core/LoginServices.h"

namespace qv::ui::testing {

// Stands in for the account and web-service managers: each call goes into a
// trace that the test may share with the window's view, so the order across
// both shows; the logins answer what the test set.
class RecordingLoginServices final : public ILoginServices {
 public:
  explicit RecordingLoginServices(std::vector<std::string>& trace) : mTrace(trace) {}

  void setAccountDelegate(QVOMGWebClientDelegate* delegate) override {
    mTrace.emplace_back(delegate ? "account delegate" : "account delegate none");
    accountDelegateSet = delegate;
  }
  QVOMGWebClientDelegate* accountDelegate() const override { return accountDelegateSet; }
  std::int32_t loginWithUserName(const std::string& name, const std::string& password) override {
    mTrace.emplace_back("login " + name + " " + password);
    return loginAnswer;
  }
  std::int32_t loginWithGuest() override {
    mTrace.emplace_back("guest login");
    return guestAnswer;
  }
  void setWebDelegate(QVWebClientDelegate* delegate) override {
    mTrace.emplace_back(delegate ? "web delegate" : "web delegate none");
    webDelegateSet = delegate;
  }
  QVWebClientDelegate* webDelegate() const override { return webDelegateSet; }
  void getQuaverVersionIsCheckNetWork(bool checkNetwork) override {
    mTrace.emplace_back(checkNetwork ? "version check, network tested" : "version check");
  }
  void getIllegalWordZLW() override { mTrace.emplace_back("word file"); }
  void removeSaveUserItemPassword(std::string_view loginName) override {
    mTrace.emplace_back("blank saved password of " + std::string(loginName));
  }

  // What the logins answer at once.
  std::int32_t loginAnswer = QVOMGWebClientManager::kLoginSent;
  std::int32_t guestAnswer = QVOMGWebClientManager::kLoginSent;
  QVOMGWebClientDelegate* accountDelegateSet = nullptr;
  QVWebClientDelegate* webDelegateSet = nullptr;

 private:
  std::vector<std::string>& mTrace;
};

}  // namespace qv::ui::testing

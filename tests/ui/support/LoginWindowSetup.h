#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "client/model/QVUitily.h"
#include "ui/core/QMBaseWindowController.h"
#include "ui/core/QMWindowController.h"

namespace qv::ui::testing {

// The base window services of a test window: the test's loop, settings and
// view utility, no upgrade address, and `terminate` for the quit. Each must
// outlive the window.
inline BaseWindowServices testBaseWindowServices(IMainLoop& loop, QVUitily& uitily, QMViewUitily& viewUitily,
                                                 std::function<void()> terminate) {
  BaseWindowServices services;
  services.loop = &loop;
  services.defaults = &uitily.userDefaults();
  services.viewUitily = &viewUitily;
  services.upgradeAddress = [] { return std::string(); };
  services.terminate = std::move(terminate);
  return services;
}

inline constexpr char kTestSecurityToolHost[] = "https://tool.security.test";

// What a test login window works with: `services`, the test's settings, the
// passport host `passportHost` and a made-up security tool's site.
inline LoginWindowEnvironment testLoginEnvironment(ILoginServices& services, QVUitily& uitily,
                                                   std::string passportHost) {
  LoginWindowEnvironment environment;
  environment.services = &services;
  environment.uitily = &uitily;
  environment.passportHost = std::move(passportHost);
  environment.securityToolHost = kTestSecurityToolHost;
  return environment;
}

// A saved account, as the account manager keeps one after a login.
inline void saveAccount(QVUitily& uitily, const std::string& name, const std::string& password,
                        std::int32_t photoNum, std::int64_t userID) {
  QVSavedAccount account;
  account.UDID = name;
  account.Password = password;
  account.photoNum = photoNum;
  account.UserID = userID;
  ASSERT_TRUE(uitily.savedAccounts().saveAccount(account));
}

}  // namespace qv::ui::testing

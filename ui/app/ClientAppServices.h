#pragma once

#include "ui/core/AppServices.h"

namespace qv::ui {

// The application's services: the process's settings object, web-service
// manager (launch and quit duties) and account manager (who is signed in),
// and the other managers as they join the client. Until a manager exists its
// duties are none.
class ClientAppServices final : public IAppServices {
 public:
  void setLimitGiftShow(bool on) override;
  void didFinishLaunching() override;
  void openPlayer() override {}
  bool isLogin() const override;
  void applicationWillTerminate() override;
};

}  // namespace qv::ui

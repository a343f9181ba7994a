#pragma once

#include "ui/core/AppServices.h"

namespace qv::ui {

// The application's services: the process's settings object and
// web-service manager (launch and quit duties), and the other managers as
// they join the client. Until a manager exists its duties are none and
// nobody is signed in.
class ClientAppServices final : public IAppServices {
 public:
  void setLimitGiftShow(bool on) override;
  void didFinishLaunching() override;
  void openPlayer() override {}
  bool isLogin() const override { return false; }
  void applicationWillTerminate() override;
};

}  // namespace qv::ui

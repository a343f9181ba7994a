#pragma once

#include "ui/core/AppServices.h"

namespace qv::ui {

// The application's services: the process's settings object, web-service
// manager (launch and quit duties), account manager (who is signed in) and
// media manager (the audio player, made at launch so the room manager has its
// media peer before any room is entered).
class ClientAppServices final : public IAppServices {
 public:
  void setLimitGiftShow(bool on) override;
  void didFinishLaunching() override;
  void openPlayer() override;
  bool isLogin() const override;
  void applicationWillTerminate() override;
};

}  // namespace qv::ui

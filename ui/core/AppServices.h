#pragma once

namespace qv::ui {

// What launch, the Dock-style reopen and quitting ask of the client's
// settings object and managers. The application passes the real ones; tests
// pass a recorder. Main thread only.
class IAppServices {
 public:
  virtual ~IAppServices() = default;

  // The settings object's "limitGiftShow" switch.
  virtual void setLimitGiftShow(bool on) = 0;
  // The web-service manager's launch duties (first-launch defaults and the
  // duties of every launch).
  virtual void didFinishLaunching() = 0;
  // The media manager opens its audio player.
  virtual void openPlayer() = 0;
  // Whether the account manager holds a signed-in user.
  virtual bool isLogin() const = 0;
  // The web-service manager's quit duties (online-time report, logout,
  // closing the player, purging the temporary folder).
  virtual void applicationWillTerminate() = 0;
};

}  // namespace qv::ui

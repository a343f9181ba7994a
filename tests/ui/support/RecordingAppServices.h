#pragma once

#include <string>
#include <vector>

#include "ui/core/AppServices.h"

namespace qv::ui::testing {

// Stands in for the settings object and the managers, writing each call into
// a trace that the test shares with its windows, so the order across both
// shows.
class RecordingAppServices final : public IAppServices {
 public:
  explicit RecordingAppServices(std::vector<std::string>& trace) : mTrace(trace) {}

  void setLimitGiftShow(bool on) override { mTrace.emplace_back(on ? "limitGiftShow on" : "limitGiftShow off"); }
  void didFinishLaunching() override { mTrace.emplace_back("didFinishLaunching"); }
  void openPlayer() override { mTrace.emplace_back("openPlayer"); }
  bool isLogin() const override { return login; }
  void applicationWillTerminate() override { mTrace.emplace_back("applicationWillTerminate"); }

  // What isLogin() answers.
  bool login = false;

 private:
  std::vector<std::string>& mTrace;
};

}  // namespace qv::ui::testing

#pragma once

#include <string>
#include <vector>

#include "ui/core/QMBaseWindowController.h"

namespace qv::ui::testing {

// A base window controller that writes down how its confirmations and inputs
// ended: "switch <message> <code>", "input <message> <code> [<text>]".
class RecordingWindowController final : public QMBaseWindowController {
 public:
  using QMBaseWindowController::QMBaseWindowController;
  std::vector<std::string> ends;

 protected:
  void switchAlertDidEnd(const Alert& alert, int returnCode) override {
    ends.push_back("switch " + alert.messageText + " " + std::to_string(returnCode));
  }
  void inputAlertDidEnd(const Alert& alert, int returnCode, const std::string& text) override {
    ends.push_back("input " + alert.messageText + " " + std::to_string(returnCode) + " [" + text + "]");
  }
};

}  // namespace qv::ui::testing

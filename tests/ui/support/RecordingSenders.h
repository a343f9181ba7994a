#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/input/QMSendLoudSpeakWindowController.h"

namespace qv::ui::testing {

// Stands in for the room manager's loudspeaker request: writes down each
// call and answers `result`.
class RecordingLoudSpeakerSender final : public ILoudSpeakerSender {
 public:
  struct Call {
    std::int32_t type = 0;
    std::optional<std::string> control;
    std::string content;
  };

  int SendLoudSpeaker(std::int32_t type, const std::optional<std::string>& control,
                      const std::string& content) override {
    calls.push_back({type, control, content});
    return result;
  }

  std::vector<Call> calls;
  int result = 1;
};

}  // namespace qv::ui::testing

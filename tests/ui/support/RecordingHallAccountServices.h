/*
 * Answers the hall's account controller from public fields and writes each info change, log-out
 * and saved-password removal into a trace shared with the recording windows, so the order across
 * both can be checked. The trace is held by reference and must outlive this object.
 */
#pragma once

#include <memory>
#include <string>

#include "client/model/QVCurrentUserItem.h"
#include "client/services/QVOMGWebClientManager.h"
#include "tests/ui/support/RecordingWindows.h"
#include "ui/core/QMHallAccountController.h"

namespace qv::ui::testing {

// The hall's account managers, writing each call into the trace.
struct RecordingHallAccountServices final : IHallAccountServices {
  explicit RecordingHallAccountServices(Trace& trace) : trace(trace) {}
  std::shared_ptr<QVCurrentUserItem> currentUser() const override { return user; }
  std::int32_t changeUserInfoWithType(std::int32_t type, const std::string& value) override {
    // Type 3 with the value "Bob" records "change 3 Bob"; the answer is `answer`.
    trace.push_back("change " + std::to_string(type) + " " + value);
    return answer;
  }
  void logOut() override { trace.emplace_back("logOut"); }
  void removeSaveUserItemPassword(const std::string& loginName) override {
    trace.push_back("removeSaveUserItemPassword " + loginName);
  }
  bool hasNewVersion() const override { return newVersion; }
  // The same text whatever `newVersion` says.
  std::string updateContent() const override { return "修复了若干问题"; }

  Trace& trace;
  // Empty unless the test sets it, in which case currentUser() returns null.
  std::shared_ptr<QVCurrentUserItem> user;
  std::int32_t answer = QVOMGWebClientManager::kRequestSent;
  bool newVersion = false;
};

}  // namespace qv::ui::testing

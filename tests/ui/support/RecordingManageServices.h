/*
 * Records each room-management request as one line in `calls` and answers from public fields.
 * Every request that returns an int answers `answer`, while hermit and mic management answer true.
 * isOnMic and isApplyMic report flags only the test sets. take() hands over the record and empties
 * it.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "client/model/QVUserItem.h"
#include "ui/core/room/RoomManageServices.h"

namespace qv::ui::testing {

// The room manager and the account manager as the user list and the
// management panel meet them: every request is one line, and the answer is
// the test's.
class RecordingManageServices final : public IRoomManageServices {
 public:
  bool isOnMic() const override { return onMic; }
  bool isApplyMic() const override { return applyMic; }
  bool changeHermitState(bool hermit) override {
    // Records "hermit 1" or "hermit 0".
    calls.push_back(std::string("hermit ") + (hermit ? "1" : "0"));
    return true;
  }
  std::int32_t manageUserWithUserID(const QVUserItem& target, std::int32_t type, std::int32_t otherParam,
                                    const std::string& text) override {
    // Target 9, type 2, other parameter 0 and text "spam" record "manage 9 2 0 spam"; an empty
    // text leaves a trailing space.
    calls.push_back("manage " + std::to_string(target.ID()) + " " + std::to_string(type) + " " +
                    std::to_string(otherParam) + " " + text);
    return answer;
  }
  bool manageMicWithUserID(std::int64_t userID, std::int32_t type, std::int32_t index) override {
    // User 9, type 1, index 2 records "mic 9 1 2".
    calls.push_back("mic " + std::to_string(userID) + " " + std::to_string(type) + " " + std::to_string(index));
    return true;
  }
  std::int32_t sendBroadCast(const std::string& text) override {
    calls.push_back("broadcast " + text);
    return answer;
  }
  std::int32_t modifyRoomStateRQ(std::int32_t kind, bool enable) override {
    calls.push_back("state " + std::to_string(kind) + " " + (enable ? "1" : "0"));
    return answer;
  }
  std::int32_t modifyRoomProperty(bool locked, const std::string& password, const std::string& topic,
                                  const std::string& salutatory) override {
    // Brackets keep empty fields visible: unlocked, no password, topic "Hi" and no greeting record
    // "property 0 [] [Hi] []".
    calls.push_back(std::string("property ") + (locked ? "1" : "0") + " [" + password + "] [" + topic + "] [" +
                    salutatory + "]");
    return answer;
  }
  std::int32_t ManageMicState(std::uint8_t type, bool value) override {
    // The uint8_t type is promoted to int by std::to_string, so type 3 prints as "3" rather than
    // as a character.
    calls.push_back("micState " + std::to_string(type) + " " + (value ? "1" : "0"));
    return answer;
  }
  void LogOutRoom() override { calls.emplace_back("LogOutRoom"); }
  void GetUserInfo(std::int64_t userID) override { calls.push_back("GetUserInfo " + std::to_string(userID)); }
  // A fixed address, not taken from any setting.
  std::string vipPageAddress() const override { return "https://vip.example/"; }

  // Hands over everything recorded so far and leaves `calls` empty.
  std::vector<std::string> take() { return std::exchange(calls, {}); }
  std::vector<std::string> calls;
  // Defaults to -1 until the test chooses an answer.
  std::int32_t answer = -1;
  bool onMic = false;
  bool applyMic = false;
};

}  // namespace qv::ui::testing

/*
 * Stands in for the managers behind the room input. Each request appends one line to `calls`, made
 * of its name and its arguments joined by spaces, and returns the answer field the test set.
 * SendLoudSpeaker drops its control argument and always answers 1. takeCalls hands over the lines
 * recorded so far and empties the list, so each check sees only the requests made since the last
 * take.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/core/room/RoomInputController.h"

namespace qv::ui::testing {

// The managers as the input meets them: each request one line, the
// answers the test's.
struct RecordingInputServices final : IRoomInputServices {
  // Arguments are joined as they are, without quoting; for example SendChat(0, 7, "hi", true)
  // records "SendChat 0 7 hi 1". Spaces inside the content are not escaped.
  std::int32_t SendChat(std::int64_t chatType, std::int64_t ID, const std::string& content, bool isPublic) override {
    calls.push_back("SendChat " + std::to_string(chatType) + " " + std::to_string(ID) + " " + content + " " +
                    (isPublic ? "1" : "0"));
    return chatAnswer;
  }
  std::int32_t SendFlowerWithToID(std::int64_t toID, std::int32_t flowerIndex) override {
    calls.push_back("SendFlower " + std::to_string(toID) + " " + std::to_string(flowerIndex));
    return flowerAnswer;
  }
  std::int32_t SendGift(std::int64_t toID, std::int64_t giftID, const std::string& giftName,
                        std::int32_t useCount) override {
    calls.push_back("SendGift " + std::to_string(toID) + " " + std::to_string(giftID) + " " + giftName + " " +
                    std::to_string(useCount));
    return giftAnswer;
  }
  int SendLoudSpeaker(std::int32_t type, const std::optional<std::string>& /*control*/,
                      const std::string& content) override {
    calls.push_back("SendLoudSpeaker " + std::to_string(type) + " " + content);
    return 1;
  }
  std::int32_t switchSaveRoom(bool add, std::int64_t roomID, const std::string& roomName) override {
    calls.push_back(std::string("switchSaveRoom ") + (add ? "1" : "0") + " " + std::to_string(roomID) + " " +
                    roomName);
    return saveAnswer;
  }
  std::int32_t changeUserInfoWithType(std::int32_t type, const std::string& value) override {
    calls.push_back("changeUserInfo " + std::to_string(type) + " " + value);
    return userInfoAnswer;
  }
  // Swaps in an empty list, so two takes in a row return the calls and then nothing.
  std::vector<std::string> takeCalls() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;
  // Answers a test can set before a call to steer the controller's branch on the reply.
  std::int32_t chatAnswer = 5;
  std::int32_t flowerAnswer = 1;
  std::int32_t giftAnswer = 1;
  std::int32_t saveAnswer = 1;
  std::int32_t userInfoAnswer = 1;
};

}  // namespace qv::ui::testing

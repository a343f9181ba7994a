/*
 * Sets up a test with the signed-in user already in a room, a recording window installed as the
 * room manager's delegate, and a helper to add more users. The window turns each delegate callback
 * into one text line in calls, in arrival order. It also keeps the messages, loudspeakers and
 * awards it was handed, so a test can compare the heard lines or inspect the items.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/model/QVBaseMessageItem.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVFireWorksMessageItem.h"
#include "client/model/QVLoudSpeakMessageItem.h"
#include "client/model/QVPublicNoticeMessageItem.h"
#include "client/services/room/QVRoomWebClientDelegate.h"
#include "tests/client/support/RoomFixture.h"

namespace qv::testing {

// A chat line in short: "notice <type> <manager>-><user> <reason>" for a
// notice, else "chat <type> <sender>-><receiver>".
inline std::string chatLine(const std::shared_ptr<QVBaseMessageItem>& message) {
  // For example, a notice of type 2 from user 5 to user 7 with reason "kick" gives "notice 2 5->7
  // kick".
  const std::string people = std::to_string(message->fromID()) + "->" + std::to_string(message->toID());
  // Notices are told apart by their dynamic type; any other message falls to the chat form.
  if (const auto notice = std::dynamic_pointer_cast<QVPublicNoticeMessageItem>(message)) {
    return "notice " + std::to_string(notice->noticeType()) + " " + people + " " + notice->reasonDescription();
  }
  return "chat " + std::to_string(message->chatType()) + " " + people;
}

// What the room window hears of gifts, loudspeakers, awards and
// management: one line per call, and the items and values it was handed.
struct RecordingRoomWindow final : QVRoomWebClientDelegate {
  void OnPublicChatNotify(const std::shared_ptr<QVBaseMessageItem>& message) override {
    // The prefix tells public chat from private chat; the message itself is also kept in messages.
    calls.push_back("public " + chatLine(message));
    messages.push_back(message);
  }
  void OnPrivateChatNotify(const std::shared_ptr<QVBaseMessageItem>& message) override {
    calls.push_back("private " + chatLine(message));
    messages.push_back(message);
  }
  void OnUserListRefresh() override { calls.emplace_back("OnUserListRefresh"); }
  void OnFireWorksNotify(const std::shared_ptr<QVFireWorksMessageItem>& message) override {
    // Fireworks are reduced to their chat line and are not kept in messages.
    calls.push_back("OnFireWorksNotify " + chatLine(message));
  }
  void OnLoudSpeakerNotify(const std::shared_ptr<QVLoudSpeakMessageItem>& message) override {
    calls.emplace_back("OnLoudSpeakerNotify");
    loudSpeakers.push_back(message);
  }
  void OnLoudSpeakerResult(std::uint8_t result, const std::optional<std::string>& reason) override {
    // A missing reason prints as "nil", so result 0 without a reason reads "OnLoudSpeakerResult 0
    // nil".
    calls.push_back("OnLoudSpeakerResult " + std::to_string(result) + " " + reason.value_or("nil"));
  }
  void OnSendGiftResult(std::uint8_t result) override { calls.push_back("OnSendGiftResult " + std::to_string(result)); }
  void OnAwardPropInfo(const QVAwardPropInfo& award) override {
    calls.emplace_back("OnAwardPropInfo");
    awards.push_back(award);
  }
  void OnAwardBIGsurpriseInfo(const QVBigAward& award) override {
    // Times, then count, then the user's name: times 3 and count 10 give "3x10" before the name.
    calls.push_back("OnAwardBIGsurpriseInfo " + std::to_string(award.awardTimes) + "x" +
                    std::to_string(award.awardCount) + " " + award.userName);
  }
  void OnBalanceNotify() override { calls.emplace_back("OnBalanceNotify"); }
  void OnGetGiftListSuc() override { calls.emplace_back("OnGetGiftListSuc"); }
  void OnManageUserResult(std::int64_t userID, std::int32_t type, std::int32_t result) override {
    calls.push_back("OnManageUserResult " + std::to_string(userID) + " " + std::to_string(type) + " " +
                    std::to_string(result));
  }
  void OnUserBeOperatedNotify(std::int64_t managerID, std::int64_t userID, std::uint8_t opType,
                              const std::optional<std::string>& describe) override {
    calls.push_back("OnUserBeOperatedNotify " + std::to_string(managerID) + "->" + std::to_string(userID) + " " +
                    std::to_string(opType) + " " + describe.value_or("nil"));
  }
  void OnUserGeneralInfo(const std::shared_ptr<QVBaseMessageItem>& message, std::int32_t type) override {
    calls.push_back("OnUserGeneralInfo " + chatLine(message) + " " + std::to_string(type));
  }

  // The lines heard since the last take.
  std::vector<std::string> take() { return std::exchange(calls, {}); }
  // Unlike take(), this leaves the lines in place, and it sees only the lines heard since the last
  // take.
  bool heard(const std::string& call) const { return std::ranges::count(calls, call) > 0; }

  std::vector<std::string> calls;
  std::vector<std::shared_ptr<QVBaseMessageItem>> messages;
  std::vector<std::shared_ptr<QVLoudSpeakMessageItem>> loudSpeakers;
  std::vector<QVAwardPropInfo> awards;
};

// The signed-in user in an entered room, the recording room window
// listening.
class InRoomFixture : public RoomFixture {
 protected:
  InRoomFixture() {
    // Signing in comes first, then entering the room. A failed pick is reported, but setup goes
    // on.
    self = signInUser();
    EXPECT_TRUE(pickRoom());
    answerLogin();
    // The window is installed only after the login is answered, so it hears only what happens
    // after entry.
    manager->setDelegate(&window);
    room = session->currentRoomItem();
  }

  // Another user in the room.
  std::shared_ptr<QVUserItem> addUser(std::int64_t id, const std::string& name, std::int32_t power = 0) {
    // Built on the session and added to the current room; power defaults to 0.
    auto user = std::make_shared<QVUserItem>(session.get());
    user->setID(id);
    user->setName(name);
    user->setPower(power);
    room->addUserItem(user);
    return user;
  }

  std::shared_ptr<QVCurrentUserItem> self;
  std::shared_ptr<QVCurrentRoomItem> room;
  RecordingRoomWindow window;
};

}  // namespace qv::testing

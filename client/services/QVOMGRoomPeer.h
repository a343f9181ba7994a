#pragma once

#include <cstdint>
#include <string>

#include "client/platform/MainLoop.h"

namespace qv {

// What the account manager asks of the room manager: the chat-room kernel's
// set-up after each login, the push server, the own data handed to the room
// kernel, leaving and reconnecting the entered room, and the two account
// answers the room's window hears too. Every method is optional, so the
// account manager works before a room manager exists. Main thread.
class QVOMGRoomPeer {
 public:
  virtual ~QVOMGRoomPeer() = default;

  // Sets up the chat-room kernel for the signed-in user.
  virtual void createRoomObject() {}
  // Whether a room is entered.
  virtual bool isSuc() const { return false; }
  // Enters the entered room again after `delay` (a new account login).
  virtual void reConnectionRoom1(Duration /*delay*/) {}
  // Connects the push server.
  virtual void ConnectMps() {}
  // Leaves the room and forgets it.
  virtual void LogOutRoom() {}
  // Leaves the room, keeping it.
  virtual void roomLogOut() {}
  // Hands the signed-in user's current data to the room kernel.
  virtual void setUserInfo() {}
  // Tells the room of a new photo number (type 0) or name (type 1).
  virtual bool modifyUserInfoWithType(std::int32_t /*type*/, const std::string& /*value*/) { return false; }

  // The room window's share of the account answers.
  virtual void OnUserInfo(std::int64_t /*userID*/) {}
  virtual void OnStoreRoom(std::int32_t /*roomID*/, std::uint8_t /*type*/, bool /*isSuc*/) {}
};

}  // namespace qv

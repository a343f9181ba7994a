#pragma once

namespace roomkernel {

// What a sub-kernel's request did with its record. The record is sent, or
// nothing of it is.
enum ESendResult : int {
  // Framed and queued on the room-server connection.
  kSendQueued = 1,
  // No room-server connection takes records now (none open, or it broke).
  kSendNoConnection = 0,
  // The record would not fit in one room frame (its texts are too long).
  kSendTooLong = -1,
};

}  // namespace roomkernel

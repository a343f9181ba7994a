#pragma once

#include <cstdint>

#include "RoomKernel/SendResult.h"

struct RKN_STRU_SPEAKER_INFO;

// The media sub-kernel (id 200) as the client sees it: the mic queue, mic
// management and states, the formats the user speaks in, one-to-one voice
// chats and the media server joined, in slot order. Integers narrower on the
// wire than their argument carry the argument's low bits. No operation waits
// for an answer: answers come through `IMediaProcess`. Each request packs one
// record and says what became of it; any thread may call them (a media
// engine thread calls `ChangeAvs`).
class IMediaKernel {
 public:
  // Queues the own user for a mic (5340).
  virtual roomkernel::ESendResult ApplyMic() = 0;
  // A manager's action `aiType` on a user's mic (5418).
  virtual roomkernel::ESendResult ManageMic(std::uint64_t aui64UserId, std::int32_t aiType,
                                            std::int32_t aiMicIndex) = 0;
  // Puts a user onto a mic (5355).
  virtual roomkernel::ESendResult InsertIntoMic(std::uint64_t aui64UserId,
                                                std::uint8_t aucMicIndex) = 0;
  // The own user stops speaking (5347).
  virtual roomkernel::ESendResult StopSpeak() = 0;
  // Sets a mic's time limit in minutes (5353).
  virtual roomkernel::ESendResult ChangeMicTimeLimit(std::int32_t aiMicIndex,
                                                     std::int32_t aiMinutes) = 0;
  // Switches a state of a mic on (any non-zero value) or off (5420).
  virtual roomkernel::ESendResult ControlMicState(std::int32_t aiStateType, std::int32_t aiMicIndex,
                                                  std::uint8_t aucOn) = 0;
  // The own user's receive state changed (5421).
  virtual roomkernel::ESendResult ChangeUserRecvState(std::int32_t aiFirst, std::int32_t aiSecond,
                                                      std::int32_t aiThird) = 0;
  // Asks for a user's state (5411); the answer reaches OnUserState.
  virtual roomkernel::ESendResult QueryUserState(std::uint64_t aui64UserId) = 0;
  // The own user's media state changed (5403).
  virtual roomkernel::ESendResult ChangeUserState(std::int32_t aiFirst, std::int32_t aiSecond) = 0;
  // Announces one speaker and the formats of its streams (5415). The audio
  // and video parts go only when their flags are set, and neither goes for
  // speaker id 0. `apSpeaker` must not be null.
  virtual roomkernel::ESendResult SendSpeakerInfo(const RKN_STRU_SPEAKER_INFO* apSpeaker) = 0;
  // Asks a user for a voice chat (5330), answers one (5331), ends one (5333).
  virtual roomkernel::ESendResult RequestVoiceChat(std::uint64_t aui64UserId) = 0;
  virtual roomkernel::ESendResult AnswerVoiceChat(std::uint64_t aui64UserId) = 0;
  virtual roomkernel::ESendResult StopVoiceChat(std::uint64_t aui64UserId) = 0;
  // Tells the room which media server the user joined: its address as the
  // media-server list gave it, and its port (5542).
  virtual roomkernel::ESendResult ChangeAvs(std::uint32_t auiAvsIp, std::uint16_t ausPort) = 0;

 protected:
  // Owned by the room kernel; never deleted through this face.
  ~IMediaKernel() = default;
};

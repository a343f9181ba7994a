#pragma once

#include <cstdint>

#include "RoomKernel/IMediaKernel.h"
#include "RoomKernel/IRoomKernel.h"

// The media sub-kernel: each request of `IMediaKernel` fills one mic,
// speaker, user-state or voice-chat record from its arguments and the own
// user id, and sends it at once. Holds nothing between calls, so any thread
// may call it.
class CMediaKernel final : private IRoomKernel, public IMediaKernel {
 public:
  // `apService` (the room kernel) must outlive this object.
  explicit CMediaKernel(IRoomKernelService* apService);
  CMediaKernel(const CMediaKernel&) = delete;
  CMediaKernel& operator=(const CMediaKernel&) = delete;

  roomkernel::ESendResult ApplyMic() override;
  roomkernel::ESendResult ManageMic(std::uint64_t aui64UserId, std::int32_t aiType,
                                    std::int32_t aiMicIndex) override;
  roomkernel::ESendResult InsertIntoMic(std::uint64_t aui64UserId,
                                        std::uint8_t aucMicIndex) override;
  roomkernel::ESendResult StopSpeak() override;
  roomkernel::ESendResult ChangeMicTimeLimit(std::int32_t aiMicIndex,
                                             std::int32_t aiMinutes) override;
  roomkernel::ESendResult ControlMicState(std::int32_t aiStateType, std::int32_t aiMicIndex,
                                          std::uint8_t aucOn) override;
  roomkernel::ESendResult ChangeUserRecvState(std::int32_t aiFirst, std::int32_t aiSecond,
                                              std::int32_t aiThird) override;
  roomkernel::ESendResult QueryUserState(std::uint64_t aui64UserId) override;
  roomkernel::ESendResult ChangeUserState(std::int32_t aiFirst, std::int32_t aiSecond) override;
  roomkernel::ESendResult SendSpeakerInfo(const RKN_STRU_SPEAKER_INFO* apSpeaker) override;
  roomkernel::ESendResult RequestVoiceChat(std::uint64_t aui64UserId) override;
  roomkernel::ESendResult AnswerVoiceChat(std::uint64_t aui64UserId) override;
  roomkernel::ESendResult StopVoiceChat(std::uint64_t aui64UserId) override;
  roomkernel::ESendResult ChangeAvs(std::uint32_t auiAvsIp, std::uint16_t ausPort) override;

 private:
  // The user id of the user block, as the requests carry it.
  std::int64_t OwnId() const;
  template <typename R>
  roomkernel::ESendResult SendVoiceChat(std::uint64_t aui64UserId);
};

/*
 * Gives the room-kernel mocks their default behaviour. Each listed request that returns a send
 * result answers kSendQueued. The entry mock hands out its sub-kernel mocks by id and remembers
 * the process object the client sets. A test drives the kernel's callbacks by fetching the
 * client's sub-process objects through that stored object, so SetProcess must have been called
 * before base(), media(), valueAdded() or mps().
 */
#include "tests/client/support/MockRoomKernel.h"

#include <cassert>

#include "RoomKernel/KernelIds.h"

namespace qv::testing {

using ::testing::Return;

MockRoomBaseKernel::MockRoomBaseKernel() {
  // ON_CALL sets only the default action. A test's own EXPECT_CALL or ON_CALL with an action takes
  // precedence, for example to return another result for one send.
  ON_CALL(*this, SendFlowers).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, SendChat).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, ChangeHermitState).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, OperateOnUser).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, QueryBlackList).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, QueryBlackIpList).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, ChangeHallState).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, SendBroadcast).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, ChangeRoomProperty).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, SendGeneralPack).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, ChangeUserInfo).WillByDefault(Return(roomkernel::kSendQueued));
}

MockRoomMediaKernel::MockRoomMediaKernel() {
  ON_CALL(*this, ApplyMic).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, ManageMic).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, InsertIntoMic).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, StopSpeak).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, ChangeMicTimeLimit).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, ControlMicState).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, ChangeUserRecvState).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, QueryUserState).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, ChangeUserState).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, SendSpeakerInfo).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, RequestVoiceChat).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, AnswerVoiceChat).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, StopVoiceChat).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, ChangeAvs).WillByDefault(Return(roomkernel::kSendQueued));
}

MockRoomValueAddedKernel::MockRoomValueAddedKernel() {
  ON_CALL(*this, UseGiftProp).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, UseGiftPropEx).WillByDefault(Return(roomkernel::kSendQueued));
  ON_CALL(*this, SendLoudSpeaker).WillByDefault(Return(roomkernel::kSendQueued));
}

MockRoomKernel::MockRoomKernel() {
  // Each mock is cast to its interface before becoming void*, so a caller that casts the pointer
  // back to that interface gets the right object. An unknown id yields null and false.
  ON_CALL(*this, QueryKernel).WillByDefault([this](int id, void** out) {
    void* face = nullptr;
    switch (id) {
      case roomkernel::kBaseKernelId: face = static_cast<IBaseKernel*>(&baseKernel); break;
      case roomkernel::kMediaKernelId: face = static_cast<IMediaKernel*>(&mediaKernel); break;
      case roomkernel::kValueAddedKernelId: face = static_cast<IValueAddedKernel*>(&valueAddedKernel); break;
      case roomkernel::kMpsKernelId: face = static_cast<IMpsKernel*>(&mpsKernel); break;
      default: break;
    }
    *out = face;
    return face != nullptr;
  });
  // Only the pointer is kept; the mock does not own the process object.
  ON_CALL(*this, SetProcess).WillByDefault([this](ISdkProcess* process) { mProcess = process; });
}

void* MockRoomKernel::subProcess(int id) const {
  assert(mProcess != nullptr && "the client set no process object");
  void* face = nullptr;
  // Asked with the same ids that QueryKernel uses. The asserts are compiled out under NDEBUG,
  // where nothing checks the result.
  mProcess->QueryProcess(id, &face);
  assert(face != nullptr && "the client's process object has no such sub-process");
  return face;
}

IBaseProcess& MockRoomKernel::base() const {
  // Casting back is correct only if the process object stored an IBaseProcess pointer for this id,
  // as QueryKernel does here for the kernels.
  return *static_cast<IBaseProcess*>(subProcess(roomkernel::kBaseKernelId));
}

IMediaProcess& MockRoomKernel::media() const {
  return *static_cast<IMediaProcess*>(subProcess(roomkernel::kMediaKernelId));
}

IValueAddedProcess& MockRoomKernel::valueAdded() const {
  return *static_cast<IValueAddedProcess*>(subProcess(roomkernel::kValueAddedKernelId));
}

IMpsProcess& MockRoomKernel::mps() const { return *static_cast<IMpsProcess*>(subProcess(roomkernel::kMpsKernelId)); }

}  // namespace qv::testing

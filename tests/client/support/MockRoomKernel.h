#pragma once

#include <gmock/gmock.h>

#include <cstdint>

#include "RoomKernel/IBaseKernel.h"
#include "RoomKernel/IMediaKernel.h"
#include "RoomKernel/IMpsKernel.h"
#include "RoomKernel/ISdkKernel.h"
#include "RoomKernel/ISdkProcess.h"
#include "RoomKernel/IValueAddedKernel.h"
#include "RoomKernel/RknRecords.h"

namespace qv::testing {

// The chat-room kernel's requests, as mocks; the requests that send a record
// answer "queued" unless a test says otherwise.
class MockRoomBaseKernel : public IBaseKernel {
 public:
  MockRoomBaseKernel();

  // Methods returning void have no default set, so a call without an expectation does nothing.
  MOCK_METHOD(void, SetClientInfo, (const char*, std::uint8_t, std::uint8_t), (override));
  MOCK_METHOD(void, LoginRoom, (std::int32_t, const char*, std::uint16_t, const char*, const char*), (override));
  MOCK_METHOD(void, LogoutRoom, (std::int32_t), (override));
  // Defaults to kSendQueued from the constructor; a test can override it to return another
  // ESendResult.
  MOCK_METHOD(roomkernel::ESendResult, SendFlowers, (std::uint64_t, std::int32_t), (override));
  MOCK_METHOD(roomkernel::ESendResult, SendChat,
              (std::uint8_t, std::uint64_t, const char*, const char*, const char*), (override));
  MOCK_METHOD(roomkernel::ESendResult, ChangeHermitState, (std::int32_t), (override));
  MOCK_METHOD(roomkernel::ESendResult, OperateOnUser, (std::uint64_t, std::int32_t, std::int32_t, const char*),
              (override));
  MOCK_METHOD(roomkernel::ESendResult, QueryBlackList, (), (override));
  MOCK_METHOD(roomkernel::ESendResult, QueryBlackIpList, (), (override));
  MOCK_METHOD(roomkernel::ESendResult, ChangeHallState, (std::int32_t, std::uint8_t), (override));
  MOCK_METHOD(roomkernel::ESendResult, SendBroadcast, (const char*), (override));
  MOCK_METHOD(roomkernel::ESendResult, ChangeRoomProperty, (std::int32_t, const char*, const char*, const char*),
              (override));
  MOCK_METHOD(roomkernel::ESendResult, SendGeneralPack, (std::uint64_t, std::int32_t), (override));
  MOCK_METHOD(roomkernel::ESendResult, ChangeUserInfo, (const RKN_STRU_USER_INFO_ITEM*, std::uint8_t), (override));
};

class MockRoomMediaKernel : public IMediaKernel {
 public:
  MockRoomMediaKernel();

  // The media requests default to kSendQueued, so a mic test need not stub them.
  MOCK_METHOD(roomkernel::ESendResult, ApplyMic, (), (override));
  MOCK_METHOD(roomkernel::ESendResult, ManageMic, (std::uint64_t, std::int32_t, std::int32_t), (override));
  MOCK_METHOD(roomkernel::ESendResult, InsertIntoMic, (std::uint64_t, std::uint8_t), (override));
  MOCK_METHOD(roomkernel::ESendResult, StopSpeak, (), (override));
  MOCK_METHOD(roomkernel::ESendResult, ChangeMicTimeLimit, (std::int32_t, std::int32_t), (override));
  MOCK_METHOD(roomkernel::ESendResult, ControlMicState, (std::int32_t, std::int32_t, std::uint8_t), (override));
  MOCK_METHOD(roomkernel::ESendResult, ChangeUserRecvState, (std::int32_t, std::int32_t, std::int32_t),
              (override));
  MOCK_METHOD(roomkernel::ESendResult, QueryUserState, (std::uint64_t), (override));
  MOCK_METHOD(roomkernel::ESendResult, ChangeUserState, (std::int32_t, std::int32_t), (override));
  MOCK_METHOD(roomkernel::ESendResult, SendSpeakerInfo, (const RKN_STRU_SPEAKER_INFO*), (override));
  MOCK_METHOD(roomkernel::ESendResult, RequestVoiceChat, (std::uint64_t), (override));
  MOCK_METHOD(roomkernel::ESendResult, AnswerVoiceChat, (std::uint64_t), (override));
  MOCK_METHOD(roomkernel::ESendResult, StopVoiceChat, (std::uint64_t), (override));
  MOCK_METHOD(roomkernel::ESendResult, ChangeAvs, (std::uint32_t, std::uint16_t), (override));
};

class MockRoomValueAddedKernel : public IValueAddedKernel {
 public:
  MockRoomValueAddedKernel();

  MOCK_METHOD(roomkernel::ESendResult, UseGiftProp, (std::uint64_t, std::int32_t, const char*, std::int32_t),
              (override));
  MOCK_METHOD(roomkernel::ESendResult, UseGiftPropEx,
              (std::uint64_t, std::int32_t, const char*, std::int32_t, std::uint8_t, const char*), (override));
  // Gift and loudspeaker sends likewise default to kSendQueued.
  MOCK_METHOD(roomkernel::ESendResult, SendLoudSpeaker, (std::uint8_t, const char*, const char*), (override));
};

class MockRoomMpsKernel : public IMpsKernel {
 public:
  // Every method of this kernel returns void, so it needs no constructor of defaults.
  MOCK_METHOD(void, ConnectMps, (const char*, int), (override));
  MOCK_METHOD(void, CloseMps, (), (override));
  MOCK_METHOD(void, SetClientType, (int), (override));
};

// The kernel's entry face as a mock that hands out its four sub-kernel mocks
// and keeps the process object it is given, so that a test can play the
// kernel's callbacks through the client's own process objects (asked for as
// the kernel asks, by id).
class MockRoomKernel : public ISdkKernel {
 public:
  MockRoomKernel();

  // GetLastError, RunTasks, SetUserInfo and Reserved keep gMock's defaults: zero for the error
  // code and nothing for the rest.
  MOCK_METHOD(std::uint32_t, GetLastError, (), (override));
  // Answered by the constructor's default from the four member mocks; any other id gives false.
  MOCK_METHOD(bool, QueryKernel, (int, void**), (override));
  // Its default stores the pointer, which process() and the sub-process accessors then use.
  MOCK_METHOD(void, SetProcess, (ISdkProcess*), (override));
  MOCK_METHOD(void, RunTasks, (), (override));
  MOCK_METHOD(void, SetUserInfo, (std::uint64_t, const char*, const char*, std::uint16_t), (override));
  MOCK_METHOD(void, Reserved, (), (override));

  // The process object last set; null before.
  ISdkProcess* process() const { return mProcess; }
  // Its sub-process objects. The process must be set.
  IBaseProcess& base() const;
  IMediaProcess& media() const;
  IValueAddedProcess& valueAdded() const;
  IMpsProcess& mps() const;

  ::testing::NiceMock<MockRoomBaseKernel> baseKernel;
  ::testing::NiceMock<MockRoomMediaKernel> mediaKernel;
  ::testing::NiceMock<MockRoomValueAddedKernel> valueAddedKernel;
  ::testing::NiceMock<MockRoomMpsKernel> mpsKernel;

 private:
  // Looks the sub-process up through the stored process object on every call, so a process set
  // later is seen.
  void* subProcess(int id) const;

  // Not owned, so the client's process object must outlive any use of the accessors.
  ISdkProcess* mProcess = nullptr;
};

}  // namespace qv::testing

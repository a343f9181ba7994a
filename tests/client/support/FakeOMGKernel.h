#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "omgSDK/RoomKernel/IOMGKernel.h"
#include "omgSDK/RoomKernel/IOMGProcess.h"

namespace qv::testing {

// The account kernel's requests, as mocks. A profile change is copied out
// when it is made (the list is the caller's only during the call).
class MockBaseKernel : public IOBaseKernel {
 public:
  MockBaseKernel();

  MOCK_METHOD(void, Login, (const char*, const char*, const char*, const char*, const char*, int), (override));
  MOCK_METHOD(void, GetUserInfo, (std::int64_t), (override));
  MOCK_METHOD(void, ChgSelfInfo, (const STRU_OCHG_INFO_LIST*), (override));
  MOCK_METHOD(void, DownHallRoom, (), (override));
  MOCK_METHOD(void, GetUserValueInfo, (std::int64_t), (override));
  MOCK_METHOD(void, StoreRoomId, (int, int, const char*), (override));
  MOCK_METHOD(void, ChgStatus, (std::uint8_t, std::uint8_t), (override));
  MOCK_METHOD(void, Logout, (), (override));

  // Every profile change so far: its items as {type, GB18030 value}.
  std::vector<std::vector<std::pair<int, std::string>>> changes;
};

// An account kernel the test plays: the requests are mocks, and the test
// queues the server's answers, which the kernel hands over as its network
// thread does (Notify), to run inside RunTasks on the main thread.
class FakeOMGKernel final : public IOMGKernel {
 public:
  bool QueryKernel(int aiId, void** appOut) override;
  void SetProcess(IOMGProcess* apProcess) override;
  void RunTasks() override;

  // Any thread: queues `answer` and notifies the process, if one is set.
  void Answer(std::function<void(IOBaseProcess&)> answer);
  // The server's answers in short.
  void LoginAnswer(std::uint8_t result, std::int64_t userID, const std::string& reason = "",
                   std::uint8_t isNew = 0);

  int setProcessCount() const;
  int runCount() const;
  IOMGProcess* process() const;

  ::testing::NiceMock<MockBaseKernel> base;

 private:
  mutable std::mutex mLock;
  IOMGProcess* mProcess = nullptr;                        // guarded by mLock
  IOBaseProcess* mBaseProcess = nullptr;                  // guarded by mLock
  std::vector<std::function<void(IOBaseProcess&)>> mQueue;  // guarded by mLock
  int mSetProcessCount = 0;                               // guarded by mLock
  int mRunCount = 0;                                      // guarded by mLock
};

}  // namespace qv::testing

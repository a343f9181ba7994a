#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RoomKernel/IKernelService.h"
#include "RoomKernel/base/TaskQueue.h"
#include "testbed/PushWire.h"

// The kernel object as the inner kernels see it, in memory: it records the
// connects and closes it is asked for and what goes out on the push
// connection, and queues tasks for the test to run. The network thread's
// part is played by the test.
class FakeKernelService final : public IKernelService {
 public:
  void SetLastError(std::uint32_t) override {}
  STRU_KERNEL_USER_INFO GetUserInfo() override { return mUser; }
  void SetVisitorUserInfo(std::uint64_t, const char*, std::uint16_t) override {}
  void PostTask(std::unique_ptr<Task> apTask) override { mTasks.Push(std::move(apTask)); }
  bool SendRoomData(const char*, std::uint16_t) override { return false; }
  bool ConnectRoom(const char* apIp, std::uint16_t ausPort) override {
    mCalls.push_back("connect room " + std::string(apIp) + ":" + std::to_string(ausPort));
    return true;
  }
  std::uint32_t CloseRoom() override {
    mCalls.push_back("close room");
    return 0;
  }
  bool SendMpsData(const char* apBody, std::uint16_t ausLength) override {
    mSent.emplace_back(apBody, apBody + ausLength);
    return true;
  }
  void ConnectMps(const char* apIp, std::uint16_t ausPort) override {
    mCalls.push_back("connect " + std::string(apIp) + ":" + std::to_string(ausPort));
  }
  std::uint32_t CloseMps() override {
    mCalls.push_back("close");
    return 0;
  }

  std::vector<std::string> TakeCalls() { return std::exchange(mCalls, {}); }

  STRU_KERNEL_USER_INFO mUser;
  TaskQueue mTasks;
  std::vector<testbed::Bytes> mSent;

 private:
  std::vector<std::string> mCalls;
};

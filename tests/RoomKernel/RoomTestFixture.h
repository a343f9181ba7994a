#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "RoomKernel/IBaseKernel.h"
#include "RoomKernel/Kernel.h"
#include "RoomKernel/KernelIds.h"
#include "testbed/FakeRoomServer.h"
#include "testbed/Harness.h"
#include "testbed/RoomRecords.h"
#include "tests/RoomKernel/LoginGolden.h"

// What the room kernel's loopback tests share: bodies to send and a client
// whose main thread is the test thread (through the pump), with the room
// server on loopback.
namespace roomtest {

using namespace std::chrono_literals;

inline constexpr auto kTimeout = 5s;
// The network thread looks at the clock at least this often.
inline constexpr int kPollIntervalMs = 5;
// Characters 5 to 28 of the MD5 of the empty password,
// d41d8cd98f00b204e9800998ecf8427e.
inline constexpr char kEmptyDigestSlice[] = "cd98f00b204e9800998ecf84";

// A body of `auiLength` bytes whose content depends on position and seed, so
// that a byte lost, repeated or moved changes it.
inline testbed::Bytes Body(std::size_t auiLength, std::uint8_t aucSeed) {
  testbed::Bytes body(auiLength);
  for (std::size_t i = 0; i < auiLength; ++i) body[i] = static_cast<std::uint8_t>(aucSeed + i * 17);
  return body;
}

class RoomKernelFixture : public ::testing::Test {
 protected:
  RoomKernelFixture() {
    mKernel.SetProcess(&mProcess);
    void* face = nullptr;
    mKernel.QueryKernel(roomkernel::kBaseKernelId, &face);
    mpBase = static_cast<IBaseKernel*>(face);
    mpBase->SetClientInfo(logingolden::kVersion, 1, 34);
  }

  // The next body the server received, which must be a hall login.
  testbed::HallLogin ReceiveHallLogin(testbed::FakeRoomServer& aServer) {
    const auto frame = aServer.Receive(kTimeout);
    if (!frame) {
      ADD_FAILURE() << "no frame arrived";
      return {};
    }
    const auto login = testbed::ParseHallLogin(frame->mBody);
    if (!login) {
      ADD_FAILURE() << "not a well-formed hall login";
      return {};
    }
    return *login;
  }

  // Runs the kernel's tasks until a marker task posted now has run, so every
  // report queued before it has been delivered.
  void DrainTasks() {
    bool ran = false;
    mKernel.PostTask(std::make_unique<FlagTask>(&ran));
    ASSERT_TRUE(mPump.RunUntil([&] { return ran; }, kTimeout, "a marker task"));
  }

  class FlagTask final : public Task {
   public:
    explicit FlagTask(bool* apRan) : mpRan(apRan) {}
    void Run() override { *mpRan = true; }

   private:
    bool* mpRan;
  };

  testbed::FakeClock mClock;
  testbed::RecordingProcess mProcess;
  testbed::FakeRoomServer mServer;
  CKernel mKernel{mClock, kPollIntervalMs};
  testbed::Pump mPump{mKernel, mProcess};
  IBaseKernel* mpBase = nullptr;
};

}  // namespace roomtest

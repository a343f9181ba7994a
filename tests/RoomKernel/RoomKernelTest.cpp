#include "RoomKernel/RoomKernel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testbed/Harness.h"
#include "testbed/RoomRecords.h"
#include "tests/RoomKernel/FakeKernelService.h"
#include "tests/RoomKernel/RoomBodies.h"

// The room kernel over an in-memory kernel object, with the test playing the
// network thread and the main thread.
namespace {

using Calls = std::vector<std::string>;

constexpr int kRoom = 880;

// Clearing the room forgets it without touching the connection: what was
// queued for it is dropped, and the room counts as left.
TEST(RoomKernelTest, ClearRoomForgetsTheRoomAndClosesNothing) {
  FakeKernelService service;
  service.mUser.muiUserId = 7;
  testbed::RecordingProcess process;
  CRoomKernel kernel(&service);
  kernel.SetProcess(&process);
  kernel.EnterRoom(kRoom, "10.0.0.1", 9000);
  EXPECT_EQ(service.TakeCalls(), (Calls{"close room", "connect room 10.0.0.1:9000"}));

  const testbed::Bytes body =
      testbed::BuildEnvelope(roombodies::Chat(0, 31337, 0, "", "", "late", kRoom));
  kernel.OnRecvData(reinterpret_cast<const char*>(body.data()),
                    static_cast<std::uint16_t>(body.size()));
  kernel.ClearRoom();
  EXPECT_EQ(kernel.GetCurrRoomID(), 0);
  service.mTasks.Run();
  EXPECT_TRUE(process.Events().empty()) << "a body for the cleared room was reported";
  EXPECT_EQ(service.TakeCalls(), Calls{});

  kernel.LeaveRoom(kRoom);
  EXPECT_EQ(service.TakeCalls(), Calls{}) << "the cleared room is no longer current";
  kernel.EnterRoom(kRoom, "10.0.0.1", 9000);
  EXPECT_EQ(service.TakeCalls(), (Calls{"close room", "connect room 10.0.0.1:9000"}));
  EXPECT_EQ(kernel.GetCurrRoomID(), kRoom);
}

}  // namespace

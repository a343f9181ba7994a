#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "RoomKernel/ISdkKernel.h"
#include "RoomKernel/base/Endpoints.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "testbed/FakePushServer.h"
#include "testbed/FakeRoomServer.h"
#include "testbed/RoomRecords.h"
#include "testbed/web/FakeListServices.h"
#include "tests/client/support/AccountFixture.h"
#include "tests/client/support/RoomFixture.h"

namespace qv::testing {

// The room manager over the real chat-room kernel, against the fake room
// and push servers on loopback and the fake list service; the test thread is
// the client's main thread.
class RoomLoopbackFixture : public RoomFixture {
 protected:
  static constexpr std::chrono::seconds kLoopbackTimeout{10};

  RoomLoopbackFixture()
      : kernelEndpoints(CEndpoints::Parse("push.host = 127.0.0.1\npush.port = " + std::to_string(pushServer.Port()),
                                          "test", [](std::string_view line) { ADD_FAILURE() << line; })),
        roomKernel(CreateSDKKernel(kernelEndpoints, clock)) {
    makeRoomManager(roomKernel.get());
    lists.SetRoomAddress(kRoomID, "127.0.0.1", roomServer.Port(), 0, kRoomName);
  }
  ~RoomLoopbackFixture() override {
    // The manager lets go of the kernel before the kernel goes.
    manager->closeConnectMPS();
    if (const auto room = session->currentRoomItem()) room->clearUserData();
    manager.reset();
  }

  // Picks the room and waits until the kernel connected to its server.
  void pickAndConnect() {
    QVRoomItem picked;
    picked.setID(kRoomID);
    ASSERT_TRUE(manager->loginRoom(picked));
    manager->setDelegate(&roomDelegate);
    ASSERT_TRUE(loop.runUntil([&] { return session->currentRoomItem()->port() == roomServer.Port(); }));
    ASSERT_TRUE(roomServer.Accept(kLoopbackTimeout)) << "the kernel did not connect";
  }

  // Runs the main loop until `done` holds, for conditions that come true on
  // another thread with nothing posted to the main loop.
  ::testing::AssertionResult pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kLoopbackTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (loop.runUntil(done, std::chrono::milliseconds(10))) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "timed out";
  }

  testbed::HallLogin receiveHallLogin() {
    const auto frame = roomServer.Receive(kLoopbackTimeout);
    if (!frame) {
      ADD_FAILURE() << "no frame";
      return {};
    }
    const auto login = testbed::ParseHallLogin(frame->mBody);
    if (!login) {
      ADD_FAILURE() << "not a hall login";
      return {};
    }
    return *login;
  }

  void answerHallLogin(const std::string& salutatory) {
    testbed::LoginAnswer answer;
    answer.muiToken = 0xA1B2;
    answer.mstrSalutatory = testbed::CFakeListServices::Gb18030(salutatory);
    answer.muiRoomState = 0x3;
    ASSERT_TRUE(roomServer.Reply(testbed::BuildLoginAnswer(answer)));
    ASSERT_TRUE(loop.runUntil([&] { return manager->isSuc(); }));
  }

  testbed::FakeRoomServer roomServer;
  testbed::FakePushServer pushServer;
  CEndpoints kernelEndpoints;
  LoopClock clock{loop};
  std::unique_ptr<ISdkKernel> roomKernel;
};

}  // namespace qv::testing

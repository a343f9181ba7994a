/*
 * Runs the room kernel end to end against a room server on loopback, with the test thread acting
 * as the client's main thread through the fixture's pump. Each test sets the user and enters a
 * room with LoginRoom, which the server must accept before it receives anything. It then takes the
 * client's frames in the order they are sent, answers with raw bodies and checks what the
 * recording process was told. The cases cover a guest's visitor sign-in and chat, a chat queued
 * for a room left before it ran, and balance notices meant for another user.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RoomKernel/IBaseKernel.h"
#include "RoomKernel/Kernel.h"
#include "RoomKernel/KernelIds.h"
#include "testbed/FakeRoomServer.h"
#include "testbed/Harness.h"
#include "testbed/RoomKeyServer.h"
#include "testbed/RoomRecords.h"
#include "tests/RoomKernel/RoomBodies.h"
#include "tests/RoomKernel/RoomTestFixture.h"

namespace {

using namespace std::chrono_literals;
using roomtest::kEmptyDigestSlice;
using roomtest::kTimeout;
using testbed::Bytes;
using testbed::FakeRoomServer;

constexpr std::int32_t kRoomA = 880;
constexpr std::int32_t kRoomB = 881;
// The bytes beside it are the id in little-endian order, as the golden chat body below carries it
// in its from and sender fields.
constexpr std::uint64_t kVisitorId = 900042;  // CA BB 0D 00 00 00 00 00

// A client on its main thread (the test thread, through the pump) and the
// room server on loopback.
class RoomMainRoadTest : public roomtest::RoomKernelFixture {
 protected:
  // LoginRoom only starts the connection, so the helper waits in Accept before any caller tries to
  // receive from that server.
  void EnterRoom(FakeRoomServer& aServer, std::int32_t aiRoomId) {
    mpBase->LoginRoom(aiRoomId, "127.0.0.1", aServer.Port(), "", "dev-1");
    ASSERT_TRUE(aServer.Accept(kTimeout));
  }

  // Sends a whole body from the server side and reports whether it went out.
  bool Reply(FakeRoomServer& aServer, const Bytes& aBody) { return aServer.Reply(aBody); }
};

// A guest enters a room, gets a visitor identity, logs in under it, reads a
// chat message and sends one.
TEST_F(RoomMainRoadTest, GuestEntersChatsAndIsToldOfEverything) {
  // User id 0 makes the client a guest: the first frame it sends is then a visitor request, not
  // the hall login.
  mKernel.SetUserInfo(0, "", "", 0);
  EnterRoom(mServer, kRoomA);

  const auto request = mServer.Receive(kTimeout);
  ASSERT_TRUE(request.has_value());
  const auto visitor = testbed::ParseVisitorRequest(request->mBody);
  ASSERT_TRUE(visitor.has_value()) << "a guest asks for a visitor id first";
  EXPECT_EQ(visitor->mstrVersion, "1.01");

  ASSERT_TRUE(Reply(mServer, testbed::BuildVisitorAnswer(kVisitorId, "guest42", 7)));
  ASSERT_TRUE(mPump.RunUntil([&] { return mProcess.Count<testbed::VisitorUserInfo>() == 1; },
                             kTimeout, "the visitor identity"));
  const auto granted = mProcess.EventsOf<testbed::VisitorUserInfo>()[0];
  EXPECT_EQ(granted.muiVisitorId, kVisitorId);
  EXPECT_EQ(granted.mstrNick, "guest42");
  EXPECT_EQ(granted.musPhotoNum, 7);

  // The hall login carries the identity the visitor answer granted, not the empty user info set at
  // the start.
  const testbed::HallLogin login = ReceiveHallLogin(mServer);
  EXPECT_EQ(login.mi64UserId, static_cast<std::int64_t>(kVisitorId));
  EXPECT_EQ(login.mstrName, "guest42");
  EXPECT_EQ(login.musPhotoNum, 7);
  EXPECT_EQ(login.muiRoomId, static_cast<std::uint32_t>(kRoomA));
  EXPECT_EQ(login.mstrRoomPassword, "");
  // No password was given, so the digest field must match the fixture's value for an empty one.
  EXPECT_EQ(login.mstrPasswordDigest, kEmptyDigestSlice);

  testbed::LoginAnswer answer;
  answer.muiToken = 0xA1B2C3D4;
  answer.mstrTopic = "Tonight's topic";
  answer.mstrSalutatory = "Welcome!";
  answer.mstrRoomPassword = "room-pw";
  answer.muiRoomState = 0x55;
  answer.mui64RoomProperty = 0x66;
  ASSERT_TRUE(Reply(mServer, testbed::BuildLoginAnswer(answer)));
  ASSERT_TRUE(mPump.RunUntil([&] { return mProcess.Count<testbed::LoginSucc>() == 1; }, kTimeout,
                             "the room login"));
  const auto succeeded = mProcess.EventsOf<testbed::LoginSucc>()[0];
  EXPECT_EQ(succeeded.muiToken, 0xA1B2C3D4u);
  EXPECT_EQ(succeeded.muiRoomState, 0x55u);
  EXPECT_EQ(succeeded.muiRoomProperty, 0x66u);
  EXPECT_EQ(succeeded.mstrTopic, "Tonight's topic");
  EXPECT_EQ(succeeded.mstrSalutatory, "Welcome!");
  EXPECT_EQ(succeeded.mstrRoomPassword, "room-pw");
  // The key exchange opens right after the login.
  const auto keyRequest = mServer.Receive(kTimeout);
  ASSERT_TRUE(keyRequest.has_value());
  EXPECT_EQ(testbed::MessageId(keyRequest->mBody), testbed::kMsgClientKey);

  ASSERT_TRUE(
      Reply(mServer, roombodies::Chat(0, 31337, 0, "calm", "2:,B,0,0", "hello, room", kRoomA)));
  ASSERT_TRUE(mPump.RunUntil([&] { return mProcess.Count<testbed::ChatMessage>() == 1; }, kTimeout,
                             "the chat message"));
  const auto chat = mProcess.EventsOf<testbed::ChatMessage>()[0];
  EXPECT_EQ(chat.mucChatType, 0);
  EXPECT_EQ(chat.mui64FromId, 31337u);
  EXPECT_EQ(chat.mui64ToId, 0u);
  EXPECT_EQ(chat.mstrMood, "calm");
  EXPECT_EQ(chat.mstrControl, "2:,B,0,0");
  EXPECT_EQ(chat.mstrContent, "hello, room");
  // The pump runs on this thread, so every notification must have been delivered here rather than
  // on the network thread.
  for (const auto& event : mProcess.Events()) EXPECT_EQ(event.mThread, std::this_thread::get_id());

  // The guest answers under its visitor id.
  ASSERT_EQ(mpBase->SendChat(0, 31337, "", "", "hi!"), roomkernel::kSendQueued);
  // clang-format off
  const Bytes golden = {
      0x07, 0x15,                                      // 5383
      0x70, 0x03, 0x00, 0x00,                          // room 880
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // addressee: none, public
      0x18, 0x00,                                      // total 3 + 21
      0x00, 0x00,                                      // mood count
      0x00, 0x00,                                      // control count
      'h', 'i', '!',                                   // content
      0xCA, 0xBB, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00,  // from: the visitor id
      0x69, 0x7A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // to id 31337
      0x00,                                            // chat type
      0xCA, 0xBB, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00,  // sender
  };
  // clang-format on
  const auto sent = mServer.Receive(kTimeout);
  ASSERT_TRUE(sent.has_value());
  // Byte for byte: 31337 is 0x7A69, hence 0x69 0x7A, and the from and sender fields hold the
  // visitor id although the user info still says 0.
  EXPECT_EQ(sent->mBody, golden);

  // Each of the three strings is 1025 bytes, and SendChat refuses the record with kSendTooLong
  // instead of cutting it.
  const std::string full(1025, 'x');
  EXPECT_EQ(mpBase->SendChat(0, 0, full.c_str(), full.c_str(), full.c_str()),
            roomkernel::kSendTooLong);
}

// A chat that arrived for room A but runs after the client moved to room B
// is dropped; room B's own chat gets through.
TEST_F(RoomMainRoadTest, ChatQueuedForARoomLeftMeanwhileIsDropped) {
  mKernel.SetUserInfo(10001, "me", "pw", 1);
  EnterRoom(mServer, kRoomA);
  ReceiveHallLogin(mServer);

  // The chat posts two tasks; waiting for one more notification and requiring at least two more
  // shows both are queued but not run yet.
  const std::uint64_t seen = mProcess.NotifyCount();
  ASSERT_TRUE(Reply(mServer, roombodies::Chat(0, 5, 0, "", "", "for room A", kRoomA)));
  // The chat is queued (both of its tasks), not yet run.
  ASSERT_GE(mProcess.WaitForNotify(seen + 1, std::chrono::steady_clock::now() + kTimeout),
            seen + 2);

  // A second server on its own port: entering room B makes B current before the queued tasks for
  // room A run in DrainTasks.
  FakeRoomServer roomB;
  EnterRoom(roomB, kRoomB);
  EXPECT_EQ(ReceiveHallLogin(roomB).muiRoomId, static_cast<std::uint32_t>(kRoomB));
  DrainTasks();
  EXPECT_EQ(mProcess.Count<testbed::ChatMessage>(), 0u);

  ASSERT_TRUE(Reply(roomB, roombodies::Chat(0, 6, 0, "", "", "for room B", kRoomB)));
  ASSERT_TRUE(mPump.RunUntil([&] { return mProcess.Count<testbed::ChatMessage>() == 1; }, kTimeout,
                             "room B's chat"));
  EXPECT_EQ(mProcess.EventsOf<testbed::ChatMessage>()[0].mstrContent, "for room B");
}

// The server's notices meant for one user reach only that user.
TEST_F(RoomMainRoadTest, NoticesForAnotherUserAreDropped) {
  mKernel.SetUserInfo(10001, "me", "pw", 1);
  EnterRoom(mServer, kRoomA);
  ReceiveHallLogin(mServer);

  // The balance for 10002 goes first; once the own one is reported and the queue is drained, the
  // other one had its turn and must have been dropped.
  ASSERT_TRUE(Reply(mServer, roombodies::Balance(10002, 111)));
  ASSERT_TRUE(Reply(mServer, roombodies::Balance(10001, 222)));
  ASSERT_TRUE(mPump.RunUntil([&] { return mProcess.Count<testbed::BalanceNotify>() == 1; },
                             kTimeout, "the own balance"));
  DrainTasks();
  const auto balances = mProcess.EventsOf<testbed::BalanceNotify>();
  ASSERT_EQ(balances.size(), 1u);
  EXPECT_EQ(balances[0].muiBalance, 222u);
}

}  // namespace

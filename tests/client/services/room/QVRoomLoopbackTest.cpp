#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RoomKernel/ISdkKernel.h"
#include "RoomKernel/base/Endpoints.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "testbed/FakePushServer.h"
#include "testbed/FakeRoomServer.h"
#include "testbed/PushWire.h"
#include "testbed/RoomKeyServer.h"
#include "testbed/RoomRecords.h"
#include "testbed/web/FakeListServices.h"
#include "tests/client/support/AccountFixture.h"
#include "tests/client/support/RoomLoopbackFixture.h"

// The room manager over the real chat-room kernel, against the fake room
// and push servers on loopback and the fake list service; the test thread is
// the client's main thread.
namespace qv {
namespace {

using namespace std::chrono_literals;
using testbed::Bytes;
using testbed::CFakeListServices;

constexpr auto kTimeout = 10s;
constexpr std::int64_t kVisitorID = 900042;

std::string gb(const std::string& utf8) { return CFakeListServices::Gb18030(utf8); }

// 5591 as the room server sends it: kind, count, an empty schema, then each
// user as a nested record (id, nick, photo, state, voice, power).
Bytes UserEnterBody(std::uint8_t kind, const std::vector<std::pair<std::int64_t, std::string>>& users) {
  Bytes body;
  const auto put = [&body](std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) body.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put(5591, 2);
  put(kind, 1);
  put(users.size(), 4);
  put(0, 4);
  for (const auto& [id, nick] : users) {
    put(8 + 4 + nick.size() + 2 + 4 + 1 + 1, 4);
    put(static_cast<std::uint64_t>(id), 8);
    put(nick.size(), 4);
    body.insert(body.end(), nick.begin(), nick.end());
    put(1, 2);
    put(0, 4);
    put(0, 1);
    put(0, 1);
  }
  return body;
}

using QVRoomLoopbackTest = testing::RoomLoopbackFixture;

// A guest: the room server grants a visitor identity, the login succeeds,
// the envelope key is agreed, and the users of the room arrive enciphered.
TEST_F(QVRoomLoopbackTest, AGuestEntersARoom) {
  const auto guest = signInUser(0, "游客");
  pickAndConnect();
  const auto request = roomServer.Receive(kTimeout);
  ASSERT_TRUE(request.has_value());
  ASSERT_TRUE(testbed::ParseVisitorRequest(request->mBody).has_value()) << "a guest asks for an identity first";
  ASSERT_TRUE(roomServer.Reply(testbed::BuildVisitorAnswer(kVisitorID, "guest42", 7)));
  ASSERT_TRUE(loop.runUntil([&] { return guest->ID() == kVisitorID; }));
  EXPECT_EQ(guest->name(), "guest42");

  const testbed::HallLogin login = receiveHallLogin();
  EXPECT_EQ(login.mi64UserId, kVisitorID);
  EXPECT_EQ(login.muiRoomId, static_cast<std::uint32_t>(kRoomID));
  EXPECT_EQ(login.mstrVersion, "2.41.390");
  EXPECT_EQ(login.mbyClientType, 34);
  answerHallLogin("欢迎光临");
  EXPECT_EQ(hall.calls, std::vector<std::string>{"OnLoginRoomSucc"});
  EXPECT_EQ(roomDelegate.calls,
            (std::vector<std::string>{"OnLoginRoomSucc", "OnPublicChatNotify notice 1000 欢迎光临"}));

  testbed::RoomKeyServer keys(roomServer);
  ASSERT_TRUE(keys.TakeKeyRequest(kTimeout).has_value());
  const std::size_t before = roomServer.ReceivedByteCount();
  ASSERT_TRUE(keys.Rekey());
  // The kernel answers the server's value on the main thread.
  ASSERT_TRUE(pumpUntil([&] { return roomServer.ReceivedByteCount() > before; }));
  ASSERT_TRUE(keys.TakeReply(kTimeout).has_value());

  roomDelegate.calls.clear();
  ASSERT_TRUE(keys.SendEnciphered(
      UserEnterBody(0, {{kVisitorID, "guest42"}, {31, gb("老王")}, {32, gb("老李")}})));
  ASSERT_TRUE(loop.runUntil([&] { return roomDelegate.heard("OnUserListRefresh"); }));
  EXPECT_EQ(roomDelegate.calls, (std::vector<std::string>{"OnUserEnter 900042", "OnUserEnter 31", "OnUserEnter 32",
                                                          "OnUserListRefresh"}));
  const auto room = session->currentRoomItem();
  ASSERT_EQ(room->userList().size(), 3u);
  EXPECT_EQ(room->userItemWithId(31)->name(), "老王");
}

TEST_F(QVRoomLoopbackTest, AMembersPushLoginReachesThePushServer) {
  const auto member = signInUser(kUserID);
  manager->ConnectMps();
  ASSERT_TRUE(pushServer.Accept(kTimeout));
  const auto payload = pushServer.Receive(kTimeout);
  ASSERT_TRUE(payload.has_value());
  const auto login = testbed::ParsePushLogin(payload->mPayload);
  ASSERT_TRUE(login.has_value());
  EXPECT_EQ(login->muiUserId, static_cast<std::uint64_t>(kUserID));
  EXPECT_EQ(login->musClientType, 34);

  ASSERT_TRUE(pushServer.SendPushMessage(
      1, gb("<mps><msg_type>4</msg_type><src_id>10001</src_id><gain_value>50</gain_value></mps>")));
  ASSERT_TRUE(loop.runUntil([&] { return member->userBalance() == 50; }));
  EXPECT_EQ(hall.calls, std::vector<std::string>{"OnOMGUserBalance"});
}

TEST_F(QVRoomLoopbackTest, ADroppedConnectionIsEnteredAgain) {
  signInUser(kUserID);
  pickAndConnect();
  EXPECT_EQ(receiveHallLogin().mi64UserId, kUserID);
  answerHallLogin("");

  roomServer.Close();
  ASSERT_TRUE(loop.runUntil([&] { return roomDelegate.heard("OnExceptionInfo 与房间失去连接，稍后重连！ 0"); }));
  EXPECT_FALSE(manager->isSuc());
  EXPECT_EQ(roomServer.AcceptedCount(), 1u);

  loop.advance(QVRoomWebClientManager::kReconnectDelay);
  ASSERT_TRUE(roomServer.Accept(kTimeout)) << "no new connection after 5 s";
  const testbed::HallLogin again = receiveHallLogin();
  EXPECT_EQ(again.mi64UserId, kUserID);
  EXPECT_EQ(again.muiRoomId, static_cast<std::uint32_t>(kRoomID));
  answerHallLogin("");
  EXPECT_TRUE(manager->isSuc());
}

// A line out and a line in through the real kernel: the over-long text goes
// out cut on a character boundary, with a run as long as what is left.
TEST_F(QVRoomLoopbackTest, ChatTravelsBothWaysAndALongTextIsCutOnACharacterBoundary) {
  signInUser(kUserID);
  pickAndConnect();
  EXPECT_EQ(receiveHallLogin().mi64UserId, kUserID);
  answerHallLogin("");

  // 1 + 600 x 2 bytes in GB18030: 511 characters of two bytes fit beside
  // the first in 1024.
  std::string longText = "a";
  for (int i = 0; i < 600; ++i) longText += "汉";
  ASSERT_EQ(manager->SendChat(0, 0, longText, false), QVRoomWebClientManager::kChatQueued);
  queues.back()->runAll();
  std::optional<testbed::ChatRecord> chat;
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (!chat && std::chrono::steady_clock::now() < deadline) {
    // The key request and keep-alives may come first.
    const auto frame = roomServer.Receive(kTimeout);
    ASSERT_TRUE(frame.has_value()) << "no chat frame";
    chat = testbed::ParseChatRecord(frame->mBody);
  }
  ASSERT_TRUE(chat.has_value());
  std::string expected = "a";
  for (int i = 0; i < 511; ++i) expected += gb("汉");
  EXPECT_EQ(chat->mstrContent.size(), 1023u);
  EXPECT_EQ(chat->mstrContent, expected);
  EXPECT_EQ(chat->mstrControl, "200:,B,0,0");
  EXPECT_EQ(chat->mstrMood, gb("%1对%2说："));
  EXPECT_EQ(chat->mi64FromId, kUserID);
  EXPECT_EQ(chat->mi64ToId, 0);
  EXPECT_EQ(chat->mbyChatType, 0);
  EXPECT_EQ(chat->muiRoomId, static_cast<std::uint32_t>(kRoomID));
  loop.runPending();
  EXPECT_TRUE(roomDelegate.heard("OnSendChatResult -1"));

  testbed::ChatRecord incoming;
  incoming.muiRoomId = static_cast<std::uint32_t>(kRoomID);
  incoming.mstrMood = gb("%1对%2说：");
  incoming.mstrControl = "2:,B,0,0";
  incoming.mstrContent = gb("你好");
  incoming.mi64FromId = 31;
  incoming.mi64Sender = 31;
  ASSERT_TRUE(roomServer.Reply(testbed::BuildChatRecord(incoming)));
  ASSERT_TRUE(loop.runUntil([&] { return queues.back()->pending() > 0; }));
  queues.back()->runAll();
  loop.runPending();
  ASSERT_FALSE(roomDelegate.messages.empty());
  EXPECT_EQ(roomDelegate.messages.back()->content(), "你好");
  EXPECT_EQ(roomDelegate.messages.back()->fromID(), 31);
}

}  // namespace
}  // namespace qv

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RoomKernel/IMpsKernel.h"
#include "RoomKernel/Kernel.h"
#include "RoomKernel/ISdkKernel.h"
#include "RoomKernel/KernelIds.h"
#include "RoomKernel/base/Endpoints.h"
#include "testbed/FakePushServer.h"
#include "testbed/FakeRoomServer.h"
#include "testbed/Harness.h"
#include "testbed/PushWire.h"

// The push session end to end: the kernel object, its network thread and the
// push kernel against fake push servers on loopback, with the test thread as
// the client's main thread.
namespace {

using namespace std::chrono_literals;
using testbed::Bytes;
using testbed::FakePushServer;
using testbed::MpsNotify;

constexpr auto kTimeout = 5s;
// Long enough for several passes of the network thread while a retry waits,
// for checks that something does not happen.
constexpr auto kQuiet = 300ms;
constexpr std::uint64_t kUserId = 0x0000000102030405ull;

class MpsLoopbackTest : public ::testing::Test {
 protected:
  MpsLoopbackTest() {
    mKernel.SetProcess(&mProcess);
    void* face = nullptr;
    mKernel.QueryKernel(roomkernel::kMpsKernelId, &face);
    mpMps = static_cast<IMpsKernel*>(face);
  }
  ~MpsLoopbackTest() override { mpMps->CloseMps(); }

  void SignIn() { mKernel.SetUserInfo(kUserId, "user", "password", 1); }

  // Runs the kernel's tasks on this thread until `aDone` holds. Unlike
  // Pump::RunUntil the condition may come true on a server's thread, so the
  // wait for the kernel's notify is cut into short slices.
  ::testing::AssertionResult RunUntil(const std::function<bool()>& aDone, const char* apWhat) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    for (;;) {
      const std::uint64_t seen = mProcess.NotifyCount();
      mKernel.RunTasks();
      if (aDone()) return ::testing::AssertionSuccess();
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline)
        return ::testing::AssertionFailure() << "timed out waiting for " << apWhat;
      mProcess.WaitForNotify(seen, std::min(deadline, now + 10ms));
    }
  }
  ::testing::AssertionResult RunUntilPeerClose(FakePushServer& aServer) {
    return RunUntil([&] { return aServer.WaitForPeerClose(0ms); }, "the kernel to close");
  }
  // The kernel took note of a failure and counts its pause from now on; only
  // then may the test move the clock.
  ::testing::AssertionResult RunUntilRetryWaits() {
    // The face handed out for 400 is the push kernel itself.
    auto* kernel = static_cast<CMpsKernel*>(mpMps);
    return RunUntil([&] { return kernel->IsRetryPending(); }, "a retry to be scheduled");
  }

  // Accepts the kernel's connection and checks that it logs in as the user.
  void AcceptLogin(FakePushServer& aServer) {
    ASSERT_TRUE(aServer.Accept(kTimeout)) << "no connection to " << aServer.Address();
    const auto payload = aServer.Receive(kTimeout);
    ASSERT_TRUE(payload.has_value()) << "no login";
    const auto login = testbed::ParsePushLogin(payload->mPayload);
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ(login->muiUserId, kUserId);
  }
  // After a failure the kernel comes back exactly `aiDelayMs` later on its
  // clock, not a tick sooner, and logs in again.
  void ExpectRetryAfter(std::int64_t aiDelayMs) {
    ASSERT_TRUE(RunUntilRetryWaits());
    mClock.Advance(aiDelayMs - 1);
    EXPECT_FALSE(mServer.Accept(kQuiet)) << "retried before " << aiDelayMs << " ms";
    mClock.Advance(1);
    AcceptLogin(mServer);
  }
  void ConnectAndLogIn(FakePushServer& aServer) {
    SignIn();
    mpMps->ConnectMps(aServer.Address().c_str(), aServer.Port());
    AcceptLogin(aServer);
  }

  std::vector<MpsNotify> Notices() {
    std::vector<MpsNotify> notices;
    for (const auto& event : mProcess.Events()) {
      if (const auto* notice = std::get_if<MpsNotify>(&event.mEvent)) notices.push_back(*notice);
    }
    return notices;
  }
  // Sends a message and waits for it to reach the process.
  void ExpectDelivered(FakePushServer& aServer, const std::string& astrText) {
    const std::size_t before = Notices().size();
    ASSERT_TRUE(aServer.SendPushMessage(0, astrText));
    ASSERT_TRUE(RunUntil([&] { return Notices().size() > before; }, "a push message"));
    EXPECT_EQ(Notices().back().mstrText, astrText);
  }

  testbed::FakeClock mClock;
  testbed::RecordingProcess mProcess;
  FakePushServer mServer;
  CKernel mKernel{mClock};
  IMpsKernel* mpMps = nullptr;
};

TEST_F(MpsLoopbackTest, LogsInWithOneFortySixByteFrameOnceTheUserIsSet) {
  mpMps->SetClientType(34);
  SignIn();
  const auto before = static_cast<std::uint32_t>(std::time(nullptr));
  // A name is resolved; "localhost" needs nothing beyond this machine.
  mpMps->ConnectMps("localhost", mServer.Port());
  ASSERT_TRUE(mServer.Accept(kTimeout));
  ASSERT_TRUE(mServer.Receive(kTimeout).has_value());
  const auto after = static_cast<std::uint32_t>(std::time(nullptr));

  Bytes frame = mServer.RawReceived();
  ASSERT_EQ(frame.size(), 46u);
  const std::uint32_t time = testbed::GetBe32(&frame[5 + 6]);
  EXPECT_GE(time, before);
  EXPECT_LE(time, after);
  std::fill(frame.begin() + 11, frame.begin() + 15, 0xEE);
  // clang-format off
  const Bytes golden = {
    0x03,                                            // head
    0x00, 0x2E,                                      // total 46
    0x00, 0x00,                                      // 0
    0x00, 0x01,                                      // command: login
    0x00, 0x00, 0x00, 0x00,                          // reserved
    0xEE, 0xEE, 0xEE, 0xEE,                          // time (checked above)
    0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05,  // user id
    0x00, 0x22,                                      // client type 34
    0x00, 0x00, 0x20, 0x02,                          // 8194
    0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // block
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x07,                                            // tail
  };
  // clang-format on
  EXPECT_EQ(frame, golden);
}

TEST_F(MpsLoopbackTest, WithoutAUserNothingConnects) {
  mpMps->ConnectMps(mServer.Address().c_str(), mServer.Port());
  EXPECT_FALSE(mServer.Accept(kQuiet));
  // The same call connects once a user is set.
  ConnectAndLogIn(mServer);
}

TEST_F(MpsLoopbackTest, PushMessagesReachTheProcessOnTheMainThread) {
  ConnectAndLogIn(mServer);
  ASSERT_TRUE(mServer.SendLoginAck(0));
  const std::vector<MpsNotify> sent = {
      {0, "\xE4\xBD\xA0\xE5\xA5\xBD, push"},    // UTF-8
      {1, "\xC4\xE3\xBA\xC3\x81\x30\x81\x30"},  // GB18030, a four-byte character last
      {2, "\xC4\xE3\xBA\xC3"},                  // GBK
      {0, ""},
      {9, "unknown encoding"},
  };
  for (const MpsNotify& message : sent) {
    ASSERT_TRUE(mServer.SendPushMessage(message.mucEncoding, message.mstrText));
  }
  ASSERT_TRUE(RunUntil([&] { return Notices().size() == sent.size(); }, "every message"));
  const std::vector<MpsNotify> notices = Notices();
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(notices[i].mucEncoding, sent[i].mucEncoding);
    EXPECT_EQ(notices[i].mstrText, sent[i].mstrText);
  }
  for (const auto& event : mProcess.Events()) EXPECT_EQ(event.mThread, std::this_thread::get_id());
}

TEST_F(MpsLoopbackTest, ARedirectLeadsToTheSecondServer) {
  FakePushServer second("127.0.0.2");
  ConnectAndLogIn(mServer);
  ASSERT_TRUE(mServer.SendLoginAck(1, testbed::BuildRedirectPayload("127.0.0.2", second.Port())));
  ASSERT_TRUE(RunUntilPeerClose(mServer));
  AcceptLogin(second);
  ASSERT_TRUE(second.SendLoginAck(0));
  ExpectDelivered(second, "from the second server");
  EXPECT_EQ(mServer.AcceptedCount(), 1u);
}

TEST_F(MpsLoopbackTest, ResultTwoClosesForGood) {
  ConnectAndLogIn(mServer);
  ASSERT_TRUE(mServer.SendLoginAck(2));
  ASSERT_TRUE(RunUntilPeerClose(mServer));
  mClock.Advance(3600000);
  EXPECT_FALSE(mServer.Accept(kQuiet)) << "the kernel came back";
}

// A refused login and a reset connection are both retried, each after a
// pause twice the last, counted on the kernel's clock; a successful login
// starts the pauses again from one second.
TEST_F(MpsLoopbackTest, RefusalsAndResetsAreRetriedAfterAGrowingPause) {
  ConnectAndLogIn(mServer);

  ASSERT_TRUE(mServer.SendLoginAck(5));
  ASSERT_TRUE(RunUntilPeerClose(mServer));
  ExpectRetryAfter(1000);

  mServer.Reset();
  ExpectRetryAfter(2000);

  ASSERT_TRUE(mServer.SendLoginAck(0));
  ExpectDelivered(mServer, "logged in");
  mServer.Close();
  ASSERT_TRUE(RunUntilRetryWaits());
  mClock.Advance(1000);
  AcceptLogin(mServer);
}

// A server that takes the connection and never answers the login is left
// after five seconds on the kernel's clock, and retried like a lost
// connection, after the growing pause; an answer stops the watch.
TEST_F(MpsLoopbackTest, AnUnansweredLoginTimesOutAndIsRetriedAfterTheGrowingPause) {
  auto* kernel = static_cast<CMpsKernel*>(mpMps);
  ConnectAndLogIn(mServer);
  ASSERT_TRUE(kernel->IsAwaitingLoginAnswer());
  mClock.Advance(CMpsKernel::kLoginAnswerTimeoutMs - 1);
  EXPECT_FALSE(mServer.WaitForPeerClose(kQuiet)) << "dropped before the time-out";
  mClock.Advance(1);
  ASSERT_TRUE(RunUntilPeerClose(mServer));
  ExpectRetryAfter(1000);

  // Silent again: the pause doubles.
  mClock.Advance(CMpsKernel::kLoginAnswerTimeoutMs);
  ASSERT_TRUE(RunUntilPeerClose(mServer));
  ExpectRetryAfter(2000);

  // Answered: nothing is watched any more, and the connection stays.
  ASSERT_TRUE(mServer.SendLoginAck(0));
  ASSERT_TRUE(RunUntil([&] { return !kernel->IsAwaitingLoginAnswer(); }, "the answer"));
  mClock.Advance(CMpsKernel::kLoginAnswerTimeoutMs * 10);
  ExpectDelivered(mServer, "still connected");
  EXPECT_EQ(mServer.AcceptedCount(), 3u);
}

// A frame the push codec cannot take breaks the connection, however it is
// damaged; the kernel closes it, delivers nothing of it and comes back after
// the pause. A record that does not unpack inside a good frame is dropped
// and the connection goes on.
TEST_F(MpsLoopbackTest, MalformedFramesCloseTheConnectionAndBadRecordsAreDropped) {
  using Fault = FakePushServer::Fault;
  ConnectAndLogIn(mServer);
  ASSERT_TRUE(mServer.SendLoginAck(0));
  for (Fault fault :
       {Fault::kBadHead, Fault::kBadTail, Fault::kShortTotal, Fault::kOversizeTotal}) {
    SCOPED_TRACE(static_cast<int>(fault));
    ASSERT_TRUE(mServer.SendFaultyFrame(fault));
    ASSERT_TRUE(RunUntilPeerClose(mServer));
    ASSERT_TRUE(RunUntilRetryWaits());
    mClock.Advance(CMpsKernel::kMaxRetryDelayMs);
    AcceptLogin(mServer);
  }
  EXPECT_TRUE(Notices().empty());

  Bytes overlong = testbed::BuildPushMessage(0, "abc");
  overlong[12] = 0xFF;  // text length 255, 3 bytes behind it
  Bytes cutAnswer = testbed::BuildLoginAck(2);
  cutAnswer.resize(11);
  for (const Bytes& payload : {overlong, cutAnswer, Bytes{0x00}, Bytes{}}) {
    ASSERT_TRUE(mServer.SendPayload(payload));
  }
  ExpectDelivered(mServer, "still here");
  EXPECT_EQ(Notices().size(), 1u);
  EXPECT_FALSE(mServer.WaitForPeerClose(0ms));
}

// The push connection does not depend on the room connection: it is served
// with no room open, while rooms are entered and left, and after the last
// room closed.
TEST_F(MpsLoopbackTest, ThePushConnectionIsServedAcrossRoomChanges) {
  testbed::FakeRoomServer firstRoom;
  testbed::FakeRoomServer secondRoom;
  ConnectAndLogIn(mServer);
  ASSERT_TRUE(mServer.SendLoginAck(0));
  ExpectDelivered(mServer, "no room");

  ASSERT_TRUE(mKernel.ConnectRoom("127.0.0.1", firstRoom.Port()));
  ASSERT_TRUE(firstRoom.Accept(kTimeout));
  ExpectDelivered(mServer, "first room");
  ASSERT_TRUE(mKernel.ConnectRoom("127.0.0.1", secondRoom.Port()));
  ASSERT_TRUE(secondRoom.Accept(kTimeout));
  ExpectDelivered(mServer, "second room");
  EXPECT_EQ(mKernel.CloseRoom(), 1u);
  ExpectDelivered(mServer, "room closed");

  // A retry that waits while no room is open still comes.
  mServer.Reset();
  ASSERT_TRUE(RunUntilRetryWaits());
  mClock.Advance(1000);
  AcceptLogin(mServer);
  EXPECT_EQ(mServer.AcceptedCount(), 2u);
}

// A kernel built with its endpoints reaches the push server they name when
// the client names none.
TEST(MpsEndpointsTest, ACreatedKernelConnectsToItsEndpointsPushServer) {
  FakePushServer server("127.0.0.3");
  const CEndpoints endpoints = CEndpoints::Parse(
      "push.host = 127.0.0.3\npush.port = " + std::to_string(server.Port()), "test.conf", {});
  testbed::FakeClock clock;
  const std::unique_ptr<ISdkKernel> kernel = CreateSDKKernel(endpoints, clock);
  kernel->SetUserInfo(kUserId, "user", "password", 1);
  void* face = nullptr;
  ASSERT_TRUE(kernel->QueryKernel(roomkernel::kMpsKernelId, &face));
  static_cast<IMpsKernel*>(face)->ConnectMps(nullptr, 0);
  ASSERT_TRUE(server.Accept(kTimeout));
  const auto payload = server.Receive(kTimeout);
  ASSERT_TRUE(payload.has_value());
  const auto login = testbed::ParsePushLogin(payload->mPayload);
  ASSERT_TRUE(login.has_value());
  EXPECT_EQ(login->muiUserId, kUserId);
}

}  // namespace

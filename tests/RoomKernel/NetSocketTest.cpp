/*
 * Exercises CNetSocket and CSelectManager over loopback against a FakeRoomServer, with the test
 * thread itself running Select and Dispatch. RecordingSink counts the connect and error reports
 * and copies every delivered body, so each test can check both order and uniqueness. Sockets are
 * registered under the manager's lock after Create, SetSocketOptions and Connect. The
 * parameterised suites cover incoming frames split at various points, and several ways a
 * connection can end. Back-pressure tests shrink the server's receive buffer to fill the send
 * queue.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "RoomKernel/NetSocket.h"
#include "RoomKernel/base/pack/NetPack.h"
#include "testbed/FakeRoomServer.h"
#include "tests/RoomKernel/RoomTestFixture.h"

namespace {

using namespace std::chrono_literals;
using roomtest::Body;
using roomtest::kTimeout;
using testbed::Bytes;
using testbed::FakeRoomServer;

// What the select manager reported, in order.
class RecordingSink final : public ISelectSink {
 public:
  void OnSocketError(CNetSocket*) override { ++miErrors; }
  void OnSocketConnected(CNetSocket*) override { ++miConnects; }
  // The body is copied at once, so the test does not depend on apBody staying valid after the
  // callback returns.
  void OnSocketData(CNetSocket*, const char* apBody, std::uint16_t ausLength) override {
    mBodies.emplace_back(apBody, apBody + ausLength);
  }

  int miErrors = 0;
  int miConnects = 0;
  std::vector<Bytes> mBodies;
};

// The test thread plays the network thread: it runs Select and Dispatch
// itself, so every callback happens between two of its statements.
class NetSocketTest : public ::testing::Test {
 protected:
  // The options reach the fake server, which lets a derived fixture shrink its receive buffer.
  explicit NetSocketTest(FakeRoomServer::Options aOptions = {}) : mServer(aOptions) {}

  ::testing::AssertionResult PumpUntil(const std::function<bool()>& aDone, std::string_view aWhat) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (!aDone()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return ::testing::AssertionFailure() << "timed out waiting for " << aWhat;
      }
      mManager.Select(50);
      mManager.Dispatch();
    }
    return ::testing::AssertionSuccess();
  }

  // A few more passes, for checking that nothing further is reported.
  void PumpPasses(int aiPasses) {
    for (int i = 0; i < aiPasses; ++i) {
      mManager.Select(10);
      mManager.Dispatch();
    }
  }

  // Connect's result is not checked here. The outcome arrives later as a connected or error report
  // through the sink.
  void Open(const char* apIp, std::uint16_t ausPort) {
    COAutoLock guard(mManager.GetLock());
    ASSERT_TRUE(mSocket.Create());
    ASSERT_TRUE(mSocket.SetSocketOptions());
    mSocket.Connect(apIp, ausPort);
    ASSERT_TRUE(mManager.AddSocket(&mSocket));
  }

  void OpenAndAccept() {
    Open("127.0.0.1", mServer.Port());
    // The connect report can come before the server calls Accept, because the listening socket
    // completes the handshake in its backlog.
    ASSERT_TRUE(PumpUntil([&] { return mSink.miConnects == 1; }, "the connected report"));
    ASSERT_TRUE(mServer.Accept(kTimeout));
  }

  bool Send(const Bytes& aBody) {
    return mSocket.SendData(reinterpret_cast<const char*>(aBody.data()),
                            static_cast<std::uint16_t>(aBody.size()));
  }

  FakeRoomServer mServer;
  CNetPackCRS mPack;
  RecordingSink mSink;
  // The manager is declared after mSink and the socket after mPack, because each is constructed
  // with a pointer to the earlier member.
  CSelectManager mManager{&mSink};
  CNetSocket mSocket{&mPack};
};

TEST_F(NetSocketTest, ConnectIsReportedOnceAndFramesArriveInOrderWithConsecutiveNumbers) {
  OpenAndAccept();
  EXPECT_EQ(mSocket.GetState(), ESocketState::kConnected);

  // The bodies include 2542 bytes, the largest the send buffer takes, and an empty body.
  const std::vector<Bytes> bodies = {Body(3, 1), Body(2542, 2), Body(0, 3)};
  for (const Bytes& body : bodies) ASSERT_TRUE(Send(body));
  std::vector<testbed::ReceivedFrame> frames;
  ASSERT_TRUE(PumpUntil(
      [&] {
        while (auto frame = mServer.Receive(0ms)) frames.push_back(*frame);
        return frames.size() == bodies.size();
      },
      "three frames at the server"));
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].mBody, bodies[i]);
    EXPECT_EQ(frames[i].mucFlag, 1);
    // Only consecutiveness is checked, not the starting value. The uint16_t cast keeps the
    // comparison correct across a wrap.
    EXPECT_EQ(frames[i].musSequence, static_cast<std::uint16_t>(frames[0].musSequence + i));
  }
  EXPECT_EQ(mSink.miConnects, 1);
  EXPECT_EQ(mSink.miErrors, 0);
  EXPECT_EQ(mServer.DecodeError(), "");
}

// The network thread looks at its stop flag and then selects; a wake-up
// given in between must still end the select, even an idle one that would
// otherwise wait without end.
TEST_F(NetSocketTest, AWakeUpGivenBeforeTheSelectEndsAnIdleWait) {
  mManager.Wake();
  std::promise<void> done;
  std::future<void> returned = done.get_future();
  std::thread selector([&] {
    mManager.Select(1000, /*abSleepWhileIdle=*/true);
    done.set_value();
  });
  const bool ended = returned.wait_for(kTimeout) == std::future_status::ready;
  // The second Wake lets a stuck selector return, so that join cannot hang the test when the first
  // wake-up was lost.
  if (!ended) mManager.Wake();  // lets the selector go
  selector.join();
  EXPECT_TRUE(ended) << "the wake-up was swallowed";
}

TEST_F(NetSocketTest, BodiesTheFrameCannotCarryAreRefusedAndNothingIsQueued) {
  OpenAndAccept();
  // 2543 bytes encipher to 2552, and with the frame overhead pass the
  // largest frame the peers take.
  EXPECT_FALSE(Send(Body(2543, 1)));
  // The queue stays empty after the refusal, so the oversized body was rejected before anything
  // was queued. The 2542-byte send that follows still succeeds.
  EXPECT_FALSE(mSocket.HasQueuedData());
  EXPECT_TRUE(Send(Body(2542, 1)));
}

TEST_F(NetSocketTest, NothingIsQueuedWithoutAConnection) {
  EXPECT_FALSE(Send(Body(5, 1)));
  OpenAndAccept();
  {
    COAutoLock guard(mManager.GetLock());
    mManager.RemoveSocket(&mSocket);
    mSocket.CloseSocket();
  }
  EXPECT_FALSE(Send(Body(5, 1)));
  // After CloseSocket the descriptor is -1 and the state is back to kIdle, and SendData refuses in
  // that state.
  EXPECT_EQ(mSocket.GetDescriptor(), -1);
  EXPECT_EQ(mSocket.GetState(), ESocketState::kIdle);
}

enum class EDelivery { kWhole, kByteByByte, kCoalesced, kSplitInHead, kSplitInCipher };

class NetSocketDeliveryTest : public NetSocketTest,
                              public ::testing::WithParamInterface<EDelivery> {};

TEST_P(NetSocketDeliveryTest, EachFrameReachesTheDataHandlerOnceInOrder) {
  OpenAndAccept();
  // Body 2558 gives a 2560-byte cipher, the largest the receiver takes.
  const std::vector<Bytes> bodies = {Body(1, 7), Body(300, 8), Body(2558, 9)};
  for (const Bytes& body : bodies) {
    switch (GetParam()) {
      case EDelivery::kWhole:
        ASSERT_TRUE(mServer.SendFrame(body));
        break;
      case EDelivery::kByteByByte:
        ASSERT_TRUE(mServer.SendFrameByteByByte(body));
        break;
      // All three frames are sent after the loop in one write, so the receiver must split them out
      // of a single read.
      case EDelivery::kCoalesced:
        break;
      case EDelivery::kSplitInHead:
        // A split at byte 5 falls inside the 8-byte header. A split at 20 falls inside the cipher
        // of even the smallest frame.
        ASSERT_TRUE(mServer.SendFrameSplit(body, 5));
        break;
      case EDelivery::kSplitInCipher:
        ASSERT_TRUE(mServer.SendFrameSplit(body, 20));
        break;
    }
  }
  if (GetParam() == EDelivery::kCoalesced) {
    ASSERT_TRUE(mServer.SendFramesCoalesced(bodies));
  }

  ASSERT_TRUE(PumpUntil([&] { return mSink.mBodies.size() >= bodies.size(); }, "three bodies"));
  // Extra passes after the three bodies arrive show that no body is delivered twice.
  PumpPasses(3);
  EXPECT_EQ(mSink.mBodies, bodies);
  EXPECT_EQ(mSink.miErrors, 0);
}

INSTANTIATE_TEST_SUITE_P(Deliveries, NetSocketDeliveryTest,
                         ::testing::Values(EDelivery::kWhole, EDelivery::kByteByByte,
                                           EDelivery::kCoalesced, EDelivery::kSplitInHead,
                                           EDelivery::kSplitInCipher));

// How a connection ends, from the server's side.
enum class EEnding { kEndOfStream, kReset, kBadHead, kBadTail, kBadLength, kOversize };

class NetSocketEndingTest : public NetSocketTest, public ::testing::WithParamInterface<EEnding> {};

// Each ending follows one good frame, which must still be delivered. The error is then reported
// exactly once, and the socket is taken off the manager.
TEST_P(NetSocketEndingTest, IsReportedOnceAfterTheFramesBeforeIt) {
  OpenAndAccept();
  ASSERT_TRUE(mServer.SendFrame(Body(10, 1)));
  switch (GetParam()) {
    case EEnding::kEndOfStream:
      mServer.Close();
      break;
    case EEnding::kReset:
      // Let the good frame land before the reset, which may discard it.
      ASSERT_TRUE(PumpUntil([&] { return mSink.mBodies.size() == 1; }, "the frame"));
      mServer.Reset();
      break;
    case EEnding::kBadHead:
      ASSERT_TRUE(mServer.SendFaultyFrame(FakeRoomServer::Fault::kBadHead));
      break;
    case EEnding::kBadTail:
      ASSERT_TRUE(mServer.SendFaultyFrame(FakeRoomServer::Fault::kBadTail));
      break;
    case EEnding::kBadLength:
      ASSERT_TRUE(mServer.SendFaultyFrame(FakeRoomServer::Fault::kBadLength));
      break;
    case EEnding::kOversize:
      ASSERT_TRUE(mServer.SendFaultyFrame(FakeRoomServer::Fault::kOversizeLength));
      break;
  }
  ASSERT_TRUE(PumpUntil([&] { return mSink.miErrors > 0; }, "the error report"));
  PumpPasses(3);
  EXPECT_EQ(mSink.miErrors, 1);
  EXPECT_EQ(mSink.mBodies, std::vector<Bytes>{Body(10, 1)});
  EXPECT_EQ(mManager.GetSocketCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Endings, NetSocketEndingTest,
                         ::testing::Values(EEnding::kEndOfStream, EEnding::kReset,
                                           EEnding::kBadHead, EEnding::kBadTail,
                                           EEnding::kBadLength, EEnding::kOversize));

TEST_F(NetSocketTest, ARefusedConnectIsReportedOnce) {
  std::uint16_t closedPort = 0;
  {
    // Destroying the server frees its port, so the connect is refused.
    FakeRoomServer gone;
    closedPort = gone.Port();
  }
  Open("127.0.0.1", closedPort);
  ASSERT_TRUE(PumpUntil([&] { return mSink.miErrors > 0; }, "the error report"));
  PumpPasses(3);
  EXPECT_EQ(mSink.miErrors, 1);
  EXPECT_EQ(mSink.miConnects, 0);
}

TEST_F(NetSocketTest, AnAddressThatIsNotDottedIpv4FailsAndIsReportedOnce) {
  // Connect fails at once for each address, yet the error still comes through the sink exactly
  // once after registration. Closing the socket at the end of each pass lets the next pass call
  // Create again.
  for (const char* address : {"localhost", "127.0.0.1.5", "::1", ""}) {
    SCOPED_TRACE(address);
    mSink.miErrors = 0;
    COAutoLock guard(mManager.GetLock());
    ASSERT_TRUE(mSocket.Create());
    EXPECT_FALSE(mSocket.Connect(address, mServer.Port()));
    ASSERT_TRUE(mManager.AddSocket(&mSocket));
    ASSERT_TRUE(PumpUntil([&] { return mSink.miErrors > 0; }, "the error report"));
    PumpPasses(2);
    EXPECT_EQ(mSink.miErrors, 1);
    mSocket.CloseSocket();
  }
}

// The manager holds at most two sockets and refuses null and duplicate registrations. Removing a
// socket it never held fails, and removing a registered one frees a slot.
TEST_F(NetSocketTest, AThirdSocketCannotBeRegistered) {
  CNetSocket second(&mPack);
  CNetSocket third(&mPack);
  EXPECT_FALSE(mManager.AddSocket(nullptr));
  EXPECT_TRUE(mManager.AddSocket(&mSocket));
  EXPECT_FALSE(mManager.AddSocket(&mSocket));  // already registered
  EXPECT_TRUE(mManager.AddSocket(&second));
  EXPECT_FALSE(mManager.AddSocket(&third));
  EXPECT_EQ(mManager.GetSocketCount(), 2);
  EXPECT_FALSE(mManager.RemoveSocket(&third));
  EXPECT_TRUE(mManager.RemoveSocket(&mSocket));
  EXPECT_TRUE(mManager.AddSocket(&third));
  EXPECT_EQ(mManager.GetSocketCount(), 2);
  // The sockets are unregistered before the locals are destroyed, so the manager keeps no pointer
  // to them.
  mManager.RemoveSocket(&second);
  mManager.RemoveSocket(&third);
}

// A small receive buffer at the server makes the client's sends back up
// within a few frames once the server stops reading.
class NetSocketBackPressureTest : public NetSocketTest {
 protected:
  // The server's receive buffer is 4096 bytes.
  NetSocketBackPressureTest() : NetSocketTest(FakeRoomServer::Options{4096}) {}
};

TEST_F(NetSocketBackPressureTest, FramesQueuedWhileThePeerStallsDrainInOrderOnceItReads) {
  OpenAndAccept();
  mServer.StopReading();
  // Far more than the socket buffers and the send cache hold together, so
  // most frames wait in the overflow list and sends are taken in part.
  constexpr int kFrames = 120;
  std::vector<Bytes> bodies;
  for (int i = 0; i < kFrames; ++i) {
    // Each body differs in length and fill, so a lost, duplicated or reordered frame shows up in
    // the comparison.
    bodies.push_back(Body(1500 + i, static_cast<std::uint8_t>(i)));
    ASSERT_TRUE(Send(bodies.back())) << i;
    if (i % 10 == 0) PumpPasses(1);  // flushes what the socket takes meanwhile
  }
  EXPECT_TRUE(mSocket.HasQueuedData());

  mServer.ResumeReading();
  std::vector<testbed::ReceivedFrame> frames;
  ASSERT_TRUE(PumpUntil(
      [&] {
        while (auto frame = mServer.Receive(0ms)) frames.push_back(*frame);
        return frames.size() >= bodies.size();
      },
      "every frame at the server"));
  ASSERT_EQ(frames.size(), bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].mBody, bodies[i]);
    EXPECT_EQ(frames[i].musSequence, static_cast<std::uint16_t>(frames[0].musSequence + i));
  }
  EXPECT_FALSE(mSocket.HasQueuedData());
  EXPECT_EQ(mSink.miErrors, 0);
}

TEST_F(NetSocketBackPressureTest, APeerThatNeverReadsBreaksTheConnectionPastTheBound) {
  OpenAndAccept();
  mServer.StopReading();
  const Bytes body = Body(2500, 1);
  // The loop stops at the first refused Send. The extra 100 frames cap the attempts in case the
  // list never refuses.
  const std::size_t bound = CNetSocket::kMaxSendListBytes / body.size() + 100;
  std::size_t accepted = 0;
  while (accepted < bound && Send(body)) ++accepted;
  ASSERT_LT(accepted, bound) << "the overflow list grew without limit";
  // The count of accepted bytes passes kMaxSendListBytes, so the refusal happens only after the
  // bound is exceeded.
  EXPECT_GT(accepted * body.size(), CNetSocket::kMaxSendListBytes);
  EXPECT_TRUE(mSocket.IsBroken());
  EXPECT_FALSE(Send(Body(5, 1)));

  ASSERT_TRUE(PumpUntil([&] { return mSink.miErrors > 0; }, "the error report"));
  PumpPasses(2);
  EXPECT_EQ(mSink.miErrors, 1);
  COAutoLock guard(mManager.GetLock());
  mSocket.CloseSocket();
  // CloseSocket clears the broken state, so the socket can be used again.
  EXPECT_FALSE(mSocket.IsBroken());
}

}  // namespace

/*
 * Drives CKernel against a fake clock, a process that records what it is told, and a fake room
 * server on the loopback address. The fixture hands the process to the kernel at construction, and
 * Pump's RunUntil is used to wait, up to kTimeout, for a condition on the recorded process. Tests
 * cover sub-kernel lookup, the stored password digest slice, task posting and which thread
 * notifies, and the framing and sequence of outgoing room data. They also cover incoming frames
 * becoming tasks, the single report for each way a room connection ends, fast reconnects and the
 * push connection.
 */
#include <gtest/gtest.h>
#include <openssl/md5.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RoomKernel/IBaseKernel.h"
#include "RoomKernel/IMediaKernel.h"
#include "RoomKernel/IMpsKernel.h"
#include "RoomKernel/IValueAddedKernel.h"
#include "RoomKernel/Kernel.h"
#include "RoomKernel/KernelIds.h"
#include "testbed/FakeRoomServer.h"
#include "testbed/Harness.h"
#include "testbed/RoomRecords.h"
#include "tests/RoomKernel/RoomTestFixture.h"

namespace {

using namespace std::chrono_literals;
using roomtest::Body;
using roomtest::kTimeout;
using testbed::Bytes;
using testbed::FakeRoomServer;

// Builds the reference digest without the kernel: MD5's 16 bytes become 32 lowercase hex
// characters, two per byte. pair is sized for the two digits plus snprintf's terminator.
std::string OpenSslMd5Hex(const std::string& astrText) {
  unsigned char digest[MD5_DIGEST_LENGTH];
  MD5(reinterpret_cast<const unsigned char*>(astrText.data()), astrText.size(), digest);
  std::string hex;
  char pair[3];
  for (unsigned char byte : digest) {
    std::snprintf(pair, sizeof(pair), "%02x", byte);
    hex += pair;
  }
  return hex;
}

// Appends the id of the thread that runs it, so a test sees both that a task ran and where. The
// vector is not owned and must outlive the task.
class FlagTask final : public Task {
 public:
  explicit FlagTask(std::vector<std::thread::id>* apRuns) : mpRuns(apRuns) {}
  void Run() override { mpRuns->push_back(std::this_thread::get_id()); }

 private:
  std::vector<std::thread::id>* mpRuns;
};

class KernelTest : public ::testing::Test {
 protected:
  // SetProcessAsksForEverySubProcess relies on this call being made here, since it only reads the
  // ids queried at this point.
  KernelTest() { mKernel.SetProcess(&mProcess); }

  bool SendRoom(const Bytes& aBody) {
    return mKernel.SendRoomData(reinterpret_cast<const char*>(aBody.data()),
                                static_cast<std::uint16_t>(aBody.size()));
  }

  void ConnectRoomAndAccept() {
    ASSERT_TRUE(mKernel.ConnectRoom("127.0.0.1", mServer.Port()));
    ASSERT_TRUE(mServer.Accept(kTimeout));
  }

  // Frames sent right after the connect wait in the queue until the
  // connection is up; the first one to arrive shows it is.
  void ConnectRoomAndWaitUntilUp() {
    ConnectRoomAndAccept();
    ASSERT_TRUE(SendRoom(Body(1, 0)));
    ASSERT_TRUE(mServer.Receive(kTimeout).has_value());
  }

  testbed::FakeClock mClock;
  testbed::RecordingProcess mProcess;
  FakeRoomServer mServer;
  // Members are built in declaration order. The clock therefore exists before the kernel that
  // takes it, and the pump, which takes the kernel and the process, comes after both.
  CKernel mKernel{mClock};
  testbed::Pump mPump{mKernel, mProcess};
  std::vector<std::thread::id> mRuns;  // threads that ran a FlagTask
};

// Each of the four ids must give a non-null interface pointer that is the same on a second query
// and differs from the other three. Any other id must fail and null the output.
TEST_F(KernelTest, QueryKernelAnswersForEachSubKernelId) {
  void* faces[4] = {};
  const int ids[4] = {roomkernel::kBaseKernelId, roomkernel::kMediaKernelId,
                      roomkernel::kValueAddedKernelId, roomkernel::kMpsKernelId};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_TRUE(mKernel.QueryKernel(ids[i], &faces[i]));
    EXPECT_NE(faces[i], nullptr);
    void* again = nullptr;
    mKernel.QueryKernel(ids[i], &again);
    EXPECT_EQ(again, faces[i]);
  }
  EXPECT_EQ(std::set<void*>(faces, faces + 4).size(), 4u);

  for (int id : {0, 99, 101, 500, -1}) {
    SCOPED_TRACE(id);
    // Preset to a non-null value so that a failing query is seen to write null.
    void* face = &faces[0];  // whatever was there is cleared
    EXPECT_FALSE(mKernel.QueryKernel(id, &face));
    EXPECT_EQ(face, nullptr);
  }
}

TEST_F(KernelTest, LastErrorIsZeroUntilOneIsSet) {
  EXPECT_EQ(mKernel.GetLastError(), 0u);
  mKernel.SetLastError(7);
  EXPECT_EQ(mKernel.GetLastError(), 7u);
}

TEST_F(KernelTest, SetProcessAsksForEverySubProcess) {
  EXPECT_EQ(mProcess.QueriedIds(), (std::vector<int>{100, 200, 300, 400}));
}

// The kernel keeps 24 of the 32 hex characters of the password's MD5, those at indexes 5 through
// 28. This is checked against the OpenSSL reference for an empty, a plain and a non-ASCII
// password; the id, name and photo number are kept as given.
TEST_F(KernelTest, UserInfoKeepsOnlyTheDigestSliceOfThePassword) {
  for (const std::string password : {"", "secret", "\xC3\xDC\xC2\xEB pass 123"}) {
    SCOPED_TRACE(password);
    mKernel.SetUserInfo(4200000001ull, "\xD5\xC5\xC8\xFD", password.c_str(), 12);
    const STRU_KERNEL_USER_INFO user = mKernel.GetUserInfo();
    EXPECT_EQ(user.muiUserId, 4200000001ull);
    EXPECT_EQ(user.mstrName, "\xD5\xC5\xC8\xFD");
    EXPECT_EQ(user.musPhotoNum, 12);
    ASSERT_EQ(user.mstrPasswordDigest.size(), 24u);
    EXPECT_EQ(user.mstrPasswordDigest, OpenSslMd5Hex(password).substr(5, 24));
  }
  // A null password counts as the empty one.
  mKernel.SetUserInfo(1, nullptr, nullptr, 0);
  EXPECT_EQ(mKernel.GetUserInfo().mstrPasswordDigest, OpenSslMd5Hex("").substr(5, 24));
  EXPECT_EQ(mKernel.GetUserInfo().mstrName, "");
}

// The visitor call replaces the id, name and photo number but leaves the digest from the earlier
// SetUserInfo in place.
TEST_F(KernelTest, AVisitorIdentityKeepsTheDigestSlice) {
  mKernel.SetUserInfo(0, "guest", "pw", 1);
  mKernel.SetVisitorUserInfo(900001, "visitor", 7);
  const STRU_KERNEL_USER_INFO user = mKernel.GetUserInfo();
  EXPECT_EQ(user.muiUserId, 900001u);
  EXPECT_EQ(user.mstrName, "visitor");
  EXPECT_EQ(user.musPhotoNum, 7);
  EXPECT_EQ(user.mstrPasswordDigest, OpenSslMd5Hex("pw").substr(5, 24));
}

// With no process set, a task posted from another thread is queued, nothing runs it and nobody is
// notified. Setting the process does not announce the waiting task. The next post notifies once,
// and RunTasks then runs both on the calling thread, giving two entries of this thread's id.
TEST(KernelWithoutProcessTest, PostTaskQueuesTheTaskAndNotifiesNobody) {
  testbed::FakeClock clock;
  CKernel kernel(clock);
  std::vector<std::thread::id> runs;
  std::thread poster([&] { kernel.PostTask(std::make_unique<FlagTask>(&runs)); });
  poster.join();
  EXPECT_TRUE(runs.empty());

  // Set later, the process hears of the next task; the earlier one waited.
  testbed::RecordingProcess process;
  kernel.SetProcess(&process);
  EXPECT_EQ(process.NotifyCount(), 0u);
  kernel.PostTask(std::make_unique<FlagTask>(&runs));
  EXPECT_EQ(process.NotifyCount(), 1u);
  kernel.RunTasks();
  EXPECT_EQ(runs, (std::vector<std::thread::id>(2, std::this_thread::get_id())));
}

// The first sequence number is not fixed. Each later frame must carry the first plus its index,
// compared as uint16 so that a wrap past 65535 still counts as consecutive.
TEST_F(KernelTest, RoomFramesArriveInOrderWithConsecutiveSequenceNumbers) {
  ConnectRoomAndAccept();
  const std::vector<Bytes> bodies = {Body(3, 1), Body(700, 2), Body(2542, 3)};
  for (const Bytes& body : bodies) ASSERT_TRUE(SendRoom(body));
  std::vector<testbed::ReceivedFrame> frames;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    auto frame = mServer.Receive(kTimeout);
    ASSERT_TRUE(frame.has_value()) << "frame " << i;
    frames.push_back(*frame);
  }
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].mBody, bodies[i]);
    EXPECT_EQ(frames[i].musSequence, static_cast<std::uint16_t>(frames[0].musSequence + i));
  }
}

// Each received envelope becomes two tasks (the hand-off and the buffer's
// release), each announced by a notify from the network thread; they run on
// the thread that runs the tasks.
TEST_F(KernelTest, ReceivedFramesReachTheMainThreadAsTasks) {
  ConnectRoomAndWaitUntilUp();
  using testbed::BuildEnvelope;
  // The frames arrive byte by byte, two in a single write, and one split after 9 bytes, so the
  // receiver must cope with each chunking.
  ASSERT_TRUE(mServer.SendFrameByteByByte(BuildEnvelope(Body(40, 1))));
  // The largest body a frame carries: 2558 bytes, 8 of them the envelope's.
  ASSERT_TRUE(
      mServer.SendFramesCoalesced({BuildEnvelope(Body(2, 2)), BuildEnvelope(Body(2550, 3))}));
  ASSERT_TRUE(mServer.SendFrameSplit(BuildEnvelope(Body(100, 4)), 9));
  // Eight notifies are two per frame for four frames; RunTasks then runs their tasks on this
  // thread.
  ASSERT_TRUE(mPump.RunUntil([&] { return mProcess.NotifyCount() >= 8; }, kTimeout,
                             "two notifies for each of four frames"));
  mKernel.RunTasks();
  EXPECT_EQ(mProcess.NotifyCount(), 8u);
  const auto notifiers = mProcess.NotifyThreads();
  // All notifies came from one thread that is not the test's. No event is recorded, so a normal
  // stream reports no ending.
  ASSERT_EQ(notifiers.size(), 1u);
  EXPECT_NE(*notifiers.begin(), std::this_thread::get_id());
  EXPECT_TRUE(mProcess.Events().empty());
}

// The ways a room connection can end: a clean close, a reset, a frame with a bad tail, an oversize
// length, a refused connect, and an address the kernel cannot use.
enum class EEnding { kEndOfStream, kReset, kBadFrame, kOversize, kRefused, kBadAddress };

class KernelEndingTest : public KernelTest, public ::testing::WithParamInterface<EEnding> {};

TEST_P(KernelEndingTest, ReportsOneAbortedConnectionOnTheMainThreadAndCloses) {
  switch (GetParam()) {
    case EEnding::kRefused: {
      // Takes the port of a server that goes out of scope at once, so the connect is aimed at a
      // port with nothing behind it.
      std::uint16_t closedPort = 0;
      {
        FakeRoomServer gone;
        closedPort = gone.Port();
      }
      mKernel.ConnectRoom("127.0.0.1", closedPort);
      break;
    }
    case EEnding::kBadAddress:
      // A host name rather than a numeric address makes ConnectRoom fail at once. The abort must
      // still be reported through the process, like the other endings.
      EXPECT_FALSE(mKernel.ConnectRoom("room.example", mServer.Port()));
      break;
    default:
      ConnectRoomAndWaitUntilUp();
      break;
  }
  switch (GetParam()) {
    case EEnding::kEndOfStream:
      mServer.Close();
      break;
    case EEnding::kReset:
      mServer.Reset();
      break;
    case EEnding::kBadFrame:
      ASSERT_TRUE(mServer.SendFaultyFrame(FakeRoomServer::Fault::kBadTail));
      break;
    case EEnding::kOversize:
      ASSERT_TRUE(mServer.SendFaultyFrame(FakeRoomServer::Fault::kOversizeLength));
      break;
    default:
      break;
  }
  ASSERT_TRUE(mPump.RunUntil([&] { return mProcess.Count<testbed::ConnectAborted>() > 0; },
                             kTimeout, "the aborted connection"));
  // Only endings that left the kernel holding a live connection are checked for the kernel closing
  // it. After a reset the server's side is already gone, and the refused and bad-address cases
  // never connected.
  if (GetParam() != EEnding::kReset && GetParam() != EEnding::kRefused &&
      GetParam() != EEnding::kBadAddress) {
    EXPECT_TRUE(mServer.WaitForPeerClose(kTimeout)) << "the kernel left the connection open";
  }
  EXPECT_EQ(mKernel.CloseRoom(), 0u);
  // Nothing further comes: the one report was the only one.
  mKernel.PostTask(std::make_unique<FlagTask>(&mRuns));
  ASSERT_TRUE(mPump.RunUntil([&] { return !mRuns.empty(); }, kTimeout, "a marker task"));
  const auto events = mProcess.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].mThread, std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(Endings, KernelEndingTest,
                         ::testing::Values(EEnding::kEndOfStream, EEnding::kReset,
                                           EEnding::kBadFrame, EEnding::kOversize,
                                           EEnding::kRefused, EEnding::kBadAddress));

// Connecting and closing from the main thread never waits for the network
// thread's poll, and every connect is served: the thread wakes for it even
// right after the previous close put it to sleep.
TEST_F(KernelTest, CloseAndReconnectInATightLoopIsAlwaysServed) {
  // timed keeps the slowest of all 200 connect and close calls.
  constexpr int kRounds = 100;
  auto slowest = std::chrono::steady_clock::duration::zero();
  const auto timed = [&](auto aCall) {
    const auto start = std::chrono::steady_clock::now();
    aCall();
    slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
  };
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    bool connected = false;
    timed([&] { connected = mKernel.ConnectRoom("127.0.0.1", mServer.Port()); });
    ASSERT_TRUE(connected);
    const Bytes body = Body(8, static_cast<std::uint8_t>(round));
    ASSERT_TRUE(SendRoom(body));
    // Accepting after the send works because the frame waits in the kernel's queue until the
    // connection is up.
    ASSERT_TRUE(mServer.Accept(kTimeout));
    auto frame = mServer.Receive(kTimeout);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->mBody, body);
    std::uint32_t open = 1;
    timed([&] { open = mKernel.CloseRoom(); });
    EXPECT_EQ(open, 0u);
  }
  // Far below the poll interval: no call waited for a poll to end.
  EXPECT_LT(slowest, std::chrono::milliseconds(CKernel::kPollIntervalMs / 2));
  // A hundred deliberate closes must report no aborted connection.
  EXPECT_EQ(mProcess.Count<testbed::ConnectAborted>(), 0u);
}

TEST_F(KernelTest, ConnectingTheRoomAgainReplacesTheOpenConnection) {
  ConnectRoomAndWaitUntilUp();
  ConnectRoomAndAccept();
  EXPECT_FALSE(mServer.WaitForPeerClose(0ms));  // the new one is current
  // The frame must arrive on the new connection.
  ASSERT_TRUE(SendRoom(Body(4, 4)));
  auto frame = mServer.Receive(kTimeout);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->mBody, Body(4, 4));
  EXPECT_EQ(mKernel.CloseRoom(), 0u);
}

// The push connection is opened only from idle; a second connect while it is
// up leaves it alone.
TEST_F(KernelTest, ConnectMpsWhileConnectedDoesNothing) {
  FakeRoomServer other;
  mKernel.ConnectMps("127.0.0.1", mServer.Port());
  ASSERT_TRUE(mServer.Accept(kTimeout));
  // A second connect aimed at another server while the first push connection is up must change
  // nothing.
  mKernel.ConnectMps("127.0.0.1", other.Port());
  const Bytes payload = Body(30, 1);
  ASSERT_TRUE(mKernel.SendMpsData(reinterpret_cast<const char*>(payload.data()),
                                  static_cast<std::uint16_t>(payload.size())));
  // A push frame: 6 bytes around the payload, on the first connection.
  ASSERT_TRUE(mServer.WaitForReceivedBytes(payload.size() + 6, kTimeout));
  EXPECT_FALSE(mServer.WaitForPeerClose(0ms)) << "the push connection was replaced";
  // The other server never saw a connection.
  EXPECT_EQ(other.AcceptedCount(), 0u);
  EXPECT_EQ(mKernel.CloseMps(), 0u);
}

// GetSDKKernel must hand out the same object on each call, with no error set.
TEST(GetSdkKernelTest, HandsOutOneKernel) {
  ISdkKernel* first = nullptr;
  ISdkKernel* second = nullptr;
  GetSDKKernel(&first);
  GetSDKKernel(&second);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->GetLastError(), 0u);
}

}  // namespace

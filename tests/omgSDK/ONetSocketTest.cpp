#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "omgSDK/RoomKernel/ONetSocket.h"
#include "omgSDK/RoomKernel/OSelectManager.h"
#include "testbed/UdpPeer.h"
#include "tests/omgSDK/TransportFakes.h"

namespace {

using std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

constexpr milliseconds kTimeout{5000};
// The kernel's buffer for one received datagram.
constexpr int kKernelBufferSize = 3000;

class CRecordingOwner final : public IONetSocketOwner {
 public:
  void OnHostResolved(const char* apHost, const char* apDottedAddress) override {
    std::lock_guard<std::mutex> lock(mLock);
    mResolved.emplace_back(apHost, apDottedAddress);
  }
  std::vector<std::pair<std::string, std::string>> Resolved() {
    std::lock_guard<std::mutex> lock(mLock);
    return mResolved;
  }

 private:
  std::mutex mLock;
  std::vector<std::pair<std::string, std::string>> mResolved;
};

// Holds every look-up until the test lets it go, so that the test can act
// while a flush has taken a datagram off the queue and not yet sent it.
class CGatedResolver final : public IONameResolver {
 public:
  bool ResolveIPv4(const char* /*apHost*/, std::uint32_t* apHostOrder) override {
    std::unique_lock<std::mutex> lock(mLock);
    mbEntered = true;
    mChanged.notify_all();
    mChanged.wait_for(lock, kTimeout, [this] { return mbReleased; });
    *apHostOrder = 0x7F000001;
    return true;
  }
  bool WaitForLookup() {
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, kTimeout, [this] { return mbEntered; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mLock);
    mbReleased = true;
    mChanged.notify_all();
  }

 private:
  std::mutex mLock;
  std::condition_variable mChanged;
  bool mbEntered = false;   // guarded by mLock
  bool mbReleased = false;  // guarded by mLock
};

// The socket with its select manager, served on the test thread the way the
// network thread serves it, against a peer on 127.0.0.1.
class ONetSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mPeer.IsBound());
    mResolver.Add("acs1.quaver.example", 0x7F000001);
    ASSERT_TRUE(mSocket.Create());
    EXPECT_TRUE(mSocket.SetOptions());
    mSelect.RegisterSocket(&mSocket);
  }

  // One pass of the network thread: wait, then serve what is ready.
  int Pass() { return mSelect.Dispatch(mSelect.Select(0)); }
  // Passes until one reads a datagram or drops an unreadable one.
  int PassUntilRead() {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    int iResult = 0;
    while ((iResult = Pass()) == 0 && std::chrono::steady_clock::now() < deadline) {
    }
    return iResult;
  }
  // The peer sends to the socket's own address, which it learned from a
  // first datagram.
  bool PeerSends(const Bytes& aBytes) { return mPeer.SendRaw(aBytes, "127.0.0.1", musSocketPort); }
  void Introduce() {
    const std::string hello = "hello";
    ASSERT_EQ(mSocket.PushSend("127.0.0.1", mPeer.Port(), hello.data(), 5), 1);
    Pass();
    const auto datagram = mPeer.Receive(kTimeout);
    ASSERT_TRUE(datagram.has_value());
    musSocketPort = datagram->musFromPort;
  }
  std::string Take(int aiCapacity = kKernelBufferSize) {
    std::vector<char> buffer(static_cast<std::size_t>(aiCapacity));
    int iLength = 0;
    std::uint32_t uiAddress = 0;
    std::uint16_t usPort = 0;
    if (!mSelect.RecvData(buffer.data(), aiCapacity, &iLength, &uiAddress, &usPort)) {
      return "<none>";
    }
    EXPECT_EQ(uiAddress, 0x7F000001u);
    EXPECT_EQ(usPort, mPeer.Port());
    return std::string(buffer.data(), static_cast<std::size_t>(iLength));
  }

  CUdpPeer mPeer;
  CStubResolver mResolver;
  CRecordingOwner mOwner;
  CONetSocket mSocket{&mResolver, &mOwner};
  COSelectManager mSelect;
  std::uint16_t musSocketPort = 0;
};

TEST_F(ONetSocketTest, SendsToADottedAddressAndReceivesTheAnswer) {
  Introduce();
  EXPECT_TRUE(mOwner.Resolved().empty()) << "a dotted address is not looked up";

  ASSERT_TRUE(PeerSends(Bytes{'a', 'n', 's', 0, 'w'}));
  EXPECT_EQ(PassUntilRead(), 2);
  EXPECT_EQ(Take(), std::string("ans\0w", 5));
  EXPECT_EQ(Take(), "<none>");
}

TEST_F(ONetSocketTest, AHostNameIsResolvedAndItsAddressReported) {
  const std::string unknown = "lost";
  const std::string known = "found";
  mSocket.PushSend("nowhere.example", mPeer.Port(), unknown.data(), 4);
  mSocket.PushSend("acs1.quaver.example", mPeer.Port(), known.data(), 5);
  EXPECT_EQ(mSocket.FlushSend(), 5) << "the last send's result";

  const auto datagram = mPeer.Receive(kTimeout);
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(std::string(datagram->mBytes.begin(), datagram->mBytes.end()), "found");
  EXPECT_EQ(mPeer.ReceivedCount(), 1u) << "the unknown host's datagram was dropped";
  EXPECT_EQ(
      mOwner.Resolved(),
      (std::vector<std::pair<std::string, std::string>>{{"acs1.quaver.example", "127.0.0.1"}}));
  EXPECT_EQ(mSocket.FlushSend(), 2) << "an empty queue";
}

TEST_F(ONetSocketTest, ReceivedDatagramsAreHandedOutOldestFirst) {
  Introduce();
  for (const char c : {'1', '2', '3'}) ASSERT_TRUE(PeerSends(Bytes{static_cast<std::uint8_t>(c)}));
  // A pass reads every datagram waiting, so the three may take one pass or
  // more.
  std::string taken;
  for (int pass = 0; taken.size() < 3 && pass < 3; ++pass) {
    ASSERT_EQ(PassUntilRead(), 2);
    for (std::string one = Take(); one != "<none>"; one = Take()) taken += one;
  }
  EXPECT_EQ(taken, "123");
}

// A datagram is delivered whole or not at all: the socket drops what is
// longer than its receive buffer, RecvData what is longer than the caller's.
TEST_F(ONetSocketTest, OversizedDatagramsAreDroppedNeverCut) {
  Introduce();
  const struct {
    std::size_t muiSize;
    int miCapacity;
    bool mbDelivered;
  } cases[] = {
      {kKernelBufferSize, kKernelBufferSize, true},
      {kKernelBufferSize + 1, kKernelBufferSize, false},
      {CONetSocket::kMaxDatagramSize, CONetSocket::kMaxDatagramSize, true},
      {CONetSocket::kMaxDatagramSize + 1, CONetSocket::kMaxDatagramSize, false},
      {30000, CONetSocket::kMaxDatagramSize, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.muiSize);
    const Bytes big(c.muiSize, 0xA5);
    ASSERT_TRUE(PeerSends(big));
    const int iRead = PassUntilRead();
    EXPECT_EQ(iRead, c.muiSize > CONetSocket::kMaxDatagramSize ? -1 : 2);
    // A small datagram behind it still arrives, and only it.
    ASSERT_TRUE(PeerSends(Bytes{'o', 'k'}));
    ASSERT_EQ(PassUntilRead(), 2);
    const std::string first = Take(c.miCapacity);
    if (c.mbDelivered) {
      EXPECT_EQ(first, std::string(c.muiSize, '\xA5'));
      EXPECT_EQ(Take(c.miCapacity), "ok");
    } else {
      EXPECT_EQ(first, "ok");
    }
    EXPECT_EQ(Take(c.miCapacity), "<none>");
  }
}

TEST_F(ONetSocketTest, CloseBothWaysDropsBothQueuesCloseOneWayKeepsThem) {
  Introduce();
  ASSERT_TRUE(PeerSends(Bytes{'i', 'n'}));
  ASSERT_EQ(PassUntilRead(), 2);
  const std::string out = "out";
  mSocket.PushSend("127.0.0.1", mPeer.Port(), out.data(), 3);

  mSocket.Close(1);
  EXPECT_FALSE(mSocket.IsOpen());
  EXPECT_EQ(mSocket.FlushSend(), -2);
  // Queuing on a closed socket opens a new one; the kept datagrams go out.
  mSocket.PushSend("127.0.0.1", mPeer.Port(), out.data(), 3);
  EXPECT_TRUE(mSocket.IsOpen());
  EXPECT_EQ(Take(), "in");
  EXPECT_EQ(mSocket.FlushSend(), 3);
  EXPECT_TRUE(mPeer.WaitForCount(3, kTimeout));  // "hello" and the two "out"

  mSocket.PushSend("127.0.0.1", mPeer.Port(), out.data(), 3);
  mSocket.Close(2);
  mSocket.Create();
  EXPECT_EQ(mSocket.FlushSend(), 2) << "the queued datagram was dropped";
  EXPECT_EQ(Take(), "<none>");
}

// A close that keeps the queues (after a socket error) keeps the datagram a
// flush had in hand for the next socket; a close that drops them (the
// kernel's Close, a logout) drops that one too, so that nothing of the old
// session goes out on the socket of the next login.
TEST(ONetSocketCloseTest, ADatagramInFlightFollowsTheQueuesItWasTakenFrom) {
  for (const int iHow : {1, 2}) {
    SCOPED_TRACE(iHow);
    CUdpPeer peer;
    ASSERT_TRUE(peer.IsBound());
    CGatedResolver resolver;
    CONetSocket socket(&resolver, nullptr);
    ASSERT_TRUE(socket.Create());
    const std::string old = "old";
    ASSERT_EQ(socket.PushSend("acs1.quaver.example", peer.Port(), old.data(), 3), 1);

    int iFlushed = 0;
    std::thread flusher([&] { iFlushed = socket.FlushSend(); });
    const bool bInFlight = resolver.WaitForLookup();
    socket.Close(iHow);
    resolver.Release();
    flusher.join();
    ASSERT_TRUE(bInFlight);
    EXPECT_EQ(iFlushed, -2) << "the socket was closed under the send";

    ASSERT_TRUE(socket.Create());
    const std::string fresh = "new";
    ASSERT_EQ(socket.PushSend("127.0.0.1", peer.Port(), fresh.data(), 3), 1);
    EXPECT_EQ(socket.FlushSend(), 3);
    std::vector<std::string> received;
    for (std::size_t i = 0; i < (iHow == 1 ? 2u : 1u); ++i) {
      const auto datagram = peer.Receive(kTimeout);
      ASSERT_TRUE(datagram.has_value());
      received.emplace_back(datagram->mBytes.begin(), datagram->mBytes.end());
    }
    const std::vector<std::string> expected =
        iHow == 1 ? std::vector<std::string>{"old", "new"} : std::vector<std::string>{"new"};
    EXPECT_EQ(received, expected);
    EXPECT_EQ(peer.ReceivedCount(), received.size());
  }
}

TEST_F(ONetSocketTest, ReadinessOfAReplacedDescriptorIsNotApplied) {
  const std::string out = "out";
  mSocket.PushSend("127.0.0.1", mPeer.Port(), out.data(), 3);
  const int iReady = mSelect.Select(0);
  ASSERT_EQ(iReady, 1) << "a datagram socket is writable";
  mSocket.Close(1);
  ASSERT_TRUE(mSocket.Create());
  EXPECT_EQ(mSelect.Dispatch(iReady), 0);
  EXPECT_TRUE(mSocket.IsOpen());
  EXPECT_EQ(mSocket.FlushSend(), 3) << "still queued";
}

TEST_F(ONetSocketTest, SelectWithoutASocketReturnsAtOnceAndWakeEndsAWait) {
  mSelect.RemoveSocket(&mSocket);
  EXPECT_EQ(mSelect.Select(0), 0);
  EXPECT_EQ(mSelect.Dispatch(1), -1) << "nothing registered";

  // A registered but closed socket leaves nothing to watch: only the time
  // limit or a wake-up ends the wait.
  mSelect.RegisterSocket(&mSocket);
  mSocket.Close(2);
  mSelect.Wake();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mSelect.Select(0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            milliseconds(COSelectManager::kSelectTimeoutMs));
}

// A wait that began while the socket was closed watches nothing but the
// wake-up; the descriptor the next datagram makes wakes it, so that datagram
// does not wait out the time limit. The wake-up stays pending until a wait
// takes it, whichever comes first.
TEST_F(ONetSocketTest, ADescriptorMadeWhileRegisteredEndsAWait) {
  ASSERT_EQ(mSelect.Select(0), 1) << "writable; takes the wake-up of the registration";
  mSocket.Close(2);
  const std::string out = "after the error";
  ASSERT_EQ(mSocket.PushSend("127.0.0.1", mPeer.Port(), out.data(), 15), 1);
  ASSERT_TRUE(mSocket.IsOpen());
  mSocket.Close(1);  // nothing to watch again: only the wake-up can end the wait
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mSelect.Select(0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            milliseconds(COSelectManager::kSelectTimeoutMs));

  // The datagram waited in the queue and goes out on the next descriptor.
  ASSERT_TRUE(mSocket.Create());
  EXPECT_EQ(Pass(), 0) << "flushed, nothing to read";
  const auto datagram = mPeer.Receive(kTimeout);
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(std::string(datagram->mBytes.begin(), datagram->mBytes.end()), out);
}

}  // namespace

// The plain datagram and stream sockets on loopback, against peers written
// with the system's own calls (testbed's UDP peer and TCP server).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "avs/net/TcpSocket.h"
#include "avs/net/UdpSocket.h"
#include "testbed/AvsFakes.h"
#include "testbed/LoopbackTcpServer.h"
#include "testbed/UdpPeer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
// The most any wait may take; passing tests are normally done far sooner.
constexpr milliseconds kPatience(10000);

// Fixture whose resolver knows only media.example and counts its lookups, with every log line
// recorded.
class SocketTest : public ::testing::Test {
 protected:
  SocketTest() {
    mEnv.mpLog = &mLog;
    mEnv.mpResolver = &mResolver;
    mResolver.Add("media.example", {"127.0.0.1"});
  }

  // A datagram socket bound on loopback; its port in `ausPort`.
  std::unique_ptr<avs::CUDPSocket> BoundUdp(std::uint16_t& ausPort) {
    auto socket = std::make_unique<avs::CUDPSocket>(mEnv);
    EXPECT_TRUE(socket->Create());
    std::string local = "127.0.0.1";
    ausPort = 0;
    EXPECT_TRUE(socket->Bind(local, ausPort));
    return socket;
  }

  testbed::RecordingLogSink mLog;
  testbed::TableNameResolver mResolver;
  avs::SEnv mEnv;
};

TEST_F(SocketTest, UdpBindWritesBackThePortAndASecondBindToItFails) {
  std::uint16_t port = 0;
  auto first = BoundUdp(port);
  EXPECT_NE(port, 0);

  avs::CUDPSocket second(mEnv);
  ASSERT_TRUE(second.Create());
  std::string local = "127.0.0.1";
  std::uint16_t taken = port;
  // Without address reuse the port still held by the first socket cannot be bound again.
  EXPECT_FALSE(second.Bind(local, taken)) << "no address reuse is asked for";
  EXPECT_EQ(local, "127.0.0.1") << "the plain socket leaves the text alone";
}

TEST_F(SocketTest, UdpSendsToDottedAndNamedHostsAndRefusesUnknownNames) {
  CUdpPeer peer;
  ASSERT_TRUE(peer.IsBound());
  std::uint16_t port = 0;
  auto socket = BoundUdp(port);
  const Bytes datagram = {1, 2, 3};

  EXPECT_EQ(socket->SendTo("127.0.0.1", peer.Port(), datagram.data(), 3), 3);
  EXPECT_EQ(mResolver.Lookups(), 0u) << "a dotted text is never looked up";
  EXPECT_EQ(socket->SendTo("media.example", peer.Port(), datagram.data(), 3), 3);
  EXPECT_EQ(socket->SendTo("nowhere.example", peer.Port(), datagram.data(), 3), -1);
  EXPECT_EQ(socket->SendTo("127.0.0.256", peer.Port(), datagram.data(), 3), -1);
  in_addr loopback{};
  inet_pton(AF_INET, "127.0.0.1", &loopback);
  EXPECT_EQ(socket->SendToAddr(loopback.s_addr, peer.Port(), datagram.data(), 3), 3);

  ASSERT_TRUE(peer.WaitForCount(3, kPatience));
  const auto received = peer.Receive(kPatience);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->mBytes, datagram);
  EXPECT_EQ(received->musFromPort, port);
  peer.Receive(kPatience);
  peer.Receive(kPatience);
  EXPECT_FALSE(peer.Receive(milliseconds(50)).has_value()) << "the unknown names sent nothing";

  // 70000 bytes is more than an IPv4 UDP datagram can carry, so the system refuses it and
  // SendToAddr gives -1.
  EXPECT_EQ(socket->SendToAddr(loopback.s_addr, peer.Port(), Bytes(70000).data(), 70000), -1)
      << "a datagram the system refuses is a failure";
}

// A 100-byte datagram does not fit the 64-byte buffer: RecvFrom returns 0 and logs the drop, and
// the 3-byte datagram after it arrives intact with its source.
TEST_F(SocketTest, UdpReceivesWithTheSourceAndDropsDatagramsLongerThanTheBuffer) {
  CUdpPeer peer;
  std::uint16_t port = 0;
  auto socket = BoundUdp(port);
  ASSERT_TRUE(peer.SendRaw(Bytes(100, 0xAB), "127.0.0.1", port));
  ASSERT_TRUE(peer.SendRaw(Bytes{9, 8, 7}, "127.0.0.1", port));

  std::uint8_t buffer[64];
  std::string address;
  std::uint16_t from = 0;
  EXPECT_EQ(socket->RecvFrom(&address, &from, buffer, sizeof(buffer)), 0);
  EXPECT_EQ(mLog.CountContaining("dropped a datagram of 100 bytes"), 1u);
  EXPECT_EQ(socket->RecvFrom(&address, &from, buffer, sizeof(buffer)), 3);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_EQ(from, peer.Port());

  // A flood of them is counted whole but logged at each doubling only.
  for (int i = 0; i < 99; ++i) ASSERT_TRUE(peer.SendRaw(Bytes(100, 0xAB), "127.0.0.1", port));
  for (int i = 0; i < 99; ++i) ASSERT_EQ(socket->RecvFrom(&address, &from, buffer, sizeof(buffer)), 0);
  EXPECT_EQ(socket->DroppedTooLong(), 100u);
  EXPECT_EQ(mLog.CountContaining("dropped a datagram of 100 bytes"), 7u) << "1, 2, 4, ... 64";
  EXPECT_EQ(mLog.CountContaining("(64 too long so far)"), 1u);
}

// Shutdown makes a blocked or about-to-block RecvFrom return 0; only Close afterwards releases the
// descriptor and sets it to -1.
TEST_F(SocketTest, ShutdownWakesABlockedReceiveBeforeTheSocketIsClosed) {
  std::uint16_t port = 0;
  auto socket = BoundUdp(port);
  auto receiver = std::async(std::launch::async, [&] {
    std::uint8_t buffer[16];
    return socket->RecvFrom(nullptr, nullptr, buffer, sizeof(buffer));
  });
  // Whether the receiver is already blocked or not, the shutdown reaches it.
  socket->Shutdown();
  ASSERT_EQ(receiver.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(receiver.get(), 0);
  socket->Close();
  EXPECT_EQ(socket->Descriptor(), -1);
}

// A TCP peer that keeps every byte it receives.
class CByteServer final : public testbed::CLoopbackTcpServer {
 public:
  CByteServer() : CLoopbackTcpServer("CByteServer", "127.0.0.1", 0) { Start(); }
  ~CByteServer() override { Stop(); }

  bool WaitForBytes(std::size_t auiCount) {
    auto lock = Lock();
    return WaitForCurrent(lock, kPatience,
                          [&](std::size_t) { return mBytes.size() >= auiCount; })
        .has_value();
  }
  Bytes Received() {
    auto lock = Lock();
    return mBytes;
  }

 private:
  void OnAccepted() override {}
  void OnReceived(std::size_t, std::span<const std::uint8_t> aBytes) override {
    mBytes.insert(mBytes.end(), aBytes.begin(), aBytes.end());
  }
  Bytes mBytes;  // guarded by the server's lock
};

// 8 MiB is more than a socket buffer takes at once, so Send must keep writing after partial
// writes; the i * 31 + i / 251 pattern makes any repeated or skipped chunk differ.
TEST_F(SocketTest, TcpSendDeliversABufferLargerThanTheSocketBufferWholeAndInOrder) {
  CByteServer server;
  avs::CTCPSocket socket(mEnv);
  ASSERT_TRUE(socket.IsCreated());
  ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(server.Accept(kPatience));

  Bytes data(8 << 20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
  EXPECT_EQ(socket.Send(data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
  ASSERT_TRUE(server.WaitForBytes(data.size()));
  EXPECT_TRUE(server.Received() == data);
}

// The name is resolved through the table; the peer's close reads as 0 with nothing logged, while a
// Recv after Close returns a negative value and logs one line.
TEST_F(SocketTest, TcpReadsUntilTheEndOfTheStreamAndReportsFailures) {
  CByteServer server;
  avs::CTCPSocket socket(mEnv);
  ASSERT_TRUE(socket.Connect("media.example", server.Port()));
  ASSERT_TRUE(server.Accept(kPatience));
  ASSERT_TRUE(server.SendRaw(Bytes{'h', 'i'}));
  std::uint8_t buffer[16];
  EXPECT_EQ(socket.Recv(buffer, sizeof(buffer)), 2);
  server.Close();
  EXPECT_EQ(socket.Recv(buffer, sizeof(buffer)), 0) << "end of stream";
  EXPECT_TRUE(mLog.Lines().empty());

  socket.Close();
  EXPECT_LT(socket.Recv(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(mLog.CountContaining("Recv( )  ß∞‹!"), 1u);
}

// After the peer's reset, Send is retried until it returns 0, which marks the failure here, or the
// deadline passes; the failure logs one line and closes the socket.
TEST_F(SocketTest, TcpSendToAPeerThatHasGoneFailsWithoutASignal) {
  CByteServer server;
  avs::CTCPSocket socket(mEnv);
  ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(server.Accept(kPatience));
  server.Reset();
  // Sends are taken by the system until the reset has arrived; a later one
  // meets it. Without MSG_NOSIGNAL the process would die of SIGPIPE here.
  const Bytes data(1000, 1);
  int result = 1;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (result != 0 && std::chrono::steady_clock::now() < deadline) {
    result = socket.Send(data.data(), 1000);
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(mLog.CountContaining("send()  ß∞‹!"), 1u);
  EXPECT_EQ(socket.Descriptor(), -1) << "a failed send closes the socket";
}

// The probe binds port 0 to learn a free port and gives it back when it leaves the block, so the
// connect finds nothing listening, fails and leaves the descriptor at -1; an unknown name fails
// too.
TEST_F(SocketTest, TcpConnectWhereNothingListensFailsAndClosesTheSocket) {
  std::uint16_t port = 0;
  {
    // A port that was free a moment ago: taken and released again.
    avs::CTCPSocket probe(mEnv);
    ASSERT_TRUE(probe.Bind("127.0.0.1", port));
  }
  avs::CTCPSocket socket(mEnv);
  EXPECT_FALSE(socket.Connect("127.0.0.1", port));
  EXPECT_EQ(socket.Descriptor(), -1);
  avs::CTCPSocket unknown(mEnv);
  EXPECT_FALSE(unknown.Connect("nowhere.example", port));
}

// Listen without Bind makes the system choose the port, which getsockname reveals. Accept returns
// a descriptor the caller must close, and Shutdown makes a blocked Accept return -1.
TEST_F(SocketTest, TcpAcceptsOnThePortChosenAtListenWithoutABind) {
  avs::CTCPSocket listener(mEnv);
  ASSERT_TRUE(listener.Listen());
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  ASSERT_EQ(getsockname(listener.Descriptor(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::uint16_t port = ntohs(address.sin_port);
  ASSERT_NE(port, 0);

  auto accepted = std::async(std::launch::async, [&] { return listener.Accept(); });
  avs::CTCPSocket client(mEnv);
  ASSERT_TRUE(client.Connect("127.0.0.1", port));
  ASSERT_EQ(accepted.wait_for(kPatience), std::future_status::ready);
  const int descriptor = accepted.get();
  ASSERT_GE(descriptor, 0);
  ::close(descriptor);

  auto blocked = std::async(std::launch::async, [&] { return listener.Accept(); });
  listener.Shutdown();
  ASSERT_EQ(blocked.wait_for(kPatience), std::future_status::ready) << "shutdown wakes accept";
  EXPECT_EQ(blocked.get(), -1);
}

}  // namespace

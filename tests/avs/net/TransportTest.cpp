// The transports made by name, on the plain path, against testbed's UDP
// peer on loopback.
#include "avs/net/Transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "testbed/AvsFakes.h"
#include "testbed/UdpPeer.h"
#include "tests/avs/net/ProxyTestSupport.h"

namespace {

using namespace proxytest;

class TransportTest : public ::testing::Test {
 protected:
  // The machine name and "media.example" resolve to loopback, so Create's host lookup and sends by
  // name both work without a real resolver.
  TransportTest() {
    mEnv.mpLog = &mLog;
    mEnv.mpResolver = &mResolver;
    mResolver.Add(MachineName(), {"127.0.0.1"});
    mResolver.Add("media.example", {"127.0.0.1"});
  }

  // Creation failures are recorded with EXPECT instead of ASSERT, so a null UdpPtr can come back,
  // and callers then fail on first use.
  UdpPtr MakeUdp() {
    avs::IUDP* transport = nullptr;
    EXPECT_TRUE(avs::CreateTransport("UDP", &transport, mEnv));
    return UdpPtr(transport);
  }
  // Created and bound on loopback.
  UdpPtr OpenUdp() {
    // Create has to come before Bind, as ErrorCodesFollowTheLifecycle shows.
    UdpPtr transport = MakeUdp();
    EXPECT_TRUE(transport->Create());
    EXPECT_TRUE(transport->Bind("127.0.0.1", 0));
    return transport;
  }

  testbed::RecordingLogSink mLog;
  testbed::TableNameResolver mResolver;
  avs::SEnv mEnv;
};

TEST_F(TransportTest, MadeByNameOnlyForTheKindThePointerHolds) {
  avs::IUDP* datagram = nullptr;
  avs::ITCP* stream = nullptr;
  // A non-null sentinel that is never dereferenced. It shows that a refused CreateTransport leaves
  // the caller's pointer untouched.
  avs::IUDP* const untouched = reinterpret_cast<avs::IUDP*>(0x1);
  struct {
    const char* mpKind;
    const char* mpLine;
  } const refused[] = {
      {"udp", "unknown transport kind \"udp\""},
      {"SCTP", "unknown transport kind \"SCTP\""},
      {"TCP", "a \"TCP\" transport was asked for as \"UDP\""},
      {nullptr, "no kind"},
  };
  // The kind is matched case-sensitively, and a known kind asked for through the wrong pointer
  // type is refused. Each refusal writes exactly one distinct log line.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.mpLine);
    datagram = untouched;
    mLog.Clear();
    EXPECT_FALSE(avs::CreateTransport(c.mpKind, &datagram, mEnv));
    EXPECT_EQ(datagram, untouched);
    EXPECT_EQ(mLog.CountContaining(c.mpLine), 1u);
  }
  // A null out-pointer is refused as well.
  EXPECT_FALSE(avs::CreateTransport("UDP", static_cast<avs::IUDP**>(nullptr), mEnv));

  datagram = nullptr;
  ASSERT_TRUE(avs::CreateTransport("UDP", &datagram, mEnv));
  ASSERT_NE(datagram, nullptr);
  // A new transport starts with one reference, so AddRef returns 2 and the first Release returns
  // 1.
  EXPECT_EQ(datagram->AddRef(), 2);
  EXPECT_EQ(datagram->Release(), 1);
  // Before any Create the timeout is 2000 and the port field is 1080.
  EXPECT_EQ(datagram->GetTimeout(), 2000);
  EXPECT_EQ(datagram->GetPort(), 1080);
  // The count reaches 0 here and the object is deleted, so datagram must not be used after this
  // line.
  EXPECT_EQ(datagram->Release(), 0) << "deleted now";

  ASSERT_TRUE(avs::CreateTransport("TCP", &stream, mEnv));
  EXPECT_EQ(stream->Release(), 0);
}

TEST_F(TransportTest, LoopbackDatagramsBothWays) {
  CUdpPeer peer;
  ASSERT_TRUE(peer.IsBound());
  UdpPtr transport = MakeUdp();
  ASSERT_TRUE(transport->Create());
  const int receiveBuffer = 65536;
  EXPECT_TRUE(transport->SetSockOpt(SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer)));
  ASSERT_TRUE(transport->Bind("127.0.0.1", 0));
  // Port 0 asks the system for a free port, so the real one is read back after Bind.
  const std::uint16_t port = transport->GetBoundPort();
  EXPECT_NE(port, 0);
  EXPECT_EQ(transport->GetPort(), port) << "the proxy port field takes the port bound";
  EXPECT_EQ(transport->GetBoundAddress(), "127.0.0.1");
  EXPECT_EQ(transport->IsOpen(), 1);
  EXPECT_EQ(transport->GetLastError(), avs::kTransportOk);

  const Bytes hello = {'h', 'e', 'l', 'l', 'o'};
  in_addr loopback{};
  inet_pton(AF_INET, "127.0.0.1", &loopback);
  // Four send variants are used: by name or numeric address, each through the normal and the
  // direct entry points. On the plain path all four reach the peer, so all four are counted.
  EXPECT_TRUE(transport->SentTo(hello.data(), 5, "127.0.0.1", peer.Port()));
  EXPECT_TRUE(transport->SendToDirect(hello.data(), 5, "media.example", peer.Port()));
  EXPECT_TRUE(transport->SendToAddr(hello.data(), 5, loopback.s_addr, peer.Port()));
  EXPECT_TRUE(transport->SendToAddrDirect(hello.data(), 5, loopback.s_addr, peer.Port()));
  ASSERT_TRUE(peer.WaitForCount(4, kPatience));
  const auto first = peer.Receive(kPatience);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->mBytes, hello);
  EXPECT_EQ(first->musFromPort, port);

  // The reply goes to the first datagram's source, so it reaches this transport's bound port.
  ASSERT_TRUE(peer.Reply(*first, Bytes{'o', 'k'}));
  std::uint8_t buffer[1500];
  int size = sizeof(buffer);
  std::string address;
  std::uint16_t from = 0;
  std::uint8_t direct = 0xFF;
  // RecvFrom also stores the sender as the transport's peer, which GetPeerAddress and GetPeerPort
  // report below.
  ASSERT_TRUE(transport->RecvFrom(buffer, &size, &address, &from, &direct));
  EXPECT_EQ(size, 2);
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_EQ(from, peer.Port());
  EXPECT_EQ(direct, 0) << "the plain path has no relay to bypass";
  EXPECT_EQ(transport->GetPeerAddress(), "127.0.0.1");
  EXPECT_EQ(transport->GetPeerPort(), peer.Port());

  ASSERT_TRUE(peer.Reply(*first, Bytes{'a', 'b', 'c'}));
  std::uint32_t numeric = 0;
  size = sizeof(buffer);
  // RecvFromAddr reports the source as a network-order number, so it compares equal to inet_pton's
  // s_addr.
  ASSERT_TRUE(transport->RecvFromAddr(buffer, &size, &numeric, &from, &direct));
  EXPECT_EQ(size, 3);
  EXPECT_EQ(numeric, loopback.s_addr);
}

TEST_F(TransportTest, RefusedSendsAreFailures) {
  UdpPtr transport = OpenUdp();
  // 70000 bytes is larger than any IPv4 UDP payload (at most 65507), so the system refuses the
  // send.
  const Bytes huge(70000);
  EXPECT_FALSE(transport->SentTo(huge.data(), 70000, "127.0.0.1", 9));
  EXPECT_EQ(transport->GetLastError(), avs::kTransportSendRefused);
  EXPECT_TRUE(transport->IsOpen()) << "one refused datagram does not close the plain path";
  // "nowhere.example" is not in the resolver, so the send fails before anything is sent, with the
  // same kTransportSendRefused code.
  EXPECT_FALSE(transport->SendToDirect(huge.data(), 1, "nowhere.example", 9));
  EXPECT_EQ(transport->GetLastError(), avs::kTransportSendRefused);
}

TEST_F(TransportTest, BindFailsOnAPortAnotherSocketHoldsAndThenTakesTheNext) {
  CUdpPeer holder;
  UdpPtr transport = MakeUdp();
  ASSERT_TRUE(transport->Create());
  // The holder's port is taken, so Bind fails. The error code stays kTransportOk and the transport
  // stays unopened.
  EXPECT_FALSE(transport->Bind("127.0.0.1", holder.Port()));
  EXPECT_EQ(transport->GetLastError(), avs::kTransportOk) << "a failed bind keeps the error";
  EXPECT_EQ(transport->IsOpen(), 0);
  // The failed Bind left the socket usable, so binding to a free port succeeds on the same
  // transport.
  EXPECT_TRUE(transport->Bind("127.0.0.1", 0));
}

// Each step runs on the transport in the state the steps before it left,
// and must give its result and leave its error code.
TEST_F(TransportTest, ErrorCodesFollowTheLifecycle) {
  // The steps share one transport, so adding, removing or reordering a row changes the state every
  // later row starts from.
  UdpPtr transport = MakeUdp();
  avs::IUDP& t = *transport;
  const Bytes datagram = {1};
  std::uint8_t buffer[16];
  int size = 0;
  const int option = 65536;
  struct {
    const char* mpStep;
    std::function<bool()> mCall;
    bool mbResult;
    std::uint16_t musError;
  } const steps[] = {
      {"option before Create", [&] { return t.SetSockOpt(SOL_SOCKET, SO_RCVBUF, &option, 4); }, false, 6},
      {"local address before Create", [&] { return t.GetLocalAddress(0).has_value(); }, false, 5},
      {"Destroy before Create", [&] { return t.Destroy(); }, true, 6},
      {"send before Create", [&] { return t.SentTo(datagram.data(), 1, "127.0.0.1", 9); }, false, 8},
      {"proxy type before Create", [&] { return t.SetProxyType(avs::kProxyNone); }, true, 8},
      {"Create", [&] { return t.Create(); }, true, 8},
      {"Create again", [&] { return t.Create(); }, false, 5},
      {"proxy type after Create", [&] { return t.SetProxyType(avs::kProxySocks5); }, false, 5},
      {"proxy server after Create", [&] { return t.SetProxyServer("h", 1, nullptr, nullptr); }, false, 5},
      {"option the system refuses", [&] { return t.SetSockOpt(SOL_SOCKET, 0x7FFF, &option, 4); }, false, 4},
      {"send before Bind", [&] { return t.SendToAddrDirect(datagram.data(), 1, 0, 9); }, false, 8},
      {"receive before Bind", [&] { size = 16; return t.RecvFrom(buffer, &size, nullptr, nullptr, nullptr); }, false, 8},
      {"Close before Bind", [&] { return t.Close(); }, true, 8},
      {"HasSocket", [&] { return t.HasSocket(); }, true, 0},
      {"Bind", [&] { return t.Bind("127.0.0.1", 0); }, true, 0},
      {"Bind again", [&] { return t.Bind("127.0.0.1", 0); }, false, 7},
      {"option", [&] { return t.SetSockOpt(SOL_SOCKET, SO_RCVBUF, &option, 4); }, true, 7},
      {"Close", [&] { return t.Close(); }, true, 0},
      {"send after Close", [&] { return t.SendToAddr(datagram.data(), 1, 0, 9); }, false, 8},
      {"Destroy", [&] { return t.Destroy(); }, true, 8},
      {"HasSocket after Destroy", [&] { return t.HasSocket(); }, false, 8},
      {"Create after Destroy", [&] { return t.Create(); }, true, 8},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.mpStep);
    EXPECT_EQ(step.mCall(), step.mbResult);
    EXPECT_EQ(t.GetLastError(), step.musError);
  }
  // The receive step set size to 16 before its call, so 0 here means the refused receive wrote
  // zero back.
  EXPECT_EQ(size, 0) << "a refused receive reports no bytes";
  // The log text is matched byte for byte, so the expected string has to change together with the
  // logging call.
  EXPECT_EQ(mLog.CountContaining("CUDP::SentTo 失败 连接没有打开"), 1u);
}

// Twelve addresses are registered for the machine name, but Create keeps only the first ten in
// order. Indices 0 to 9 are valid, and 10 or -1 give nullopt without setting an error.
TEST_F(TransportTest, CreateRecordsTheFirstTenAddressesOfTheHostName) {
  std::vector<std::string> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back("127.0.1." + std::to_string(i));
  mResolver.Add(MachineName(), twelve);
  UdpPtr transport = MakeUdp();
  ASSERT_TRUE(transport->Create());
  EXPECT_EQ(transport->GetHostName(), MachineName());
  EXPECT_EQ(transport->GetLocalAddressCount(), 10);
  EXPECT_EQ(transport->GetLocalAddress(0), "127.0.1.1");
  EXPECT_EQ(transport->GetLocalAddress(9), "127.0.1.10");
  EXPECT_EQ(transport->GetLastLocalAddress(), "127.0.1.10");
  EXPECT_EQ(transport->GetLocalAddress(10), std::nullopt);
  EXPECT_EQ(transport->GetLocalAddress(-1), std::nullopt);
  EXPECT_EQ(transport->GetLastError(), avs::kTransportOk) << "an index past the count is no error";

  // Registering an empty list replaces the earlier entry, so the second transport's Create finds
  // no addresses at all.
  mResolver.Add(MachineName(), {});
  UdpPtr unnamed = MakeUdp();
  EXPECT_TRUE(unnamed->Create()) << "a host name without addresses does not fail Create";
  EXPECT_EQ(unnamed->GetLocalAddressCount(), 0);
  EXPECT_EQ(unnamed->GetLastLocalAddress(), "");
}

TEST_F(TransportTest, ProxySettingsAreTakenBeforeCreateAndRefusedWhenTooLong) {
  UdpPtr transport = MakeUdp();
  // The host length limit lies between 257 and 258: a 258-character host is refused and a
  // 257-character one is kept. A 257-character user is refused.
  EXPECT_FALSE(transport->SetProxyServer(std::string(258, 'h').c_str(), 1080, nullptr, nullptr));
  EXPECT_TRUE(transport->SetProxyServer(std::string(257, 'h').c_str(), 1080, nullptr, nullptr));
  EXPECT_FALSE(transport->SetProxyServer("h", 1080, std::string(257, 'u').c_str(), "p"));
  // Proxy type 3 is not a proxy kind. It is accepted and treated as the plain path, so after
  // Create there is no proxy and GetPort reports the bound port, not 1080.
  ASSERT_TRUE(transport->SetProxyType(3)) << "an unknown kind is the plain path";
  EXPECT_TRUE(transport->Create());
  EXPECT_FALSE(transport->IsProxyAlive());
  ASSERT_TRUE(transport->Bind("127.0.0.1", 0));
  EXPECT_NE(transport->GetPort(), 1080) << "the plain path's port field is the port bound";
}

TEST_F(TransportTest, AReceiverIsWokenByShutdownJoinedAndThenTheTransportClosed) {
  CUdpPeer peer;
  UdpPtr transport = OpenUdp();
  const std::uint16_t port = transport->GetBoundPort();
  // The receiver loops until RecvFrom fails. Only Shutdown below makes it fail, so the loop ends
  // there.
  auto receiver = std::async(std::launch::async, [&] {
    int received = 0;
    std::uint8_t buffer[2048];
    for (;;) {
      int size = sizeof(buffer);
      std::string address;
      std::uint16_t from = 0;
      std::uint8_t direct = 0;
      if (!transport->RecvFrom(buffer, &size, &address, &from, &direct)) return received;
      ++received;
    }
  });
  // Senders keep going on their own thread while the receiver runs.
  auto sender = std::async(std::launch::async, [&] {
    const Bytes datagram(100, 7);
    for (int i = 0; i < 200; ++i) transport->SendToDirect(datagram.data(), 100, "127.0.0.1", peer.Port());
  });
  ASSERT_TRUE(peer.SendRaw(Bytes{1, 2, 3}, "127.0.0.1", port));
  sender.get();

  // Shutdown has to wake the blocked RecvFrom. The kPatience wait turns a hang into a failure, and
  // Close and Destroy run only after the receiver has finished.
  EXPECT_TRUE(transport->Shutdown());
  ASSERT_EQ(receiver.wait_for(kPatience), std::future_status::ready);
  receiver.get();
  EXPECT_TRUE(transport->Close());
  EXPECT_TRUE(transport->Destroy());
}

TEST_F(TransportTest, StreamTransportListensAcceptsConnectsAndResets) {
  avs::ITCP* raw = nullptr;
  ASSERT_TRUE(avs::CreateTransport("TCP", &raw, mEnv));
  TcpPtr server(raw);
  ASSERT_TRUE(avs::CreateTransport("TCP", &raw, mEnv));
  TcpPtr client(raw);

  // Accept before Create or Listen fails with -1 and leaves kTransportOpened.
  EXPECT_EQ(server->Accept(), -1);
  EXPECT_EQ(server->GetLastError(), avs::kTransportOpened) << "Accept before Listen";
  // A second Create fails with kTransportCreated, and a second Listen fails with kTransportOpened.
  ASSERT_TRUE(server->Create(avs::kProxyNone, nullptr, 0, nullptr, nullptr));
  EXPECT_FALSE(server->Create(avs::kProxyNone, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(server->GetLastError(), avs::kTransportCreated);
  std::uint16_t port = 0;
  ASSERT_TRUE(server->Listen("127.0.0.1", &port));
  EXPECT_NE(port, 0);
  EXPECT_FALSE(server->Listen("127.0.0.1", &port));
  EXPECT_EQ(server->GetLastError(), avs::kTransportOpened);

  // Accept blocks until the client connects, so it runs on its own thread.
  auto accepted = std::async(std::launch::async, [&] { return server->Accept(); });
  ASSERT_TRUE(client->Create(avs::kProxyNone, nullptr, 0, nullptr, nullptr));
  ASSERT_TRUE(client->Connect("127.0.0.1", port));
  ASSERT_EQ(accepted.wait_for(kPatience), std::future_status::ready);
  const int descriptor = accepted.get();
  ASSERT_GE(descriptor, 0);

  EXPECT_TRUE(client->Send(reinterpret_cast<const std::uint8_t*>("ping"), 4));
  char text[8] = {};
  // MSG_WAITALL makes the raw recv wait for all 4 bytes instead of returning a partial read.
  ASSERT_EQ(::recv(descriptor, text, 4, MSG_WAITALL), 4);
  EXPECT_STREQ(text, "ping");
  ASSERT_EQ(::send(descriptor, "pong", 4, MSG_NOSIGNAL), 4);
  std::uint8_t reply[8] = {};
  EXPECT_EQ(client->Recv(reply, sizeof(reply)), 4);
  ::close(descriptor);
  // Once the accepted side is closed, Recv returns 0, which marks end of stream rather than an
  // error.
  EXPECT_EQ(client->Recv(reply, sizeof(reply)), 0) << "end of stream";

  // Connect alone leaves the stream unopened, so Close fails. The socket stays valid until Reset
  // gives it up.
  EXPECT_FALSE(client->Close()) << "never opened: only Listen opens";
  EXPECT_EQ(client->GetLastError(), avs::kTransportNotOpened);
  EXPECT_GE(client->GetSocket(), 0);
  // Reset drops the socket and keeps the timeout. Create then works again on the same object.
  EXPECT_TRUE(client->Reset());
  EXPECT_EQ(client->GetSocket(), -1);
  EXPECT_EQ(client->GetTimeout(), 2000);
  EXPECT_TRUE(client->Create(avs::kProxyNone, nullptr, 0, nullptr, nullptr));
  EXPECT_TRUE(server->Close());
  // Destroy leaves no socket, so GetSocket returns -1.
  server->Destroy();
  EXPECT_EQ(server->GetSocket(), -1);
}

}  // namespace

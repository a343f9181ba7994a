// The HTTP CONNECT tunnel to the relay: the request's bytes, the answer's
// reading, and datagrams and streams through testbed's fake HTTP proxy and
// through tinyproxy, to the fake relay.
#include "avs/net/HttpTunnel.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "avs/net/SocketDescriptor.h"
#include "testbed/UdpPeer.h"
#include "testbed/proxy/FakeHttpProxy.h"
#include "testbed/proxy/FakeRelay.h"
#include "testbed/proxy/RealProxy.h"
#include "tests/avs/net/ProxyTestSupport.h"

namespace {

using namespace proxytest;

// With no user and password the request has no Proxy-Authorization line; with both, that line
// comes straight after the request line and the other headers keep their order.
TEST(HttpTunnelRequestTest, TheRequestCarriesCredentialsOnlyWhenConfiguredAndUnbroken) {
  avs::STunnelSettings proxy;
  proxy.Set("127.0.0.1", 3128, nullptr, nullptr);
  const avs::SRelayServer relay{"relay.example", 443};
  EXPECT_EQ(avs::ConnectRequest(relay, proxy),
            "CONNECT relay.example:443 HTTP/1.1\r\n"
            "Accept: */*\r\n"
            "Content-Type: text/html\r\n"
            "Proxy-Connection: Keep-Alive\r\n"
            "Content-Length: 0\r\n"
            "\r\n");
  proxy.Set("127.0.0.1", 3128, "alice", "s3cret");
  EXPECT_EQ(avs::ConnectRequest(relay, proxy),
            "CONNECT relay.example:443 HTTP/1.1\r\n"
            "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n"
            "Accept: */*\r\n"
            "Content-Type: text/html\r\n"
            "Proxy-Connection: Keep-Alive\r\n"
            "Content-Length: 0\r\n"
            "\r\n");
  // 60 + 1 + 60 bytes of credentials: 164 Base64 characters on one line.
  proxy.Set("127.0.0.1", 3128, std::string(60, 'u').c_str(), std::string(60, 'p').c_str());
  const std::string request = avs::ConnectRequest(relay, proxy);
  const std::size_t start = request.find("Basic ") + 6;
  const std::size_t end = request.find("\r\n", start);
  EXPECT_EQ(end - start, 164u);
  // The alphabet has no CR, LF or space, so an encoder that broke long input into lines would fail
  // here as well as on the length.
  EXPECT_EQ(request.substr(start, end - start).find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
}

// These cases fix the parser's rules. Leading spaces and runs of spaces are skipped, and a bare LF
// ends a line as CRLF does. The status must be the second word of the first line. A non-numeric
// second word, garbage and empty input all give 0, and a number too long for the result comes back
// as 999999999.
TEST(HttpTunnelRequestTest, TheStatusIsTheSecondWordOfTheFirstLine) {
  struct {
    const char* mpHeader;
    unsigned muiStatus;
  } const cases[] = {
      {"HTTP/1.1 200 Connection established\r\n\r\n", 200},
      {"HTTP/1.0 200 OK\r\n\r\n", 200},
      {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n", 407},
      {"  HTTP/1.1   502\r\n\r\n", 502},
      {"HTTP/1.1 200\n\n", 200},
      {"HTTP/1.1\r\n200 on the next line\r\n\r\n", 0},
      {"HTTP/1.1 OK 200\r\n\r\n", 0},
      {"garbage\r\n\r\n", 0},
      {"", 0},
      {"HTTP/1.1 99999999999999\r\n\r\n", 999999999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpHeader);
    EXPECT_EQ(avs::ParseConnectStatus(c.mpHeader), c.muiStatus);
  }
}

class HttpTunnelTest : public CProxyFixture {
 protected:
  HttpTunnelTest() {
    mRelay.AddName("echo.example", "127.0.0.1");
    NameRelay("127.0.0.1", mRelay.Port());
  }

  // Datagrams both ways through `aTransport`, bound through the tunnel.
  void ExpectDatagramsBothWays(avs::IUDP& aTransport) {
    CUdpPeer peer;
    ASSERT_TRUE(aTransport.SentTo(Text("out").data(), 3, "127.0.0.1", peer.Port()));
    const auto arrived = peer.Receive(kPatience);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->mBytes, Text("out"));
    // The peer sees the relay's public port as the source, so the datagram went out through the
    // relay and not straight from the transport's own socket.
    EXPECT_EQ(arrived->musFromPort, mRelay.PublicPort());
    ASSERT_TRUE(peer.Reply(*arrived, Text("back")));
    const SReceived received = Receive(aTransport);
    ASSERT_TRUE(received.mbOk);
    EXPECT_EQ(received.mData, Text("back"));
    EXPECT_EQ(received.musPort, peer.Port());
  }

  testbed::FakeRelay mRelay;
};

TEST_F(HttpTunnelTest, DatagramsTravelThroughTheTunnelToTheRelay) {
  testbed::FakeHttpProxy::Options options;
  // The answer comes in two writes, and its header ends with the next one.
  options.muiSplitAt = 10;
  options.mstrStatusLine = "HTTP/1.0 200 OK";
  testbed::FakeHttpProxy proxy(options);
  // The proxy resolves relay.example itself, and the settings give the name rather than an
  // address, so the CONNECT target below carries the name as written.
  proxy.AddName("relay.example", "127.0.0.1");
  NameRelay("relay.example", mRelay.Port());
  UdpPtr transport = MakeUdp(avs::kProxyHttpTunnel, "127.0.0.1", proxy.Port());
  ASSERT_TRUE(transport->Bind(nullptr, 5000));
  EXPECT_EQ(transport->GetBoundPort(), mRelay.PublicPort());
  EXPECT_EQ(transport->GetBoundAddress(), "127.0.0.1");
  EXPECT_EQ(proxy.WaitForRequest(0, kPatience),
            "CONNECT relay.example:" + std::to_string(mRelay.Port()) + " HTTP/1.1\r\n"
            "Accept: */*\r\n"
            "Content-Type: text/html\r\n"
            "Proxy-Connection: Keep-Alive\r\n"
            "Content-Length: 0\r\n"
            "\r\n");
  ExpectDatagramsBothWays(*transport);
}

TEST_F(HttpTunnelTest, TheProxyWantsTheRightCredentials) {
  const std::string user(70, 'u');  // longer than one line of MIME Base64
  // What the proxy wants, encoded by OpenSSL.
  const std::string plain = user + ":pass";
  // EVP_EncodeBlock writes 4 characters for every 3 input bytes, rounded up, with no line breaks
  // and then a NUL. The 75 bytes of plain give 4 × 25 = 100 characters in a 101-byte buffer, and
  // resizing to the returned count drops the NUL.
  std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
  encoded.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                      reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()))));
  testbed::FakeHttpProxy::Options options;
  options.mstrAuthorization = "Basic " + encoded;
  testbed::FakeHttpProxy proxy(options);
  UdpPtr refused = MakeUdp(avs::kProxyHttpTunnel, "127.0.0.1", proxy.Port(), user.c_str(), "wrong");
  // A wrong password gets a 407 from the proxy. The bind fails, the answer is logged once and the
  // transport is left closed.
  EXPECT_FALSE(refused->Bind(nullptr, 5000));
  EXPECT_EQ(mLog.CountContaining("the HTTP proxy answered 407 to CONNECT"), 1u);
  EXPECT_EQ(refused->IsOpen(), 0);

  UdpPtr accepted = MakeUdp(avs::kProxyHttpTunnel, "127.0.0.1", proxy.Port(), user.c_str(), "pass");
  ASSERT_TRUE(accepted->Bind(nullptr, 5000));
  ExpectDatagramsBothWays(*accepted);
  for (const std::string& line : mLog.Lines()) EXPECT_EQ(line.find("pass"), std::string::npos);
}

TEST_F(HttpTunnelTest, WithoutAPortTheTunnelAsksForPort443) {
  testbed::FakeHttpProxy proxy;
  // The settings give the relay's address but no port, so the tunnel asks for 443. The fake proxy
  // answers 502 there, and the bind fails.
  WriteSettings("[Server]\nIP=127.0.0.1\n");
  UdpPtr transport = MakeUdp(avs::kProxyHttpTunnel, "127.0.0.1", proxy.Port());
  EXPECT_FALSE(transport->Bind(nullptr, 5000)) << "nothing listens on 443";
  const auto request = proxy.WaitForRequest(0, kPatience);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->substr(0, request->find("\r\n")), "CONNECT 127.0.0.1:443 HTTP/1.1");
  EXPECT_EQ(mLog.CountContaining("answered 502 to CONNECT"), 1u);
}

TEST_F(HttpTunnelTest, AnAnswerWithoutAStatusFailsTheBind) {
  testbed::FakeHttpProxy::Options options;
  // A status line with no number parses as 0. The bind treats that as failure before anything
  // reaches the relay.
  options.mstrStatusLine = "garbage";
  testbed::FakeHttpProxy proxy(options);
  UdpPtr transport = MakeUdp(avs::kProxyHttpTunnel, "127.0.0.1", proxy.Port());
  EXPECT_FALSE(transport->Bind(nullptr, 5000));
  EXPECT_EQ(mRelay.Bodies().size(), 0u) << "no registration went through";
}

TEST_F(HttpTunnelTest, TheBytesAfterTheHeaderAreKept) {
  testbed::FakeHttpProxy::Options options;
  // With onward connection off the proxy answers without reaching the relay, so every byte after
  // the header comes from the proxy itself.
  options.mbConnectOnward = false;
  options.mAfterHeader = Text("first tunnel bytes");
  options.muiSplitAt = 30;
  testbed::FakeHttpProxy proxy(options);
  avs::CSocketDescriptor socket;
  ASSERT_TRUE(socket.Open(SOCK_STREAM));
  avs::STunnelSettings settings;
  settings.Set("127.0.0.1", proxy.Port(), nullptr, nullptr);
  std::vector<std::uint8_t> rest;
  // OpenTunnel returns the parsed status and hands back in rest whatever it read past the blank
  // line, so the tunnel's first bytes are not lost.
  EXPECT_EQ(avs::OpenTunnel(socket, mEnv, settings, {"relay.example", 443}, rest), 200u);
  EXPECT_EQ(rest, Text("first tunnel bytes"));
}

TEST_F(HttpTunnelTest, AProxyThatNeverAnswersFailsAfterTenSeconds) {
  testbed::FakeClock clock;
  // The tunnel reads time from the fake clock, so its limit passes only when the test moves the
  // clock.
  mEnv.mpClock = &clock;
  testbed::FakeHttpProxy::Options options;
  options.mbAnswer = false;
  testbed::FakeHttpProxy proxy(options);
  UdpPtr transport = MakeUdp(avs::kProxyHttpTunnel, "127.0.0.1", proxy.Port());
  auto bind = std::async(std::launch::async, [&] { return transport->Bind(nullptr, 5000); });
  // This is declared after the future, so it is destroyed first on every exit, a failed ASSERT
  // included. It moves the clock 10000 × 100 ms ahead so that the bind gives up. Without it, the
  // future from std::async would wait for its task in its destructor and hang the test.
  const std::shared_ptr<void> unblock(nullptr, [&](void*) { clock.Advance(kPatience.count() * 100); });
  ASSERT_TRUE(proxy.WaitForRequest(0, kPatience));
  // More than one reading of the clock shows that the wait for the answer has begun, so the moves
  // in ExpectFailsAfter count from inside that wait.
  ASSERT_TRUE(clock.WaitForReadsAbove(1, kPatience)) << "the wait has begun";

  ExpectFailsAfter(clock, bind, avs::kProxyAnswerTimeoutMs);
  EXPECT_EQ(mLog.CountContaining("no answer to CONNECT within 10000 ms"), 1u);
}

TEST_F(HttpTunnelTest, AStreamGoesThroughTheTunnelAndTheRelayToItsTarget) {
  testbed::FakeHttpProxy proxy;
  CEchoServer echo;
  // One relay serves both a numeric target and a name. Each stream sends 20000 bytes, more than
  // one 4096-byte read of ReceiveStream, and must get every byte back.
  for (const char* target : {"127.0.0.1", "echo.example"}) {
    SCOPED_TRACE(target);
    TcpPtr stream = MakeTcp(avs::kProxyHttpTunnel, "127.0.0.1", proxy.Port());
    ASSERT_TRUE(stream->Connect(target, echo.Port()));
    const Bytes message(20000, 's');
    ASSERT_TRUE(stream->Send(message.data(), static_cast<int>(message.size())));
    EXPECT_EQ(ReceiveStream(*stream, message.size()), message);
  }
  const auto bodies = mRelay.Bodies();
  ASSERT_EQ(bodies.size(), 2u);
  // clang-format off
  EXPECT_EQ(bodies[0].mBody, (Bytes{0x01, 0x01,
                                    0x7F, 0x00, 0x00, 0x01, 0, 0, 0, 0,
                                    static_cast<std::uint8_t>(echo.Port()),
                                    static_cast<std::uint8_t>(echo.Port() >> 8)}));
  // clang-format on
  EXPECT_EQ(bodies[1].mBody.size(), 14u + std::strlen("echo.example")) << "a name goes to the relay";
}

class GreetingRelayTest : public CProxyFixture {
 protected:
  // With this option the relay puts the target's first bytes inside its answer to the stream
  // connect, and the transport must hand those bytes out before anything it reads later.
  static testbed::FakeRelay::Options AnswerWithFirstBytes() {
    testbed::FakeRelay::Options options;
    options.mbAnswerWithFirstBytes = true;
    return options;
  }
  GreetingRelayTest() : mRelay(AnswerWithFirstBytes()) { NameRelay("127.0.0.1", mRelay.Port()); }

  testbed::FakeRelay mRelay;
};

TEST_F(GreetingRelayTest, StreamBytesThatCameWithTheRelaysAnswerAreReadFirst) {
  testbed::FakeHttpProxy proxy;
  // The greeter writes hello\n as soon as it accepts, before the client sends anything, so those
  // bytes can arrive together with the relay's answer.
  CEchoServer greeter(true);
  TcpPtr stream = MakeTcp(avs::kProxyHttpTunnel, "127.0.0.1", proxy.Port());
  ASSERT_TRUE(stream->Connect("127.0.0.1", greeter.Port()));
  EXPECT_EQ(ReceiveStream(*stream, 6), Text("hello\n"));
  ASSERT_TRUE(stream->Send(Text("echo").data(), 4));
  EXPECT_EQ(ReceiveStream(*stream, 4), Text("echo"));
}

TEST_F(HttpTunnelTest, ARefusedStreamConnectFailsConnect) {
  testbed::FakeHttpProxy proxy;
  TcpPtr stream = MakeTcp(avs::kProxyHttpTunnel, "127.0.0.1", proxy.Port());
  // On loopback, port 1 refuses the relay's connection. The failure reaches Connect, is logged
  // once, and the transport's socket is reset to -1.
  EXPECT_FALSE(stream->Connect("127.0.0.1", 1)) << "nothing listens there";
  EXPECT_EQ(mLog.CountContaining("the relay could not connect to 127.0.0.1:1"), 1u);
  EXPECT_EQ(stream->GetSocket(), -1) << "the failed connection is closed";
}

// tinyproxy, the HTTP proxy of the system's packages, on a loopback port.
class TinyproxyTest : public HttpTunnelTest {
 protected:
  // ASSERT cannot be used in a function that returns a value, so a failed start is recorded with
  // EXPECT together with its reason. Each caller then stops on its own ASSERT of the pointer.
  std::unique_ptr<testbed::CRealProxy> Start(const std::string& astrUser = "",
                                             const std::string& astrPassword = "") {
    std::string why;
    std::unique_ptr<testbed::CRealProxy> proxy =
        testbed::CRealProxy::StartTinyproxy(astrUser, astrPassword, why);
    EXPECT_TRUE(proxy) << why;
    return proxy;
  }
  void SetUp() override {
    if (testbed::CRealProxy::TinyproxyPath().empty()) {
      GTEST_SKIP() << "tinyproxy is not installed (tools/setup.sh installs it)";
    }
  }
};

TEST_F(TinyproxyTest, DatagramsTravelThroughTinyproxyToTheRelay) {
  // This takes the same path as the fake proxy test, but a real proxy parses the CONNECT request.
  // Tinyproxy's log is printed if the bind fails.
  const auto tinyproxy = Start();
  ASSERT_TRUE(tinyproxy);
  UdpPtr transport = MakeUdp(avs::kProxyHttpTunnel, "127.0.0.1", tinyproxy->Port());
  ASSERT_TRUE(transport->Bind(nullptr, 5000)) << tinyproxy->Log();
  EXPECT_EQ(transport->GetBoundPort(), mRelay.PublicPort());
  ExpectDatagramsBothWays(*transport);
}

TEST_F(TinyproxyTest, AStreamGoesThroughTinyproxyAndTheRelay) {
  const auto tinyproxy = Start();
  ASSERT_TRUE(tinyproxy);
  CEchoServer echo;
  TcpPtr stream = MakeTcp(avs::kProxyHttpTunnel, "127.0.0.1", tinyproxy->Port());
  ASSERT_TRUE(stream->Connect("echo.example", echo.Port())) << tinyproxy->Log();
  const Bytes message(50000, 't');
  ASSERT_TRUE(stream->Send(message.data(), static_cast<int>(message.size())));
  EXPECT_EQ(ReceiveStream(*stream, message.size()), message);
}

TEST_F(TinyproxyTest, TinyproxyWantsItsCredentials) {
  const auto tinyproxy = Start("alice", "s3cret");
  ASSERT_TRUE(tinyproxy);
  UdpPtr anonymous = MakeUdp(avs::kProxyHttpTunnel, "127.0.0.1", tinyproxy->Port());
  // Without credentials tinyproxy answers 407 and the bind fails. A password that is one letter
  // off fails too.
  EXPECT_FALSE(anonymous->Bind(nullptr, 5000));
  EXPECT_EQ(mLog.CountContaining("the HTTP proxy answered 407 to CONNECT"), 1u);
  UdpPtr wrong = MakeUdp(avs::kProxyHttpTunnel, "127.0.0.1", tinyproxy->Port(), "alice", "s3crex");
  EXPECT_FALSE(wrong->Bind(nullptr, 5000));
  UdpPtr right = MakeUdp(avs::kProxyHttpTunnel, "127.0.0.1", tinyproxy->Port(), "alice", "s3cret");
  ASSERT_TRUE(right->Bind(nullptr, 5000)) << tinyproxy->Log();
  ExpectDatagramsBothWays(*right);
}

}  // namespace

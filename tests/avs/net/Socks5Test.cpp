// The SOCKS5 client: its bytes written by hand from RFC 1928 and 1929, its
// handshake against testbed's fake proxy told to misbehave, and datagrams
// and streams through the fake and through Dante on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "avs/net/NetAddress.h"
#include "avs/net/Socks5Format.h"
#include "avs/net/TcpSocketBySocks5.h"
#include "avs/net/UdpSocketBySocks5.h"
#include "testbed/UdpPeer.h"
#include "testbed/proxy/FakeSocks5Proxy.h"
#include "testbed/proxy/RealProxy.h"
#include "tests/avs/net/ProxyTestSupport.h"

namespace {

using namespace proxytest;
namespace socks5 = avs::socks5;

// The expected bytes follow the layouts in the RFCs named above. A greeting without a user offers
// one method, and a greeting with a user offers two. Authentication is a version byte followed by
// length-prefixed user and password, so "alice" gets length 0x05 and "s3cret" gets 0x06.
TEST(Socks5FormatTest, HandshakeBytes) {
  EXPECT_EQ(socks5::Greeting(false), (Bytes{0x05, 0x01, 0x00}));
  EXPECT_EQ(socks5::Greeting(true), (Bytes{0x05, 0x02, 0x00, 0x02}));
  // clang-format off
  EXPECT_EQ(socks5::Authentication("alice", "s3cret"),
            (Bytes{0x01,
                   0x05, 'a', 'l', 'i', 'c', 'e',
                   0x06, 's', '3', 'c', 'r', 'e', 't'}));
  // With an empty host the request carries a zero IPv4 address. The port goes high byte first:
  // 5000 = 0x1388, giving 0x13, 0x88.
  EXPECT_EQ(socks5::Request(socks5::kUdpAssociate, "", 5000),
            (Bytes{0x05, 0x03, 0x00,
                   0x01, 0x00, 0x00, 0x00, 0x00,   // any address: not known yet
                   0x13, 0x88}));                  // port 5000, big-endian
  // A dotted IPv4 text goes out as four raw bytes under address type 0x01, and port 80 becomes
  // 0x00, 0x50.
  EXPECT_EQ(socks5::Request(socks5::kConnect, "127.0.0.1", 80),
            (Bytes{0x05, 0x01, 0x00, 0x01, 0x7F, 0x00, 0x00, 0x01, 0x00, 0x50}));
  // A host name goes out under address type 0x03 with a one-byte length: "ab.example" is 10
  // characters, so 0x0A. Port 443 = 0x01BB.
  EXPECT_EQ(socks5::Request(socks5::kBind, "ab.example", 443),
            (Bytes{0x05, 0x02, 0x00,
                   0x03, 0x0A, 'a', 'b', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e',
                   0x01, 0xBB}));
  // clang-format on
  EXPECT_EQ(socks5::Request(socks5::kConnect, "1.2.3.999", 80)->at(3), socks5::kAddressName)
      << "digits and dots that are no address go as a name";
  // Both lengths are single bytes, so 255 is the largest accepted: 1 version + 1 + 255 + 1 + 255 =
  // 513 bytes.
  EXPECT_EQ(socks5::Authentication(std::string(255, 'u'), std::string(255, 'p'))->size(), 513u);
  // One byte past the limit in either field makes Authentication return nothing instead of a
  // truncated message.
  EXPECT_FALSE(socks5::Authentication(std::string(256, 'u'), "p"));
  EXPECT_FALSE(socks5::Authentication("u", std::string(256, 'p')));
  // The same one-byte length rule applies to names in a request: 255 characters pass and 256 are
  // refused.
  EXPECT_TRUE(socks5::Request(socks5::kConnect, std::string(255, 'n'), 1));
  EXPECT_FALSE(socks5::Request(socks5::kConnect, std::string(256, 'n'), 1));
}

// ReplyError reads only the head of a reply: version, reply code, reserved byte and address type.
// Codes 3, 4 and 5 collapse into one error. Any other non-zero code, a wrong version, or a head
// shorter than four bytes gives kErrorReply.
TEST(Socks5FormatTest, RepliesMapToErrorCodes) {
  struct {
    Bytes mHead;
    int miError;
  } const cases[] = {
      {{0x05, 0x00, 0x00, 0x01}, 0},
      {{0x05, 0x01, 0x00, 0x01}, socks5::kErrorReply},
      {{0x05, 0x02, 0x00, 0x01}, socks5::kErrorNotAllowed},
      {{0x05, 0x03, 0x00, 0x01}, socks5::kErrorUnreachable},
      {{0x05, 0x04, 0x00, 0x01}, socks5::kErrorUnreachable},
      {{0x05, 0x05, 0x00, 0x01}, socks5::kErrorUnreachable},
      {{0x05, 0x07, 0x00, 0x01}, socks5::kErrorReply},
      {{0x04, 0x00, 0x00, 0x01}, socks5::kErrorReply},
      {{0x05, 0x00, 0x00}, socks5::kErrorReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mHead[1]));
    EXPECT_EQ(socks5::ReplyError(c.mHead), c.miError);
  }
  // ReplyAddressLength counts the address bytes plus the two port bytes. For type 0x01 that is 4 +
  // 2 = 6, and the second argument is ignored. For type 0x03 the second argument is the name
  // length: 1 length byte + 13 + 2 = 16. Type 0x04 is refused.
  EXPECT_EQ(socks5::ReplyAddressLength(0x01, 0xAA), 6u);
  EXPECT_EQ(socks5::ReplyAddressLength(0x03, 13), 16u);
  EXPECT_FALSE(socks5::ReplyAddressLength(0x04, 0));
  // ReplyPort reads the last two bytes of the address block high byte first: 0x12, 0x34 gives
  // 0x1234.
  EXPECT_EQ(socks5::ReplyPort(Bytes{0x7F, 0, 0, 1, 0x12, 0x34}), 0x1234);
}

TEST(Socks5FormatTest, UdpHeadersAreBuiltAndReadWithinTheirBytes) {
  // clang-format off
  const Bytes toAddress = {0x00, 0x00, 0x00,             // RSV, FRAG
                           0x01, 0x0A, 0x00, 0x00, 0x05, // 10.0.0.5
                           0x1F, 0x90,                   // port 8080
                           'h', 'i'};
  // Both headers are 10 bytes long. The numeric one is 3 + 1 + 4 + 2. The named one is 3 + 1 + 1 +
  // 3 ("a.b") + 2. That is why both parses below report muiLength 10.
  const Bytes toName = {0x00, 0x00, 0x00,
                        0x03, 0x03, 'a', '.', 'b',
                        0x00, 0x35,
                        'h', 'i'};
  // clang-format on
  in_addr address{};
  // inet_pton writes s_addr in network order, and UdpDatagram takes that value as is, so its bytes
  // land in the datagram in the same order as in toAddress.
  inet_pton(AF_INET, "10.0.0.5", &address);
  EXPECT_EQ(socks5::UdpDatagram(address.s_addr, 8080, Text("hi")), toAddress);
  EXPECT_EQ(socks5::UdpDatagram("a.b", 53, Text("hi")), toName);
  // A name whose length cannot fit the one-byte length field gives no datagram at all.
  EXPECT_FALSE(socks5::UdpDatagram(std::string(256, 'n'), 53, Text("hi")));

  // muiLength is the offset where the payload starts, so a caller can slice off the header with
  // it.
  const auto numeric = socks5::ParseUdpHeader(toAddress);
  ASSERT_TRUE(numeric);
  EXPECT_EQ(numeric->muiAddress, address.s_addr);
  EXPECT_EQ(numeric->musPort, 8080);
  EXPECT_EQ(numeric->muiLength, 10u);
  const auto named = socks5::ParseUdpHeader(toName);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->mstrName, "a.b");
  EXPECT_EQ(named->musPort, 53);
  EXPECT_EQ(named->muiLength, 10u);

  // Every prefix shorter than the full 10-byte header must be refused. ParseUdpHeader may only
  // read bytes that are actually present, even when the name length byte promises more.
  for (const Bytes* datagram : {&toAddress, &toName}) {
    for (std::size_t length = 0; length < 10; ++length) {
      SCOPED_TRACE(length);
      EXPECT_FALSE(socks5::ParseUdpHeader(std::span(*datagram).first(length)));
    }
  }
  // Byte 2 is the fragment number. Any non-zero value is refused, because the client does not
  // reassemble fragments.
  Bytes fragment = toAddress;
  fragment[2] = 0x01;
  EXPECT_FALSE(socks5::ParseUdpHeader(fragment)) << "fragments are not reassembled";
  // Byte 3 is the address type. Setting it to 0x04 must be refused, as ReplyAddressLength above
  // also refuses that type.
  Bytes ipv6 = toAddress;
  ipv6[3] = 0x04;
  EXPECT_FALSE(socks5::ParseUdpHeader(ipv6));
}

class Socks5Test : public CProxyFixture {
 protected:
  // A SOCKS5 datagram socket associated through `aProxy`, or nothing.
  std::unique_ptr<avs::CUdpSocketBySocks5> Associated(testbed::FakeSocks5Proxy& aProxy,
                                                      const std::string& astrUser = "",
                                                      const std::string& astrPassword = "") {
    auto socket = std::make_unique<avs::CUdpSocketBySocks5>(mEnv);
    socket->Configure("127.0.0.1", aProxy.Port(), astrUser, astrPassword);
    std::uint16_t port = 0;
    if (!socket->Associate("", nullptr, port)) return nullptr;
    return socket;
  }
};

// The first half uses a proxy with no credentials, and the second half uses one that expects
// alice/s3cret. The greeting must offer the extra method only when a user is configured.
TEST_F(Socks5Test, TheGreetingOffersAuthenticationOnlyWithAUser) {
  testbed::FakeSocks5Proxy open;
  UdpPtr anonymous = MakeUdp(avs::kProxySocks5, "127.0.0.1", open.Port());
  ASSERT_TRUE(anonymous->Bind(nullptr, 0));
  // The bound port is read before the handshake is inspected, so the expected association request
  // can be built from it.
  const std::uint16_t port = anonymous->GetBoundPort();
  const auto plain = open.WaitForHandshake(0, kPatience);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->mGreeting, (Bytes{0x05, 0x01, 0x00}));
  EXPECT_TRUE(plain->mAuthentication.empty());
  // The request's port field is split high byte first: a bound port of 40000 = 0x9C40 must appear
  // as 0x9C, 0x40.
  EXPECT_EQ(plain->mRequest, (Bytes{0x05, 0x03, 0x00, 0x01, 0, 0, 0, 0, static_cast<std::uint8_t>(port >> 8),
                                    static_cast<std::uint8_t>(port)}))
      << "the association names the local datagram port";

  testbed::FakeSocks5Proxy::Options options;
  options.mstrUser = "alice";
  options.mstrPassword = "s3cret";
  testbed::FakeSocks5Proxy guarded(options);
  UdpPtr named = MakeUdp(avs::kProxySocks5, "127.0.0.1", guarded.Port(), "alice", "s3cret");
  ASSERT_TRUE(named->Bind(nullptr, 0));
  const auto authenticated = guarded.WaitForHandshake(0, kPatience);
  ASSERT_TRUE(authenticated);
  EXPECT_EQ(authenticated->mGreeting, (Bytes{0x05, 0x02, 0x00, 0x02}));
  EXPECT_EQ(authenticated->mAuthentication, socks5::Authentication("alice", "s3cret"));
  // The password must never reach the log, even though the handshake itself carries it.
  for (const std::string& line : mLog.Lines()) EXPECT_EQ(line.find("s3cret"), std::string::npos);
}

// Every case gets a new proxy and a cleared log, so the CountContaining checks see only that
// case's lines. A null mpLine skips the log check.
TEST_F(Socks5Test, EachRefusalFailsTheHandshakeWithItsCode) {
  using Options = testbed::FakeSocks5Proxy::Options;
  struct {
    const char* mpCase;
    Options mOptions;
    std::string mstrUser;
    bool mbAssociated;
    int miError;
    const char* mpLine;
  } cases[] = {
      {"reply 2", {}, "", false, socks5::kErrorNotAllowed, "reply 2"},
      {"reply 3", {}, "", false, socks5::kErrorUnreachable, "reply 3"},
      {"reply 4", {}, "", false, socks5::kErrorUnreachable, "reply 4"},
      {"reply 5", {}, "", false, socks5::kErrorUnreachable, "reply 5"},
      {"reply 7", {}, "", false, socks5::kErrorReply, "reply 7"},
      {"reply version 4", {}, "", false, socks5::kErrorReply, "version 4, reply 0"},
      {"reply address type 4", {}, "", false, socks5::kErrorReply, "address type 4"},
      {"reply with a name", {}, "", true, 0, nullptr},
      {"choice not SOCKS5", {}, "", false, socks5::kErrorNotSocks5, "answered the greeting with version 4"},
      {"method not offered", {}, "", false, 0, "chose method 0x02, which was not offered"},
      {"no acceptable method", {}, "alice", false, 0, "chose method 0xFF"},
      {"credentials refused", {}, "alice", false, 0, "refused the user name and password"},
  };
  // The misbehaviour for each case is set here by index, not in the table. Reordering or inserting
  // table rows means renumbering these lines too.
  cases[0].mOptions.mForcedReply = 2;
  cases[1].mOptions.mForcedReply = 3;
  cases[2].mOptions.mForcedReply = 4;
  cases[3].mOptions.mForcedReply = 5;
  cases[4].mOptions.mForcedReply = 7;
  cases[5].mOptions.mucReplyVersion = 4;
  cases[6].mOptions.mucReplyAddressType = 4;
  // An address type of 3 makes the proxy answer with a name. The client accepts that, and the
  // association goes through.
  cases[7].mOptions.mucReplyAddressType = 3;
  cases[8].mOptions.mucChoiceVersion = 4;
  // For the last three cases LastError stays 0. The failure is visible only in Associate's result
  // and in the log line.
  cases[9].mOptions.mForcedMethod = 0x02;
  cases[10].mOptions.mForcedMethod = 0xFF;
  cases[11].mOptions.mstrUser = "alice";
  cases[11].mOptions.mForcedAuthAnswer = Bytes{0x01, 0x01};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpCase);
    mLog.Clear();
    testbed::FakeSocks5Proxy proxy(c.mOptions);
    auto socket = std::make_unique<avs::CUdpSocketBySocks5>(mEnv);
    socket->Configure("127.0.0.1", proxy.Port(), c.mstrUser, "secret");
    std::uint16_t port = 0;
    // Associate is given an empty address and no port pointer. The relay port it learns is checked
    // through RelayPort below, and only in the one case that succeeds.
    EXPECT_EQ(socket->Associate("", nullptr, port), c.mbAssociated);
    EXPECT_EQ(socket->LastError(), c.miError);
    if (c.mpLine != nullptr) {
      EXPECT_EQ(mLog.CountContaining(c.mpLine), 1u);
    }
    if (c.mbAssociated) {
      EXPECT_EQ(socket->RelayPort(), proxy.RelayPort());
    }
  }
}

// The resolver does know "socks.example". Even so, a proxy given by name is refused with
// kErrorNoProxy, and the proxy never sees a connection.
TEST_F(Socks5Test, AProxyNamedByHostNameIsRefusedBeforeAnyConnection) {
  testbed::FakeSocks5Proxy proxy;
  mResolver.Add("socks.example", {"127.0.0.1"});
  auto socket = std::make_unique<avs::CUdpSocketBySocks5>(mEnv);
  socket->Configure("socks.example", proxy.Port(), "", "");
  std::uint16_t port = 0;
  EXPECT_FALSE(socket->Associate("", nullptr, port));
  EXPECT_EQ(socket->LastError(), socks5::kErrorNoProxy);
  EXPECT_EQ(proxy.AcceptedCount(), 0u);

  socket = std::make_unique<avs::CUdpSocketBySocks5>(mEnv);
  // Port 1 on loopback has no listener. A failed connect gives the same kErrorNoProxy as a proxy
  // given by name.
  socket->Configure("127.0.0.1", 1, "", "");
  EXPECT_FALSE(socket->Associate("", nullptr, port));
  EXPECT_EQ(socket->LastError(), socks5::kErrorNoProxy) << "nothing listens there";
}

// The 256-byte user is refused before any connection is opened. The proxy's accept count of zero
// proves that the refusal comes from the client.
TEST_F(Socks5Test, CredentialsLongerThanAByteCountsAreRefused) {
  testbed::FakeSocks5Proxy proxy;
  auto socket = std::make_unique<avs::CUdpSocketBySocks5>(mEnv);
  socket->Configure("127.0.0.1", proxy.Port(), std::string(256, 'u'), "p");
  std::uint16_t port = 0;
  EXPECT_FALSE(socket->Associate("", nullptr, port));
  EXPECT_EQ(mLog.CountContaining("at most 255 bytes each"), 1u);
  EXPECT_EQ(proxy.AcceptedCount(), 0u);
}

TEST_F(Socks5Test, ASilentProxyFailsTheGreetingAfterSevenSeconds) {
  testbed::FakeClock clock;
  // The fake clock is installed in the environment before the socket is made, so every deadline
  // inside Associate reads this clock instead of real time.
  mEnv.mpClock = &clock;
  testbed::FakeSocks5Proxy::Options options;
  options.mbAnswerGreeting = false;
  testbed::FakeSocks5Proxy proxy(options);
  auto socket = std::make_unique<avs::CUdpSocketBySocks5>(mEnv);
  socket->Configure("127.0.0.1", proxy.Port(), "", "");
  // Associate blocks until the greeting deadline passes, so it runs on its own thread while the
  // test drives the clock.
  auto associated = std::async(std::launch::async, [&] {
    std::uint16_t port = 0;
    return socket->Associate("", nullptr, port);
  });
  // The deleter runs when the test leaves, including after a failed ASSERT. It pushes the clock
  // far past every deadline. It is declared after the future, so it is destroyed first. That lets
  // the blocked Associate return before the future's destructor waits on it.
  const std::shared_ptr<void> unblock(nullptr, [&](void*) { clock.Advance(kPatience.count() * 100); });
  // The first reading sets the deadline; the next ones are the wait.
  ASSERT_TRUE(clock.WaitForReadsAbove(1, kPatience));

  // ExpectFailsAfter is given the client's own timeout constant, so the test follows that constant
  // if it changes.
  ExpectFailsAfter(clock, associated, avs::CSocks5Client::kAnswerTimeoutMs);
  EXPECT_EQ(mLog.CountContaining("no answer to the greeting"), 1u);
}

// Three paths are tested. Relayed sends go out through the proxy's relay. SendToDirect skips the
// relay. Replies arriving at the transport are unwrapped only when they come from the relay
// itself.
TEST_F(Socks5Test, DatagramsTravelThroughTheRelayAndStraight) {
  testbed::FakeSocks5Proxy proxy;
  proxy.AddName("media-by-name.example", "127.0.0.1");
  CUdpPeer peer;
  UdpPtr transport = MakeUdp(avs::kProxySocks5, "127.0.0.1", proxy.Port());
  const int buffer = 65536;
  // The option is set before Bind and must succeed on the socks5 path as well.
  EXPECT_TRUE(transport->SetSockOpt(SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer)));
  ASSERT_TRUE(transport->Bind("ignored.example", 0));
  // On this path GetPort reports the relay port taken from the proxy's reply, not the port the
  // proxy listens on.
  EXPECT_EQ(transport->GetPort(), proxy.RelayPort()) << "the proxy port field is the relay's";
  EXPECT_EQ(transport->GetBoundAddress(), "127.0.0.1");
  EXPECT_NE(transport->GetBoundPort(), 0);
  EXPECT_TRUE(transport->IsProxyAlive());

  ASSERT_TRUE(transport->SentTo(Text("relayed").data(), 7, "127.0.0.1", peer.Port()));
  // A destination given by name is sent to the relay as a name. The fake resolves it through the
  // entry added by AddName above.
  ASSERT_TRUE(transport->SentTo(Text("by name").data(), 7, "media-by-name.example", peer.Port()));
  ASSERT_TRUE(transport->SendToDirect(Text("direct").data(), 6, "media.example", peer.Port()));
  // All three are counted first and then drained. Their arrival order is not fixed, so they are
  // sorted before comparing.
  ASSERT_TRUE(peer.WaitForCount(3, kPatience));
  std::vector<std::pair<std::string, std::uint16_t>> arrived;
  for (int i = 0; i < 3; ++i) {
    const auto datagram = peer.Receive(kPatience);
    ASSERT_TRUE(datagram);
    arrived.emplace_back(std::string(datagram->mBytes.begin(), datagram->mBytes.end()),
                         datagram->musFromPort);
  }
  std::sort(arrived.begin(), arrived.end());
  // The source port shows the path each datagram took. Relayed ones come from the relay, and the
  // direct one comes from the transport's own bound port.
  EXPECT_EQ(arrived, (std::vector<std::pair<std::string, std::uint16_t>>{
                         {"by name", proxy.RelayPort()},
                         {"direct", transport->GetBoundPort()},
                         {"relayed", proxy.RelayPort()}}));

  // Back through the relay: its header is taken off.
  ASSERT_TRUE(peer.SendRaw(Text("via relay"), "127.0.0.1", proxy.RelayPort()));
  // A reply from the relay has its SOCKS5 header stripped. The peer's address and port are
  // reported, not the relay's, and mucDirect is 0.
  SReceived received = Receive(*transport);
  ASSERT_TRUE(received.mbOk);
  EXPECT_EQ(received.mData, Text("via relay"));
  EXPECT_EQ(received.mstrAddress, "127.0.0.1");
  EXPECT_EQ(received.musPort, peer.Port());
  EXPECT_EQ(received.mucDirect, 0);

  // Straight from the peer, and from the relay's port number on another
  // address: both whole, with the direct flag.
  CUdpPeer impostor("127.0.0.2", proxy.RelayPort());
  ASSERT_TRUE(impostor.IsBound());
  for (CUdpPeer* sender : {&peer, &impostor}) {
    SCOPED_TRACE(sender->Address());
    // The payload is a well-formed relay datagram, so it would parse if the source check were
    // skipped. It must arrive unchanged with mucDirect 1.
    const Bytes relayLike = socks5::UdpDatagram(0x0100007F, 1, Text("x"));
    ASSERT_TRUE(sender->SendRaw(relayLike, "127.0.0.1", transport->GetBoundPort()));
    received = Receive(*transport);
    ASSERT_TRUE(received.mbOk);
    EXPECT_EQ(received.mData, relayLike);
    EXPECT_EQ(received.mstrAddress, sender->Address());
    EXPECT_EQ(received.mucDirect, 1);
  }
}

// Relayed datagrams that cannot be read are dropped one by one. The transport stays usable after
// each drop, as the final "after" datagram shows.
TEST_F(Socks5Test, RelayedDatagramsThatCannotBeReadAreDropped) {
  testbed::FakeSocks5Proxy proxy;
  UdpPtr transport = MakeUdp(avs::kProxySocks5, "127.0.0.1", proxy.Port());
  ASSERT_TRUE(transport->Bind(nullptr, 0));
  // UdpDatagram with a name returns an optional, so it is dereferenced here. The numeric overload
  // is used as bytes directly.
  const Bytes byName = *socks5::UdpDatagram("peer.example", 4000, Text("named"));
  Bytes fragment = socks5::UdpDatagram(0x0100007F, 4000, Text("fragment"));
  fragment[2] = 0x01;
  Bytes ipv6 = socks5::UdpDatagram(0x0100007F, 4000, Text("ipv6"));
  ipv6[3] = 0x04;

  // Through Receive, which reports a text address, a named source is delivered with its name and
  // port.
  ASSERT_TRUE(proxy.SendFromRelay(byName));
  SReceived received = Receive(*transport);
  ASSERT_TRUE(received.mbOk);
  EXPECT_EQ(received.mData, Text("named"));
  EXPECT_EQ(received.mstrAddress, "peer.example");
  EXPECT_EQ(received.musPort, 4000);
  EXPECT_EQ(received.mucDirect, 0);

  // The same datagram is sent again for RecvFromAddr. It can only report a numeric address, so it
  // drops the datagram and logs it.
  ASSERT_TRUE(proxy.SendFromRelay(byName));
  std::uint8_t buffer[64];
  int size = sizeof(buffer);
  std::uint32_t address = 0;
  EXPECT_FALSE(transport->RecvFromAddr(buffer, &size, &address, nullptr, nullptr))
      << "a name is no numeric source";
  EXPECT_EQ(mLog.CountContaining("dropped a relayed datagram from peer.example"), 1u);

  // The fragment and the datagram with address type 4 each fail to parse. Each one adds the same
  // log line, hence the count of 2.
  for (const Bytes* damaged : {&fragment, &ipv6}) {
    ASSERT_TRUE(proxy.SendFromRelay(*damaged));
    EXPECT_FALSE(Receive(*transport).mbOk);
  }
  EXPECT_EQ(mLog.CountContaining("its header is cut short, a fragment or of an unknown address type"), 2u);
  // The 100-byte payload is one byte more than the 99-byte buffer. It fails instead of being cut
  // short.
  ASSERT_TRUE(proxy.SendFromRelay(socks5::UdpDatagram(0x0100007F, 4000, Bytes(100, 7))));
  EXPECT_FALSE(Receive(*transport, 99).mbOk) << "longer than the buffer";
  // A normal datagram after all the drops still arrives, so no drop above left the transport
  // stuck.
  ASSERT_TRUE(proxy.SendFromRelay(socks5::UdpDatagram(0x0100007F, 4000, Text("after"))));
  EXPECT_EQ(Receive(*transport).mData, Text("after"));
}

// A SOCKS5 association lasts only as long as its control connection, so closing that connection
// from the proxy side must show up in IsProxyAlive.
TEST_F(Socks5Test, TheAssociationEndsWithTheControlConnection) {
  testbed::FakeSocks5Proxy proxy;
  UdpPtr transport = MakeUdp(avs::kProxySocks5, "127.0.0.1", proxy.Port());
  ASSERT_TRUE(transport->Bind(nullptr, 0));
  ASSERT_TRUE(transport->IsProxyAlive());
  // The close is noticed asynchronously, so the loop below polls until IsProxyAlive turns false or
  // kPatience runs out.
  proxy.CloseLatest();
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (transport->IsProxyAlive() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_FALSE(transport->IsProxyAlive());
  // Sends fail once the transport closed the connection that ended.
  EXPECT_TRUE(transport->Close());
  // After Close there is no control connection, so SentTo fails with kTransportNotOpened instead
  // of a proxy send error.
  EXPECT_FALSE(transport->SentTo(Text("x").data(), 1, "127.0.0.1", 9));
  EXPECT_EQ(transport->GetLastError(), avs::kTransportNotOpened);
  // Bind runs the handshake again, so a closed transport can be revived without making a new
  // object.
  ASSERT_TRUE(transport->Bind(nullptr, 0)) << "a new association after a new bind";
  ASSERT_TRUE(transport->IsProxyAlive());
}

TEST_F(Socks5Test, AFailedRelaySendClosesThePathUntilTheNextBind) {
  testbed::FakeSocks5Proxy proxy;
  UdpPtr transport = MakeUdp(avs::kProxySocks5, "127.0.0.1", proxy.Port());
  ASSERT_TRUE(transport->Bind(nullptr, 0));
  // Shutdown leaves the transport bound, but the next relay send fails. That failure gives
  // kTransportProxySendFailed and leaves IsOpen at 0 until the next Bind.
  transport->Shutdown();
  EXPECT_FALSE(transport->SentTo(Text("x").data(), 1, "127.0.0.1", 9));
  EXPECT_EQ(transport->GetLastError(), avs::kTransportProxySendFailed);
  EXPECT_EQ(transport->IsOpen(), 0);

  // This is the raw socket class, whose send methods take the address first and return -1 on
  // failure. A closed one with no control connection refuses both relayed and direct sends.
  avs::CUdpSocketBySocks5 closed(mEnv);
  closed.Close();
  EXPECT_EQ(closed.SentTo("127.0.0.1", 9, Text("x").data(), 1), -1) << "no control connection";
  EXPECT_EQ(closed.SendToDirect("127.0.0.1", 9, Text("x").data(), 1), -1);
}

TEST_F(Socks5Test, StreamsConnectAndBindThroughTheProxy) {
  testbed::FakeSocks5Proxy proxy;
  proxy.AddName("echo.example", "127.0.0.1");
  CEchoServer echo;
  // Each pass opens its own stream and handshake. The numeric host goes as an address and the
  // named one as a name, which the fake resolves through AddName.
  for (const char* host : {"127.0.0.1", "echo.example"}) {
    SCOPED_TRACE(host);
    TcpPtr stream = MakeTcp(avs::kProxySocks5, "127.0.0.1", proxy.Port());
    ASSERT_TRUE(stream->Connect(host, echo.Port()));
    ASSERT_TRUE(stream->Send(Text("ping").data(), 4));
    EXPECT_EQ(ReceiveStream(*stream, 4), Text("ping"));
  }
  // Handshake index 1 is the second pass, the one by name. Byte 3 of its request is the address
  // type.
  const auto byName = proxy.WaitForHandshake(1, kPatience);
  ASSERT_TRUE(byName);
  EXPECT_EQ(byName->mRequest[3], socks5::kAddressName);

  TcpPtr listener = MakeTcp(avs::kProxySocks5, "127.0.0.1", proxy.Port());
  std::uint16_t port = 0;
  // Listen issues a SOCKS5 bind. The port returned is where the proxy listens for the peer, not a
  // local port.
  ASSERT_TRUE(listener->Listen("127.0.0.1", &port));
  EXPECT_NE(port, 0) << "the port the proxy listens on";
  // Accept blocks until the proxy reports the incoming peer, so it runs on its own thread while
  // the peer connects.
  auto accepted = std::async(std::launch::async, [&] { return listener->Accept(); });
  const int peer = testbed::ConnectLoopback(htonl(INADDR_LOOPBACK), port);
  ASSERT_GE(peer, 0);
  ASSERT_EQ(accepted.wait_for(kPatience), std::future_status::ready);
  // The accepted descriptor reads what the peer wrote, and the listener's Send reaches the peer,
  // so data flows both ways through the proxy.
  const int descriptor = accepted.get();
  ASSERT_GE(descriptor, 0);
  ASSERT_TRUE(testbed::WriteText(peer, "from the peer"));
  EXPECT_EQ(testbed::ReadExactly(descriptor, 13, kPatience), Text("from the peer"));
  ASSERT_TRUE(listener->Send(Text("back").data(), 4));
  EXPECT_EQ(testbed::ReadExactly(peer, 4, kPatience), Text("back"));
  ::close(descriptor);
  ::close(peer);
}

// Dante, the SOCKS5 server of the system's packages, on a loopback port.
class DanteTest : public CProxyFixture {
 protected:
  // The test is skipped only when no Dante binary is found. If Dante is installed but fails to
  // start, the test fails, with the reason attached.
  void SetUp() override {
    std::string why;
    mDante = testbed::CRealProxy::StartDante(why);
    if (!mDante && testbed::CRealProxy::DantePath().empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(mDante) << why;
  }

  std::unique_ptr<testbed::CRealProxy> mDante;
};

TEST_F(DanteTest, DatagramsTravelBothWaysThroughDante) {
  CUdpPeer peer;
  UdpPtr transport = MakeUdp(avs::kProxySocks5, "127.0.0.1", mDante->Port());
  // Dante's log is attached to each failure, because a refused association leaves its reason only
  // there.
  ASSERT_TRUE(transport->Bind(nullptr, 0)) << mDante->Log();
  const std::uint16_t relayPort = transport->GetPort();
  ASSERT_TRUE(transport->IsProxyAlive());

  ASSERT_TRUE(transport->SentTo(Text("to the peer").data(), 11, "127.0.0.1", peer.Port()));
  const auto arrived = peer.Receive(kPatience);
  ASSERT_TRUE(arrived) << mDante->Log();
  EXPECT_EQ(arrived->mBytes, Text("to the peer"));

  // The peer answers to the source of the datagram it got, which is Dante's relay. The reply must
  // come back through the relay and be unwrapped, with mucDirect 0.
  ASSERT_TRUE(peer.Reply(*arrived, Text("to the client")));
  const SReceived received = Receive(*transport);
  ASSERT_TRUE(received.mbOk);
  EXPECT_EQ(received.mData, Text("to the client"));
  EXPECT_EQ(received.mstrAddress, "127.0.0.1");
  EXPECT_EQ(received.musPort, peer.Port());
  EXPECT_EQ(received.mucDirect, 0) << "came through the relay at port " << relayPort;
}

TEST_F(DanteTest, AStreamConnectsThroughDante) {
  CEchoServer echo;
  TcpPtr stream = MakeTcp(avs::kProxySocks5, "127.0.0.1", mDante->Port());
  ASSERT_TRUE(stream->Connect("127.0.0.1", echo.Port())) << mDante->Log();
  // 100000 bytes is far more than one segment, so both the send and the echoed reply travel in
  // many pieces. ReceiveStream must gather all of them in order.
  const Bytes message(100000, 'm');
  ASSERT_TRUE(stream->Send(message.data(), static_cast<int>(message.size())));
  EXPECT_EQ(ReceiveStream(*stream, message.size()), message);
}

}  // namespace

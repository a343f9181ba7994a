// The datagram transport over a TCP relay (proxy kind 7), end to end on
// loopback: the transport, testbed's fake relay and a UDP peer behind it.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "avs/net/RelayLink.h"
#include "testbed/UdpPeer.h"
#include "testbed/proxy/FakeRelay.h"
#include "tests/avs/net/ProxyTestSupport.h"

namespace {

using namespace proxytest;

// Fixture that gives each test its own fake relay, teaches the relay a name the local lookup does
// not know, and points the settings at the relay's port; the second constructor lets subclasses
// pass relay options.
class RelayTransportTest : public CProxyFixture {
 protected:
  RelayTransportTest() : RelayTransportTest(testbed::FakeRelay::Options()) {}
  explicit RelayTransportTest(const testbed::FakeRelay::Options& aOptions)
      : mRelay(std::make_unique<testbed::FakeRelay>(aOptions)) {
    mRelay->AddName("relay-only.example", "127.0.0.1");
    NameRelay("127.0.0.1", mRelay->Port());
  }

  // The empty host and port 0 do not choose the relay: Bind takes it from the settings written by
  // NameRelay, as the last test shows by rewriting them between binds.
  UdpPtr MakeRelayTransport() { return MakeUdp(avs::kProxyTcpRelay, "", 0); }
  UdpPtr BoundRelayTransport() {
    UdpPtr transport = MakeRelayTransport();
    // EXPECT rather than ASSERT, since a helper that returns a value cannot use ASSERT.
    EXPECT_TRUE(transport->Bind(nullptr, 5000));
    return transport;
  }

  std::unique_ptr<testbed::FakeRelay> mRelay;
};

TEST_F(RelayTransportTest, BindRegistersAndTakesThePublicAddress) {
  UdpPtr transport = MakeRelayTransport();
  ASSERT_TRUE(transport->Bind("127.0.0.1", 5000));
  EXPECT_EQ(transport->IsOpen(), 1);
  EXPECT_EQ(transport->GetBoundAddress(), "127.0.0.1");
  // Both ports report the relay's public port, where peers reach this transport, not a local
  // socket port.
  EXPECT_EQ(transport->GetBoundPort(), mRelay->PublicPort());
  EXPECT_EQ(transport->GetPort(), mRelay->PublicPort());
  EXPECT_EQ(transport->GetLastError(), avs::kTransportOk);

  // The first body is the registration: 12 bytes starting with 0x01, then the machine name's four
  // address bytes in network order when the name is a dotted IPv4 address (at most 15 characters),
  // all 0xFF otherwise, with flag 0x01.
  ASSERT_TRUE(mRelay->WaitForBodies(1, kPatience));
  const testbed::FakeRelay::Received registration = mRelay->Bodies()[0];
  // The machine's name is not a dotted address, so the field is all ones.
  in_addr named{};
  const bool dotted = inet_pton(AF_INET, MachineName().substr(0, 15).c_str(), &named) == 1;
  Bytes expected = {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x00, 0x00};
  if (dotted) std::memcpy(&expected[2], &named.s_addr, 4);
  EXPECT_EQ(registration.mBody, expected);
  EXPECT_EQ(registration.mucFlag, 0x01);

  // Later frames count on from the registration's sequence.
  CUdpPeer peer;
  ASSERT_TRUE(transport->SentTo(Text("one").data(), 3, "127.0.0.1", peer.Port()));
  ASSERT_TRUE(transport->SentTo(Text("two").data(), 3, "127.0.0.1", peer.Port()));
  ASSERT_TRUE(mRelay->WaitForBodies(3, kPatience));
  const auto bodies = mRelay->Bodies();
  // The casts let the sequence wrap past 65535 back to 0.
  EXPECT_EQ(bodies[1].musSequence, static_cast<std::uint16_t>(registration.musSequence + 1));
  EXPECT_EQ(bodies[2].musSequence, static_cast<std::uint16_t>(registration.musSequence + 2));
}

// Four ways of naming the peer each produce one datagram from the relay's public port, and a reply
// comes back with the peer's address and port.
TEST_F(RelayTransportTest, DatagramsTravelBothWaysThroughTheRelay) {
  CUdpPeer peer;
  UdpPtr transport = BoundRelayTransport();
  in_addr loopback{};
  inet_pton(AF_INET, "127.0.0.1", &loopback);
  ASSERT_TRUE(transport->SentTo(Text("dotted").data(), 6, "127.0.0.1", peer.Port()));
  ASSERT_TRUE(transport->SendToDirect(Text("looked up").data(), 9, "media.example", peer.Port()));
  ASSERT_TRUE(transport->SendToAddr(Text("numeric").data(), 7, loopback.s_addr, peer.Port()));
  ASSERT_TRUE(transport->SentTo(Text("by name").data(), 7, "relay-only.example", peer.Port()));
  ASSERT_TRUE(peer.WaitForCount(4, kPatience));
  for (const char* expected : {"dotted", "looked up", "numeric", "by name"}) {
    const auto datagram = peer.Receive(kPatience);
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->mBytes, Text(expected));
    EXPECT_EQ(datagram->musFromPort, mRelay->PublicPort()) << "sent from the relay";
  }
  // A name the local lookup knows goes as an address; only an unknown one
  // goes to the relay by name.
  const auto bodies = mRelay->Bodies();
  // Five bodies: the registration and then the four sends in order. Body 2, for media.example,
  // which the local lookup resolves, starts with 0x03; body 4, for the relay-only name, starts
  // with 0x06.
  ASSERT_EQ(bodies.size(), 5u);
  EXPECT_EQ(bodies[2].mBody[0], 0x03);
  EXPECT_EQ(bodies[4].mBody[0], 0x06);

  ASSERT_TRUE(peer.SendRaw(Text("answer"), "127.0.0.1", mRelay->PublicPort()));
  const SReceived received = Receive(*transport);
  ASSERT_TRUE(received.mbOk);
  EXPECT_EQ(received.mData, Text("answer"));
  EXPECT_EQ(received.mstrAddress, "127.0.0.1");
  EXPECT_EQ(received.musPort, peer.Port());
  // mucDirect is 0 because the datagram came through the relay.
  EXPECT_EQ(received.mucDirect, 0);
  EXPECT_EQ(transport->GetPeerPort(), peer.Port());
}

// Audio-sized and video-sized datagrams in bursts, as a speaking mic sends
// them: every one arrives, whole and in order, both ways.
TEST_F(RelayTransportTest, BurstsOfMediaSizedDatagramsArriveWholeAndInOrder) {
  // The transport sends 300 datagrams on another thread while the main thread pushes 300 through
  // the relay's public port. Every third one is 1200 to 1399 bytes and the rest 160 to 199 (index
  // 3 gives 1203 bytes starting with 3), with contents taken from the index, so any loss, merge or
  // reordering fails the comparison.
  CUdpPeer peer;
  UdpPtr transport = BoundRelayTransport();
  constexpr int kCount = 300;
  const auto datagram = [](int aiIndex) {
    Bytes bytes(aiIndex % 3 == 0 ? 1200 + aiIndex % 200 : 160 + aiIndex % 40);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(aiIndex + i);
    return bytes;
  };
  auto sender = std::async(std::launch::async, [&] {
    for (int i = 0; i < kCount; ++i) {
      const Bytes bytes = datagram(i);
      if (!transport->SentTo(bytes.data(), static_cast<int>(bytes.size()), "127.0.0.1", peer.Port())) {
        return false;
      }
    }
    return true;
  });
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(peer.SendRaw(datagram(i), "127.0.0.1", mRelay->PublicPort()));
  }
  for (int i = 0; i < kCount; ++i) {
    const SReceived received = Receive(*transport);
    ASSERT_TRUE(received.mbOk) << i;
    ASSERT_EQ(received.mData, datagram(i)) << i;
  }
  // get() comes after the receive loop, so both directions are in flight at once; the sender
  // returns false at the first failed send.
  ASSERT_TRUE(sender.get());
  for (int i = 0; i < kCount; ++i) {
    const auto arrived = peer.Receive(kPatience);
    ASSERT_TRUE(arrived) << i;
    ASSERT_EQ(arrived->mBytes, datagram(i)) << i;
  }
}

// The relay writes garbage, one frame in two pieces, a frame with one byte near its end changed, a
// body claiming 64 data bytes but holding 3, a 1500-byte datagram and a last good one. Only
// "split", put back together from its two pieces, and "after" are handed up; the oversized
// datagram fails one receive and is gone, and each of the short body and the oversized datagram
// logs one line.
TEST_F(RelayTransportTest, DamagedAndOversizedFramesFromTheRelayAreDropped) {
  UdpPtr transport = BoundRelayTransport();
  const auto datagram = [&](const std::string& astrText) {
    return mRelay->Frame(testbed::FakeRelay::DatagramBody("127.0.0.1", 4000, Text(astrText)));
  };
  Bytes badLength = datagram("bad length");
  badLength[badLength.size() - 2] ^= 0x08;
  Bytes shortBody = testbed::FakeRelay::DatagramBody("127.0.0.1", 4000, Text("cut"));
  shortBody[11] = 0x40;  // claims 64 data bytes
  const Bytes split = datagram("split");

  ASSERT_TRUE(mRelay->SendRaw(Text("garbage\x01\x02")));
  ASSERT_TRUE(mRelay->SendRaw(Bytes(split.begin(), split.begin() + 10)));
  ASSERT_TRUE(mRelay->SendRaw(Bytes(split.begin() + 10, split.end())));
  ASSERT_TRUE(mRelay->SendRaw(badLength));
  ASSERT_TRUE(mRelay->SendRaw(mRelay->Frame(shortBody)));
  ASSERT_TRUE(mRelay->SendRaw(datagram(std::string(1500, 'v'))));
  ASSERT_TRUE(mRelay->SendRaw(datagram("after")));

  SReceived received = Receive(*transport);
  ASSERT_TRUE(received.mbOk);
  EXPECT_EQ(received.mData, Text("split"));
  EXPECT_EQ(received.musPort, 4000);
  received = Receive(*transport, 1000);
  EXPECT_FALSE(received.mbOk) << "larger than the buffer";
  EXPECT_TRUE(received.mData.empty());
  received = Receive(*transport, 1000);
  ASSERT_TRUE(received.mbOk);
  EXPECT_EQ(received.mData, Text("after")) << "the long datagram is not delivered later";
  EXPECT_EQ(mLog.CountContaining("shorter than its header or its data length"), 1u);
  EXPECT_EQ(mLog.CountContaining("dropped a datagram of 1500 bytes from 127.0.0.1:4000"), 1u);
}

// Once the relay closes its end, a receive fails; a send may still be taken until the system
// notices the close, so up to 50 are tried before the error must be kTransportSendRefused.
TEST_F(RelayTransportTest, ABrokenConnectionFailsSendsAndReceives) {
  UdpPtr transport = BoundRelayTransport();
  mRelay->CloseLatest();
  const SReceived received = Receive(*transport);
  EXPECT_FALSE(received.mbOk);
  // The connection's end is seen by a send once the system has noticed it.
  bool sent = true;
  for (int i = 0; i < 50 && sent; ++i) sent = transport->SentTo(Text("x").data(), 1, "127.0.0.1", 9);
  EXPECT_FALSE(sent);
  EXPECT_EQ(transport->GetLastError(), avs::kTransportSendRefused);
}

// Nothing listens on loopback port 1, so the connect fails and is logged with the address; a host
// with no IPv4 address fails with its own line, and the transport stays closed. The same object
// binds once the settings name the relay.
TEST_F(RelayTransportTest, BindFailsWithoutARelayAndSucceedsOnceOneIsNamed) {
  WriteSettings("[Server]\nIP=127.0.0.1\nPort=1\n");
  UdpPtr transport = MakeRelayTransport();
  EXPECT_FALSE(transport->Bind(nullptr, 5000));
  EXPECT_EQ(mLog.CountContaining("cannot connect to the relay at 127.0.0.1:1"), 1u);
  WriteSettings("[Server]\nIP=unknown.example\nPort=1\n");
  EXPECT_FALSE(transport->Bind(nullptr, 5000));
  EXPECT_EQ(mLog.CountContaining("relay unknown.example has no IPv4 address"), 1u);
  EXPECT_EQ(transport->IsOpen(), 0);

  // The file is read at every bind.
  NameRelay("127.0.0.1", mRelay->Port());
  EXPECT_TRUE(transport->Bind(nullptr, 5000));
  EXPECT_EQ(transport->GetBoundPort(), mRelay->PublicPort());
}

// The relay answers the registration with result 0.
class RefusingRelayTest : public RelayTransportTest {
 protected:
  static testbed::FakeRelay::Options Refusing() {
    testbed::FakeRelay::Options options;
    options.mucRegistrationResult = 0;
    return options;
  }
  RefusingRelayTest() : RelayTransportTest(Refusing()) {}
};

TEST_F(RefusingRelayTest, ARefusedRegistrationFailsBind) {
  UdpPtr transport = MakeRelayTransport();
  EXPECT_FALSE(transport->Bind(nullptr, 5000));
  EXPECT_EQ(mLog.CountContaining("the relay refused the registration"), 1u);
}

// The relay never answers the registration; the fake clock lets the test decide when the answer
// time runs out.
class SilentRelayTest : public RelayTransportTest {
 protected:
  static testbed::FakeRelay::Options Silent() {
    testbed::FakeRelay::Options options;
    options.mbAnswerRegistration = false;
    return options;
  }
  SilentRelayTest() : RelayTransportTest(Silent()) { mEnv.mpClock = &mClock; }

  testbed::FakeClock mClock;
};

// Bind runs on another thread. The shared_ptr's deleter pushes the clock far ahead when the test
// body ends, even after a failed ASSERT, so the bind returns before the future's destructor waits
// for it.
TEST_F(SilentRelayTest, AnUnansweredRegistrationFailsBindAfterFiveSeconds) {
  UdpPtr transport = MakeRelayTransport();
  auto bind = std::async(std::launch::async, [&] { return transport->Bind(nullptr, 5000); });
  // Should a check fail, the bind still ends before the future waits for it.
  const std::shared_ptr<void> unblock(nullptr, [&](void*) { mClock.Advance(kPatience.count() * 100); });
  ASSERT_TRUE(mRelay->WaitForBodies(1, kPatience)) << "the registration was sent";

  ExpectFailsAfter(mClock, bind, avs::kRelayAnswerTimeoutMs);
  EXPECT_EQ(mLog.CountContaining("no answer to the registration within 5000 ms"), 1u);
}

}  // namespace

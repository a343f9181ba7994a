// The data transfer end to end on loopback: a real datagram transport bound
// on 127.0.0.1 and testbed's UDP peer playing the media server, with the
// test thread playing the transfer layer's time thread on a fake clock.
#include "avs/transfer/DataTransfer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "avs/net/Transport.h"
#include "avs/rtp/RtpPacket.h"
#include "avs/transfer/SocketEvent.h"
#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"
#include "testbed/UdpPeer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
// Bound on every wait for a datagram or a delivery, so a packet that never comes fails the test
// instead of hanging it.
constexpr milliseconds kPatience(10000);

constexpr std::int64_t kSequenceStart = 41;  // the first reliable packet is 42 (0x2A)

// An acknowledgement as a media server writes it.
Bytes Acknowledgement(std::uint16_t ausSequence) {
  // Twenty bytes: a 12-byte header with X set and the sequence low byte first in bytes 2 and 3,
  // four extension-header bytes, then 'E','C','H','O'. The receive-thread test checks each
  // acknowledgement the transfer sends against exactly this form.
  return {0x90, 0x6E, static_cast<std::uint8_t>(ausSequence), static_cast<std::uint8_t>(ausSequence >> 8),
          0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00, 'E', 'C', 'H', 'O'};
}

std::uint16_t SequenceOf(const Bytes& aDatagram) {
  // Reads bytes 2 and 3 low byte first, as the engine writes sequences. Bytes 0x2A, 0x00 give 42,
  // and 0xFF, 0xFF give 65535. The shift binds tighter than the |.
  return static_cast<std::uint16_t>(aDatagram[2] | aDatagram[3] << 8);
}

bool AsksForAcknowledgement(const Bytes& aDatagram) {
  // True when X (bit 0x10 of byte 0) and M (bit 0x80 of byte 1) are both set, the pair the wire
  // tests show on packets that want an acknowledgement. The size check keeps the header and the
  // extension header inside the datagram.
  return aDatagram.size() >= 16 && (aDatagram[0] & 0x10) != 0 && (aDatagram[1] & 0x80) != 0;
}

// Records what the receive thread hands on.
class RecordingOwner final : public avs::ISocketEvent {
 public:
  // One call from the receive thread, copied out so checks can run after the packet is gone. mbRaw
  // tells OnRecvRaw from OnRecv, and miPayloadLength is filled only on the parsed path.
  struct SEvent {
    bool mbRaw = false;
    Bytes mBytes;
    int miPayloadLength = 0;
    std::string mstrAddress;
    std::uint16_t musPort = 0;
    std::uint8_t mucDirect = 0;
  };

  // Runs the hook first and copies the bytes afterwards, so a change the hook makes shows in the
  // record.
  void OnRecv(avs::CRtpPacket& aPacket, const char* apAddress, std::uint16_t ausPort,
              std::uint8_t aucDirect) override {
    if (mOnRecv) mOnRecv(aPacket);
    Add({false, Bytes(aPacket.Data(), aPacket.Data() + aPacket.Size()), aPacket.PayloadLength(),
         apAddress, ausPort, aucDirect});
  }
  void OnRecvRaw(std::span<const std::uint8_t> aData, const char* apAddress,
                 std::uint16_t ausPort, std::uint8_t aucDirect) override {
    Add({true, Bytes(aData.begin(), aData.end()), 0, apAddress, ausPort, aucDirect});
  }

  // Blocks until at least auiCount events exist and returns false once kPatience passes without
  // that. The predicate also absorbs spurious wakeups.
  bool WaitForCount(std::size_t auiCount) {
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, kPatience, [&] { return mEvents.size() >= auiCount; });
  }
  // Returns a copy taken under the lock, so the caller can read it while the receive thread keeps
  // appending.
  std::vector<SEvent> Events() {
    std::lock_guard<std::mutex> lock(mLock);
    return mEvents;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mLock);
    return mEvents.size();
  }

  // Runs inside OnRecv, on the receive thread; set before traffic starts.
  std::function<void(avs::CRtpPacket&)> mOnRecv;

 private:
  // Notifies after the lock is released, so a woken waiter does not block again on mLock.
  void Add(SEvent aEvent) {
    {
      std::lock_guard<std::mutex> lock(mLock);
      mEvents.push_back(std::move(aEvent));
    }
    mChanged.notify_all();
  }

  std::mutex mLock;
  std::condition_variable mChanged;
  std::vector<SEvent> mEvents;
};

// Hands the transport back through Release instead of delete.
struct SReleaser {
  void operator()(avs::IUDP* apTransport) const { apTransport->Release(); }
};

class DataTransferTest : public ::testing::Test {
 protected:
  DataTransferTest() {
    mEnv.mpClock = &mClock;
    mEnv.mpLog = &mLog;
    mEnv.mpResolver = &mResolver;
    avs::IUDP* transport = nullptr;
    EXPECT_TRUE(avs::CreateTransport("UDP", &transport, mEnv));
    mTransport.reset(transport);
    EXPECT_TRUE(mTransport->Create());
    EXPECT_TRUE(mTransport->Bind("127.0.0.1", 0));
    musPort = mTransport->GetBoundPort();
  }
  // Destroys the transfer before the owner, peer and transport it was handed in Open.
  ~DataTransferTest() override { mTransfer.reset(); }

  void Open(std::int64_t aiSequenceStart = kSequenceStart) {
    // aiSequenceStart is the number before the first one sent: with the default 41, the first
    // reliable packet carries 42.
    mTransfer = std::make_unique<avs::CRTPDataTransfer>(mEnv, aiSequenceStart);
    ASSERT_TRUE(mTransfer->Open(&mOwner, mTransport.get()));
  }

  bool SendControl(const Bytes& aPayload, const avs::STRU_RESEND_OPTION* apOption) {
    // Every control send goes to the peer's port with direct 0.
    return mTransfer->SendControlData(aPayload, "127.0.0.1", mPeer.Port(), 0, apOption);
  }

  // Sends `aDatagrams` from `aFrom`, then a media packet as a barrier: once
  // the owner has it, the receive thread has handled all of them. Returns
  // what the owner got in between.
  std::vector<RecordingOwner::SEvent> SendAndSettle(const std::vector<Bytes>& aDatagrams,
                                                    CUdpPeer* apFrom = nullptr) {
    CUdpPeer& from = apFrom != nullptr ? *apFrom : mPeer;
    // Events past this count belong to this call.
    const std::size_t before = mOwner.Count();
    for (const Bytes& datagram : aDatagrams) EXPECT_TRUE(from.SendRaw(datagram, "127.0.0.1", musPort));
    // A new mark for each call, so a barrier left from an earlier call cannot end this one. Byte 3
    // is fixed at 0xBA to set barriers apart from other media.
    const std::uint8_t mark = ++mucBarrier;
    EXPECT_TRUE(from.SendRaw({0x80, 0x1D, mark, 0xBA, 0, 0, 0, 0, 0, 0, 0, 0}, "127.0.0.1", musPort));
    std::vector<RecordingOwner::SEvent> events;
    for (;;) {
      // Waits for one event more than examined so far. With before at 3, the first pass waits for
      // 4 events and reads index 3.
      if (!mOwner.WaitForCount(before + events.size() + 1)) {
        ADD_FAILURE() << "the barrier never arrived";
        return events;
      }
      RecordingOwner::SEvent last = mOwner.Events()[before + events.size()];
      // Only the 12-byte parsed packet with this mark and 0xBA ends the loop. Anything that
      // arrived first is returned to the caller.
      if (!last.mbRaw && last.mBytes.size() == 12 && last.mBytes[2] == mark && last.mBytes[3] == 0xBA) {
        return events;
      }
      events.push_back(std::move(last));
    }
  }

  // Makes the transfer send a marker to the peer and waits for it, so that
  // everything sent before has arrived; returns what came before it.
  std::vector<Bytes> DrainPeer() {
    // The marker goes out through OnSendData as a plain datagram, behind everything the transfer
    // sent before it.
    const Bytes marker = {'M', 'A', 'R', 'K'};
    EXPECT_TRUE(mTransfer->OnSendData(marker, "127.0.0.1", mPeer.Port(), 0));
    std::vector<Bytes> received;
    for (;;) {
      auto datagram = mPeer.Receive(kPatience);
      if (!datagram) {
        ADD_FAILURE() << "the marker never arrived";
        return received;
      }
      if (datagram->mBytes == marker) return received;
      // Everything before the marker must come from the transfer's bound socket.
      EXPECT_EQ(datagram->musFromPort, musPort);
      received.push_back(std::move(datagram->mBytes));
    }
  }

  // Plays the time thread from now for `aiMs`, a sweep every 10 ms.
  void SweepFor(std::int64_t aiMs) {
    // Moves the clock before each sweep: 3000 ms is 300 steps of 10 ms, each followed by one
    // ResendSweep.
    for (std::int64_t elapsed = 0; elapsed < aiMs; elapsed += 10) {
      mClock.Advance(10);
      mTransfer->ResendSweep();
    }
  }

  testbed::FakeClock mClock;
  testbed::RecordingLogSink mLog;
  testbed::TableNameResolver mResolver;
  avs::SEnv mEnv;
  std::unique_ptr<avs::IUDP, SReleaser> mTransport;
  std::uint16_t musPort = 0;
  CUdpPeer mPeer;
  RecordingOwner mOwner;
  std::unique_ptr<avs::CRTPDataTransfer> mTransfer;
  // The last barrier mark used; as a uint8 it wraps after 255 calls.
  std::uint8_t mucBarrier = 0;
};

TEST_F(DataTransferTest, ReliablePacketsOnTheWire) {
  Open();
  const Bytes payload = {0xC0, 0xDE};
  // The first field is the number of copies per sending and the second the number of sendings.
  // Only more than one sending makes the packet set X and M, carry an extension header and stay
  // pending.
  const avs::STRU_RESEND_OPTION askOnce{1, 3, 800}, sendOnce{1, 1, 800}, noAttempts{1, 0, 800};
  EXPECT_TRUE(SendControl(payload, &askOnce));
  EXPECT_TRUE(mTransfer->SendReliableData(payload, "127.0.0.1", mPeer.Port(), 0, &askOnce));
  EXPECT_TRUE(SendControl(payload, &sendOnce));
  EXPECT_TRUE(SendControl(payload, &noAttempts));
  EXPECT_TRUE(SendControl(payload, nullptr));
  // Reliable data with no option goes out as a plain header, like the plain control sends, but
  // with payload type 110 instead of 104.
  EXPECT_TRUE(mTransfer->SendReliableData(payload, "127.0.0.1", mPeer.Port(), 1, nullptr));
  // clang-format off
  const std::vector<Bytes> expected = {
      // control, acknowledgement wanted: X, M, an empty extension
      {0x90, 0xE8, 0x2A, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xDE},
      // reliable data, acknowledgement wanted
      {0x90, 0xEE, 0x2B, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xDE},
      // one attempt, no attempts, no options: a plain header
      {0x80, 0x68, 0x2C, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xDE},
      {0x80, 0x68, 0x2D, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xDE},
      {0x80, 0x68, 0x2E, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xDE},
      {0x80, 0x6E, 0x2F, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xDE},
  };
  // clang-format on
  EXPECT_EQ(DrainPeer(), expected);
  // The pending ones are 42 and 43, the two sent with askOnce.
  EXPECT_EQ(mTransfer->PendingCount(), 2u) << "only the two that asked are kept";
}

TEST_F(DataTransferTest, PayloadsUpToTheLimitAreSent) {
  Open();
  const avs::STRU_RESEND_OPTION ask{1, 3, 800};
  // A 1024-byte payload is the largest accepted; one byte more is refused with or without options.
  EXPECT_TRUE(SendControl(Bytes(1024, 0x5A), &ask));
  EXPECT_FALSE(SendControl(Bytes(1025, 0x5A), &ask));
  EXPECT_FALSE(SendControl(Bytes(1025, 0x5A), nullptr));
  EXPECT_TRUE(SendControl({}, nullptr)) << "an empty payload is a packet too";
  const std::vector<Bytes> received = DrainPeer();
  ASSERT_EQ(received.size(), 2u);
  // The first packet asked for an acknowledgement, so 16 bytes of header and extension header come
  // before its payload. The empty one at index 1 is a bare 12-byte header.
  EXPECT_EQ(received[0].size(), 16u + 1024u);
  EXPECT_EQ(SequenceOf(received[0]), 42);
  EXPECT_EQ(received[1].size(), 12u);
  EXPECT_EQ(SequenceOf(received[1]), 43) << "a refused payload takes no sequence number";
  EXPECT_EQ(mTransfer->PendingCount(), 1u);
}

TEST_F(DataTransferTest, ResendsStopOnlyForAnAcknowledgementFromTheDestination) {
  CUdpPeer otherPort;
  ASSERT_TRUE(otherPort.IsBound());
  enum class Ack { kNone, kFromDestination, kFromOtherPort };
  struct {
    const char* mpCase;
    std::int32_t miCopies;
    Ack mAck;
    std::size_t muiDatagrams;
  } const cases[] = {
      {"no acknowledgement: sent three times", 1, Ack::kNone, 3},
      {"ten copies at each sending", 10, Ack::kNone, 30},
      {"acknowledged before the first resend", 1, Ack::kFromDestination, 1},
      {"acknowledged, ten copies", 10, Ack::kFromDestination, 10},
      {"acknowledged from another port: still resent", 1, Ack::kFromOtherPort, 3},
  };
  Open();
  // All cases share one transfer, so each must leave nothing pending, and the sequence keeps
  // rising from case to case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpCase);
    const avs::STRU_RESEND_OPTION option{c.miCopies, 3, 800};
    ASSERT_TRUE(SendControl({0x01, 0x00}, &option));
    std::vector<Bytes> received = DrainPeer();
    // The first sending alone gives miCopies identical datagrams.
    ASSERT_EQ(received.size(), static_cast<std::size_t>(c.miCopies));
    const std::uint16_t sequence = SequenceOf(received[0]);
    // SendAndSettle returns only after the receive thread has handled the acknowledgement, so the
    // sweeps below see it.
    if (c.mAck == Ack::kFromDestination) SendAndSettle({Acknowledgement(sequence)});
    // The same bytes come from another port here. Resends go on, since an acknowledgement counts
    // only from the destination's address and port.
    if (c.mAck == Ack::kFromOtherPort) SendAndSettle({Acknowledgement(sequence)}, &otherPort);
    // The expected totals show that all remaining sendings happen within these 3000 ms and the
    // packet is then dropped.
    SweepFor(3000);
    const std::vector<Bytes> resent = DrainPeer();
    received.insert(received.end(), resent.begin(), resent.end());
    // Sendings times copies: 3 × 10 = 30 with no acknowledgement, and 1 × 10 = 10 when it is
    // acknowledged after the first.
    EXPECT_EQ(received.size(), c.muiDatagrams);
    // Resends and copies repeat the first datagram byte for byte, sequence number included.
    for (const Bytes& datagram : received) EXPECT_EQ(datagram, received[0]);
    EXPECT_EQ(mTransfer->PendingCount(), 0u);
  }
}

TEST_F(DataTransferTest, WhatTheReceiveThreadHandsOnAndAcknowledges) {
  Open();
  // clang-format off
  struct {
    const char* mpCase;
    Bytes mDatagram;
    bool mbDelivered;
    bool mbRaw;
    std::vector<std::uint16_t> mAcknowledged;
    const char* mpLogLine;
  } const cases[] = {
      {"control asking for an acknowledgement",
       {0x90, 0xE8, 0x07, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x14, 0x00}, true, false, {7}, nullptr},
      {"control with X but without M",
       {0x90, 0x68, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x14, 0x00}, true, false, {}, nullptr},
      {"control with M but without X",
       {0x80, 0xE8, 0x09, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x14, 0x00}, true, false, {}, nullptr},
      {"reliable data asking for an acknowledgement: answered here, never handed on",
       {0x90, 0xEE, 0x0A, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x33}, false, false, {10}, nullptr},
      {"reliable data asking for nothing",
       {0x80, 0x6E, 0x0B, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x33}, false, false, {}, nullptr},
      {"payload type 127 belongs to the reliable mode",
       {0x90, 0xFF, 0x0C, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, false, {12}, nullptr},
      {"an acknowledgement of nothing pending",
       {0x90, 0x6E, 0x0D, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00, 'E', 'C', 'H', 'O'},
       false, false, {}, nullptr},
      {"a mic notice", {0x80, 0x6A, 0x05, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, true, false, {}, nullptr},
      {"RTCP goes on unread",
       {0x81, 0xC9, 0x00, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, true, true, {}, nullptr},
      {"11 bytes", Bytes(11, 0x80), false, false, {}, "dropped 11 bytes from 127.0.0.1"},
      {"a CSRC list past the end",
       {0x8F, 0x1D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, false, {}, "header runs past"},
      {"an extension past the end",
       {0x90, 0x1D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x01}, false, false, {},
       "header runs past"},
      {"1153 bytes", Bytes(1153, 0x80), false, false, {}, "dropped a datagram of 1153 bytes"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpCase);
    mLog.Clear();
    // The barrier makes "not delivered" a definite result rather than a timeout.
    const std::vector<RecordingOwner::SEvent> events = SendAndSettle({c.mDatagram});
    ASSERT_EQ(events.size(), c.mbDelivered ? 1u : 0u);
    if (c.mbDelivered) {
      EXPECT_EQ(events[0].mbRaw, c.mbRaw);
      EXPECT_EQ(events[0].mBytes, c.mDatagram);
      EXPECT_EQ(events[0].mstrAddress, "127.0.0.1");
      EXPECT_EQ(events[0].musPort, mPeer.Port());
      EXPECT_EQ(events[0].mucDirect, 0) << "the plain path reports nothing as direct";
    }
    std::vector<std::uint16_t> acknowledged;
    // Any acknowledgement this case triggered arrived before the marker, and each must be the
    // 20-byte form for its own sequence.
    for (const Bytes& datagram : DrainPeer()) {
      ASSERT_EQ(datagram.size(), 20u);
      EXPECT_EQ(datagram, Acknowledgement(SequenceOf(datagram)));
      acknowledged.push_back(SequenceOf(datagram));
    }
    // Only datagrams with both X and M are answered, reliable data and payload type 127 included.
    // An incoming acknowledgement is never answered itself.
    EXPECT_EQ(acknowledged, c.mAcknowledged);
    if (c.mpLogLine != nullptr) {
      // Exactly one matching log line for each dropped datagram.
      EXPECT_EQ(mLog.CountContaining(c.mpLogLine), 1u);
    }
  }

  // A media packet of the largest size goes on with its payload length.
  Bytes largest(1152, 0x00);
  largest[0] = 0x80;
  largest[1] = 0x1D;
  const std::vector<RecordingOwner::SEvent> events = SendAndSettle({largest});
  ASSERT_EQ(events.size(), 1u);
  // 1152 bytes is the largest datagram accepted, since 1153 is dropped above. Its payload is 1152
  // - 12 = 1140.
  EXPECT_EQ(events[0].miPayloadLength, 1140);
}

TEST_F(DataTransferTest, AControlPacketIsAcknowledgedAfterItWasHandled) {
  // Starts at 99, so the check fails if the hook never ran for the control packet.
  std::atomic<std::size_t> peerCountDuringDelivery{99};
  mOwner.mOnRecv = [&](avs::CRtpPacket& aPacket) {
    // Runs on the receive thread while the owner holds the packet; 0xE8 with M masked off is
    // payload type 104.
    if (aPacket.PayloadType() != 104) return;
    peerCountDuringDelivery = mPeer.ReceivedCount();
    // The acknowledgement below still carries 0x31, not 0xFFFF, even though the owner changed the
    // packet first.
    aPacket.SetSequenceNumber(0xFFFF);  // the owner may change the packet it gets
  };
  Open();
  SendAndSettle({{0x90, 0xE8, 0x31, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x14, 0x00}});
  EXPECT_EQ(peerCountDuringDelivery.load(), 0u) << "no acknowledgement while the owner held it";
  EXPECT_EQ(DrainPeer(), std::vector<Bytes>{Acknowledgement(0x31)});
}

TEST_F(DataTransferTest, RepeatedReliableDataIsAcknowledgedEachTimeAndNeverHandedOn) {
  Open();
  const Bytes data = {0x90, 0xEE, 0x44, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
  // Two copies inside the window: both are answered and neither is handed on.
  EXPECT_TRUE(SendAndSettle({data, data}).empty());
  // Longer than the duplicate filter's kWindowMs, so the third copy counts as new; it is still
  // only acknowledged.
  SweepFor(6000);  // past the duplicate window
  EXPECT_TRUE(SendAndSettle({data}).empty());
  EXPECT_EQ(DrainPeer(), std::vector<Bytes>(3, Acknowledgement(0x44)));
}

TEST_F(DataTransferTest, SequenceNumbersWrapAndAreAcknowledgedAcrossTheWrap) {
  // 65533 is the number before the first one sent, so the four sends use 65534, 65535, 0 and 1.
  Open(65533);
  const avs::STRU_RESEND_OPTION ask{1, 3, 800};
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(SendControl({static_cast<std::uint8_t>(i)}, &ask));
  const std::vector<Bytes> sent = DrainPeer();
  ASSERT_EQ(sent.size(), 4u);
  std::vector<std::uint16_t> sequences;
  std::vector<Bytes> acknowledgements;
  for (const Bytes& datagram : sent) {
    sequences.push_back(SequenceOf(datagram));
    acknowledgements.push_back(Acknowledgement(SequenceOf(datagram)));
  }
  EXPECT_EQ(sequences, (std::vector<std::uint16_t>{65534, 65535, 0, 1}));
  EXPECT_EQ(mTransfer->PendingCount(), 4u);
  // All four acknowledgements are settled at once, including those past the wrap.
  SendAndSettle(acknowledgements);
  EXPECT_EQ(mTransfer->PendingCount(), 0u);
}

TEST_F(DataTransferTest, AClosedTransferSendsNothing) {
  mTransfer = std::make_unique<avs::CRTPDataTransfer>(mEnv, kSequenceStart);
  const avs::STRU_RESEND_OPTION ask{1, 3, 800};
  EXPECT_FALSE(SendControl({1}, &ask)) << "never opened";
  // Open refuses a null owner or a null transport.
  EXPECT_FALSE(mTransfer->Open(nullptr, mTransport.get()));
  EXPECT_FALSE(mTransfer->Open(&mOwner, nullptr));
  ASSERT_TRUE(mTransfer->Open(&mOwner, mTransport.get()));
  // A second Open on an open transfer returns true.
  EXPECT_TRUE(mTransfer->Open(&mOwner, mTransport.get())) << "already open";
  ASSERT_TRUE(SendControl({1}, &ask));
  // Close drops the pending packet and closes the transport it was handed.
  mTransfer->Close();
  EXPECT_FALSE(mTransfer->IsOpen());
  EXPECT_EQ(mTransfer->PendingCount(), 0u);
  EXPECT_EQ(mTransport->IsOpen(), 0) << "closed with the transfer";

  mLog.Clear();
  // After Close every send path returns false, and OnSendData logs the refusal.
  EXPECT_FALSE(mTransfer->OnSendData(Bytes{1, 2, 3}, "127.0.0.1", mPeer.Port(), 0));
  EXPECT_EQ(mLog.CountContaining("CDataTransfer::OnSendData: CDataTransfer 没有打开"), 1u);
  EXPECT_FALSE(SendControl({1}, &ask));
  EXPECT_FALSE(mTransfer->SendAck(1, "127.0.0.1", mPeer.Port(), 0));
  // A sweep and a second Close on a closed transfer.
  mTransfer->ResendSweep();
  mTransfer->Close();
}

// Senders, the time thread's sweeps and a peer that answers and floods all
// run while the transfer closes: the receive thread ends and is joined, and
// nothing reaches the owner once Close has returned.
TEST_F(DataTransferTest, CloseStopsTheReceiveThreadWhileTrafficFlows) {
  // Set only after Close has returned, so any hook call that sees it is a delivery after Close.
  std::atomic<bool> closed{false};
  std::atomic<int> lateCalls{0};
  mOwner.mOnRecv = [&](avs::CRtpPacket&) {
    if (closed) ++lateCalls;
  };
  Open();
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  // Two senders, each send asking for two copies and three sendings, keep the pending list and the
  // resends busy until stop.
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      const avs::STRU_RESEND_OPTION ask{2, 3, 800};
      while (!stop) SendControl({0x64, 0x00}, &ask);
    });
  }
  // Plays the time thread with no pause: a 10 ms clock step, then a sweep.
  threads.emplace_back([&] {
    while (!stop) {
      mClock.Advance(10);
      mTransfer->ResendSweep();
    }
  });
  threads.emplace_back([&] {
    // The media server: acknowledges what asks for it, and sends media.
    std::uint16_t sequence = 0;
    while (!stop) {
      // The 1 ms wait keeps the loop sending media when nothing arrives.
      if (auto datagram = mPeer.Receive(milliseconds(1))) {
        if (AsksForAcknowledgement(datagram->mBytes)) {
          // Answered to the datagram's source, the transfer's socket, so the transfer can release
          // the matching pending packet.
          mPeer.Reply(*datagram, Acknowledgement(SequenceOf(datagram->mBytes)));
        }
      }
      ++sequence;
      mPeer.SendRaw({0x80, 0x1D, static_cast<std::uint8_t>(sequence), static_cast<std::uint8_t>(sequence >> 8),
                     0, 0, 0, 0, 0, 0, 0, 0, 0x77},
                    "127.0.0.1", musPort);
    }
  });
  // At least 200 deliveries, so traffic is flowing when Close runs.
  ASSERT_TRUE(mOwner.WaitForCount(200));
  mTransfer->Close();
  closed = true;
  EXPECT_FALSE(mTransfer->IsOpen());
  // The workers stop only after Close, so sends, sweeps and media keep reaching the closed
  // transfer.
  stop = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(lateCalls.load(), 0);
  // Nothing is left pending, though senders kept running until after Close.
  EXPECT_EQ(mTransfer->PendingCount(), 0u);
}

}  // namespace

// Audio and video packets between two transfer layers, one of them behind
// testbed's fake relay (proxy kind 7, or kind 6 through tinyproxy) and one
// on the plain path: the relay paths as the engine uses them, short of the
// engine object itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "avs/base/Random.h"
#include "avs/rtp/RtpPacket.h"
#include "avs/transfer/PeerManager.h"
#include "avs/transfer/Transfer.h"
#include "testbed/proxy/FakeRelay.h"
#include "testbed/proxy/RealProxy.h"
#include "tests/avs/net/ProxyTestSupport.h"

namespace {

using namespace proxytest;

constexpr char kLoopback[] = "127.0.0.1";
constexpr std::uint64_t kPeerId = 1;
constexpr std::uint32_t kVideoSsrc = 0x00C0FFEE;
constexpr std::uint32_t kAudioSsrc = 0x00A0D10A;
constexpr std::uint8_t kH264 = 29;
constexpr std::uint8_t kAac = 11;

// What a layer hands upward.
class CUpstream {
 public:
  static std::int32_t OnDatagram(void* apContext, const std::uint8_t* apData, std::int32_t aiLength,
                                 const char*, std::uint16_t, std::uint8_t) {
    auto* self = static_cast<CUpstream*>(apContext);
    {
      std::lock_guard<std::mutex> lock(self->mLock);
      self->mDatagrams.emplace_back(apData, apData + aiLength);
    }
    self->mChanged.notify_all();
    return 0;
  }
  bool WaitForCount(std::size_t auiCount) {
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, kPatience, [&] { return mDatagrams.size() >= auiCount; });
  }
  std::vector<Bytes> Datagrams() {
    std::lock_guard<std::mutex> lock(mLock);
    return mDatagrams;
  }

 private:
  std::mutex mLock;
  std::condition_variable mChanged;
  std::vector<Bytes> mDatagrams;
};

// An RTP packet of the engine's little-endian header and `auiLength` bytes
// of payload.
Bytes MediaBytes(std::uint8_t aucPayloadType, std::uint32_t auiSsrc, std::uint16_t ausSequence,
                 std::size_t auiLength) {
  Bytes bytes = {0x80, aucPayloadType, static_cast<std::uint8_t>(ausSequence),
                 static_cast<std::uint8_t>(ausSequence >> 8)};
  const std::uint32_t timestamp = 1000u + ausSequence * 40u;
  for (const std::uint32_t field : {timestamp, auiSsrc}) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(field >> shift));
  }
  for (std::size_t i = 0; i < auiLength; ++i) bytes.push_back(static_cast<std::uint8_t>(ausSequence + i));
  return bytes;
}

class RelayTransferTest : public CProxyFixture {
 protected:
  struct SLayer {
    explicit SLayer(const avs::SEnv& aEnv, std::uint32_t auiSeed) : mRandom(auiSeed), mTransfer(aEnv, mRandom) {
      mTransfer.SetRecvCallBack(&CUpstream::OnDatagram, &mUpstream);
    }
    avs::CRandom mRandom;
    CUpstream mUpstream;
    avs::CTransfer mTransfer;
  };

  RelayTransferTest() {
    NameRelay(kLoopback, mRelay.Port());
    mEnv.mpClock = &mClock;
  }

  // `aFrom` sends `aPackets` to `aTo`, reached at `ausPort`, a frame's
  // worth at a time as a mic does (a burst of all of them would overrun the
  // receiving socket, and nothing here repairs losses), and waits until
  // `aTo` handed up every packet.
  static void Send(SLayer& aFrom, SLayer& aTo, std::uint16_t ausPort,
                   const std::vector<Bytes>& aPackets) {
    constexpr std::size_t kFrame = 8;
    for (std::size_t at = 0; at < aPackets.size(); at += kFrame) {
      const std::size_t end = std::min(aPackets.size(), at + kFrame);
      for (std::size_t i = at; i < end; ++i) {
        avs::CRtpPacket packet;
        ASSERT_TRUE(packet.Parse(aPackets[i]));
        ASSERT_TRUE(aFrom.mTransfer.SendRtpData(kLoopback, ausPort, 0, packet));
      }
      ASSERT_TRUE(aTo.mUpstream.WaitForCount(end)) << end;
    }
  }

  // Opens `aRelayed` (its proxy set) and a plain layer, and sends two
  // seconds of a speaking mic each way between them.
  void ExpectMediaBothWays(SLayer& aRelayed) {
    SLayer plain(mEnv, 2);
    ASSERT_TRUE(aRelayed.mTransfer.Open(nullptr, 5000));
    ASSERT_TRUE(plain.mTransfer.Open(kLoopback, 0));
    const std::uint16_t publicPort = aRelayed.mTransfer.GetBoundPort();
    EXPECT_EQ(publicPort, mRelay.PublicPort()) << "the relayed layer is reached at the relay";

    ASSERT_TRUE(aRelayed.mTransfer.AddPeer(kPeerId));
    ASSERT_TRUE(aRelayed.mTransfer.SetPeerAddress(kPeerId, kLoopback, plain.mTransfer.GetBoundPort(), 0));
    ASSERT_TRUE(plain.mTransfer.AddPeer(kPeerId));
    ASSERT_TRUE(plain.mTransfer.SetPeerAddress(kPeerId, kLoopback, publicPort, 0));
    for (SLayer* layer : {&aRelayed, &plain}) {
      ASSERT_TRUE(layer->mTransfer.AddSendStream(kVideoSsrc, avs::kStreamKindVideo, 1024));
      ASSERT_TRUE(layer->mTransfer.AddSendStream(kAudioSsrc, avs::kStreamKindAudio, 128));
      ASSERT_TRUE(layer->mTransfer.AddRecvStream(kPeerId, kVideoSsrc, avs::kStreamKindVideo, 512, 1));
      ASSERT_TRUE(layer->mTransfer.AddRecvStream(kPeerId, kAudioSsrc, avs::kStreamKindAudio, 256, 1));
    }

    // Video packets as long as the layer takes and an audio packet for
    // every two of them.
    std::vector<Bytes> media;
    for (std::uint16_t sequence = 1; sequence <= 100; ++sequence) {
      media.push_back(MediaBytes(kH264, kVideoSsrc, sequence, 900 + sequence % 7 * 35));
      if (sequence % 2 == 0) media.push_back(MediaBytes(kAac, kAudioSsrc, sequence / 2, 180));
    }
    Send(aRelayed, plain, plain.mTransfer.GetBoundPort(), media);
    EXPECT_EQ(plain.mUpstream.Datagrams(), media) << "all of it, in order, through the relay";
    Send(plain, aRelayed, publicPort, media);
    EXPECT_EQ(aRelayed.mUpstream.Datagrams(), media) << "and back, framed by the relay";

    aRelayed.mTransfer.Close();
    plain.mTransfer.Close();
  }

  testbed::FakeClock mClock;
  testbed::FakeRelay mRelay;
};

TEST_F(RelayTransferTest, AudioAndVideoCrossTheRelayBothWays) {
  SLayer relayed(mEnv, 1);
  relayed.mTransfer.SetProxy(avs::kProxyTcpRelay, "", 0, nullptr, nullptr);
  ExpectMediaBothWays(relayed);
}

TEST_F(RelayTransferTest, AudioAndVideoCrossATunnelThroughTinyproxyToTheRelay) {
  std::string why;
  const auto tinyproxy = testbed::CRealProxy::StartTinyproxy("", "", why);
  if (!tinyproxy && testbed::CRealProxy::TinyproxyPath().empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(tinyproxy) << why;
  SLayer relayed(mEnv, 1);
  relayed.mTransfer.SetProxy(avs::kProxyHttpTunnel, kLoopback, tinyproxy->Port(), nullptr, nullptr);
  ExpectMediaBothWays(relayed);
}

}  // namespace

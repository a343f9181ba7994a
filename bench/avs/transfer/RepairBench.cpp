// Residual loss after repair, against its analytic expectation.
//
// A sending and a receiving peer manager talk over an in-memory link that
// loses every datagram (media, repair requests and repairs alike) at random
// with probability p, on a simulated clock: the sender sends a stream, the
// receiver's loss scan runs every 40 ms and asks for what is missing, and
// the sender answers from its send stream. The link has no delay, so every
// request is answered before the next scan.
//
// A packet is lost for good when its first sending and all five repair
// attempts fail. An attempt succeeds when the request gets through and at
// least one of the resends does (one resend for video, two for audio):
//
//   q_video = (1 − p)²,   q_audio = (1 − p)(1 − p²)
//   P(k or more requests needed) = p (1 − q)^(k−1),   residual = p (1 − q)^5
//
// The program prints, per stream kind and loss rate, the measured share of
// packets that needed k requests or more and the share never repaired,
// each against the formula ("ratio measured / analytic").
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "avs/base/Env.h"
#include "avs/rtp/RtpPacket.h"
#include "avs/transfer/PeerManager.h"
#include "avs/transfer/RepairFormat.h"
#include "avs/transfer/SendPacket.h"
#include "avs/transfer/TransferBuffer.h"
#include "testbed/AvsFakes.h"
#include "testbed/Impairment.h"

namespace {

constexpr std::uint32_t kSsrc = 0x5EED;
constexpr std::uint64_t kPeerId = 1;
constexpr char kSenderAddress[] = "127.0.0.2";
constexpr char kReceiverAddress[] = "127.0.0.3";
constexpr std::uint32_t kReceiverAddressNumber = 0x0300007F;  // network order
constexpr std::uint16_t kPort = 5000;
constexpr std::int64_t kTickMs = 10;
// Packets counted in the result: the stream's first few (before the
// receiver's window starts) and last few (no later packet reveals their
// loss) are left out.
constexpr std::int64_t kPackets = 2'000'000;
constexpr std::int64_t kHead = 16;
constexpr std::int64_t kTail = 512;
// Repair traffic for a packet ends within half a second; its statistics are
// read this many packets later, well before its sequence number comes back.
constexpr std::int64_t kSettle = 16384;
constexpr int kMaxRequests = avs::CRTPTransferBuffer::kRequestsPerLoss;

class CSimClock final : public IClock {
 public:
  std::int64_t NowMs() const override { return miNowMs; }
  void Advance(std::int64_t aiMs) { miNowMs += aiMs; }

 private:
  std::int64_t miNowMs = 1'000'000;
};

class CNullLog final : public avs::ILogSink {
 public:
  void WriteLine(std::string_view) override {}
};

struct SDatagram {
  bool mbToSender;
  std::vector<std::uint8_t> mBytes;
};

// One direction's end of the link: what a peer manager sends goes into the
// shared queue unless the link loses it.
class CLinkEnd final : public testbed::PlainDatagramSender {
 public:
  CLinkEnd(std::deque<SDatagram>& aQueue, testbed::CImpairment& aLink, bool abToSender,
           std::vector<int>* apRequests)
      : mQueue(aQueue), mLink(aLink), mbToSender(abToSender), mpRequests(apRequests) {}

  bool OnSendData(std::span<const std::uint8_t> aData, const char*, std::uint16_t,
                  std::uint8_t) override {
    if (mpRequests != nullptr && aData.size() == avs::repair::kRequestSize) {
      ++(*mpRequests)[static_cast<std::uint16_t>(aData[16] | aData[17] << 8)];
    }
    if (!mLink.Decide().mbDropped) mQueue.push_back({mbToSender, {aData.begin(), aData.end()}});
    return true;
  }

 private:
  std::deque<SDatagram>& mQueue;
  testbed::CImpairment& mLink;
  const bool mbToSender;
  std::vector<int>* const mpRequests;
};

struct SResult {
  std::int64_t miCounted = 0;
  // Packets that needed at least k requests (k = 1 … 5), and never arrived.
  std::int64_t miNeeded[kMaxRequests + 1] = {};
  std::int64_t miResidual = 0;
};

struct SStream {
  const char* mpName;
  std::uint8_t mucKind;
  // 200 video packets a second, 50 audio packets.
  std::int64_t miPacketsPerTick;
  std::int64_t miTicksPerPacket;
};
constexpr SStream kVideo = {"video", avs::kStreamKindVideo, 2, 1};
constexpr SStream kAudio = {"audio", avs::kStreamKindAudio, 1, 2};

double AttemptSuccess(const SStream& aStream, double adLoss) {
  return aStream.mucKind == avs::kStreamKindVideo ? (1 - adLoss) * (1 - adLoss)
                                                   : (1 - adLoss) * (1 - adLoss * adLoss);
}

SResult Simulate(const SStream& aStream, double adLoss, std::uint32_t auiSeed) {
  CSimClock clock;
  CNullLog log;
  avs::SEnv env;
  env.mpClock = &clock;
  env.mpLog = &log;
  testbed::SImpairment settings;
  settings.mdLoss = adLoss;
  testbed::CImpairment link(auiSeed, settings);
  std::deque<SDatagram> queue;
  std::vector<int> requests(65536, 0);
  std::vector<bool> arrived(65536, false);
  CLinkEnd towardsReceiver(queue, link, false, nullptr);
  CLinkEnd towardsSender(queue, link, true, &requests);

  avs::CPeerManager sender(env);
  avs::CPeerManager receiver(env);
  sender.Start(&towardsReceiver);
  receiver.Start(&towardsSender);
  sender.AddPeer(kPeerId);
  sender.SetPeerAddress(kPeerId, kReceiverAddress, kPort, 0);
  receiver.AddPeer(kPeerId);
  receiver.SetPeerAddress(kPeerId, kSenderAddress, kPort, 0);
  sender.AddSendStream(kSsrc, aStream.mucKind, avs::SendStreamRingSize(aStream.mucKind));
  receiver.AddRecvStream(kPeerId, kSsrc, aStream.mucKind,
                         avs::RecvStreamRingSize(aStream.mucKind, 240), true);

  avs::CRtpPacket packet(200);
  packet.SetPayloadType(aStream.mucKind == avs::kStreamKindVideo ? 29 : 11);
  packet.SetSsrc(kSsrc);
  avs::CRtpPacket received;
  const auto drain = [&] {
    while (!queue.empty()) {
      SDatagram datagram = std::move(queue.front());
      queue.pop_front();
      if (!received.Parse(datagram.mBytes)) continue;
      if (!datagram.mbToSender) {
        if (receiver.AcceptReceivedPacket(received)) arrived[received.SequenceNumber()] = true;
      } else if (const auto request = avs::repair::ReadRequest(received)) {
        sender.RepairRequest(request->muiSsrc, request->musSequence, kReceiverAddressNumber, kPort);
      }
    }
  };

  SResult result;
  const auto settle = [&](std::int64_t aiIndex) {
    const auto sequence = static_cast<std::uint16_t>(aiIndex);
    if (aiIndex >= kHead && aiIndex < kPackets - kTail) {
      ++result.miCounted;
      for (int k = 1; k <= kMaxRequests; ++k) result.miNeeded[k] += requests[sequence] >= k;
      result.miResidual += !arrived[sequence];
    }
    requests[sequence] = 0;
    arrived[sequence] = false;
  };

  // Timestamps start just before the 32-bit wrap, which the stream crosses.
  std::uint32_t timestamp = 0xFFFF0000u;
  std::int64_t sent = 0;
  while (sent < kPackets) {
    for (std::int64_t i = 0; i < aStream.miPacketsPerTick && sent < kPackets; ++i, ++sent) {
      if (sent >= kSettle) settle(sent - kSettle);
      packet.SetSequenceNumber(static_cast<std::uint16_t>(sent));
      packet.SetTimestamp(timestamp);
      sender.StoreSentPacket(packet);
      towardsReceiver.OnSendData({packet.Data(), static_cast<std::size_t>(packet.Size())},
                                 kReceiverAddress, kPort, 0);
    }
    drain();
    for (std::int64_t t = 0; t < aStream.miTicksPerPacket; ++t) {
      clock.Advance(kTickMs);
      timestamp += kTickMs;
      receiver.LossScan();
      drain();
    }
  }
  for (std::int64_t index = kPackets - kSettle; index < kPackets; ++index) settle(index);
  return result;
}

struct SRun {
  const SStream* mpStream;
  double mdLoss;
  SResult mResult;
};
std::vector<SRun>& Runs() {
  static std::vector<SRun> runs;
  return runs;
}

void BM_ResidualLoss(benchmark::State& aState, const SStream* apStream, double adLoss) {
  SResult result;
  for (auto _ : aState) result = Simulate(*apStream, adLoss, 20240501);
  const double q = AttemptSuccess(*apStream, adLoss);
  aState.counters["residual"] = static_cast<double>(result.miResidual) / result.miCounted;
  aState.counters["analytic"] = adLoss * std::pow(1 - q, kMaxRequests);
  Runs().push_back({apStream, adLoss, result});
}

void PrintComparison() {
  std::printf("\nResidual loss after repair, measured against p (1 - q)^k:\n");
  for (const SRun& run : Runs()) {
    const double q = AttemptSuccess(*run.mpStream, run.mdLoss);
    const double counted = static_cast<double>(run.mResult.miCounted);
    std::printf("%s, %.0f %% loss, %lld packets, q = %.4f\n", run.mpStream->mpName,
                run.mdLoss * 100, static_cast<long long>(run.mResult.miCounted), q);
    for (int k = 1; k <= kMaxRequests + 1; ++k) {
      const std::int64_t measured =
          k <= kMaxRequests ? run.mResult.miNeeded[k] : run.mResult.miResidual;
      const double expected = run.mdLoss * std::pow(1 - q, k - 1);
      const std::string what = k <= kMaxRequests ? "needed " + std::to_string(k) + "+ requests"
                                                 : "never repaired       ";
      std::printf("  %s: measured %.3e (%lld), analytic %.3e (%.1f expected)", what.c_str(),
                  measured / counted, static_cast<long long>(measured), expected,
                  expected * counted);
      if (expected * counted >= 20) {
        std::printf(", ratio measured / analytic = %.3f\n", measured / (expected * counted));
      } else {
        std::printf(", too rare to measure in this run\n");
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const SStream* stream : {&kVideo, &kAudio}) {
    for (const double loss : {0.05, 0.10, 0.20}) {
      const std::string name = std::string("residual_loss/") + stream->mpName + "/" +
                               std::to_string(static_cast<int>(loss * 100)) + "pct";
      benchmark::RegisterBenchmark(name.c_str(), BM_ResidualLoss, stream, loss)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintComparison();
  return 0;
}

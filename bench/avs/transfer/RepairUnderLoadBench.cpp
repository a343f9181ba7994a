// Residual loss after repair on the engine's own threads and the real
// clock, on an idle machine and beside busy loops on the same cores.
//
// Two transfer layers (avs::CTransfer, with the receive and time threads
// the engine runs) talk on loopback through the impairment shim, which
// loses every datagram (media, repair requests and repairs alike) with
// probability p. The sender sends 16 audio streams of 50 packets a second;
// the receiver's loss scans ask for what is missing, five times at most,
// and the sender answers each request from its send streams, twice for
// audio. As in RepairBench, a packet needs k or more requests with
// probability p (1 - q)^(k-1) and is never repaired with probability
// p (1 - q)^5, where q = (1 - p)(1 - p²) is the chance that one request
// gets through and one of its two answers does.
//
// Rounds run in turns: idle, then loaded (two busy loops per core the
// program may run on, at the same priority). Printed per round: the shares
// measured against the formula; the share of the lost packets not repaired
// within a player's delay (200 ms for mic 0, 1200 ms for the other mics);
// and when each request went out, counted from the lost packet's sending
// (median and 99th percentile), which shows whether the scans kept their
// schedule under load.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "avs/base/Env.h"
#include "avs/base/Random.h"
#include "avs/rtp/RtpPacket.h"
#include "avs/transfer/PeerManager.h"
#include "avs/transfer/Transfer.h"
#include "avs/transfer/TransferBuffer.h"
#include "testbed/UdpImpairmentShim.h"

namespace {

using Clock = std::chrono::steady_clock;
using Direction = testbed::CUdpImpairmentShim::EDirection;
constexpr char kLoopback[] = "127.0.0.1";
constexpr double kLoss = 0.3;
constexpr int kStreams = 16;
constexpr std::chrono::milliseconds kPacketEvery(20);
constexpr int kPacketsPerStream = 1000;  // 20 s
// Packets left out of the count: the first of each stream (before its
// receive window opens) and the last (no later packet reveals their loss).
constexpr int kHead = 4;
constexpr int kTail = 10;
// Repairs are over within half a second of the last request.
constexpr std::chrono::milliseconds kSettle(1500);
constexpr int kMaxRequests = avs::CRTPTransferBuffer::kRequestsPerLoss;
constexpr std::int64_t kMicZeroDelayMs = 200;
constexpr std::int64_t kOtherMicsDelayMs = 1200;
constexpr std::uint64_t kPeer = 1;
constexpr std::uint32_t kFirstSsrc = 0xA0D10000;
constexpr std::uint8_t kAacPayloadType = 11;
constexpr std::uint8_t kRepairPayloadType = 105;

class CNullLog final : public avs::ILogSink {
 public:
  void WriteLine(std::string_view) override {}
};

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

std::uint32_t Le32(const std::vector<std::uint8_t>& aBytes, std::size_t auiAt) {
  return aBytes[auiAt] | aBytes[auiAt + 1] << 8 | aBytes[auiAt + 2] << 16 |
         static_cast<std::uint32_t>(aBytes[auiAt + 3]) << 24;
}
std::uint16_t Le16(const std::vector<std::uint8_t>& aBytes, std::size_t auiAt) {
  return static_cast<std::uint16_t>(aBytes[auiAt] | aBytes[auiAt + 1] << 8);
}

// Spins on every core this program may run on, two loops per core, until
// destroyed.
class CBusyLoops {
 public:
  CBusyLoops() {
    cpu_set_t cores;
    const int count = sched_getaffinity(0, sizeof(cores), &cores) == 0 ? CPU_COUNT(&cores) : 1;
    for (int i = 0; i < 2 * count; ++i) {
      mLoops.emplace_back([this] {
        std::uint64_t spins = 0;
        while (!mbStop.load(std::memory_order_relaxed)) ++spins;
        mSpins.fetch_add(spins);
      });
    }
  }
  ~CBusyLoops() {
    mbStop.store(true);
    for (std::thread& loop : mLoops) loop.join();
  }
  CBusyLoops(const CBusyLoops&) = delete;
  CBusyLoops& operator=(const CBusyLoops&) = delete;
  std::size_t Count() const { return mLoops.size(); }

 private:
  std::atomic<bool> mbStop{false};
  std::atomic<std::uint64_t> mSpins{0};
  std::vector<std::thread> mLoops;
};

// When each packet of the round was sent and first arrived (0: never).
struct SPacketTimes {
  std::int64_t miSentMs = 0;
  std::atomic<std::int64_t> miArrivedMs{0};
};

struct SRound {
  std::int64_t miCounted = 0;
  std::int64_t miLostFirst = 0;
  std::int64_t miNeeded[kMaxRequests + 1] = {};  // needed k or more requests
  std::int64_t miNever = 0;
  std::int64_t miLateForMicZero = 0;    // lost and not back within 200 ms
  std::int64_t miLateForOtherMics = 0;  // ... within 1200 ms
  // Request k (1-based) after the lost packet's sending, ms.
  std::vector<std::int64_t> mRequestAtMs[kMaxRequests + 1];
};

// The receiver hands up what it accepted: the first arrival of each packet
// is its time.
struct SReceiver {
  static std::int32_t OnDatagram(void* apContext, const std::uint8_t* apData, std::int32_t aiLength,
                                 const char*, std::uint16_t, std::uint8_t) {
    auto* self = static_cast<SReceiver*>(apContext);
    if (aiLength < 12 || (apData[1] & 0x7F) != kAacPayloadType) return 0;
    const std::uint32_t stream = (apData[8] | apData[9] << 8 | apData[10] << 16 |
                                  static_cast<std::uint32_t>(apData[11]) << 24) - kFirstSsrc;
    const std::uint16_t sequence = static_cast<std::uint16_t>(apData[2] | apData[3] << 8);
    if (stream >= kStreams || sequence >= kPacketsPerStream) return 0;
    std::int64_t never = 0;
    self->mpTimes[stream * kPacketsPerStream + sequence].miArrivedMs.compare_exchange_strong(never, NowMs());
    return 0;
  }
  SPacketTimes* mpTimes = nullptr;
};

SRound RunRound(std::uint32_t auiSeed, bool abLoaded) {
  CNullLog log;
  avs::SEnv env;
  env.mpLog = &log;
  avs::CRandom senderRandom(auiSeed);
  avs::CRandom receiverRandom(auiSeed + 1);
  avs::CTransfer sender(env, senderRandom);
  avs::CTransfer receiver(env, receiverRandom);
  testbed::CUdpImpairmentShim shim(SteadyClock(), auiSeed);
  auto times = std::make_unique<SPacketTimes[]>(kStreams * kPacketsPerStream);
  SReceiver upstream{times.get()};
  receiver.SetRecvCallBack(&SReceiver::OnDatagram, &upstream);
  if (!shim.IsBound() || !sender.Open(kLoopback, 0) || !receiver.Open(kLoopback, 0)) {
    std::fprintf(stderr, "RepairUnderLoadBench: no loopback ports\n");
    return {};
  }
  shim.Connect(sender.GetBoundPort(), receiver.GetBoundPort());
  sender.AddPeer(kPeer);
  sender.SetPeerAddress(kPeer, kLoopback, shim.PortFacingA(), 0);
  receiver.AddPeer(kPeer);
  receiver.SetPeerAddress(kPeer, kLoopback, shim.PortFacingB(), 0);
  for (int stream = 0; stream < kStreams; ++stream) {
    sender.AddSendStream(kFirstSsrc + stream, avs::kStreamKindAudio,
                         avs::SendStreamRingSize(avs::kStreamKindAudio));
    receiver.AddRecvStream(kPeer, kFirstSsrc + stream, avs::kStreamKindAudio,
                           avs::RecvStreamRingSize(avs::kStreamKindAudio, 0), 0);
  }
  const testbed::SImpairment lossy{.mdLoss = kLoss};
  shim.Set(Direction::kAToB, lossy);
  shim.Set(Direction::kBToA, lossy);

  std::unique_ptr<CBusyLoops> busy;
  if (abLoaded) busy = std::make_unique<CBusyLoops>();
  avs::CRtpPacket packet(160);
  packet.SetPayloadType(kAacPayloadType);
  // The streams' packets are spread over each 20 ms, as from independent
  // speakers.
  const auto spacing = kPacketEvery / kStreams;
  Clock::time_point next = Clock::now();
  for (int sequence = 0; sequence < kPacketsPerStream; ++sequence) {
    for (int stream = 0; stream < kStreams; ++stream) {
      std::this_thread::sleep_until(next);
      next += spacing;
      packet.SetSsrc(kFirstSsrc + stream);
      packet.SetSequenceNumber(static_cast<std::uint16_t>(sequence));
      packet.SetTimestamp(static_cast<std::uint32_t>(sequence * kPacketEvery.count()));
      times[stream * kPacketsPerStream + sequence].miSentMs = NowMs();
      sender.SendRtpData(kLoopback, shim.PortFacingA(), 0, packet);
    }
  }
  std::this_thread::sleep_for(kSettle);
  busy.reset();
  receiver.Close();
  sender.Close();

  // The shim's records: whether each first sending was lost, and the
  // requests for each packet, in order.
  std::vector<bool> lostFirst(kStreams * kPacketsPerStream, false);
  std::vector<bool> seen(kStreams * kPacketsPerStream, false);
  for (const auto& record : shim.Records(Direction::kAToB)) {
    if (record.mBytes.size() < 12 || (record.mBytes[1] & 0x7F) != kAacPayloadType) continue;
    const std::uint32_t stream = Le32(record.mBytes, 8) - kFirstSsrc;
    const std::uint16_t sequence = Le16(record.mBytes, 2);
    if (stream >= kStreams || sequence >= kPacketsPerStream) continue;
    const std::size_t index = stream * kPacketsPerStream + sequence;
    if (!seen[index]) lostFirst[index] = record.mFate.mbDropped;
    seen[index] = true;
  }
  std::map<std::size_t, std::vector<std::int64_t>> requests;
  for (const auto& record : shim.Records(Direction::kBToA)) {
    if (record.mBytes.size() != 20 || (record.mBytes[1] & 0x7F) != kRepairPayloadType) continue;
    const std::uint32_t stream = Le32(record.mBytes, 12) - kFirstSsrc;
    const std::uint16_t sequence = Le16(record.mBytes, 16);
    if (stream >= kStreams || sequence >= kPacketsPerStream) continue;
    requests[stream * kPacketsPerStream + sequence].push_back(record.miArrivalMs);
  }

  SRound round;
  for (int stream = 0; stream < kStreams; ++stream) {
    for (int sequence = kHead; sequence < kPacketsPerStream - kTail; ++sequence) {
      const std::size_t index = stream * kPacketsPerStream + sequence;
      ++round.miCounted;
      const std::vector<std::int64_t>& asked = requests[index];
      for (int k = 1; k <= kMaxRequests; ++k) round.miNeeded[k] += static_cast<int>(asked.size()) >= k;
      if (!lostFirst[index]) continue;
      ++round.miLostFirst;
      const std::int64_t sent = times[index].miSentMs;
      const std::int64_t arrived = times[index].miArrivedMs.load();
      for (std::size_t k = 0; k < asked.size() && k < kMaxRequests; ++k) {
        round.mRequestAtMs[k + 1].push_back(asked[k] - sent);
      }
      round.miNever += arrived == 0;
      round.miLateForMicZero += arrived == 0 || arrived - sent > kMicZeroDelayMs;
      round.miLateForOtherMics += arrived == 0 || arrived - sent > kOtherMicsDelayMs;
    }
  }
  return round;
}

std::int64_t Percentile(std::vector<std::int64_t> aValues, double adShare) {
  if (aValues.empty()) return -1;
  std::sort(aValues.begin(), aValues.end());
  return aValues[std::min(aValues.size() - 1, static_cast<std::size_t>(adShare * static_cast<double>(aValues.size())))];
}

struct SResult {
  std::string mstrName;
  SRound mRound;
  double mdLoad = 0;
};
std::vector<SResult>& Results() {
  static std::vector<SResult> results;
  return results;
}

double LoadAverage() {
  double load = 0;
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &load) != 1) load = 0;
    std::fclose(file);
  }
  return load;
}

void BM_RepairUnderLoad(benchmark::State& aState, bool abLoaded) {
  static std::uint32_t seed = 20260;
  SRound round;
  for (auto _ : aState) round = RunRound(seed++, abLoaded);
  const double q = (1 - kLoss) * (1 - kLoss * kLoss);
  const double counted = static_cast<double>(std::max<std::int64_t>(round.miCounted, 1));
  aState.counters["residual"] = static_cast<double>(round.miNever) / counted;
  aState.counters["analytic"] = kLoss * std::pow(1 - q, kMaxRequests);
  Results().push_back({abLoaded ? "loaded" : "idle", round, LoadAverage()});
}

void PrintComparison() {
  const double q = (1 - kLoss) * (1 - kLoss * kLoss);
  std::printf("\nRepair on the engine's threads, %d audio streams, %.0f %% loss both ways, q = %.4f:\n", kStreams,
              kLoss * 100, q);
  for (const SResult& result : Results()) {
    const SRound& round = result.mRound;
    const double counted = static_cast<double>(round.miCounted);
    if (counted == 0) continue;
    std::printf("%s (load average %.1f): %lld packets, %lld lost at first (%.3f, p = %.2f)\n",
                result.mstrName.c_str(), result.mdLoad, static_cast<long long>(round.miCounted),
                static_cast<long long>(round.miLostFirst), static_cast<double>(round.miLostFirst) / counted, kLoss);
    for (int k = 1; k <= kMaxRequests + 1; ++k) {
      const std::int64_t measured = k <= kMaxRequests ? round.miNeeded[k] : round.miNever;
      const double expected = kLoss * std::pow(1 - q, k - 1) * counted;
      std::printf("  %s: measured %lld, analytic %.1f, ratio measured / analytic = %.3f",
                  k <= kMaxRequests ? ("needed " + std::to_string(k) + "+ requests").c_str() : "never repaired      ",
                  static_cast<long long>(measured), expected, static_cast<double>(measured) / expected);
      if (k <= kMaxRequests) {
        std::printf("; request %d at %lld ms (median), %lld ms (99th percentile) after the sending", k,
                    static_cast<long long>(Percentile(round.mRequestAtMs[k], 0.5)),
                    static_cast<long long>(Percentile(round.mRequestAtMs[k], 0.99)));
      }
      std::printf("\n");
    }
    const double lost = static_cast<double>(std::max<std::int64_t>(round.miLostFirst, 1));
    std::printf("  lost packets not back within %lld ms: %.4f; within %lld ms: %.4f\n",
                static_cast<long long>(kMicZeroDelayMs), static_cast<double>(round.miLateForMicZero) / lost,
                static_cast<long long>(kOtherMicsDelayMs), static_cast<double>(round.miLateForOtherMics) / lost);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int round = 0; round < 2; ++round) {
    for (const bool loaded : {false, true}) {
      benchmark::RegisterBenchmark(loaded ? "repair_under_load/loaded" : "repair_under_load/idle", BM_RepairUnderLoad,
                                   loaded)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintComparison();
  return 0;
}

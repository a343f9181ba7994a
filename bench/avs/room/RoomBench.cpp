// The engine end to end on loopback, through the chat-room video object and
// the fake media server, on the real clock; each figure against its goal in
// the same run:
//   - mouth to ear: from handing a tone's first block to the speaker's
//     engine to the moment the tone's first sample sounds in the block the
//     listener's engine hands back, against the mic's jitter delay plus
//     60 ms;
//   - the audio pump: a minute of speech on mic 0, against the audio the
//     listener's engine hands back: no moment may find it more than two
//     frames short of real time (an underrun);
//   - received mics: the process's CPU time while one engine receives and
//     decodes sixteen mics of 320 x 240 video at 15 frames a second, against
//     one core.
// "ratio" below 1 meets the goal.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "avs/room/ChatRoomVideo.h"
#include "bench/RatioReporter.h"
#include "testbed/AvsFakes.h"
#include "testbed/media/FakeMediaServer.h"
#include "tests/avs/room/RoomTestSupport.h"
#include "tests/avs/session/SessionTestSupport.h"
#include "tests/avs/video/H264TestStreams.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
constexpr std::uint32_t kToken = 0xBE7C;
constexpr std::uint64_t kRoom = 5;
constexpr milliseconds kPatience(10000);

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One engine joined to the server, quiet.
struct SEngine {
  SEngine() : mEnv{.mpLog = &mLog} {}
  bool Join(std::uint64_t aui64User, std::uint16_t ausPort) {
    if (!mRoom.OpenAvs()) return false;
    mRoom.SetAvsToken(kToken);
    mRoom.SetEventCallBack(&roomtest::CHost::OnEvent, &mHost);
    return mRoom.ConnectAvs(aui64User, sessiontest::kLoopback, ausPort, nullptr, 1, kRoom) &&
           mHost.WaitFor([&] { return mHost.HasEvent(kAvsEventJoinState); }, kPatience);
  }
  testbed::RecordingLogSink mLog;
  avs::SEnv mEnv;
  roomtest::CHost mHost;
  avs::CChatRoomVideo mRoom{mEnv, sessiontest::kLoopback};
};

// Hears the round's tone: the first block that carries its frequency, at
// the block's first loud sample. Each round has a tone of its own, since
// the first packet of a talk spurt may still carry the encoder's last frame
// of the round before (it holds one back), which is not this round's onset.
struct SEar {
  static void OnAudio(void* apUser, const char* apPcm, std::uint32_t auiSize) {
    auto* self = static_cast<SEar*>(apUser);
    if (apPcm == nullptr || !self->mArmed.load() || self->mHeard.load()) return;
    const Clock::time_point now = Clock::now();
    const auto* samples = reinterpret_cast<const std::int16_t*>(apPcm);
    const std::size_t frames = auiSize / 2 / sessiontest::kChannels;
    if (frames == 0) return;
    // The amplitude of the round's frequency in the first channel
    // (Goertzel).
    const double omega = 2 * M_PI * self->mdHz.load() / sessiontest::kRate;
    double s1 = 0;
    double s2 = 0;
    for (std::size_t i = 0; i < frames; ++i) {
      const double s0 = samples[i * sessiontest::kChannels] + 2 * std::cos(omega) * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double amplitude =
        2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - 2 * std::cos(omega) * s1 * s2)) / static_cast<double>(frames);
    if (amplitude < 1000) return;
    std::size_t onset = 0;
    while (onset < frames && std::abs(samples[onset * sessiontest::kChannels]) < 2000) ++onset;
    // The host plays the block as it gets it: the onset sounds that much
    // later.
    self->mAt = now + std::chrono::microseconds(static_cast<std::int64_t>(onset) * 1'000'000 / sessiontest::kRate);
    self->mHeard.store(true);
  }
  std::atomic<double> mdHz{1000.0};
  std::atomic<bool> mArmed{false};  // the tone has been handed in
  std::atomic<bool> mHeard{false};
  Clock::time_point mAt;
};

// Arg: the listener's mic. Mic 0 plays after 200 ms, the others after
// 1200 ms while the listener is not speaking.
void BM_MouthToEar(benchmark::State& aState) {
  const auto mic = static_cast<std::uint32_t>(aState.range(0));
  const double jitterMs = mic == 0 ? 200 : 1200;
  testbed::media::CFakeMediaServer server;
  SEngine speaker;
  SEngine listener;
  if (!speaker.Join(1, server.Port()) || !listener.Join(2, server.Port())) {
    aState.SkipWithError("no join");
    return;
  }
  const STRU_AUDIO_CONFIG audio = roomtest::AudioConf();
  for (SEngine* engine : {&speaker, &listener}) {
    engine->mRoom.CreateMic(mic);
    engine->mRoom.SetMicAudioConf(mic, &audio);
  }
  STRU_AUDIO_INFO stream;
  if (!speaker.mRoom.BeginSpeak(mic) || !speaker.mRoom.GetSpeakAudioInfo(&stream)) {
    aState.SkipWithError("no speaking");
    return;
  }
  SEar ear;
  listener.mRoom.SetMicAudioInfo(mic, &stream);
  listener.mRoom.OpenMic(mic, nullptr, nullptr, &SEar::OnAudio, &ear);

  const auto blockDuration = std::chrono::microseconds(1'000'000LL * sessiontest::kBlockFrames / sessiontest::kRate);
  std::vector<double> latencies;
  int block = 0;
  for (auto _ : aState) {
    ear.mArmed.store(false);
    ear.mHeard.store(false);
    const double hz = 600.0 + 400.0 * static_cast<double>(latencies.size() % 3);
    ear.mdHz.store(hz);
    // Near silence, then the tone, block by block in real time as a capture
    // thread would hand them in. The silence outlasts the jitter delay and
    // the voice detector's hangover: the last packets of the round before
    // have played when the tone starts, so the tone opens a talk spurt into
    // an empty buffer, as speech after a pause does.
    const int quietBlocks = static_cast<int>((jitterMs + 500) / 1000 * sessiontest::kRate / sessiontest::kBlockFrames) + 1;
    Clock::time_point next = Clock::now();
    Clock::time_point toneAt{};
    for (int index = 0; !ear.mHeard.load() && index < quietBlocks + 200; ++index) {
      std::this_thread::sleep_until(next);
      const bool tone = index >= quietBlocks;
      const sessiontest::Bytes pcm = sessiontest::ToneBlock(hz, block++, tone ? 8000.0 : 20.0);
      if (tone && index == quietBlocks) {
        toneAt = Clock::now();
        ear.mArmed.store(true);
      }
      const auto captureMs = static_cast<std::uint64_t>(
          std::chrono::duration_cast<milliseconds>(Clock::now().time_since_epoch()).count());
      speaker.mRoom.SendAudioFrame(static_cast<std::uint32_t>(stream.mulChannelID), pcm.data(),
                                   static_cast<std::uint32_t>(pcm.size()), captureMs);
      next += blockDuration;
    }
    if (!ear.mHeard.load()) {
      aState.SkipWithError("the tone was not heard");
      return;
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(ear.mAt - toneAt).count());
    // Silence until the ear is quiet again is not needed: the next round
    // waits for a fresh onset after its own silence.
    std::this_thread::sleep_for(milliseconds(static_cast<int>(jitterMs) + 300));
  }
  double sum = 0;
  for (const double latency : latencies) sum += latency;
  const double mean = sum / static_cast<double>(latencies.size());
  aState.counters["latency_ms"] = mean;
  aState.counters["jitter_ms"] = jitterMs;
  aState.counters["ratio"] = mean / (jitterMs + 60);
}
BENCHMARK(BM_MouthToEar)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Counts what the listener's engine hands back: the audio's duration
// against the time since the first block, and how often it fell short.
struct SMeter {
  static void OnAudio(void* apUser, const char* apPcm, std::uint32_t auiSize) {
    auto* self = static_cast<SMeter*>(apUser);
    if (apPcm == nullptr) return;
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(self->mLock);
    if (self->miFrames == 0) self->mFirst = now;
    // Audio handed back before this block, against the time it covers.
    const double behindMs =
        std::chrono::duration<double, std::milli>(now - self->mFirst).count() -
        1000.0 * static_cast<double>(self->miFrames) / sessiontest::kRate;
    self->mdMaxBehindMs = std::max(self->mdMaxBehindMs, behindMs);
    // Two frames of 1024 samples short: a player would have run dry.
    const bool short_ = behindMs > 2 * 1024 * 1000.0 / sessiontest::kRate;
    if (short_ && !self->mbShort) ++self->miUnderruns;
    self->mbShort = short_;
    self->miFrames += auiSize / 2 / sessiontest::kChannels;
  }
  std::mutex mLock;
  Clock::time_point mFirst;
  std::int64_t miFrames = 0;
  double mdMaxBehindMs = 0;
  bool mbShort = false;
  int miUnderruns = 0;
};

// A minute of continuous speech on mic 0: the pump reads one frame every
// 20 ms against 43 frames a second, and must never fall behind.
void BM_PumpMinute(benchmark::State& aState) {
  testbed::media::CFakeMediaServer server;
  SMeter meter;
  SEngine speaker;
  SEngine listener;
  if (!speaker.Join(1, server.Port()) || !listener.Join(2, server.Port())) {
    aState.SkipWithError("no join");
    return;
  }
  const STRU_AUDIO_CONFIG audio = roomtest::AudioConf();
  for (SEngine* engine : {&speaker, &listener}) {
    engine->mRoom.CreateMic(0);
    engine->mRoom.SetMicAudioConf(0, &audio);
  }
  STRU_AUDIO_INFO stream;
  if (!speaker.mRoom.BeginSpeak(0) || !speaker.mRoom.GetSpeakAudioInfo(&stream)) {
    aState.SkipWithError("no speaking");
    return;
  }
  listener.mRoom.SetMicAudioInfo(0, &stream);
  listener.mRoom.OpenMic(0, nullptr, nullptr, &SMeter::OnAudio, &meter);
  const auto blockDuration =
      std::chrono::microseconds(1'000'000LL * sessiontest::kBlockFrames / sessiontest::kRate);
  const int blocks = static_cast<int>(60.0 * sessiontest::kRate / sessiontest::kBlockFrames);
  for (auto _ : aState) {
    Clock::time_point next = Clock::now();
    for (int block = 0; block < blocks; ++block) {
      std::this_thread::sleep_until(next);
      const sessiontest::Bytes pcm = sessiontest::ToneBlock(700.0, block);
      // Stamped when the block was due, as a capture device's clock does: a
      // late wake of this thread on a busy machine is then the transport's
      // delay, not a block captured late.
      const auto captureMs = static_cast<std::uint64_t>(
          std::chrono::duration_cast<milliseconds>(next.time_since_epoch()).count());
      speaker.mRoom.SendAudioFrame(static_cast<std::uint32_t>(stream.mulChannelID), pcm.data(),
                                   static_cast<std::uint32_t>(pcm.size()), captureMs);
      next += blockDuration;
    }
    std::this_thread::sleep_for(milliseconds(500));
  }
  std::lock_guard<std::mutex> lock(meter.mLock);
  const double heardS = static_cast<double>(meter.miFrames) / sessiontest::kRate;
  aState.counters["heard_s"] = heardS;
  aState.counters["sent_s"] = static_cast<double>(blocks) * sessiontest::kBlockFrames / sessiontest::kRate;
  aState.counters["max_behind_ms"] = meter.mdMaxBehindMs;
  aState.counters["underruns"] = meter.miUnderruns;
}
BENCHMARK(BM_PumpMinute)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sixteen speakers on the listener's mics 0..15, their video streamed by
// the server from frames encoded beforehand.
void BM_ReceivedMics(benchmark::State& aState) {
  constexpr int kWidth = 320;
  constexpr int kHeight = 240;
  constexpr int kFps = 15;
  const auto kMics = static_cast<std::uint32_t>(aState.range(0));
  constexpr int kFrames = 60;
  static const std::vector<videotest::Bytes> frames =
      videotest::EncodeStream({.width = kWidth, .height = kHeight, .frames = kFrames});
  testbed::media::CFakeMediaServer server;
  // Before the listener: its video threads call the hosts until it is
  // destroyed.
  std::vector<std::unique_ptr<roomtest::CHost>> hosts;
  SEngine listener;
  if (frames.size() != kFrames || !listener.Join(9, server.Port())) {
    aState.SkipWithError("no stream or no join");
    return;
  }
  const auto members = server.Members();
  if (members.empty()) {
    aState.SkipWithError("no member");
    return;
  }
  const testbed::media::CFakeMediaServer::SPeer peer = members[0].mPeer;
  for (std::uint32_t mic = 0; mic < kMics; ++mic) {
    hosts.push_back(std::make_unique<roomtest::CHost>());
    listener.mRoom.CreateMic(mic);
    const STRU_AUDIO_INFO audio{.mbyCodecType = roomtest::kAac, .mlSamplesPerSec = 44100, .mwKBitsPerSec = 48,
                                .mbyChannels = 2, .mbyBitsPerSample = 16, .mulChannelID = 0xA000 + mic};
    const STRU_VIDEO_INFO video{.mbyCodecType = roomtest::kX264, .mbyFramePerSecond = kFps, .mwFrameWidth = kWidth,
                                .mwFrameHeight = kHeight, .mwBitCount = 24, .mulChannelID = 0xB000 + mic};
    listener.mRoom.SetMicAudioInfo(mic, &audio);
    listener.mRoom.SetMicVideoInfo(mic, &video);
    listener.mRoom.OpenMic(mic, &roomtest::CHost::OnVideo, hosts.back().get(), nullptr, nullptr);
  }
  for (auto _ : aState) {
    const double cpuBefore = CpuSeconds();
    const Clock::time_point start = Clock::now();
    Clock::time_point next = start;
    // The speakers' frames come spread over each frame's time, as from
    // independent cameras.
    const auto spacing = std::chrono::microseconds(1'000'000 / kFps / kMics);
    for (int index = 0; index < kFrames; ++index) {
      for (std::uint32_t mic = 0; mic < kMics; ++mic) {
        std::this_thread::sleep_until(next);
        server.StreamFrame(peer, 0xB000 + mic, sessiontest::kH264, static_cast<std::uint32_t>(index * 1000 / kFps),
                           frames[static_cast<std::size_t>(index)], index == 0);
        next += spacing;
      }
    }
    // The pictures come out behind their buffering time; the last ones
    // stay buffered until more come, so the count settles short of all.
    const auto shown = [&] {
      int count = 0;
      for (const auto& host : hosts) count += host->PictureCount();
      return count;
    };
    int settled = -1;
    while (shown() != settled && Clock::now() - start < std::chrono::seconds(20)) {
      settled = shown();
      std::this_thread::sleep_for(milliseconds(500));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cores = (CpuSeconds() - cpuBefore) / wall;
    aState.counters["shown_share"] = static_cast<double>(shown()) / (kMics * kFrames);
    aState.counters["cores"] = cores;
    aState.counters["cores_per_mic"] = cores / kMics;
    aState.counters["ratio"] = cores / 1.0;
    aState.counters["decode_s"] = wall;
  }
}
BENCHMARK(BM_ReceivedMics)->Arg(1)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

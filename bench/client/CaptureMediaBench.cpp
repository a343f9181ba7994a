// The outgoing media's per-block and per-frame work. The music mix of one
// 8192-byte block, ours (single-precision gain, saturation at ±32767) against
// a plain saturating integer loop with a Q15 gain; and capture's flip and
// scale of one 352x288 camera picture to a 176x144 mic, against the engine's
// scaler alone on the same picture.
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "avs/video/CImageScaler.h"
#include "bench/RatioReporter.h"
#include "client/platform/media/ManualCaptureSources.h"
#include "client/services/media/AudioPlayer.h"
#include "client/services/media/QVCaptureMedia.h"

namespace {

// 8192 bytes of 16-bit samples make 4096 samples, the count both mix benchmarks walk per
// iteration.
constexpr int kBlockSamples = 8192 / 2;

// A fixed seed gives every run the same block, so the two mixers see identical input.
std::vector<std::int16_t> NoiseBlock(unsigned aSeed) {
  std::mt19937 random(aSeed);
  std::uniform_int_distribution<int> sample(-20000, 20000);
  std::vector<std::int16_t> block(kBlockSamples);
  for (std::int16_t& value : block) value = static_cast<std::int16_t>(sample(random));
  return block;
}

void BM_MixBlock_SaturatingIntegerLoop(benchmark::State& aState) {
  const std::vector<std::int16_t> music = NoiseBlock(1);
  std::vector<std::int16_t> mic = NoiseBlock(2);
  // 0.6 * 32768 = 19660.8 is truncated to 19660. A music sample of 20000 then contributes (20000 *
  // 19660) >> 15 = 11999, about 0.6 of itself.
  const std::int32_t gainQ15 = 0.6 * 32768;
  for (auto _ : aState) {
    for (int i = 0; i < kBlockSamples; ++i) {
      // The int16 operands are promoted to int. The largest product, 20000 * 19660 = 393,200,000,
      // fits in 32 bits, and the right shift of a negative product rounds down.
      std::int32_t sum = mic[i] + ((music[i] * gainQ15) >> 15);
      // The mix writes back into mic. Each iteration adds music onto the previous iteration's
      // result, so after a few iterations sums pass ±32767 and this clamp is taken.
      sum = sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum;
      mic[i] = static_cast<std::int16_t>(sum);
    }
    // DoNotOptimize and ClobberMemory keep the compiler from dropping the stores into mic, which
    // nothing else reads.
    benchmark::DoNotOptimize(mic.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MixBlock_SaturatingIntegerLoop);

void BM_MixBlock_MixPcm16(benchmark::State& aState) {
  const std::vector<std::int16_t> music = NoiseBlock(1);
  std::vector<std::int16_t> mic = NoiseBlock(2);
  for (auto _ : aState) {
    // Same seeds, same sample count and the same 0.6 gain as the integer loop, with mic again
    // accumulating across iterations, so both time the same work.
    qv::MixPcm16(mic.data(), music.data(), kBlockSamples, 0.6f);
    benchmark::DoNotOptimize(mic.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MixBlock_MixPcm16);

constexpr int kCameraWidth = 352;
constexpr int kCameraHeight = 288;
constexpr int kMicWidth = 176;
constexpr int kMicHeight = 144;

void BM_Frame_ScalerAlone(benchmark::State& aState) {
  // An RGB24 picture with a row stride of width * 3 bytes, the same picture the capture benchmark
  // delivers.
  const qv::RowNumberedPicture picture(kCameraWidth, kCameraHeight, kCameraWidth * 3);
  std::vector<std::uint8_t> scaled(kMicWidth * kMicHeight * 3);
  avs::CImageScaler scaler;
  for (auto _ : aState) {
    scaler.Scale(picture.bytes.data(), kCameraWidth, kCameraHeight, scaled.data(), kMicWidth, kMicHeight,
                 avs::CImageScaler::kFormatRGB24);
    benchmark::DoNotOptimize(scaled.data());
  }
}
BENCHMARK(BM_Frame_ScalerAlone);

// Receives the frames the capture hands out. DoNotOptimize keeps the delivery from being treated
// as unused work.
class CountingDelegate final : public qv::QVCaptureMediaDelegate {
 public:
  void OnVideoDataBuff(const std::uint8_t* buff, std::size_t, std::uint64_t) override {
    benchmark::DoNotOptimize(buff);
  }
};

void BM_Frame_CaptureFlipAndScale(benchmark::State& aState) {
  // Ownership passes to capture through the unique_ptr below. The raw pointer stays usable for
  // deliver because capture lives until the function returns.
  auto* camera = new qv::ManualVideoSource;
  qv::QVCaptureMedia capture(std::unique_ptr<qv::IVideoSource>(camera), std::make_unique<qv::ManualAudioSource>(),
                             std::make_unique<qv::ManualInputVolume>(), [] { return std::uint64_t{0}; });
  CountingDelegate delegate;
  capture.setDelegate(&delegate);
  qv::QVCaptureFormat mic;
  mic.videoWidth = kMicWidth;
  mic.videoHeight = kMicHeight;
  if (!capture.startCapture(mic)) {
    aState.SkipWithError("capture did not start");
    return;
  }
  const qv::RowNumberedPicture picture(kCameraWidth, kCameraHeight, kCameraWidth * 3);
  // Each iteration delivers the same picture, so the time covers one camera frame's whole pass
  // through the capture.
  for (auto _ : aState) camera->deliver(picture.frame());
}
BENCHMARK(BM_Frame_CaptureFlipAndScale);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Ratios are printed once all benchmarks have run, each pairing the subject with its comparison
  // from the same run.
  reporter.PrintRatio("BM_MixBlock_MixPcm16", "BM_MixBlock_SaturatingIntegerLoop");
  reporter.PrintRatio("BM_Frame_CaptureFlipAndScale", "BM_Frame_ScalerAlone");
  benchmark::Shutdown();
  return 0;
}

#pragma once

#include <cstdint>
#include <random>

// What a lossy network does to datagrams, decided from a seed: the same
// seed and settings give the same fates in the same order, so a test or a
// benchmark that goes wrong can be run again exactly. Header-only, so the
// benchmarks can use it without the testbed's servers.
namespace testbed {

struct SImpairment {
  double mdLoss = 0;       // share of datagrams dropped
  double mdDuplicate = 0;  // share of datagrams sent twice
  double mdReorder = 0;    // share held back by miReorderMs, so later ones overtake them
  std::int64_t miDelayMs = 0;   // every datagram, on the clock the user drives
  std::int64_t miJitterMs = 0;  // plus 0 to this much more
  std::int64_t miReorderMs = 20;
};

struct SFate {
  bool mbDropped = false;
  int miCopies = 1;
  std::int64_t miDelayMs = 0;
};

class CImpairment {
 public:
  explicit CImpairment(std::uint32_t auiSeed, const SImpairment& aSettings = {})
      : mRandom(auiSeed), mSettings(aSettings) {}

  void Set(const SImpairment& aSettings) { mSettings = aSettings; }
  const SImpairment& Settings() const { return mSettings; }

  // The fate of the next datagram. Every call draws the same number of
  // values, whatever the settings, so changing one share does not shift
  // the draws of the others.
  SFate Decide() {
    const double loss = Uniform();
    const double duplicate = Uniform();
    const double reorder = Uniform();
    const double jitter = Uniform();
    SFate fate;
    fate.mbDropped = loss < mSettings.mdLoss;
    fate.miCopies = duplicate < mSettings.mdDuplicate ? 2 : 1;
    fate.miDelayMs = mSettings.miDelayMs +
                     static_cast<std::int64_t>(jitter * static_cast<double>(mSettings.miJitterMs + 1));
    if (reorder < mSettings.mdReorder) fate.miDelayMs += mSettings.miReorderMs;
    return fate;
  }

 private:
  // Uniform in [0, 1), the same on every standard library.
  double Uniform() { return static_cast<double>(mRandom()) / 4294967296.0; }

  std::mt19937 mRandom;
  SImpairment mSettings;
};

}  // namespace testbed

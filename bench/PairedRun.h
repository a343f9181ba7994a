#pragma once

// Runs our code and its anchor interleaved, input by input and in
// alternating order, in one benchmark: its time is ours, and its "ratio"
// counter the median over the iterations of ours / the anchor's on the same
// input. A busy machine then does not favour whichever side happened to run
// while it was quiet, as it can when the two are separate benchmarks.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/RatioReporter.h"

// aOurs and aAnchor take the index of the input, 0 to aiInputs − 1. Register
// the benchmark with UseManualTime().
template <typename Ours, typename Anchor>
void RunPaired(benchmark::State& aState, int aiInputs, Ours aOurs, Anchor aAnchor) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ratios;
  ratios.reserve(static_cast<std::size_t>(aState.max_iterations));
  Clock::duration anchorTotal{};
  int index = 0;
  for (auto _ : aState) {
    const int input = index % aiInputs;
    // Alternate which side runs first, so neither always finds the input in
    // the cache.
    const bool oursFirst = index++ % 2 == 0;
    Clock::duration ours{}, anchor{};
    for (int turn = 0; turn < 2; ++turn) {
      const bool runOurs = (turn == 0) == oursFirst;
      const Clock::time_point start = Clock::now();
      if (runOurs) {
        aOurs(input);
      } else {
        aAnchor(input);
      }
      (runOurs ? ours : anchor) += Clock::now() - start;
    }
    anchorTotal += anchor;
    if (anchor.count() > 0) ratios.push_back(double(ours.count()) / double(anchor.count()));
    aState.SetIterationTime(std::chrono::duration<double>(ours).count());
  }
  if (!ratios.empty()) {
    std::nth_element(ratios.begin(), ratios.begin() + std::ptrdiff_t(ratios.size() / 2),
                     ratios.end());
    aState.counters["ratio"] = ratios[ratios.size() / 2];
    aState.counters["anchor_us"] =
        std::chrono::duration<double, std::micro>(anchorTotal).count() / double(index);
  }
}

// Prints "ratio <pair> = <ours / anchor>" for each paired benchmark after the
// table, besides what CRatioReporter prints.
class CPairReporter : public CRatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& aRuns) override {
    for (const Run& run : aRuns) {
      const auto ratio = run.counters.find("ratio");
      if (run.run_type == Run::RT_Iteration && ratio != run.counters.end()) {
        mRatios.emplace_back(run.run_name.function_name, ratio->second.value);
      }
    }
    CRatioReporter::ReportRuns(aRuns);
  }
  void PrintPairs() const {
    std::fflush(stdout);
    for (const auto& [name, ratio] : mRatios) std::printf("ratio %s = %.2f\n", name.c_str(), ratio);
  }

 private:
  std::vector<std::pair<std::string, double>> mRatios;
};

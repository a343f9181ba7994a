#pragma once

// Every benchmark here reports our code against a named anchor (usually
// OpenSSL) measured in the same run, so machine speed cancels out: this
// reporter prints the usual table, keeps each run's time per iteration by
// name, and prints "ratio <ours> / <anchor> = <x>" lines on request.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class CRatioReporter : public benchmark::ConsoleReporter {
 public:
  // No colour codes when piped, so the ratio lines stay easy to pick out.
  CRatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& aRuns) override {
    for (const Run& run : aRuns) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        mTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(aRuns);
  }

  void PrintRatio(const std::string& astrOurs, const std::string& astrAnchor) const {
    const auto ours = mTimes.find(astrOurs);
    const auto anchor = mTimes.find(astrAnchor);
    if (ours == mTimes.end() || anchor == mTimes.end() || anchor->second <= 0) return;
    std::fflush(stdout);
    std::printf("ratio %s / %s = %.2f\n", astrOurs.c_str(), astrAnchor.c_str(),
                ours->second / anchor->second);
  }

 private:
  std::map<std::string, double> mTimes;
};

// Console reporter shared by the benchmarks: it keeps each run's real time per
// iteration so a benchmark can print its time over the peer's after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregates and failed runs carry no time per iteration to compare.
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        cpuTimes_[run.benchmark_name()] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Real time per iteration of a run in its own unit, or -1 when it did not run.
  double TimeOf(const std::string& name) const {
    const auto found = times_.find(name);
    return found == times_.end() ? -1.0 : found->second;
  }

  // Prints "label: ours/peer"; silent when a filter left either run out.
  void PrintRatio(const std::string& label, const std::string& ours, const std::string& peer) const {
    PrintRatioOf(times_, label, ours, peer);
  }

  // The same over CPU time, after each run's CPU time.
  void PrintCpuRatio(const std::string& label, const std::string& ours, const std::string& peer) const {
    for (const std::string& name : {ours, peer}) {
      const auto found = cpuTimes_.find(name);
      if (found != cpuTimes_.end()) std::printf("%s CPU time: %.3f\n", name.c_str(), found->second);
    }
    PrintRatioOf(cpuTimes_, label, ours, peer);
  }

 private:
  static void PrintRatioOf(const std::map<std::string, double>& times, const std::string& label,
                           const std::string& ours, const std::string& peer) {
    const auto o = times.find(ours);
    const auto p = times.find(peer);
    if (o == times.end() || p == times.end() || p->second <= 0) return;
    std::printf("%s: %.2f\n", label.c_str(), o->second / p->second);
  }

  std::map<std::string, double> times_;
  std::map<std::string, double> cpuTimes_;
};

// Console reporter shared by the benchmarks: it keeps each repetition's real and
// CPU time per iteration so a benchmark can print its time over the peer's after
// the runs. A ratio is computed per repetition (ours of repetition i over the
// peer's of repetition i) and the median of those is printed, so one disturbed
// repetition on a loaded machine does not decide the figure.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregates and failed runs carry no time per iteration to compare.
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
        // A run without repetitions has no index; it is repetition 0.
        const int64_t repetition = run.repetition_index < 0 ? 0 : run.repetition_index;
        times_[run.benchmark_name()][repetition] = run.GetAdjustedRealTime();
        cpuTimes_[run.benchmark_name()][repetition] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Median real time per iteration of a run's repetitions in its own unit, or -1
  // when it did not run.
  double TimeOf(const std::string& name) const {
    const auto found = times_.find(name);
    if (found == times_.end()) return -1.0;
    std::vector<double> values;
    for (const auto& [repetition, time] : found->second) values.push_back(time);
    return Median(values);
  }

  // Prints "label: ours/peer" (the median of the repetitions' ratios); silent when
  // a filter left either run out.
  void PrintRatio(const std::string& label, const std::string& ours, const std::string& peer) const {
    PrintRatioOf(times_, label, ours, peer);
  }

  // The same over CPU time, after each run's median CPU time.
  void PrintCpuRatio(const std::string& label, const std::string& ours, const std::string& peer) const {
    for (const std::string& name : {ours, peer}) {
      const auto found = cpuTimes_.find(name);
      if (found == cpuTimes_.end()) continue;
      std::vector<double> values;
      for (const auto& [repetition, time] : found->second) values.push_back(time);
      std::printf("%s CPU time: %.3f\n", name.c_str(), Median(values));
    }
    PrintRatioOf(cpuTimes_, label, ours, peer);
  }

 private:
  using Repetitions = std::map<int64_t, double>;

  static double Median(std::vector<double> values) {
    if (values.empty()) return -1.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  }

  static void PrintRatioOf(const std::map<std::string, Repetitions>& times, const std::string& label,
                           const std::string& ours, const std::string& peer) {
    const auto o = times.find(ours);
    const auto p = times.find(peer);
    if (o == times.end() || p == times.end()) return;
    std::vector<double> ratios;
    for (const auto& [repetition, ourTime] : o->second) {
      const auto peerTime = p->second.find(repetition);
      if (peerTime != p->second.end() && peerTime->second > 0) ratios.push_back(ourTime / peerTime->second);
    }
    if (ratios.empty()) return;
    if (ratios.size() == 1) {
      std::printf("%s: %.2f\n", label.c_str(), ratios[0]);
      return;
    }
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%s: %.2f (median of %zu repetitions, %.2f to %.2f)\n", label.c_str(), Median(ratios),
                ratios.size(), *low, *high);
  }

  std::map<std::string, Repetitions> times_;
  std::map<std::string, Repetitions> cpuTimes_;
};

// Benchmarks report their cost as a ratio to a baseline measured in the same run:
// counter "ratio" = time per iteration of the subject / time per iteration of the baseline
// (1.0 = as fast as the baseline, 0.5 = twice as fast, 2.0 = twice as slow).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace skald::bench {

// Times `subject` in the benchmark loop, then `baseline` for as many iterations, or fewer
// when one baseline run is much slower than the subject (it stops once it has used as much
// time as the subject loop did), and reports both per-iteration times and their ratio.
template <class Baseline, class Subject>
void MeasureRatio(benchmark::State& state, Baseline&& baseline, Subject&& subject) {
  using Clock = std::chrono::steady_clock;
  auto t0 = Clock::now();
  for (auto _ : state) subject();
  auto t1 = Clock::now();
  const int64_t n = static_cast<int64_t>(state.iterations());
  // The measured loop has ended; the library's timer is stopped.
  const auto budget = t1 - t0;
  int64_t runs = 0;
  auto b0 = Clock::now();
  auto b1 = b0;
  while (runs < n) {
    baseline();
    ++runs;
    b1 = Clock::now();
    if (b1 - b0 >= budget) break;
  }
  double subject_ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / double(n);
  double baseline_ns = std::chrono::duration<double, std::nano>(b1 - b0).count() / double(runs);
  state.counters["subject_ns"] = subject_ns;
  state.counters["baseline_ns"] = baseline_ns;
  state.counters["ratio"] = baseline_ns > 0 ? subject_ns / baseline_ns : 0.0;
}

}  // namespace skald::bench

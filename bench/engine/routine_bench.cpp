// One routine step with 10,000 waiting routines, and the allocations it makes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bench/support/allocation_count.h"
#include "bench/support/ratio.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

// Parks many coroutines on one behaviour and times a bare scheduler step over them. Their shared
// flag stays false, so no predicate comes true and the resumed count does not grow; what is timed
// is the waiting itself. The baseline reads the same flag through a plain array.
class Host final : public Behaviour {};

Routine Waiter(const bool* flag, int* resumed) {
  while (true) {
    co_await WaitUntil{[flag] { return *flag; }};
    ++*resumed;
  }
}

void BM_SchedulerStep10k(benchmark::State& state) {
  EngineLog::SetTerminal(false);
  Runtime rt;
  auto* host = GameObject::Create("host")->AddComponent<Host>();
  constexpr int kRoutines = 10000;
  bool never = false;
  int resumed = 0;
  for (int i = 0; i < kRoutines; ++i) host->StartCoroutine(Waiter(&never, &resumed));
  // One full engine step runs before the allocation count starts, so its cost stays out of the
  // figure.
  rt.Step();
  // Baseline: the least a step can do, one predicate test per waiting entry.
  struct Plain {
    const bool* flag;
  };
  std::vector<Plain> plain(kRoutines, Plain{&never});
  int64_t allocs_before = bench::Allocations();
  int64_t steps = 0;
  bench::MeasureRatio(
      state,
      [&] {
        int ready = 0;
        for (auto& p : plain) ready += *p.flag;
        benchmark::DoNotOptimize(ready);
      },
      [&] {
        // Adding steps makes the frame number rise between calls: with frameCount at 1, they pass
        // 2, 3, 4.
        rt.scheduler().Step(Time::frameCount() + 1 + steps, 0, 0);
        ++steps;
      });
  // The difference spans the whole measurement, baseline included; the floor of 1 guards against
  // dividing by zero steps.
  state.counters["allocs_per_step"] =
      double(bench::Allocations() - allocs_before) / double(std::max<int64_t>(1, steps));
}
BENCHMARK(BM_SchedulerStep10k);

}  // namespace
}  // namespace skald::engine

BENCHMARK_MAIN();

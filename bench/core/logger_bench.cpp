// Logger.LogError from four threads against a formatted line pushed under one lock.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <vector>

#include "bench/support/ratio.h"
#include "core/logger.h"
#include "engine/log.h"
#include "util/config.h"
#include "util/text.h"

namespace skald {
namespace {

// Thread 0 alone does the setup, because the terminal switch, the config value and the logger's
// state are reached through static calls. Every thread then measures its own pair of lambdas: one
// formats and stores a line by hand, the other passes the same format and arguments to LogError.
void BM_LogErrorThreads(benchmark::State& state) {
  if (state.thread_index() == 0) {
    engine::EngineLog::SetTerminal(false);
    Config::Set("report.max_pending", "1000");
    Logger::Reset();
  }
  // Function statics, so the threads contend for one mutex and one list; plain locals would give
  // each thread its own.
  static std::mutex baseline_mutex;
  static std::vector<std::string> baseline_list;
  bench::MeasureRatio(
      state,
      [&] {
        // Formatting stays outside the lock, so only the push and the clear are serialised.
        std::string line = text::Format("socket {0} failed with {1}", 7, "reset");
        std::lock_guard lock(baseline_mutex);
        baseline_list.push_back(std::move(line));
        // The push that makes 1001 lines empties the list, which bounds memory however many
        // iterations run.
        if (baseline_list.size() > 1000) baseline_list.clear();
      },
      [&] { Logger::LogError("socket {0} failed with {1}", 7, "reset"); });
}
BENCHMARK(BM_LogErrorThreads)->Threads(4)->UseRealTime();

}  // namespace
}  // namespace skald

BENCHMARK_MAIN();

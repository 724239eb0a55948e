// Engine log sinks and main-thread hooks.
#include "engine/log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace skald::engine {
namespace {

// Sends the same entries to a hook and a sink and compares what each received. The hook misses the
// worker's error and gets a trace with the main thread's error but not with the info. The worker
// is joined before both are removed.
TEST(EngineLogTest, HooksSeeMainThreadEntriesOnlyWithTracesForErrors) {
  EngineLog::SetMainThread();
  EngineLog::SetTerminal(false);
  struct Seen {
    std::string text;
    bool has_trace;
    LogType type;
  };
  std::vector<Seen> seen;
  int id = EngineLog::AddHook([&](const std::string& c, const std::string& t, LogType k) {
    seen.push_back({c, !t.empty(), k});
  });
  int lines = 0;
  int sink = EngineLog::AddSink([&](LogType, std::string_view) { ++lines; });
  EngineLog::Info("info");
  EngineLog::Error("bad");
  std::thread([] { EngineLog::Error("from worker"); }).join();
  EngineLog::RemoveHook(id);
  EngineLog::RemoveSink(sink);
  EngineLog::Info("after");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, "info");
  EXPECT_FALSE(seen[0].has_trace);
  EXPECT_EQ(seen[1].type, LogType::Error);
  EXPECT_TRUE(seen[1].has_trace);
  // The sink also took the worker's entry: "info", "bad" and "from worker". "after" came once it
  // was gone.
  EXPECT_EQ(lines, 3);
}

}  // namespace
}  // namespace skald::engine

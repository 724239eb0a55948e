// Logger: formatting, report texts, the engine-log hook, other threads, bounds.
#include "core/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "util/config.h"

namespace skald {
namespace {

// Catches engine log lines with a sink and compares them with Logger's pending reports, since an
// error goes to both: bare text to the log, header plus text to the reports. The sink takes a lock
// because one test logs from several threads. Tests that create a Runtime and LoggerHelper also
// get the hook that turns engine errors into reports; without it just the direct report of
// LogError appears. The sink captures the fixture, so TearDown has to remove it.
struct LoggerTest : ::testing::Test {
  std::mutex mutex;
  std::vector<std::pair<engine::LogType, std::string>> lines;
  int sink = 0;
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    engine::SystemInfo::SetDevice("Model X", "id-1");
    Logger::Reset();
    sink = engine::EngineLog::AddSink([this](engine::LogType t, std::string_view s) {
      std::lock_guard lock(mutex);
      lines.emplace_back(t, std::string(s));
    });
  }
  void TearDown() override { engine::EngineLog::RemoveSink(sink); }
};

TEST_F(LoggerTest, ErrorReportCarriesTheHeaderAndTheFormattedMessage) {
  // A pointer to member selects the header field to set.
  Logger::SetContext(&Logger::Context::clientVerstion, "1.2.3");
  Logger::SetContext(&Logger::Context::loginUid, "u7");
  Logger::LogError("missing {0}", "lua.assetbundle");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, engine::LogType::Error);
  EXPECT_EQ(lines[0].second, "missing lua.assetbundle");
  auto reports = Logger::PendingReports();
  ASSERT_EQ(reports.size(), 1u);
  // The header fields left unset here, ip and platname, stay empty but keep their labels, and the
  // message follows the line break.
  EXPECT_EQ(reports[0],
            "clientversion:1.2.3 uid: u7 device:Model X/id-1 ip: platname: platChannel:outnet "
            "scenename:Launch debug_build_ver:KAP_ALPHA_1 \n missing lua.assetbundle ");
}

TEST_F(LoggerTest, FormatRules) {
  struct Case {
    std::function<void()> call;
    std::string logged;
  };
  // Without arguments the text is used as it is, braces included. A placeholder with no matching
  // argument, {1} when only {0} exists, falls back to the pattern, " | " and the arguments.
  const Case cases[] = {
      {[] { Logger::LogError("kept {0} {braces}"); }, "kept {0} {braces}"},
      {[] { Logger::LogError("bad {1}", "only one"); }, "bad {1} | only one"},  // never throws
      {[] { Logger::Assert(false, "x={0}", 5); }, "Assert failed! Message:\nx=5"},
  };
  for (const auto& c : cases) {
    // Each case expects exactly one line, so the lines of the previous case have to go.
    lines.clear();
    c.call();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, c.logged);
  }
  lines.clear();
  Logger::Assert(true, "never");
  EXPECT_TRUE(lines.empty());
}

TEST_F(LoggerTest, InfoLinesHaveATimeStampAndMemoryIsInMebibytes) {
  Logger::Log("InitAppVersion use {0}ms", 1500);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, engine::LogType::Log);
  auto at = lines[0].second.find(" -- InitAppVersion use 1500ms");
  // The date serves only for its length: the separator must start right after a stamp of 19
  // characters.
  EXPECT_EQ(at, std::string("2026-12-23 01:33:09").size());
  EXPECT_TRUE(Logger::PendingReports().empty());
  std::string mem = Logger::useMemory();
  EXPECT_EQ(mem.substr(mem.size() - 3), " mb");
}

TEST_F(LoggerTest, EngineErrorsBecomeReportsAndOwnErrorsAreReportedTwice) {
  engine::Runtime rt;
  // The first access puts the hook in place; the checks below depend on it.
  LoggerHelper::Instance();
  engine::EngineLog::Warning("just a warning");
  engine::EngineLog::Info("plain");
  // Warnings and plain lines pass the hook without becoming reports.
  EXPECT_TRUE(Logger::PendingReports().empty());
  engine::EngineLog::Error("engine failure");
  ASSERT_EQ(Logger::PendingReports().size(), 1u);
  EXPECT_NE(Logger::PendingReports()[0].find("engine failure \n"), std::string::npos);
  Logger::Reset();
  Logger::LogError("own");
  auto reports = Logger::PendingReports();
  // The hook's copy with a stack trace (made while the line is written), then the direct one.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("own \n"), std::string::npos);
  // The last six characters are a newline, a space, "own" and a space, so the direct report ends
  // with the message and has no stack trace.
  EXPECT_EQ(reports[1].substr(reports[1].size() - 6), "\n own ");
}

TEST_F(LoggerTest, LinesFromOtherThreadsReachTheMainThreadInOrder) {
  engine::Runtime rt;
  LoggerHelper::Instance();
  std::thread([] {
    Logger::LogErrorToMainThread("socket {0}", "closed");
    Logger::LogToMainThread("info {0}", 1);
  }).join();
  // The thread has ended, but its lines are only queued; the main thread writes them during the
  // step.
  EXPECT_TRUE(Logger::PendingReports().empty());
  lines.clear();
  rt.Step();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].second, "socket closed");
  EXPECT_NE(lines.back().second.find(" -- info 1"), std::string::npos);
}

TEST_F(LoggerTest, ManyThreadsLoseNothingAndThePendingListIsBounded) {
  // Far above the 4 * 500 = 2000 reports made below, so a smaller count could only mean a lost
  // one.
  Config::Set("report.max_pending", "100000");
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) Logger::LogError("t{0} i{1}", t, i);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(Logger::PendingReports().size(), size_t(kThreads * kEach));
  Config::Set("report.max_pending", "10");
  // The lowered bound takes effect when this report is added: the oldest go until ten are left,
  // and the new one stays at the end.
  Logger::LogError("newest");
  auto reports = Logger::PendingReports();
  ASSERT_EQ(reports.size(), 10u);
  EXPECT_NE(reports.back().find("newest"), std::string::npos);
  // The configuration is global, so the small bound would otherwise reach later tests.
  Config::Clear();
}

TEST_F(LoggerTest, StackTraceLinesEndInCrLf) {
  Logger::LogStackTrace("where");
  ASSERT_FALSE(lines.empty());
  const std::string& text = lines[0].second;
  EXPECT_EQ(text.rfind("where\r\n", 0), 0u);
  // The search starts at 7, just past "where" and its two line-end characters, so it finds the end
  // of a stack line.
  EXPECT_NE(text.find("\r\n", 7), std::string::npos);  // one line a frame
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

}  // namespace
}  // namespace skald

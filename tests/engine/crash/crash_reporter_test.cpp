// Crash reports written by a dying child process and picked up by the next start.
#include "engine/crash/crash_reporter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace skald::engine {
namespace {

namespace fs = std::filesystem;

// Runs in the child process of the death test. Exit code 3 is neither the expected signal nor the
// code 4 that the test accepts, so a failed setup shows up as a test failure.
void EnableIn(const std::string& folder) {
  std::string error;
  if (!Crashes().Init("0123456789", folder, &error) || !Crashes().EnableExceptionHandler(&error)) {
    std::fprintf(stderr, "crash reporter: %s\n", error.c_str());
    std::_Exit(3);
  }
}

// Tells whether the reporter itself took over the signal, which it does not do where another
// handler was already installed.
bool Handles(int sig) {
  for (int s : Crashes().handledSignals()) {
    if (s == sig) return true;
  }
  return false;
}

// Calls terminate inside the handler, while the exception is still current, so its message can be
// read. Letting it escape would not do, because gtest catches exceptions that leave a death test's
// statement.
[[noreturn]] void ThrowUnhandled() {
  try {
    throw std::runtime_error("boom in the game loop");
  } catch (...) {
    std::terminate();
  }
}

TEST(CrashReporterDeathTest, AFatalEndLeavesOneReportThatTheNextStartTakes) {
  struct Case {
    const char* name;
    int signal;
    void (*die)();
    const char* reason;
  } cases[] = {
      {"unhandled exception", SIGABRT, ThrowUnhandled,
       "unhandled exception: boom in the game loop"},
      {"abort", SIGABRT, [] { std::abort(); }, "fatal signal: SIGABRT"},
      {"segmentation fault", SIGSEGV, [] { std::raise(SIGSEGV); }, "fatal signal: SIGSEGV"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new folder, so the count of one report cannot include an earlier case's.
    testing::TempDir dir;
    std::string folder = dir / "CrashReports";
    // The statement runs in a child process, so its handlers and its death do not touch the
    // parent. The report on disk is what passes between them.
    EXPECT_EXIT(
        {
          EnableIn(folder);
          // A sanitizer may own this signal already; then the reporter leaves it alone.
          if (c.signal != SIGABRT && !Handles(c.signal)) std::_Exit(4);
          c.die();
        },
        [&](int status) {
          // The child must still die by the original signal after the report is written, so
          // whoever started the process sees the true cause.
          return (WIFSIGNALED(status) && WTERMSIG(status) == c.signal) ||
                 (WIFEXITED(status) && WEXITSTATUS(status) == 4);
        },
        "");
    // The parent plays the part of the next start.
    std::vector<std::string> reports = TakeCrashReports(folder);
    if (reports.empty() && c.signal != SIGABRT) continue;  // the signal had another owner
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("app: 0123456789"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find(c.reason), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("backtrace:\n"), std::string::npos);
    // The heading is 11 characters long, so this asks for at least two more after it.
    EXPECT_GT(reports[0].size(), reports[0].find("backtrace:\n") + 12);  // at least one frame
    EXPECT_TRUE(TakeCrashReports(folder).empty());                       // taken once
  }
}

TEST(CrashReporterTest, EnableNeedsInitAndKeepsHandlersOthersInstalled) {
  std::string error;
  // This must come before any Init in the process, because the reporter is shared by everything
  // that calls Crashes().
  EXPECT_FALSE(Crashes().EnableExceptionHandler(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(Crashes().Init("", "/tmp", &error));

  struct sigaction mine {};
  // Does nothing, but it is not the default action, so the reporter must see SIGBUS as already
  // owned.
  mine.sa_handler = [](int) {};
  sigemptyset(&mine.sa_mask);
  // Installed before the reporter is enabled, the order in which it has to give way.
  ASSERT_EQ(sigaction(SIGBUS, &mine, nullptr), 0);
  testing::TempDir dir;
  ASSERT_TRUE(Crashes().Init("0123456789", dir / "r", &error)) << error;
  ASSERT_TRUE(Crashes().EnableExceptionHandler(&error)) << error;
  EXPECT_TRUE(Crashes().enabled());
  EXPECT_FALSE(Handles(SIGBUS));
  EXPECT_TRUE(Handles(SIGABRT));
  struct sigaction now {};
  // With no new action passed, sigaction only reads the current one.
  sigaction(SIGBUS, nullptr, &now);
  EXPECT_EQ(now.sa_handler, mine.sa_handler);
}

TEST(CrashReporterTest, OnlyFinishedReportsAreTakenOldestFirst) {
  testing::TempDir dir;
  // The later report is written first, so the expected order has to come from the number in the
  // name, 100 before 200, and not from when the files were made.
  testing::WriteFile(dir / "crash-200-1.txt", "second");
  testing::WriteFile(dir / "crash-100-1.txt", "first");
  testing::WriteFile(dir / "crash-300-1.tmp", "half written");
  testing::WriteFile(dir / "notes.txt", "not ours");
  EXPECT_EQ(TakeCrashReports(dir.str()), (std::vector<std::string>{"first", "second"}));
  // Taking reports removes only the finished ones. A .tmp file may still be half written, and
  // other files are left alone.
  EXPECT_TRUE(fs::exists(dir / "crash-300-1.tmp"));
  EXPECT_TRUE(fs::exists(dir / "notes.txt"));
  EXPECT_TRUE(TakeCrashReports(dir / "missing").empty());
}

}  // namespace
}  // namespace skald::engine

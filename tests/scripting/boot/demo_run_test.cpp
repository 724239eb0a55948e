// The demo as a user runs it: `skald content build` on demo/content, then `skald run` on the
// result boots into the launcher script; a launcher that does not compile is logged and the
// run still ends cleanly.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace skald {
namespace {

namespace fs = std::filesystem;

// Builds `source` and runs the client on it long enough to reach the launcher.
testing::CommandResult BuildAndRun(const testing::TempDir& dir, const std::string& source) {
  testing::CommandResult built = testing::RunSkald(
      "content build " + source + " " + dir / "release" + " --version 1.0.0 --package Test");
  if (built.status != 0) return built;
  return testing::RunSkald("run --streaming-assets " + dir / "release" + " --persistent " +
                           dir / "p" + " --frames 60");
}

TEST(DemoRunTest, TheDemoBootsIntoItsLauncherScript) {
  testing::TempDir dir;
  testing::CommandResult r = BuildAndRun(dir, testing::SourcePath("demo/content"));
  ASSERT_EQ(r.status, 0) << r.output;
  size_t timing = r.output.find("SkaldManager StartHotfix use ");
  size_t hello = r.output.find("LauncherMain: hello from Lua");
  ASSERT_NE(timing, std::string::npos) << r.output;
  ASSERT_NE(hello, std::string::npos) << r.output;
  EXPECT_LT(timing, hello);
  EXPECT_NE(r.output.find("GameMain: started"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("HotfixMain: started"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("SafeDoString Error"), std::string::npos) << r.output;
}

TEST(DemoRunTest, ALauncherThatDoesNotCompileIsLoggedAndTheRunEndsCleanly) {
  testing::TempDir dir;
  fs::copy(testing::SourcePath("demo/content"), dir / "content", fs::copy_options::recursive);
  testing::WriteFile(dir / "content/Lua/Launcher/LauncherMain.lua.bytes",
                     "LauncherMain = {\n  oops = = 1\n}\n");
  testing::CommandResult r = BuildAndRun(dir, dir / "content");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("SafeDoString Error : require('Launcher.LauncherMain')"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Launcher/LauncherMain.lua:2:"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace skald

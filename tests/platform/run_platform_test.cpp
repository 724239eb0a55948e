// `skald run --platform` as a user runs it: real content, the built program, a real JVM.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace skald {
namespace {

// Runs the built program as a separate process and judges it by exit status and output. Setup
// writes a launcher script and a stub main script and packs them with the program's own content
// build; Run then plays that content for 40 frames, so an answer from Java has time to arrive. The
// launcher prints both the result of Login and the answer it hears, which makes script behaviour
// visible in the output.
constexpr const char* kLauncher = R"(LauncherMain = {}
function OnLoginSuccess(message)
  print("launcher heard the login of " .. (message:match("^[^|]*") or "?"))
end
print("launcher login reached the platform: " .. tostring(skald.SDK.SDKManager.Instance:Login()))
)";

struct RunPlatformTest : ::testing::Test {
  testing::TempDir dir;
  void SetUp() override {
    testing::WriteFile(dir / "src/Lua/Launcher/LauncherMain.lua.bytes", kLauncher);
    testing::WriteFile(dir / "src/Lua/Common/Main.lua.bytes", "-- the game's scripts\n");
    testing::CommandResult built =
        testing::RunSkald("content build " + dir / "src" + " " + dir / "out" +
                          " --version 1.0.0 --package Test --quiet");
    // The assertion is fatal because the runs below would have no content to load.
    ASSERT_EQ(built.status, 0) << built.output;
  }
  testing::CommandResult Run(const std::string& more) {
    // The / binds tighter than +, so each path is joined before it goes into the command line.
    return testing::RunSkald("run --streaming-assets " + dir / "out" + " --persistent " +
                             dir / "p" +
                             " --frames 40 --language CH --set crash.app_id=0a1b2c3d4e " + more);
  }
};

TEST_F(RunPlatformTest, OnTheJvmTheLauncherLogsInAndHearsTheAnswer) {
  testing::CommandResult r = Run("--platform android-jvm --set jvm.class_path=" SKALD_TEST_CLASSES);
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char* line : {"SDK Login Java", "launcher login reached the platform: true",
                           "OnLoginSuccesscuid-7|***(14)|uid-9", "OnLoginSuccess Lua",
                           "launcher heard the login of cuid-7", "开启vigil"}) {
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  }
  // The launcher prints only the text before the first "|", so the script itself does not put the
  // token into the output.
  EXPECT_EQ(r.output.find("tok-SECRET"), std::string::npos) << r.output;
}

TEST_F(RunPlatformTest, OnTheDesktopTheServicesSayTheyAreUnavailable) {
  testing::CommandResult r = Run("");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("launcher login reached the platform: false"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("SDK login failed: Java is not available"), std::string::npos);
  // A login that never reached a platform must not produce an answer, not even a logged one.
  EXPECT_EQ(r.output.find("OnLoginSuccess"), std::string::npos);

  // Both bad command lines end the program with status 1 instead of falling back to the desktop.
  testing::CommandResult no_path = Run("--platform android-jvm");
  EXPECT_EQ(no_path.status, 1);
  EXPECT_NE(no_path.output.find("--platform: android-jvm needs the helper's classes"),
            std::string::npos)
      << no_path.output;
  testing::CommandResult unknown = Run("--platform phone");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.output.find("unknown platform 'phone'"), std::string::npos);
}

}  // namespace
}  // namespace skald

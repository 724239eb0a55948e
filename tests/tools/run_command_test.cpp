// `skald run` as a user runs it: the built program on real folders.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace skald {
namespace {

// Each test builds a small streaming-assets folder in its own temporary directory, starts the real
// program on it, and judges it from outside by exit status, printed output and the files left
// behind. No state passes between the tests. Where an expectation streams the output, a failing
// run prints what the program said.
TEST(RunCommandTest, BootsTheFixtureAndWritesThePersistentVersion) {
  testing::TempDir dir;
  testing::WriteFile(dir / "sa/res_version_tiko.bytes", "1.4.2");
  testing::WriteFile(dir / "sa/AssetBundles_tikohw/package_name.bytes", "com.skald.demo");
  testing::CommandResult r =
      testing::RunSkald("run --streaming-assets " + dir / "sa" + " --persistent " + dir / "p" +
                        " --frames 120 --log-file " + dir / "run.log");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("InitAppVersion use "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("InitPackageName use "), std::string::npos) << r.output;
  // The version file is read from the root of the streaming folder but lands under
  // AssetBundles_tikohw in the persistent one.
  EXPECT_EQ(testing::ReadFile(dir / "p/AssetBundles_tikohw/res_version_tiko.bytes"), "1.4.2");
  EXPECT_NE(testing::ReadFile(dir / "run.log").find("InitAppVersion use "), std::string::npos);
}

TEST(RunCommandTest, FailsClearlyWithoutTheStreamingAssetsOrOnBadArguments) {
  testing::TempDir dir;
  testing::CommandResult missing =
      testing::RunSkald("run --streaming-assets " + dir / "nope" + " --persistent " + dir / "p");
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.output.find("does not exist"), std::string::npos) << missing.output;
  testing::CommandResult bad = testing::RunSkald("run --frames many");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.output.find("--frames"), std::string::npos) << bad.output;
  // An unknown command has its own status, 2, apart from the 1 of a failed boot.
  testing::CommandResult unknown = testing::RunSkald("frobnicate");
  EXPECT_EQ(unknown.status, 2);
}

// Only the version file is written here, so boot gets no package name. The message must appear
// even with --quiet.
TEST(RunCommandTest, APackageWithoutItsNameStopsWithOneMessage) {
  testing::TempDir dir;
  testing::WriteFile(dir / "sa/res_version_tiko.bytes", "1.0.0");
  testing::CommandResult r =
      testing::RunSkald("run --streaming-assets " + dir / "sa" + " --persistent " + dir / "p" +
                        " --frames 600 --quiet");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("boot failed: the package name cannot be read"), std::string::npos)
      << r.output;
}

}  // namespace
}  // namespace skald

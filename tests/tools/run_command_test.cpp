// `skald run` as a user runs it: the built program on real folders.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace skald {
namespace {

struct Result {
  int status;
  std::string output;
};

Result RunSkald(const std::string& args) {
  std::string cmd = testing::BinaryPath("skald") + " " + args + " 2>&1";
  Result r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(RunCommandTest, BootsTheFixtureAndWritesThePersistentVersion) {
  testing::TempDir dir;
  testing::WriteFile(dir / "sa/res_version_tiko.bytes", "1.4.2");
  testing::WriteFile(dir / "sa/AssetBundles_tikohw/package_name.bytes", "com.skald.demo");
  Result r = RunSkald("run --streaming-assets " + dir / "sa" + " --persistent " + dir / "p" +
                      " --frames 120 --log-file " + dir / "run.log");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("InitAppVersion use "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("InitPackageName use "), std::string::npos) << r.output;
  EXPECT_EQ(testing::ReadFile(dir / "p/AssetBundles_tikohw/res_version_tiko.bytes"), "1.4.2");
  EXPECT_NE(testing::ReadFile(dir / "run.log").find("InitAppVersion use "), std::string::npos);
}

TEST(RunCommandTest, FailsClearlyWithoutTheStreamingAssetsOrOnBadArguments) {
  testing::TempDir dir;
  Result missing =
      RunSkald("run --streaming-assets " + dir / "nope" + " --persistent " + dir / "p");
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.output.find("does not exist"), std::string::npos) << missing.output;
  Result bad = RunSkald("run --frames many");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.output.find("--frames"), std::string::npos) << bad.output;
  Result unknown = RunSkald("frobnicate");
  EXPECT_EQ(unknown.status, 2);
}

TEST(RunCommandTest, APackageWithoutItsNameStopsWithOneMessage) {
  testing::TempDir dir;
  testing::WriteFile(dir / "sa/res_version_tiko.bytes", "1.0.0");
  Result r = RunSkald("run --streaming-assets " + dir / "sa" + " --persistent " + dir / "p" +
                      " --frames 600 --quiet");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("boot failed: the package name cannot be read"), std::string::npos)
      << r.output;
}

}  // namespace
}  // namespace skald

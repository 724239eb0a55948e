// `skald run --audio-out`: the run's mixed sound as a WAV file, from the first frame to the last.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "engine/audio/audio_clip.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace skald {
namespace {

TEST(AudioOutTest, WritesTheRunsSoundAndRefusesAnUnwritablePath) {
  testing::TempDir dir;
  testing::WriteFile(dir / "sa/res_version_tiko.bytes", "1.0.0");
  testing::WriteFile(dir / "sa/AssetBundles_tikohw/package_name.bytes", "com.skald.demo");
  std::string common = "run --quiet --streaming-assets " + dir / "sa" + " --persistent " +
                       dir / "p" + " --frames 20";
  auto run = testing::RunSkald(common + " --audio-out " + dir / "run.wav");
  ASSERT_EQ(run.status, 0) << run.output;
  std::string bytes = testing::ReadFile(dir / "run.wav");
  std::string error;
  auto clip = engine::AudioClip::Decode(
      "run", {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, &error);
  ASSERT_TRUE(clip) << error;
  EXPECT_EQ(clip->channels(), 2);
  EXPECT_EQ(clip->frequency(), 44100);
  EXPECT_GT(clip->frames(), 0);
  // Only the finished file is left in the folder.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);

  auto refused = testing::RunSkald(common + " --audio-out " + dir / "no/such/folder/x.wav");
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find("--audio-out"), std::string::npos) << refused.output;
}

}  // namespace
}  // namespace skald

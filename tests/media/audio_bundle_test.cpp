// Music and sounds from real bundles through the bundle manager, into the mixer's output.
#include <gtest/gtest.h>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/audio/audio_mixer.h"
#include "engine/bundle/bundle_manifest.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "media/audio_manager.h"
#include "resources/asset_bundle_manager.h"
#include "resources/asset_bundle_utility.h"
#include "tests/support/temp_dir.h"
#include "util/hash.h"
#include "util/pack_transform.h"

namespace skald {
namespace {

// Passing the length keeps zero bytes, which a conversion from a C string would stop at.
std::string Text(const std::vector<uint8_t>& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// A 16-bit WAV of a constant level, as the content builder stores sound files.
std::string Wav(float level, int frames, const testing::TempDir& dir) {
  // Each call writes the same file in `dir` again. That works because the content is read back
  // before the next call begins.
  std::string path = dir / "tone.wav";
  std::string error;
  auto sink = engine::WavFileSink::Open(path, 44100, 1, &error);
  EXPECT_TRUE(sink) << error;
  std::vector<float> samples(size_t(frames), level);
  sink->Write(samples);
  // Close comes before the read below, so the bytes returned are those of the finished file.
  EXPECT_TRUE(sink->Close(&error)) << error;
  return testing::ReadFile(path);
}

// One bundle "sound.assetbundle" with `assets` (package path, kind, bytes), its manifest, the
// asset path map and the file list, laid out as installed.
void WriteSoundBundle(
    const std::string& folder,
    const std::vector<std::tuple<std::string, std::string, std::string>>& assets) {
  engine::bundle::BundleWriter w;
  std::string map;
  for (const auto& [path, kind, bytes] : assets) {
    std::string error;
    // A failed ASSERT leaves the function with a plain return, so this helper has to return void.
    // It ends the helper, not the test that called it.
    ASSERT_TRUE(w.Add(AssetBundleUtility::PackagePathToAssetsPath(path), kind, bytes,
                      engine::bundle::BundleWriter::Compression::kAuto, &error))
        << error;
    // One line per asset ties its package path to the bundle holding it, for example
    // "sound.assetbundle,Sound/bgm.wav".
    map += "sound.assetbundle," + path + "\n";
  }
  auto bytes = w.Finish();
  engine::Hash128 hash;
  // The manifest hash is taken before SimpleEncrypt runs on the same vector, while the res_map
  // line at the end is computed after it and so describes the file as stored. Moving either one
  // across that call changes what it describes.
  if (auto md5 = engine::Hash128::Parse(HashUtil::GetMd5(bytes))) hash = *md5;
  PackTool::SimpleEncrypt(bytes);
  testing::WriteFile(folder + "/sound.assetbundle", Text(bytes));
  engine::bundle::BundleWriter manifest;
  ASSERT_TRUE(
      manifest.Add("AssetBundleManifest", "manifest",
                   engine::AssetBundleManifest::ToText({{"sound.assetbundle", hash, "", {}}}),
                   engine::bundle::BundleWriter::Compression::kNever, nullptr));
  // The manifest bundle is written as Finish returns it, whereas the sound bundle and the path map
  // go through SimpleEncrypt first.
  testing::WriteFile(folder + "/com.skald.test", Text(manifest.Finish()));
  engine::bundle::BundleWriter mapw;
  ASSERT_TRUE(mapw.Add(AssetBundleUtility::PackagePathToAssetsPath("AssetsMap.bytes"), "text", map,
                       engine::bundle::BundleWriter::Compression::kAuto, nullptr));
  auto map_bytes = mapw.Finish();
  PackTool::SimpleEncrypt(map_bytes);
  testing::WriteFile(folder + "/assetsmap_bytes.assetbundle", Text(map_bytes));
  testing::WriteFile(folder + "/res_map.txt", "sound.assetbundle," + HashUtil::GetMd5(bytes) + "," +
                                                  std::to_string(bytes.size()) + ",0\n");
}

TEST(AudioBundleTest, MusicAndSoundsComeFromBundlesIntoTheOutput) {
  engine::EngineLog::SetTerminal(false);
  Logger::Reset();
  testing::TempDir streaming, persistent, scratch;
  engine::Application::SetStreamingAssetsPath(streaming.str());
  engine::Application::SetPersistentDataPath(persistent.str());
  std::vector<std::string> errors;
  // The sink writes to the local `errors`, so it has to be removed before the test returns. Only
  // messages of type Error are kept.
  int sink_id = engine::EngineLog::AddSink([&](engine::LogType t, std::string_view s) {
    if (t == engine::LogType::Error) errors.emplace_back(s);
  });
  // The text asset is really in the bundle, so it loads and is then refused for its type.
  // Sound/none.wav, requested below, is in neither the bundle nor the map and fails earlier.
  WriteSoundBundle(streaming / "AssetBundles_tikohw",
                   {{"Sound/bgm.wav", "audio", Wav(0.25f, 4410, scratch)},
                    {"Sound/hit.wav", "audio", Wav(0.5f, 441, scratch)},
                    {"Sound/readme.txt", "text", "not a sound"}});
  engine::Runtime rt;
  auto out = std::make_unique<engine::MemoryAudioSink>();
  // The mixer takes ownership of the sink, so this raw pointer is good only until the mixer lets
  // go of it. The samples are therefore read before the Reset at the end.
  engine::MemoryAudioSink* sink = out.get();
  engine::AudioMixer::Instance().SetSink(std::move(out));
  // This must equal the name of the manifest file WriteSoundBundle wrote, and be set before
  // Initialize is started.
  AssetBundleManager::ManifestBundleName = "com.skald.test";
  auto* bundles = AssetBundleManager::Instance();
  auto init = rt.scheduler().Start(bundles->Initialize());
  ASSERT_TRUE(rt.StepUntil([&] { return !rt.scheduler().IsRunning(init); }, 1000));

  AudioManager* audio = AudioManager::Instance();
  AudioEffect* music = audio->PlayMusic("Sound/bgm.wav", 0, true);
  // The two counters separate the sound that plays from the two that cannot. The finish callback
  // runs for a failed load as well, so `refused` reaches 2 without either one sounding.
  int hits = 0, refused = 0;
  audio->Play2DSound(
      "Sound/hit.wav", 0, false, false, [&] { ++hits; }, false);
  audio->Play2DSound(
      "Sound/readme.txt", 0, false, false, [&] { ++refused; }, false);
  audio->Play2DSound(
      "Sound/none.wav", 0, false, false, [&] { ++refused; }, false);
  ASSERT_TRUE(rt.StepUntil([&] { return hits == 1 && refused == 2; }, 600));
  EXPECT_TRUE(audio->IsCached("Sound/bgm.wav"));
  ASSERT_NE(music->source()->clip(), nullptr);
  EXPECT_TRUE(music->source()->isPlaying());
  EXPECT_EQ(audio->PendingLoads(), 0u);
  // The output holds the music (0.25 at the music volume 0.5) and the hit over it.
  bool music_heard = false, both_heard = false;
  // The output is interleaved stereo, so a step of 2 reads one channel. The hit adds 0.5 to the
  // music's 0.25 * 0.5 = 0.125, giving 0.625. The tolerance absorbs the rounding of the 16-bit
  // files.
  for (size_t i = 0; i < sink->samples.size(); i += 2) {
    music_heard |= std::abs(sink->samples[i] - 0.125f) < 1e-3f;
    both_heard |= std::abs(sink->samples[i] - 0.625f) < 1e-3f;
  }
  EXPECT_TRUE(music_heard);
  EXPECT_TRUE(both_heard);
  bool not_audio = false, missing = false;
  for (auto& e : errors) {
    not_audio |= e.find("Sound/readme.txt is not an audio clip") != std::string::npos;
    missing |= e.find("Sound/none.wav cannot be loaded") != std::string::npos;
  }
  EXPECT_TRUE(not_audio);
  EXPECT_TRUE(missing);
  engine::EngineLog::RemoveSink(sink_id);
  engine::AudioMixer::Instance().Reset();
}

}  // namespace
}  // namespace skald

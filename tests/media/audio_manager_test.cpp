// The audio manager on the real mixer: limits, pooling, loads that arrive late, pauses, chained
// sounds, destroyed players, spatial gains and saved volumes.
#include "media/audio_manager.h"

#include <gtest/gtest.h>

#include <map>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/audio/audio_mixer.h"
#include "engine/log.h"
#include "engine/player_prefs.h"
#include "engine/runtime.h"
#include "tests/support/temp_dir.h"

namespace skald {
namespace {

using engine::AudioClip;
// The mixer positions in DelayedSoundStartsOnItsSample are counted at this rate too. One step of
// kFrame covers 44100 / 60 = 735 sample frames.
constexpr int kRate = 44100;
constexpr double kFrame = 1.0 / 60;

// A constant level lets a test read the gain from a single output sample. 0.1 s gives 4410
// samples, which is six frames of playback.
std::shared_ptr<AudioClip> Dc(const std::string& name, float seconds, float level = 0.5f) {
  return std::make_shared<AudioClip>(name, kRate, 1,
                                     std::vector<float>(size_t(seconds * kRate), level));
}

// A bundle manager stand-in: each asset arrives after a set number of frames (0: inside the
// call); every loader it hands out is counted until released.
struct FakeBundles {
  // The default entry, a null asset after 0 frames, is also what an unknown path gets, so a
  // missing asset is reported inside the call.
  struct Entry {
    std::shared_ptr<engine::Asset> asset;
    int frames = 0;
  };
  std::map<std::string, Entry> assets;
  // Holds its own copy of the frame count and asset pointer, so changing `assets` later does not
  // affect a load already under way.
  struct Waiting {
    int frames;
    std::shared_ptr<engine::Asset> asset;
    std::function<void(std::shared_ptr<engine::Asset>)> done;
  };
  std::vector<Waiting> waiting;
  // Counts handles still held, not loads still pending: a handle may be released before its asset
  // arrives, or kept after.
  int live_loaders = 0;
  // Counts requests, including those for unknown paths, so an unchanged number shows that a clip
  // came from the cache.
  int loads = 0;

  AudioManager::ClipLoader Loader() {
    // The function and every handle it returns keep a pointer to this object, so it must outlive
    // them.
    return [this](const std::string& path, auto done) -> std::shared_ptr<void> {
      ++loads;
      ++live_loaders;
      // The int is only something to own. The work is in the deleter, which lowers the count when
      // the last copy of the handle goes.
      std::shared_ptr<void> loader(new int(0), [this](void* p) {
        --live_loaders;
        delete static_cast<int*>(p);
      });
      auto it = assets.find(path);
      Entry e = it == assets.end() ? Entry{} : it->second;
      if (e.frames == 0) {
        // Here `done` runs before the caller has received the loader, the reverse of the order for
        // a delayed asset.
        done(e.asset);
      } else {
        waiting.push_back({e.frames, e.asset, std::move(done)});
      }
      return loader;
    };
  }
  void Tick() {
    // The list is moved out first because `done` may start another load, which appends to
    // `waiting` and would invalidate a loop over it. A load added that way is first counted down
    // on the next tick.
    auto now = std::move(waiting);
    waiting.clear();
    for (auto& w : now) {
      // An entry of 3 frames is delivered on the third tick. Delivery does not depend on the
      // loader still being held, so a clip can arrive for a player that has stopped.
      if (--w.frames <= 0) {
        w.done(w.asset);
      } else {
        waiting.push_back(std::move(w));
      }
    }
  }
};

struct AudioManagerFixture : ::testing::Test {
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    Logger::Reset();
    engine::Application::SetPersistentDataPath(dir.str());
    sink_id = engine::EngineLog::AddSink([this](engine::LogType t, std::string_view text) {
      if (t == engine::LogType::Error) errors.emplace_back(text);
    });
    auto out = std::make_unique<engine::MemoryAudioSink>();
    sink = out.get();
    // The mixer is shared by the whole process, so it is reset before it gets this test's sink.
    engine::AudioMixer::Instance().Reset();
    engine::AudioMixer::Instance().SetSink(std::move(out));
    engine::AudioMixer::Instance().EnsureAttached();
    AudioManager::SetClipLoader(bundles.Loader());
    // Assets arrive before the update phase of a step, so that same step's update can already act
    // on them.
    runtime.AddHook(engine::Runtime::Phase::BeforeUpdate, [this] { bundles.Tick(); });
    bundles.assets["short"] = {Dc("short", 0.1f), 0};
    bundles.assets["long"] = {Dc("long", 1.0f), 0};
    bundles.assets["slow"] = {Dc("slow", 0.1f), 30};
    // Created last, once the loader, the mixer and the test clips are in place.
    manager = AudioManager::Instance();
  }
  void TearDown() override {
    // The loader and the log sink point into this fixture, so both are taken out before its
    // members are destroyed.
    AudioManager::SetClipLoader(nullptr);
    engine::EngineLog::RemoveSink(sink_id);
    engine::AudioMixer::Instance().Reset();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) runtime.Step(kFrame);
  }
  // Matches any part of a message, so a test need not know the whole logged text.
  bool HasError(const std::string& part) const {
    for (auto& e : errors)
      if (e.find(part) != std::string::npos) return true;
    return false;
  }

  testing::TempDir dir;
  engine::Runtime runtime;
  FakeBundles bundles;
  // Owned by the mixer and valid until TearDown resets it.
  engine::MemoryAudioSink* sink = nullptr;
  std::vector<std::string> errors;
  int sink_id = 0;
  AudioManager* manager = nullptr;
};

using AudioManagerTest = AudioManagerFixture;

TEST_F(AudioManagerTest, InstanceLimitsPerPathAndPair) {
  // Three of one path at once; the fourth is refused until one has ended.
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(manager->Play2DSound("long", 0, true, false, nullptr, false), nullptr);
  EXPECT_EQ(manager->Play2DSound("long", 0, true, false, nullptr, false), nullptr);
  EXPECT_EQ(manager->PathCount("long"), 3);
  // Stop alone does not free the slot. The count falls in the following step, hence the single
  // frame before the next attempt.
  manager->GetAudioSoundList()[0]->Stop();
  Frames(1);
  EXPECT_NE(manager->Play2DSound("long", 0, true, false, nullptr, false), nullptr);

  // MaxNum 1 refuses a path never played (its count reads as 1) but not one back at 0.
  manager->SetPerMaxNum(20);
  manager->SetMaxNum(1);
  EXPECT_EQ(manager->Play2DSound("short", 0, true, false, nullptr, false), nullptr);
  // Raising the limit lets "short" play once, so that its path has a count which can return to 0.
  // The 20 frames that follow are well beyond its 0.1 s.
  manager->SetMaxNum(15);
  EXPECT_NE(manager->Play2DSound("short", 0, true, false, nullptr, false), nullptr);
  Frames(20);
  EXPECT_EQ(manager->PathCount("short"), 0);
  manager->SetMaxNum(1);
  EXPECT_NE(manager->Play2DSound("short", 0, true, false, nullptr, false), nullptr);
}

TEST_F(AudioManagerTest, PausedAndLoadingSoundsNeverFinishEarly) {
  int paused_done = 0, slow_done = 0;
  AudioEffect* paused = manager->Play2DSound(
      "short", 0, true, false, [&] { ++paused_done; }, false);
  AudioEffect* slow = manager->Play2DSound(
      "slow", 0, true, false, [&] { ++slow_done; }, false);
  Frames(2);
  paused->Pause();
  EXPECT_TRUE(paused->IsPause());
  EXPECT_EQ(slow->state(), AudioPlayState::Loading);
  // This makes 27 frames in total, so "slow", due at frame 30, is still loading while the paused
  // clip would long have ended.
  Frames(25);  // far past the clip's 0.1 s
  EXPECT_EQ(paused_done, 0);
  EXPECT_EQ(slow_done, 0);
  EXPECT_EQ(paused->state(), AudioPlayState::Paused);
  // The one handle left belongs to "slow"; the one for "short" went once its clip had arrived.
  EXPECT_EQ(bundles.live_loaders, 1);
  paused->Continue();
  // The total is now 37. "slow" arrives at 30 and needs six frames to play, so a smaller number
  // here could miss its end.
  Frames(10);
  EXPECT_EQ(paused_done, 1);
  EXPECT_EQ(slow_done, 1);  // loaded at frame 30, then played its 0.1 s
  EXPECT_EQ(bundles.live_loaders, 0);
  EXPECT_EQ(manager->PathCount("short"), 0);
  EXPECT_EQ(manager->PathCount("slow"), 0);
  EXPECT_EQ(manager->PoolSize(), 2u);
}

TEST_F(AudioManagerTest, PauseAndContinueOnlyActOnTheRightState) {
  AudioEffect* eff = manager->Play2DSound("slow", 0, true, false, nullptr, false);
  eff->Pause();  // still loading: not playing, so not paused
  EXPECT_FALSE(eff->IsPause());
  eff->Continue();  // not paused: nothing to resume
  EXPECT_EQ(eff->state(), AudioPlayState::Loading);
  manager->StopMusic();
  manager->ContinueMusic();  // a stopped channel does not start again
  Frames(1);
  EXPECT_FALSE(manager->music()->source()->isPlaying());
}

TEST_F(AudioManagerTest, ALateClipNeverLandsOnAReusedPlayer) {
  AudioEffect* first = manager->Play2DSound("slow", 0, true, false, nullptr, false);
  first->Stop();
  Frames(1);  // reported, back in the pool
  AudioEffect* again = manager->Play2DSound("long", 0, true, false, nullptr, false);
  // The rest of the test means something only if the pool handed back the very same player.
  ASSERT_EQ(again, first);
  // With the frame above this makes 41, past the arrival of "slow" at 30, while the one-second
  // "long" is still sounding.
  Frames(40);  // the "slow" clip arrives meanwhile
  EXPECT_EQ(again->source()->clip()->name(), "long");
  // The first call asked for caching, yet a clip arriving after its player was stopped is not
  // cached.
  EXPECT_FALSE(manager->IsCached("slow"));
  EXPECT_EQ(bundles.live_loaders, 0);
}

TEST_F(AudioManagerTest, ASoundChainedFromTheFinishCallbackPlays) {
  int chained_done = 0;
  AudioEffect* chained = nullptr;
  manager->Play2DSound(
      "short", 0, true, false,
      [&] {
        // Starts a sound while the manager is still reporting the end of another. The finished
        // player must already be back in the pool for this call to pick it up.
        chained = manager->Play2DSound(
            "short", 0, true, false, [&] { ++chained_done; }, false);
      },
      false);
  // The first sound takes about six of these frames, so the chained one is partway through when
  // the counts are checked.
  Frames(10);
  ASSERT_NE(chained, nullptr);
  EXPECT_EQ(manager->PlayerCount(), 1u);  // the finished player is reused
  EXPECT_EQ(manager->PathCount("short"), 1);
  Frames(10);
  EXPECT_EQ(chained_done, 1);
  EXPECT_EQ(manager->PathCount("short"), 0);
  EXPECT_EQ(manager->PairCount("", "short"), 0);
  EXPECT_EQ(manager->PoolSize(), 1u);
}

TEST_F(AudioManagerTest, ThePoolRefusesDuplicatesAndBusyPlayers) {
  AudioEffect* busy = manager->Play2DSound("long", 0, true, false, nullptr, false);
  // A player that is still sounding is turned away. Pooling it would let a later request take it
  // over in mid-sound.
  manager->RecycleadAudioEffectPool(busy);
  EXPECT_EQ(manager->PoolSize(), 0u);
  busy->Stop();
  Frames(1);
  EXPECT_EQ(manager->PoolSize(), 1u);
  manager->RecycleadAudioEffectPool(busy);
  EXPECT_EQ(manager->PoolSize(), 1u);
  EXPECT_TRUE(HasError("in the pool already"));
  // Taking the player out empties the pool, and an empty pool gives null instead of making a new
  // player.
  EXPECT_EQ(manager->GetAudioEffectPool(), busy);
  EXPECT_EQ(manager->GetAudioEffectPool(), nullptr);
}

TEST_F(AudioManagerTest, APlayerDestroyedWhileSoundingDoesItsBookkeeping) {
  int done = 0;
  AudioEffect* eff = manager->Play2DSound(
      "long", 0, true, false, [&] { ++done; }, false);
  Frames(2);
  // Bypasses Stop and the pool. The manager still has to run the callback and release the path
  // count, but must not pool a player whose object is gone.
  engine::GameObject::Destroy(eff->gameObject());
  Frames(1);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(manager->PathCount("long"), 0);
  EXPECT_EQ(manager->PlayerCount(), 0u);
  EXPECT_EQ(manager->PoolSize(), 0u);
  EXPECT_NE(manager->Play2DSound("long", 0, true, false, nullptr, false), nullptr);
}

TEST_F(AudioManagerTest, MissingOrNonAudioClipsLogAndEnd) {
  bundles.assets["text"] = {std::make_shared<engine::TextAsset>("text", "words"), 0};
  // Arriving three frames later, this takes the type check through the delayed path, while "text"
  // fails inside the call.
  bundles.assets["late text"] = {std::make_shared<engine::TextAsset>("late", "words"), 3};
  struct Case {
    const char* path;
    const char* error;
  } cases[] = {
      {"nowhere", "the audio clip nowhere cannot be loaded"},
      {"text", "text is not an audio clip but a TextAsset"},
      {"late text", "late text is not an audio clip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Without this, an error left by an earlier case could satisfy the check for the current one.
    errors.clear();
    int done = 0;
    // A failed load still returns a player. The caller learns of the end through the callback,
    // which runs once.
    ASSERT_NE(manager->Play2DSound(
                  c.path, 0, true, false, [&] { ++done; }, false),
              nullptr);
    Frames(6);
    EXPECT_TRUE(HasError(c.error));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(manager->PathCount(c.path), 0);
    EXPECT_FALSE(manager->IsCached(c.path));
  }
  // One player served the three cases in turn, so each failure returned it to the pool.
  EXPECT_EQ(manager->PlayerCount(), 1u);
  EXPECT_EQ(bundles.live_loaders, 0);
}

TEST_F(AudioManagerTest, CacheIsFilledOnlyOnRequestAndClearedOnDemand) {
  manager->Play2DSound("short", 0, false, false, nullptr, false);
  EXPECT_FALSE(manager->IsCached("short"));
  manager->Play2DSound("short", 0, true, false, nullptr, false);
  EXPECT_TRUE(manager->IsCached("short"));
  int loads = bundles.loads;
  manager->Play2DSound("short", 0, true, false, nullptr, false);
  // The clip came from the cache, so the loader was not asked again.
  EXPECT_EQ(bundles.loads, loads);
  manager->ClearCache();
  // Three "short" sounds are running by now, the most allowed for one path. Letting them end keeps
  // that limit from refusing the next call.
  Frames(20);
  manager->Play2DSound("short", 0, true, false, nullptr, false);
  EXPECT_EQ(bundles.loads, loads + 1);
}

TEST_F(AudioManagerTest, SpatialSoundsFadeBetweenTheDistances) {
  auto* ear = engine::GameObject::Create("ear");
  ear->AddComponent<engine::AudioListener>();
  bundles.assets["tone"] = {Dc("tone", 0.5f, 0.5f), 0};
  Frames(1);
  struct Case {
    float x, gain;
  } cases[] = {{300, 1}, {500, 0.5f}, {700, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    AudioEffect* eff =
        manager->Play3DSound("tone", 0, true, false, true, {c.x, 0, 0}, nullptr, false);
    ASSERT_NE(eff, nullptr);
    // Marks where the next step's output begins, so the sample checked is the first one rendered
    // for this sound. At 500 it should be 0.5 * 0.5 = 0.25.
    size_t from = sink->samples.size();
    Frames(3);
    ASSERT_GT(sink->samples.size(), from + 2);
    EXPECT_NEAR(sink->samples[from], 0.5f * c.gain, 1e-5);
    // Ends the sound so that it does not mix into the next case.
    eff->Stop();
    Frames(1);
  }
}

TEST_F(AudioManagerTest, DelayedSoundStartsOnItsSample) {
  Frames(3);
  // Read after three frames, so the start is measured from a position other than zero.
  int64_t at = engine::AudioMixer::Instance().position();
  manager->Play2DSound("short", 0.25f, true, false, nullptr, false);
  Frames(40);
  int64_t first = -1, last = -1;
  for (size_t i = 0; i < sink->samples.size(); i += 2) {
    // Silence is written as exact zeros, so the first and last nonzero samples bound the sound.
    // Halving the index turns interleaved samples into sample frames.
    if (sink->samples[i] == 0) continue;
    if (first < 0) first = int64_t(i / 2);
    last = int64_t(i / 2);
  }
  // The delay of 0.25 s is 11025 sample frames. The clip's 4410 then end at offset 11025 + 4410 -
  // 1 = 15434, so the start must not be rounded to a 735-sample step.
  EXPECT_EQ(first, at + kRate / 4);
  EXPECT_EQ(last, at + kRate / 4 + int64_t(0.1f * kRate) - 1);
  EXPECT_FLOAT_EQ(sink->samples[size_t(2 * first)], 0.5f);  // volSound 1
}

TEST_F(AudioManagerTest, TheMusicLoopsWithoutBookkeepingAndTheLatestRequestWins) {
  bundles.assets["m1"] = {Dc("m1", 0.1f), 20};
  bundles.assets["m2"] = {Dc("m2", 0.1f), 5};
  // The later request arrives at frame 5 and the earlier one at frame 20, so a player that took
  // whichever clip came last would end up with m1.
  manager->PlayMusic("m1", 0, true);
  manager->PlayMusic("m2", 0, true);
  Frames(30);  // m2 arrives first, m1 later
  ASSERT_NE(manager->music()->source()->clip(), nullptr);
  EXPECT_EQ(manager->music()->source()->clip()->name(), "m2");
  // m2 lasts six frames and began about 25 frames ago, so it can only still be playing because it
  // loops.
  EXPECT_TRUE(manager->music()->source()->isPlaying());
  EXPECT_TRUE(manager->music()->source()->loop());
  EXPECT_EQ(manager->PoolSize(), 0u);
  EXPECT_FLOAT_EQ(manager->music()->source()->volume(), 0.5f);
  manager->PauseMusic();
  Frames(2);
  manager->ContinueMusic();
  EXPECT_TRUE(manager->music()->source()->isPlaying());
}

TEST_F(AudioManagerTest, VolumesAreClampedSavedOnceADragRestsAndRestored) {
  struct Case {
    float in, out;
  } cases[] = {{0.2f, 0.2f}, {7, 1}, {-3, 0}};
  for (const Case& c : cases) {
    manager->SetTeamSoundVolumn(c.in);
    EXPECT_FLOAT_EQ(manager->GetvolVoiceVolume(), c.out);
  }
  // NaN has no place in a range and cannot be clamped, so it is refused with an error and the 0
  // from the last case stays.
  manager->SetTeamSoundVolumn(NAN);
  EXPECT_FLOAT_EQ(manager->GetvolVoiceVolume(), 0);
  EXPECT_TRUE(HasError("volVoice must be a number"));

  // A slider drag: a new value every frame keeps the save waiting.
  for (int i = 0; i <= 20; ++i) {
    // Goes from 1.0 down to 1.0 - 20 * 0.04 = 0.2 in 21 steps. Each change restarts the wait, so
    // the save stays pending throughout.
    manager->SetSoundVolumn(1.0f - i * 0.04f);
    Frames(1);
    EXPECT_TRUE(manager->SavePending());
  }
  Frames(40);
  EXPECT_FALSE(manager->SavePending());
  AudioEffect* eff = manager->Play2DSound("long", 0, true, false, nullptr, false);
  EXPECT_FLOAT_EQ(eff->source()->volume(), 0.2f);

  manager->DestroySelf();
  Frames(1);
  // Closing the prefs between the two managers makes the second one read its volumes from what was
  // saved.
  engine::PlayerPrefs::Close();
  AudioManager* again = AudioManager::Instance();
  ASSERT_NE(again, nullptr);
  EXPECT_FLOAT_EQ(again->GetSoundVolume(), 0.2f);
  EXPECT_FLOAT_EQ(again->GetMusicVolume(), 0.5f);
  EXPECT_FLOAT_EQ(again->GetvolVoiceVolume(), 0.0f);
}

TEST_F(AudioManagerTest, DisposeWhileSoundsPlayAndLoad) {
  int done = 0;
  for (int i = 0; i < 3; ++i)
    manager->Play2DSound(
        "long", 0, true, false, [&] { ++done; }, false);
  manager->Play2DSound(
      "slow", 0, true, false, [&] { ++done; }, false);
  // The music channel is waiting for its clip too, so the manager is destroyed with two loads
  // pending.
  manager->PlayMusic("slow", 0, false);
  Frames(2);
  manager->DestroySelf();
  // Runs past frame 30, when the "slow" clips are delivered although the manager that asked for
  // them is gone.
  Frames(40);
  // Live only looks, whereas Instance would create a new manager and hide the result.
  EXPECT_EQ(AudioManager::Live(), nullptr);
  EXPECT_EQ(bundles.live_loaders, 0);
  for (engine::GameObject* go : engine::GameObject::All())
    EXPECT_TRUE(go->name() != "objSound" && go->name() != "objMusic") << go->name();
}

TEST_F(AudioManagerTest, DistancesAreClampedAndApplied) {
  // The sound is started first, to show that new distances reach a source already in use.
  AudioEffect* eff = manager->Play2DSound("long", 0, true, false, nullptr, false);
  manager->SetMinDistance(-5);
  // NaN leaves the default maximum of 600 in place, while the -5 above is raised to 0.
  manager->SetMaxDistance(NAN);
  EXPECT_FLOAT_EQ(eff->source()->minDistance(), 0);
  EXPECT_FLOAT_EQ(eff->source()->maxDistance(), 600);
  manager->SetMaxDistance(800);
  EXPECT_FLOAT_EQ(eff->source()->maxDistance(), 800);
}

}  // namespace
}  // namespace skald

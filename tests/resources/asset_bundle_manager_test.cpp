// The bundle manager against real bundle folders (temporary folders and a loopback HTTP
// server), on a manual clock.
#include "resources/asset_bundle_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/bundle/bundle_manifest.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "media/lang/language_manager.h"
#include "media/settings/setting.h"
#include "tests/resources/bundle_fixture.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"
#include "util/pack_transform.h"

namespace skald {
namespace {

namespace fs = std::filesystem;
using testing::FixtureBundle;

// Drives one AssetBundleManager through start-up, loading, sharing, unloading, failure and
// cleanup, and reads the outcome from its counts, caches and logged messages. A typical test
// writes bundle files, runs Initialize, asks for a loader, steps frames until it is done, checks
// the result and then disposes it. Requests move forward when the runtime steps a frame, so
// nothing queued starts inside the call that asked for it. The path settings and the manager
// instance are reached through static calls, so SetUp must set the paths before a test initializes
// the manager.
struct ManagerTest : ::testing::Test {
  // Members are destroyed in reverse order, so the runtime goes before the two folder objects
  // whose files it may have been reading.
  testing::TempDir streaming, persistent;
  engine::Runtime rt;
  std::vector<std::string> errors;
  int sink = 0;
  // Borrowed from Instance(), not owned. A test that destroys the manager has to fetch the pointer
  // again before using it.
  AssetBundleManager* mgr = nullptr;

  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    engine::Application::SetStreamingAssetsPath(streaming.str());
    engine::Application::SetPersistentDataPath(persistent.str());
    Logger::Reset();
    sink = engine::EngineLog::AddSink([this](engine::LogType t, std::string_view s) {
      // Keeps warnings as well as errors, so a test that expects exactly one entry also fails on a
      // stray warning. The view is copied into a string because its text need not outlive the
      // call.
      if (t != engine::LogType::Log) errors.emplace_back(s);
    });
    AssetBundleManager::ManifestBundleName = "com.skald.test";
    mgr = AssetBundleManager::Instance();
  }
  // The sink captures the fixture. Left registered, the next log line after the test would write
  // into a destroyed vector.
  void TearDown() override { engine::EngineLog::RemoveSink(sink); }

  std::string Folder() const { return streaming / "AssetBundles_tikohw"; }
  // Matches any part of a message, among those gathered since SetUp or since the test last cleared
  // the list.
  bool Logged(const std::string& piece) const {
    for (const auto& e : errors) {
      if (e.find(piece) != std::string::npos) return true;
    }
    return false;
  }
  // Runs a routine of the manager to its end.
  bool Run(engine::Routine routine, int max_frames = 1000, double dt = 1.0 / 60) {
    auto handle = rt.scheduler().Start(std::move(routine));
    // The defaults allow 1000 frames of 1/60 s, about 16.7 s on the manual clock. A routine still
    // running by then makes this false, so callers assert on it.
    return rt.StepUntil([&] { return !rt.scheduler().IsRunning(handle); }, max_frames, dt);
  }
  // Steps frames until `done`, giving the network real time between frames (10 s at most).
  bool StepNet(const std::function<bool()>& done) {
    for (int i = 0; i < 10000; ++i) {
      if (done()) return true;
      // The manual clock moves 1 ms per frame and the thread sleeps about as long, which keeps
      // timeouts near real time while sockets and server threads get a chance to run.
      rt.Step(0.001);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The last step comes after the last check in the loop, so the condition gets one more look.
    return done();
  }
  bool Initialize() { return Run(mgr->Initialize()); }
  bool StepUntilDone(const ResourceAsyncOperation* op) {
    return rt.StepUntil([op] { return op->IsDone(); }, 1000);
  }
};

// Bundles "a" (scripts) and "b", where a depends on b and both depend on "c".
std::vector<FixtureBundle> ThreeBundles() {
  // Here a names only b, and c reaches it through b, so loading a exercises the indirect
  // dependency too. The order also matters: other tests take a as element 0 and c as element 2.
  return {
      {"a.assetbundle",
       {{"Lua/a1.lua.bytes", "return 1"}, {"Lua/a2.lua.bytes", "return 2"}},
       {"b.assetbundle"}},
      {"b.assetbundle", {{"UI/b.txt", "bee"}}, {"c.assetbundle"}},
      {"c.assetbundle", {{"UI/c.txt", "sea"}}, {}},
  };
}

TEST_F(ManagerTest, InitializeReadsManifestMapAndFileList) {
  testing::WriteBundleFolder(Folder(), ThreeBundles());
  // A damaged line of the installed list is skipped with an error and the rest is kept.
  std::string list = testing::ReadFile(Folder() + "/res_map.txt");
  testing::WriteFile(Folder() + "/res_map.txt",
                     "broken.assetbundle,abc,not-a-size\r\n" + list + "x.assetbundle,1,2,3\n");
  ASSERT_TRUE(Initialize());
  ASSERT_TRUE(mgr->manifest->loaded());
  EXPECT_EQ(mgr->manifest->GetAllDependencies("a.assetbundle"),
            (std::vector<std::string>{"b.assetbundle", "c.assetbundle"}));
  std::string bundle, asset;
  EXPECT_TRUE(mgr->MapAssetPath("Lua/a2.lua.bytes", &bundle, &asset));
  EXPECT_EQ(bundle, "a.assetbundle");
  EXPECT_EQ(asset, "Lua/a2.lua.bytes");
  EXPECT_EQ(mgr->local_res_map.size(), 4u);  // three bundles and x; the broken line is gone
  ASSERT_TRUE(mgr->local_res_map.Find("x.assetbundle"));
  EXPECT_EQ(mgr->local_res_map.Find("x.assetbundle")->flag, 3);
  EXPECT_TRUE(Logged("res_map.txt line 1 skipped"));

  // The persistent copy of the list wins over the package's.
  testing::WriteFile(persistent / "AssetBundles_tikohw/res_map.txt", "only.assetbundle,m,1\n");
  // Initializing the same manager again replaces the list instead of adding to it: four entries
  // become one.
  ASSERT_TRUE(Initialize());
  EXPECT_EQ(mgr->local_res_map.size(), 1u);
  EXPECT_TRUE(mgr->local_res_map.Contains("only.assetbundle"));
}

TEST_F(ManagerTest, WithoutManifestOrMapTheStartGoesOnAndReportsEach) {
  // Nothing was written to the folder, yet the routine still has to finish. Each of the three
  // absent files must be reported under its own name.
  ASSERT_TRUE(Initialize());
  EXPECT_FALSE(mgr->manifest->loaded());
  EXPECT_TRUE(mgr->manifest->GetAllDependencies("a.assetbundle").empty());
  // Null outputs are accepted here, so a caller may ask merely whether a path is mapped.
  EXPECT_FALSE(mgr->MapAssetPath("Lua/a1.lua.bytes", nullptr, nullptr));
  EXPECT_TRUE(Logged("Manifest com.skald.test cannot be read"));
  EXPECT_TRUE(Logged("Asset path map assetsmap_bytes.assetbundle cannot be read"));
  EXPECT_TRUE(Logged("res_map.txt cannot be read"));
  // An unmapped path gives no loader at all, not one that ends empty, so callers must check for
  // null before waiting.
  EXPECT_EQ(mgr->LoadAssetAsync("Lua/a1.lua.bytes"), nullptr);
}

TEST_F(ManagerTest, AtMostTenRequestsRunAndTheRestStartInRequestOrder) {
  std::vector<FixtureBundle> bundles;
  for (int i = 0; i < 12; ++i) {
    bundles.push_back(
        {"n" + std::to_string(i) + ".assetbundle", {{"x" + std::to_string(i), "x"}}, {}});
  }
  testing::WriteBundleFolder(Folder(), bundles);
  for (const auto& b : bundles) ASSERT_TRUE(mgr->CreateAssetBundleAsync(b.name));
  // Creating a request only queues it. All twelve wait here because no frame has run yet.
  EXPECT_EQ(mgr->QueuedRequestCount(), 12u);
  rt.Step();
  EXPECT_EQ(mgr->InFlightRequestCount(), 10u);
  EXPECT_EQ(mgr->QueuedRequestCount(), 2u);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    ResourceWebRequester* r = mgr->GetAssetBundleAsyncCreater(bundles[i].name);
    ASSERT_TRUE(r);
    // A request has a www object once it has started, which shows who got a slot: indexes 0 to 9
    // have one, 10 and 11 do not.
    EXPECT_EQ(r->www() != nullptr, i < 10);
  }
  // The next frame reads the first ten; their slots go to the last two at once.
  rt.Step();
  EXPECT_EQ(mgr->QueuedRequestCount(), 0u);
  // Twelve less the ten finished leaves two. The bound is "at most" because the last two may also
  // finish within this frame.
  EXPECT_LE(mgr->InFlightRequestCount(), 2u);
  ASSERT_TRUE(rt.StepUntil([&] { return !mgr->IsProsessRunning(); }, 100));
  for (const auto& b : bundles) {
    EXPECT_TRUE(mgr->IsAssetBundleLoaded(b.name)) << b.name;
    EXPECT_EQ(mgr->GetReferenceCount(b.name), 0) << b.name;
  }
}

TEST_F(ManagerTest, DependenciesAreSharedAndRequestedOnce) {
  testing::WriteBundleFolder(Folder(), ThreeBundles());
  ASSERT_TRUE(Initialize());

  // Two loaders for the same bundle in one frame make one request each for a, b and c.
  auto* first = mgr->LoadAssetBundleAsync("a.assetbundle");
  auto* second = mgr->LoadAssetBundleAsync("a.assetbundle");
  EXPECT_EQ(mgr->QueuedRequestCount(), 3u);
  // b shares its dependency c with a: nothing new is asked for.
  auto* third = mgr->LoadAssetBundleAsync("b.assetbundle");
  EXPECT_EQ(mgr->QueuedRequestCount(), 3u);
  ASSERT_TRUE(StepUntilDone(first));
  ASSERT_TRUE(StepUntilDone(second));
  ASSERT_TRUE(StepUntilDone(third));
  EXPECT_TRUE(first->assetbundle);
  // Both loaders end with the same bundle object, not with two copies of it.
  EXPECT_EQ(first->assetbundle, second->assetbundle);
  EXPECT_TRUE(third->assetbundle);
  for (const char* n : {"a.assetbundle", "b.assetbundle", "c.assetbundle"}) {
    EXPECT_TRUE(mgr->IsAssetBundleLoaded(n)) << n;
    EXPECT_EQ(mgr->GetReferenceCount(n), 0) << n;  // loaders hold no references
  }
  first->Dispose();
  second->Dispose();
  third->Dispose();

  // With b and c loaded, unloading a leaves a loader that waits for a alone.
  ASSERT_TRUE(mgr->UnloadAssetBundle("a.assetbundle", false, false));
  EXPECT_FALSE(mgr->IsAssetBundleLoaded("b.assetbundle"));  // its dependencies went with it
  ASSERT_TRUE(mgr->CreateAssetBundleAsync("b.assetbundle"));
  ASSERT_TRUE(rt.StepUntil([&] { return mgr->IsAssetBundleLoaded("b.assetbundle"); }, 100));
  ASSERT_TRUE(mgr->CreateAssetBundleAsync("c.assetbundle"));
  ASSERT_TRUE(rt.StepUntil([&] { return mgr->IsAssetBundleLoaded("c.assetbundle"); }, 100));
  // Of the three bundles needed, b and c are loaded again, so 3 - 2 = 1 request is queued and the
  // waiting list names a alone.
  auto* again = static_cast<AssetBundleAsyncLoader*>(mgr->LoadAssetBundleAsync("a.assetbundle"));
  EXPECT_EQ(mgr->QueuedRequestCount(), 1u);
  EXPECT_EQ(again->waitingList, std::vector<std::string>{"a.assetbundle"});
  ASSERT_TRUE(StepUntilDone(again));
  again->Dispose();
}

TEST_F(ManagerTest, RepeatedBundleLoadsSeeEveryChangeBetweenThem) {
  testing::WriteBundleFolder(Folder(), ThreeBundles());
  ASSERT_TRUE(Initialize());
  std::vector<BaseAssetBundleAsyncLoader*> loaders;
  // Returns a copy of the waiting list as it stood right after the call, so frames stepped later
  // cannot change what is compared.
  auto load = [&] {
    loaders.push_back(mgr->LoadAssetBundleAsync("a.assetbundle"));
    return static_cast<AssetBundleAsyncLoader*>(loaders.back())->waitingList;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(load(), (Names{"a.assetbundle", "b.assetbundle", "c.assetbundle"}));
  // Waiting and requesting are decided separately: the second loader waits for the same three
  // bundles, but they are already queued, so the count stays at three.
  EXPECT_EQ(load(), (Names{"a.assetbundle", "b.assetbundle", "c.assetbundle"}));
  EXPECT_EQ(mgr->QueuedRequestCount(), 3u);
  ASSERT_TRUE(rt.StepUntil([&] { return !mgr->IsProsessRunning(); }, 100));
  EXPECT_EQ(load(), Names{});
  EXPECT_EQ(load(), Names{});

  // Unloaded behind the manager's back: the next load waits for it and asks for it again.
  mgr->GetAssetBundleCache("c.assetbundle")->Unload(false);
  EXPECT_EQ(load(), Names{"c.assetbundle"});
  EXPECT_EQ(mgr->QueuedRequestCount(), 1u);
  EXPECT_EQ(load(), Names{"c.assetbundle"});
  EXPECT_EQ(mgr->QueuedRequestCount(), 1u);
  ASSERT_TRUE(rt.StepUntil([&] { return !mgr->IsProsessRunning(); }, 100));
  ASSERT_TRUE(mgr->UnloadAssetBundle("b.assetbundle", false, false));  // c goes with it
  // a itself is still loaded, so only the two that went away are waited for.
  EXPECT_EQ(load(), (Names{"b.assetbundle", "c.assetbundle"}));
  mgr->RemoveAssetBundleCache("a.assetbundle");
  // No frame has run since the previous load, so b and c are still on their way and join the a
  // just removed.
  EXPECT_EQ(load(), (Names{"a.assetbundle", "b.assetbundle", "c.assetbundle"}));

  // Another manifest: a now needs nothing.
  ASSERT_TRUE(rt.StepUntil([&] { return !mgr->IsProsessRunning(); }, 100));
  // Swapped while no request is running. From here on a has no dependencies, and a dependency list
  // remembered from the old manifest would show up as extra names below.
  mgr->manifest->SetObject(std::make_shared<engine::AssetBundleManifest>(
      "AssetBundleManifest",
      std::vector<engine::AssetBundleManifest::Bundle>{{"a.assetbundle", {}, "", {}}}));
  // Without this a would still be loaded and the next waiting list would be empty, whatever the
  // manifest says.
  mgr->RemoveAssetBundleCache("a.assetbundle");
  EXPECT_EQ(load(), Names{"a.assetbundle"});
  EXPECT_EQ(mgr->QueuedRequestCount(), 1u);
  ASSERT_TRUE(rt.StepUntil([&] { return !mgr->IsProsessRunning(); }, 100));
  // No loader was disposed before this point, so the earlier ones also prove that the unloads and
  // the new manifest did not rob them of their result.
  for (auto* l : loaders) {
    EXPECT_TRUE(l->IsDone());
    EXPECT_TRUE(l->assetbundle);
    l->Dispose();
  }
  for (const char* n : {"a.assetbundle", "b.assetbundle", "c.assetbundle"}) {
    EXPECT_EQ(mgr->GetReferenceCount(n), 0) << n;
  }
}

TEST_F(ManagerTest, ACyclicManifestLoadsAndUnloadsAndEnds) {
  // x needs y and y needs x, so a walk over dependencies that did not remember visited names would
  // never end. Loading, unloading and the sweep each have to cope with it.
  testing::WriteBundleFolder(Folder(), {{"x.assetbundle", {{"X", "x"}}, {"y.assetbundle"}},
                                        {"y.assetbundle", {{"Y", "y"}}, {"x.assetbundle"}}});
  ASSERT_TRUE(Initialize());
  auto* loader = mgr->LoadAssetAsync("X");
  ASSERT_TRUE(StepUntilDone(loader));
  ASSERT_TRUE(loader->asset);
  EXPECT_TRUE(mgr->IsAssetBundleLoaded("y.assetbundle"));
  // An asset loader counts a reference to its bundle, so it must be disposed before the unload
  // below can succeed.
  loader->Dispose();
  EXPECT_TRUE(mgr->UnloadAssetBundle("x.assetbundle", false, false));
  EXPECT_FALSE(mgr->IsAssetBundleLoaded("y.assetbundle"));
  mgr->UnloadUnusedAssetBundles(true, true);
  EXPECT_EQ(mgr->LoadedBundleCount(), 0u);
}

TEST_F(ManagerTest, ReferenceCountsAndUnloading) {
  testing::WriteBundleFolder(Folder(), ThreeBundles());
  ASSERT_TRUE(Initialize());
  // Unlike a bundle loader, an asset loader holds a reference to the bundle of its asset until it
  // is disposed. The first rows of the table depend on that.
  BaseAssetAsyncLoader* loader = mgr->LoadAssetAsync("Lua/a1.lua.bytes");
  ASSERT_TRUE(loader);
  ASSERT_TRUE(StepUntilDone(loader));
  ASSERT_TRUE(loader->asset);
  EXPECT_EQ(static_cast<engine::TextAsset*>(loader->asset.get())->text(), "return 1");

  // One row of an ordered script: the action runs, and its answer must equal the stored result.
  // Rows share the manager, so each starts from the state the previous one left and they cannot be
  // reordered.
  struct Step {
    const char* what;
    std::function<bool()> act;
    bool result;
  };
  // Marked before the script starts, so that unloading a takes b along but leaves c behind.
  mgr->SetAssetBundleResident("c.assetbundle", true);
  const Step steps[] = {
      {"count of a while its asset loader lives",
       [&] { return mgr->GetReferenceCount("a.assetbundle") == 1; }, true},
      {"unload a while counted",
       [&] { return mgr->UnloadAssetBundle("a.assetbundle", true, false); }, false},
      {"try-unload a while counted",
       [&] { return mgr->TryUnloadAssetBundle("a.assetbundle", false); }, false},
      {"dispose the loader",
       [&] {
         loader->Dispose();
         return mgr->GetReferenceCount("a.assetbundle") == 0;
       },
       true},
      {"a second dispose changes nothing",
       [&] {
         // A repeated dispose must not lower the count again. It is reported instead, and the
         // count stays at 0.
         loader->Dispose();
         return mgr->GetReferenceCount("a.assetbundle") == 0 && Logged("disposed twice");
       },
       true},
      {"a decrease at zero stays zero",
       [&] { return mgr->DecreaseReferenceCount("never.assetbundle") == 0; }, true},
      {"unload a", [&] { return mgr->UnloadAssetBundle("a.assetbundle", false, false); }, true},
      {"b went with a", [&] { return mgr->IsAssetBundleLoaded("b.assetbundle"); }, false},
      {"resident c stayed", [&] { return mgr->IsAssetBundleLoaded("c.assetbundle"); }, true},
      {"a is gone", [&] { return mgr->IsAssetBundleLoaded("a.assetbundle"); }, false},
      {"its asset stays cached", [&] { return mgr->IsAssetLoaded("Lua/a1.lua.bytes"); }, true},
      {"the sweep keeps residents",
       [&] {
         // With the first flag false the sweep passes over residents even at zero references. The
         // next row sets it to true and c goes.
         mgr->UnloadUnusedAssetBundles(false, false);
         return mgr->IsAssetBundleLoaded("c.assetbundle");
       },
       true},
      {"unless told not to",
       [&] {
         mgr->UnloadUnusedAssetBundles(true, false);
         return mgr->IsAssetBundleLoaded("c.assetbundle");
       },
       false},
  };
  // The check is not fatal, so after a failing row the later ones still run and report from
  // whatever state it left.
  for (const Step& s : steps) EXPECT_EQ(s.act(), s.result) << s.what;
  // The earlier decrease at zero left no negative count behind, which would have swallowed a later
  // increase.
  EXPECT_EQ(mgr->GetReferenceCount("never.assetbundle"), 0);

  // A pooled loader is handed out once: a double dispose did not pool it twice.
  auto* one = AssetAsyncLoader::Get();
  auto* two = AssetAsyncLoader::Get();
  EXPECT_NE(one, two);
  // These two were never set up for a load, so they go straight back to the pool without a
  // dispose.
  AssetAsyncLoader::Recycle(one);
  AssetAsyncLoader::Recycle(two);
}

TEST_F(ManagerTest, UnloadingWithObjectsEmptiesTheirCacheEntries) {
  testing::WriteBundleFolder(Folder(), ThreeBundles());
  ASSERT_TRUE(Initialize());
  auto* loader = mgr->LoadAssetBundleAsync("a.assetbundle");
  ASSERT_TRUE(StepUntilDone(loader));
  loader->Dispose();
  // The bundle loader brought in the bundle but not its assets. This call caches both scripts in
  // a, hence 2.
  EXPECT_EQ(mgr->AddAssetbundleAssetsCache("a.assetbundle"), 2u);
  auto script = mgr->GetAssetCache("Lua/a2.lua.bytes");
  ASSERT_TRUE(dynamic_cast<engine::TextAsset*>(script.get()));
  EXPECT_EQ(static_cast<engine::TextAsset*>(script.get())->bytes(), "return 2");
  // Gives up the test's own hold on the asset before it is unloaded together with its bundle.
  script.reset();

  // The last flag makes the loaded objects go as well. With it false, as in the reference count
  // test, the asset stays cached after its bundle is gone.
  ASSERT_TRUE(mgr->UnloadAssetBundle("a.assetbundle", true, true));
  EXPECT_FALSE(mgr->IsAssetLoaded("Lua/a2.lua.bytes"));
  EXPECT_FALSE(mgr->GetAssetCache("Lua/a2.lua.bytes"));
  EXPECT_EQ(mgr->AddAssetbundleAssetsCache("a.assetbundle"), 0u);  // not loaded
  // The next load fetches it again.
  auto* reload = mgr->LoadAssetAsync("Lua/a2.lua.bytes");
  ASSERT_TRUE(StepUntilDone(reload));
  ASSERT_TRUE(reload->asset);
  // Guards against handing out the old object, destroyed by the unload, in place of a newly loaded
  // one.
  EXPECT_FALSE(reload->asset->destroyed());
  reload->Dispose();
}

TEST_F(ManagerTest, AFailedBundleEndsItsLoadersEmptyAndCanBeRequestedAgain) {
  auto bundles = ThreeBundles();
  testing::WriteBundleFolder(Folder(), bundles);
  // Removed after the folder was written, so the manifest and the path map still know a. The
  // loader is therefore created and only the fetch fails.
  fs::remove(Folder() + "/a.assetbundle");
  ASSERT_TRUE(Initialize());
  int calls = 0;
  // Starts as a real asset, so finding null afterwards proves that the callback ran and passed
  // null.
  std::shared_ptr<engine::Asset> got = std::make_shared<engine::TextAsset>("x", "x");
  auto* loader = mgr->LoadAssetAsyncWithCallBack("Lua/a1.lua.bytes", {},
                                                 [&](const std::shared_ptr<engine::Asset>& a) {
                                                   ++calls;
                                                   got = a;
                                                 });
  ASSERT_TRUE(loader);
  ASSERT_TRUE(StepUntilDone(loader));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, nullptr);
  EXPECT_FALSE(loader->asset);
  EXPECT_TRUE(Logged("找不到:a.assetbundle"));
  EXPECT_FALSE(mgr->IsAssetBundleLoaded("a.assetbundle"));
  EXPECT_FALSE(mgr->IsAssetBundleInFlight("a.assetbundle"));
  EXPECT_EQ(mgr->GetReferenceCount("a.assetbundle"), 1);  // the loader's own, until disposed
  loader->Dispose();
  EXPECT_EQ(mgr->GetReferenceCount("a.assetbundle"), 0);

  testing::WriteStoredBundle(Folder(), bundles[0]);
  // The failure is not remembered: once the file is back, the same path makes a new request and
  // succeeds.
  auto* retry = mgr->LoadAssetAsync("Lua/a1.lua.bytes");
  ASSERT_TRUE(StepUntilDone(retry));
  ASSERT_TRUE(retry->asset);
  retry->Dispose();
}

TEST_F(ManagerTest, DamagedBundlesAreClearErrorsBeforeAndAfterThePackTransform) {
  auto bundles = ThreeBundles();
  testing::WriteBundleFolder(Folder(), bundles);
  ASSERT_TRUE(Initialize());
  // c has no dependencies, so each load concerns one file and can be held to exactly one message.
  const std::vector<uint8_t> plain = testing::BuildBundle(bundles[2]);
  // Works on a copy, so the plain bytes stay usable for the other cases even if the transform
  // changes its argument in place.
  auto stored = [](std::vector<uint8_t> b) { return PackTool::SimpleEncrypt(b); };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* reason;
  };
  std::vector<uint8_t> cut_after = stored(plain);
  // Keeps two thirds of the file: 300 stored bytes would become 200.
  cut_after.resize(cut_after.size() * 2 / 3);
  std::vector<uint8_t> cut_before = plain;
  // One missing byte is enough to count as truncated.
  cut_before.resize(cut_before.size() - 1);
  std::vector<uint8_t> flip_before = plain;
  // The length is unchanged and the damage sits in the last byte, so it has to be caught by the
  // checksum and not by a size check.
  flip_before.back() ^= 0x20;
  std::vector<uint8_t> flip_after = stored(plain);
  flip_after[flip_after.size() - 2] ^= 0x01;
  const Case cases[] = {
      {"truncated after the transform", cut_after, "truncated bundle"},
      {"truncated before the transform", stored(cut_before), "truncated bundle"},
      {"damaged before the transform", stored(flip_before), "checksum"},
      {"damaged after the transform", flip_after, "checksum"},
      {"stored without the transform", plain, "still scrambled"},
      {"empty", {}, "no bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each case, so the single message expected below belongs to this file and not to
    // the one before.
    errors.clear();
    testing::WriteFile(Folder() + "/c.assetbundle",
                       std::string(reinterpret_cast<const char*>(c.file.data()), c.file.size()));
    auto* loader = mgr->LoadAssetBundleAsync("c.assetbundle");
    ASSERT_TRUE(StepUntilDone(loader));
    EXPECT_FALSE(loader->assetbundle);
    EXPECT_FALSE(mgr->IsAssetBundleLoaded("c.assetbundle"));
    EXPECT_EQ(mgr->GetReferenceCount("c.assetbundle"), 0);
    // Fatal, because the next lines read element 0.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("c.assetbundle"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    loader->Dispose();
  }
}

TEST_F(ManagerTest, LoadsFromARealServerAndRefusesItsFailures) {
  testing::WriteBundleFolder(Folder(), ThreeBundles());
  testing::HttpServer http;
  // Atomic because the server's handler runs on another thread while the test reads the count.
  std::atomic<int> requests{0};
  const std::string root = streaming.str();
  http.server().Get("/sa/(.*)", [&](const httplib::Request& req, httplib::Response& res) {
    ++requests;
    std::error_code ec;
    std::string path = root + "/" + req.matches[1].str();
    // The overload with an error code answers false for a missing path, where the other could
    // throw inside the handler.
    if (!fs::is_regular_file(path, ec)) {
      res.status = 404;
      res.set_content("<html>not here</html>", "text/html");
      return;
    }
    res.set_content(testing::ReadFile(path), "application/octet-stream");
  });
  ASSERT_TRUE(http.Start());
  // On the phone platform the streaming assets are an address: the same code reads them.
  engine::Application::SetStreamingAssetsPath(http.Url("/sa"));
  // Started by hand instead of through Run, whose frames follow each other without leaving the
  // network any real time.
  auto init = rt.scheduler().Start(mgr->Initialize());
  ASSERT_TRUE(StepNet([&] { return !rt.scheduler().IsRunning(init); }));
  EXPECT_TRUE(mgr->manifest->loaded());
  auto* loader = mgr->LoadAssetAsync("UI/b.txt");
  ASSERT_TRUE(loader);
  ASSERT_TRUE(StepNet([&] { return loader->IsDone(); }));
  ASSERT_TRUE(loader->asset);
  EXPECT_EQ(static_cast<engine::TextAsset*>(loader->asset.get())->text(), "bee");
  loader->Dispose();
  EXPECT_EQ(requests.load(), 5);  // manifest, map, list, b and c

  // A 404 with a body is a failure, never a bundle.
  fs::remove(Folder() + "/a.assetbundle");
  // b and c are loaded by now, so a is the one bundle missing, and its 404 alone decides how this
  // loader ends.
  auto* missing = mgr->LoadAssetBundleAsync("a.assetbundle");
  ASSERT_TRUE(StepNet([&] { return missing->IsDone(); }));
  EXPECT_FALSE(missing->assetbundle);
  EXPECT_TRUE(Logged("HTTP 404"));
  missing->Dispose();

  // Downloads need a base address; then they fetch base + file.
  EXPECT_EQ(mgr->DownloadAssetFileAsync("res_map.txt"), nullptr);
  EXPECT_TRUE(Logged("You should set download url first!!!"));
  // The file name is appended directly to this address, so it has to end in a slash.
  Setting::SERVER_RESOURCE_ADDR = http.Url("/sa/AssetBundles_tikohw/");
  ResourceWebRequester* dl = mgr->DownloadAssetFileAsync("res_map.txt");
  ASSERT_TRUE(dl);
  EXPECT_EQ(mgr->DownloadAssetFileAsync("res_map.txt"), nullptr);  // the key is registered
  ASSERT_TRUE(StepNet([&] { return dl->IsDone(); }));
  EXPECT_FALSE(dl->error());
  EXPECT_NE(dl->text().find("b.assetbundle,"), std::string::npos);
  // A file requester belongs to its caller, who disposes it and then returns it to the pool. The
  // manager's bundle requests need neither from the test.
  dl->Dispose();
  ResourceWebRequester::Recycle(dl);
  // The address is static and would otherwise carry over into later tests, where a download
  // without a base is expected to be refused.
  Setting::SERVER_RESOURCE_ADDR.clear();
}

TEST_F(ManagerTest, CleanupCancelsWhatIsLeftSoNothingStaleLands) {
  testing::WriteBundleFolder(Folder(), ThreeBundles());
  ASSERT_TRUE(Initialize());
  // A server that never answers keeps requests in flight.
  testing::RawServer stall([](testing::RawConnection& c) {
    c.ReadRequestHead();
    c.Hold(5.0);
  });
  ASSERT_TRUE(stall.Start());
  // Changed after Initialize, so the manifest and the path map came from disk and only the
  // requests below run into the stalled server.
  engine::Application::SetStreamingAssetsPath(stall.Url("/sa"));
  std::vector<BaseAssetAsyncLoader*> loaders;
  int empty_callbacks = 0;
  for (const char* path : {"Lua/a1.lua.bytes", "UI/b.txt", "UI/c.txt"}) {
    // Adds 1 when the callback receives null, so the expected 3 means that each of the three loads
    // called back without an asset.
    loaders.push_back(mgr->LoadAssetAsyncWithCallBack(
        path, {}, [&](const std::shared_ptr<engine::Asset>& a) { empty_callbacks += !a; }));
  }
  ResourceWebRequester* file = mgr->RequestAssetFileAsync("package_name.bytes");
  // Bundles a, b and c, the file and these twelve make 16 requests. That is more than the ten
  // slots, so Cleanup meets both running and queued ones.
  for (int i = 0; i < 12; ++i) mgr->CreateAssetBundleAsync("more" + std::to_string(i));
  rt.Step();
  EXPECT_EQ(mgr->InFlightRequestCount(), 10u);
  EXPECT_GT(mgr->QueuedRequestCount(), 0u);

  const double began = engine::Time::realtimeSinceStartup();
  // Frames of 0.5 s on the manual clock: the 10 s wait takes about 20 of the 100 frames allowed
  // and hardly any real time.
  ASSERT_TRUE(Run(mgr->Cleanup(), 100, 0.5));
  EXPECT_GE(engine::Time::realtimeSinceStartup() - began, 10.0);  // it waited, at most so long
  // Leaves room for three more frames after the 10 s limit.
  EXPECT_LT(engine::Time::realtimeSinceStartup() - began, 11.5);
  EXPECT_FALSE(mgr->IsProsessRunning());
  EXPECT_EQ(mgr->QueuedRequestCount(), 0u);
  EXPECT_EQ(empty_callbacks, 3);
  for (auto* l : loaders) {
    EXPECT_TRUE(l->IsDone());
    l->Dispose();
  }
  // The caller's own request ended with an error instead of hanging.
  EXPECT_TRUE(file->IsDone());
  EXPECT_TRUE(file->error());
  file->Dispose();
  ResourceWebRequester::Recycle(file);
  EXPECT_EQ(mgr->GetReferenceCount("a.assetbundle"), 0);

  // Lets the held connections go and steps on, so that an answer arriving late has its chance to
  // reach the manager. The zeros below show that none is taken in.
  stall.Release();
  for (int i = 0; i < 30; ++i) rt.Step();
  EXPECT_EQ(mgr->LoadedBundleCount(), 0u);
  EXPECT_EQ(mgr->CachedAssetCount(), 0u);
  EXPECT_FALSE(mgr->IsAssetBundleInFlight("a.assetbundle"));
  // The manager works on afterwards.
  engine::Application::SetStreamingAssetsPath(streaming.str());
  auto* after = mgr->LoadAssetAsync("UI/c.txt");
  ASSERT_TRUE(StepUntilDone(after));
  EXPECT_TRUE(after->asset);
  after->Dispose();
}

TEST_F(ManagerTest, ACachedAssetCallsBackInsideInitAndRequestsOwnTheirKeys) {
  testing::WriteBundleFolder(Folder(), ThreeBundles());
  ASSERT_TRUE(Initialize());
  // The asset is cached although its bundle was never loaded, so a load can finish without any
  // request.
  mgr->AddAssetCache("UI/c.txt", std::make_shared<engine::TextAsset>("c", "cached"));
  bool called = false;
  auto* loader = mgr->LoadAssetAsyncWithCallBack(
      "UI/c.txt", {}, [&](const std::shared_ptr<engine::Asset>& a) { called = a != nullptr; });
  // No frame has run, so the callback came before the call returned. A callback therefore cannot
  // rely on the loader pointer being assigned yet.
  EXPECT_TRUE(called);
  EXPECT_TRUE(loader->IsDone());
  // The reference is taken even when the cache answers, so the loader still has to be disposed to
  // balance it.
  EXPECT_EQ(mgr->GetReferenceCount("c.assetbundle"), 1);
  EXPECT_EQ(mgr->QueuedRequestCount(), 0u);
  loader->Dispose();
  EXPECT_EQ(mgr->GetReferenceCount("c.assetbundle"), 0);

  // A disposed request leaves the queue and frees its key.
  ResourceWebRequester* r = mgr->RequestAssetFileAsync("res_map.txt");
  ASSERT_TRUE(r);
  // The key stays taken while the first requester exists, and a second request for the same file
  // gets null.
  EXPECT_EQ(mgr->RequestAssetFileAsync("res_map.txt"), nullptr);
  r->Dispose();
  ResourceWebRequester::Recycle(r);
  EXPECT_EQ(mgr->QueuedRequestCount(), 0u);
  ResourceWebRequester* again = mgr->RequestAssetFileAsync("res_map.txt");
  ASSERT_TRUE(again);
  ASSERT_TRUE(StepUntilDone(again));
  // The transform is applied once however often the bytes are asked for.
  std::vector<uint8_t> once = again->EncryptBytes();
  EXPECT_EQ(again->EncryptBytes(), once);
  // bytes() still gives the untransformed data after EncryptBytes, since applying the transform to
  // it yields the same result.
  std::vector<uint8_t> raw = again->bytes();
  EXPECT_EQ(PackTool::SimpleEncrypt(raw), once);
  again->Dispose();
  ResourceWebRequester::Recycle(again);
  EXPECT_EQ(mgr->LoadAssetAsync("No/such/asset"), nullptr);
}

TEST_F(ManagerTest, ALoaderOfAnEarlierManagerLeavesTheNewOnesCountsAlone) {
  testing::WriteBundleFolder(Folder(), ThreeBundles());
  ASSERT_TRUE(Initialize());
  // With the asset cached, the loader is done at once and holds one reference counted by this
  // first manager.
  mgr->AddAssetCache("UI/c.txt", std::make_shared<engine::TextAsset>("c", "cached"));
  BaseAssetAsyncLoader* old = mgr->LoadAssetAsync("UI/c.txt");
  ASSERT_TRUE(old && old->IsDone());
  mgr->DestroySelf();
  // One frame passes between destroying the old manager and asking for the new instance.
  rt.Step();
  mgr = AssetBundleManager::Instance();
  ASSERT_TRUE(Initialize());
  mgr->AddAssetCache("UI/c.txt", std::make_shared<engine::TextAsset>("c", "cached"));
  BaseAssetAsyncLoader* fresh = mgr->LoadAssetAsync("UI/c.txt");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(mgr->GetReferenceCount("c.assetbundle"), 1);
  // Were the count lowered by name on the current manager, c would drop from 1 to 0 while the new
  // loader still needs it.
  old->Dispose();
  EXPECT_EQ(mgr->GetReferenceCount("c.assetbundle"), 1);  // the new loader's, untouched
  EXPECT_FALSE(Logged("Reference count"));
  fresh->Dispose();
  EXPECT_EQ(mgr->GetReferenceCount("c.assetbundle"), 0);
}

TEST_F(ManagerTest, LanguageSubstitutionAppliesToBundleNamesAndAssetPaths) {
  auto bundles = ThreeBundles();
  bundles.push_back({"c_en.assetbundle", {{"UI/c_en.txt", "sea (en)"}}, {}});
  testing::WriteBundleFolder(Folder(), bundles);
  ASSERT_TRUE(Initialize());
  // Both entries are needed: the first redirects loads by bundle name, the second redirects the
  // asset path, which the path map then resolves to c_en.
  LanguageManager::Instance()->SetDictFile(
      {{"c.assetbundle", "c_en.assetbundle"}, {"UI/c.txt", "UI/c_en.txt"}});
  auto* bundle = mgr->LoadAssetBundleAsync("c.assetbundle");
  ASSERT_TRUE(StepUntilDone(bundle));
  EXPECT_EQ(bundle->assetbundleName, "c_en.assetbundle");
  bundle->Dispose();
  auto* asset = mgr->LoadAssetAsync("UI/c.txt");
  ASSERT_TRUE(StepUntilDone(asset));
  ASSERT_TRUE(asset->asset);
  EXPECT_EQ(static_cast<engine::TextAsset*>(asset->asset.get())->text(), "sea (en)");
  asset->Dispose();
  mgr->SetAssetBundleResident("c.assetbundle", true);
  // Marking a resident goes through the same substitution, so the mark set under c is found under
  // c_en.
  EXPECT_TRUE(mgr->IsAssetBundleResident("c_en.assetbundle"));
}

}  // namespace
}  // namespace skald

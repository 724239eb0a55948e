// The bundle manager and the content builder, each as a ratio to a baseline of the same run:
// loading 2,000 bundles with dependencies and 20,000 assets against reading the files raw (and,
// as a second figure, against reading, verifying and inflating them as the subject must); a
// cache-hit LoadAssetAsync (and its allocations) against one map lookup; caching a 5 MB script
// bundle against extracting its bytes (and against extracting and keeping them); one manager
// update with 10 in flight and 1,000 queued against the engine's poll of the same transfers;
// `skald content build` against `tar`.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <span>

#include "bench/support/ratio.h"
#include "engine/application.h"
#include "engine/bundle/bundle_format.h"
#include "engine/bundle/bundle_manifest.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/web_request.h"
#include "resources/asset_bundle_manager.h"
#include "resources/asset_bundle_utility.h"
#include "util/config.h"
#include "util/hash.h"
#include "util/pack_transform.h"
#include "util/safe_file.h"

namespace {
std::atomic<int64_t> g_allocations{0};
}

// Counting every allocation of the process; malloc and free pair up underneath.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace skald {
namespace {

namespace fs = std::filesystem;
using engine::bundle::BundleWriter;

// A folder under the system's temporary folder, removed at exit.
struct Scratch {
  fs::path path;
  Scratch() {
    std::string t = (fs::temp_directory_path() / "skald-bench-XXXXXX").string();
    path = mkdtemp(t.data()) ? fs::path(t) : fs::path();
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string Str(const std::vector<uint8_t>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size());
}

std::string Script(std::mt19937& rng, size_t bytes) {
  static const char* words[] = {"local ", "function ", "return ", "end\n", "if ",
                                "then ",  "self.",     "value",   " = ",   "(",
                                ")",      ", ",        "nil",     "true\n"};
  std::string s;
  while (s.size() < bytes) s += words[rng() % 14];
  s.resize(bytes);
  return s;
}

// Writes a bundle folder as the builder does; returns the bundle names.
std::vector<std::string> WriteFolder(const fs::path& folder, int bundles, int assets_each,
                                     size_t asset_bytes, bool deps,
                                     BundleWriter::Compression compression) {
  std::mt19937 rng(42);
  fs::create_directories(folder);
  std::vector<engine::AssetBundleManifest::Bundle> listed;
  std::vector<std::string> names;
  std::string map;
  for (int b = 0; b < bundles; ++b) {
    std::string name = "b" + std::to_string(b) + ".assetbundle";
    BundleWriter w;
    for (int a = 0; a < assets_each; ++a) {
      std::string path = "B" + std::to_string(b) + "/a" + std::to_string(a) + ".lua.bytes";
      w.Add(AssetBundleUtility::PackagePathToAssetsPath(path), "text", Script(rng, asset_bytes),
            compression, nullptr);
      map += name + "," + path + "\n";
    }
    auto file = w.Finish();
    engine::Hash128 hash;
    if (auto h = engine::Hash128::Parse(HashUtil::GetMd5(file))) hash = *h;
    // Each bundle needs its parent in a binary tree: depth up to 11.
    std::vector<std::string> d;
    if (deps && b > 0) d.push_back("b" + std::to_string((b - 1) / 2) + ".assetbundle");
    listed.push_back({name, hash, "", d});
    PackTool::SimpleEncrypt(file);
    files::AtomicWrite((folder / name).string(), Str(file), nullptr);
    names.push_back(name);
  }
  BundleWriter manifest;
  manifest.Add("AssetBundleManifest", "manifest", engine::AssetBundleManifest::ToText(listed),
               BundleWriter::Compression::kAuto, nullptr);
  files::AtomicWrite((folder / "com.skald.bench").string(), Str(manifest.Finish()), nullptr);
  BundleWriter m;
  m.Add("Assets/AssetsPackage/AssetsMap.bytes", "text", map, BundleWriter::Compression::kAuto,
        nullptr);
  auto mf = m.Finish();
  PackTool::SimpleEncrypt(mf);
  files::AtomicWrite((folder / "assetsmap_bytes.assetbundle").string(), Str(mf), nullptr);
  files::AtomicWrite((folder / "res_map.txt").string(), "", nullptr);
  return names;
}

// A runtime and a started manager over a streaming-assets folder.
struct Client {
  engine::Runtime rt;
  AssetBundleManager* mgr = nullptr;
  explicit Client(const fs::path& streaming) {
    engine::EngineLog::SetTerminal(false);
    engine::Application::SetStreamingAssetsPath(streaming.string());
    engine::Application::SetPersistentDataPath((streaming / "persistent").string());
    AssetBundleManager::ManifestBundleName = "com.skald.bench";
    mgr = AssetBundleManager::Instance();
    auto h = rt.scheduler().Start(mgr->Initialize());
    rt.StepUntil([&] { return !rt.scheduler().IsRunning(h); }, 1000);
  }
};

void BM_LoadBundlesWithDependenciesAndAssets(benchmark::State& state) {
  constexpr int kBundles = 2000, kAssets = 10;
  Scratch dir;
  const fs::path folder = dir.path / "AssetBundles_tikohw";
  auto names = WriteFolder(folder, kBundles, kAssets, 400, true, BundleWriter::Compression::kAuto);
  Client c(dir.path);
  std::vector<std::string> paths;
  for (int b = 0; b < kBundles; ++b) {
    for (int a = 0; a < kAssets; ++a) {
      paths.push_back("B" + std::to_string(b) + "/a" + std::to_string(a) + ".lua.bytes");
    }
  }
  std::vector<BaseAssetAsyncLoader*> loaders;
  loaders.reserve(paths.size());
  int64_t loaded = 0, frames = 0, allocations = 0;
  using Clock = std::chrono::steady_clock;
  Clock::duration issue{}, step{}, release{};
  skald::bench::MeasureRatio(
      state,
      [&] {
        // Raw: every bundle file read whole into memory, one after the other.
        for (const auto& n : names) {
          std::string error;
          auto bytes = files::ReadAll((folder / n).string(), &error);
          benchmark::DoNotOptimize(bytes->data());
        }
      },
      [&] {
        const int64_t a0 = g_allocations.load();
        auto t0 = Clock::now();
        for (const auto& p : paths) loaders.push_back(c.mgr->LoadAssetAsync(p));
        auto t1 = Clock::now();
        c.rt.StepUntil(
            [&] {
              ++frames;
              return !c.mgr->IsProsessRunning();
            },
            100000);
        --frames;  // the last check runs no frame
        auto t2 = Clock::now();
        for (auto* l : loaders) {
          loaded += l->asset != nullptr;
          l->Dispose();
        }
        loaders.clear();
        c.mgr->ClearAssetsCache();
        c.mgr->UnloadUnusedAssetBundles(true, true);
        auto t3 = Clock::now();
        allocations += g_allocations.load() - a0;
        issue += t1 - t0;
        step += t2 - t1;
        release += t3 - t2;
      });
  const double n = static_cast<double>(state.iterations());
  auto ms = [n](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / n;
  };
  state.counters["assets_per_iteration"] = static_cast<double>(loaded) / n;
  // Where the subject's time goes: starting the loads, the frames until done, releasing.
  state.counters["issue_ms"] = ms(issue);
  state.counters["frames_ms"] = ms(step);
  state.counters["release_ms"] = ms(release);
  state.counters["frames"] = static_cast<double>(frames) / n;
  state.counters["allocations_per_asset"] =
      static_cast<double>(allocations) / n / (kBundles * kAssets);

  // A second baseline that does what the subject cannot skip: besides reading each file, undo
  // the pack transform, verify it and inflate every asset. The raw read above does none of
  // that, so "ratio" mostly measures inflating 20,000 entries; "ratio_read_inflate" is what
  // the manager's own work costs on top.
  const auto i0 = Clock::now();
  for (int64_t i = 0; i < state.iterations(); ++i) {
    for (const auto& name : names) {
      std::string error;
      auto bytes = files::ReadAll((folder / name).string(), &error);
      auto* data = reinterpret_cast<uint8_t*>(bytes->data());
      PackTool::SimpleEncrypt(data, bytes->size());
      const std::span<const uint8_t> file(data, bytes->size());
      auto layout = engine::bundle::Parse(file, &error);
      for (const auto& e : layout->entries) {
        auto raw = engine::bundle::ExtractEntry(file, *layout, e, &error);
        benchmark::DoNotOptimize(raw->data());
      }
    }
  }
  const double read_inflate_ns =
      std::chrono::duration<double, std::nano>(Clock::now() - i0).count() / n;
  const double subject_ns = state.counters["subject_ns"];
  state.counters["read_inflate_ns"] = read_inflate_ns;
  state.counters["ratio_read_inflate"] = subject_ns / read_inflate_ns;
  // What a client pays per bundle and per asset, whatever the frame rate spreads it over.
  state.counters["us_per_bundle"] = subject_ns / 1e3 / kBundles;
  state.counters["us_per_asset"] = subject_ns / 1e3 / (kBundles * kAssets);
  // Stepping as many frames with nothing to load: the frame loop's own share.
  const auto f0 = Clock::now();
  for (int i = 0; i < frames / state.iterations(); ++i) c.rt.Step();
  state.counters["idle_frames_ms"] =
      std::chrono::duration<double, std::milli>(Clock::now() - f0).count();
}

void BM_CacheHitLoadAssetAsync(benchmark::State& state) {
  Scratch dir;
  WriteFolder(dir.path / "AssetBundles_tikohw", 1, 1, 100, false,
              BundleWriter::Compression::kNever);
  Client c(dir.path);
  const std::string path = "B0/a0.lua.bytes";
  auto* first = c.mgr->LoadAssetAsync(path);
  c.rt.StepUntil([&] { return first->IsDone(); }, 100);
  first->Dispose();
  std::unordered_map<std::string, std::shared_ptr<engine::Asset>> plain{
      {path, c.mgr->GetAssetCache(path)}};
  int hits = 0;
  auto subject = [&] {
    BaseAssetAsyncLoader* l = c.mgr->LoadAssetAsyncWithCallBack(
        path, {}, [&hits](const std::shared_ptr<engine::Asset>& a) { hits += a != nullptr; });
    l->Dispose();
  };
  for (int i = 0; i < 100; ++i) subject();  // warm the pool
  const int64_t before = g_allocations.load();
  constexpr int kCounted = 10000;
  for (int i = 0; i < kCounted; ++i) subject();
  state.counters["allocations_per_call"] =
      static_cast<double>(g_allocations.load() - before) / kCounted;
  skald::bench::MeasureRatio(
      state, [&] { benchmark::DoNotOptimize(plain.find(path)->second.get()); }, subject);
  benchmark::DoNotOptimize(hits);
}

// 500 scripts of 10 KB: the launcher and game scripts of a sizeable game.
void AddScriptsCache(benchmark::State& state, BundleWriter::Compression compression) {
  Scratch dir;
  const fs::path folder = dir.path / "AssetBundles_tikohw";
  WriteFolder(folder, 1, 500, 10 * 1024, false, compression);
  Client c(dir.path);
  auto* loader = c.mgr->LoadAssetBundleAsync("b0.assetbundle");
  c.rt.StepUntil([&] { return loader->IsDone(); }, 1000);
  auto loaded = loader->assetbundle;
  loader->Dispose();
  // Each run gets a fresh bundle object over the same verified bytes, so nothing is reused.
  auto storage = std::make_shared<engine::AssetBundle::Storage>();
  {
    std::vector<uint8_t> file;
    std::ifstream in(folder / "b0.assetbundle", std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    PackTool::SimpleEncrypt(file);
    storage->layout = *engine::bundle::Parse(file, nullptr);
    storage->file = std::move(file);
  }
  size_t cached = 0;
  skald::bench::MeasureRatio(
      state,
      [&] {
        // The least work that yields every script's bytes.
        for (const auto& e : storage->layout.entries) {
          auto raw = engine::bundle::ExtractEntry(storage->file, storage->layout, e, nullptr);
          benchmark::DoNotOptimize(raw->data());
        }
      },
      [&] {
        c.mgr->AddAssetBundleCache("b0.assetbundle",
                                   std::make_shared<engine::AssetBundle>(storage));
        cached += c.mgr->AddAssetbundleAssetsCache("b0.assetbundle");
        c.mgr->ClearAssetsCache();
      });
  state.counters["bundle_mb"] = static_cast<double>(storage->file.size()) / (1 << 20);
  state.counters["scripts"] = static_cast<double>(cached) / static_cast<double>(state.iterations());

  // A second baseline that keeps what it extracts, as a cache must: the plain one reuses one
  // freed buffer for every script, while 500 kept copies are 5 MB of fresh memory each run.
  std::vector<std::string> kept;
  kept.reserve(storage->layout.entries.size());
  using Clock = std::chrono::steady_clock;
  const auto k0 = Clock::now();
  for (int64_t i = 0; i < state.iterations(); ++i) {
    for (const auto& e : storage->layout.entries) {
      kept.push_back(*engine::bundle::ExtractEntry(storage->file, storage->layout, e, nullptr));
    }
    benchmark::DoNotOptimize(kept.data());
    kept.clear();
  }
  const double kept_ns = std::chrono::duration<double, std::nano>(Clock::now() - k0).count() /
                         static_cast<double>(state.iterations());
  state.counters["kept_ns"] = kept_ns;
  state.counters["ratio_kept"] = state.counters["subject_ns"] / kept_ns;
}

void BM_AddAssetbundleAssetsCache5MB(benchmark::State& state) {
  AddScriptsCache(state, BundleWriter::Compression::kAuto);
}
void BM_AddAssetbundleAssetsCache5MBStored(benchmark::State& state) {
  AddScriptsCache(state, BundleWriter::Compression::kNever);
}

void BM_ManagerUpdate10InFlight1000Queued(benchmark::State& state) {
  // A server that takes connections and never answers: requests stay in flight.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd, 64);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  Config::Set("web.stall_timeout", "0");
  Scratch dir;
  WriteFolder(dir.path / "AssetBundles_tikohw", 1, 1, 10, false, BundleWriter::Compression::kNever);
  Client c(dir.path);
  engine::Application::SetStreamingAssetsPath(
      "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/sa");
  for (int i = 0; i < 1010; ++i) c.mgr->CreateAssetBundleAsync("q" + std::to_string(i));
  c.mgr->Update();  // ten start
  for (int i = 0; i < 20; ++i) engine::WebRequests::Poll(1);
  skald::bench::MeasureRatio(
      state, [] { engine::WebRequests::Poll(0); }, [&] { c.mgr->Update(); });
  state.counters["in_flight"] = static_cast<double>(c.mgr->InFlightRequestCount());
  state.counters["queued"] = static_cast<double>(c.mgr->QueuedRequestCount());
  close(fd);
}

void BM_ContentBuild10000SmallAssets(benchmark::State& state) {
  Scratch dir;
  std::mt19937 rng(7);
  const fs::path src = dir.path / "src";
  for (int f = 0; f < 100; ++f) {
    for (int a = 0; a < 100; ++a) {
      const fs::path p =
          src / ("Folder" + std::to_string(f)) / ("asset" + std::to_string(a) + ".txt");
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << Script(rng, 300);
    }
  }
  const std::string skald = std::string(SKALD_BINARY_DIR) + "/skald";
  const std::string out = (dir.path / "out").string();
  const std::string build = skald + " content build " + src.string() + " " + out +
                            " --version 1.0.0 --package com.skald.bench --quiet";
  const std::string tar =
      "tar -cf " + (dir.path / "src.tar").string() + " -C " + src.string() + " .";
  int failures = 0;
  skald::bench::MeasureRatio(
      state, [&] { failures += std::system(tar.c_str()) != 0; },
      [&] {
        std::error_code ec;
        fs::remove_all(out, ec);  // a clean build each time, as tar writes a new archive
        failures += std::system(build.c_str()) != 0;
      });
  state.counters["failures"] = failures;
}

BENCHMARK(BM_LoadBundlesWithDependenciesAndAssets)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CacheHitLoadAssetAsync);
BENCHMARK(BM_AddAssetbundleAssetsCache5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddAssetbundleAssetsCache5MBStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerUpdate10InFlight1000Queued);
BENCHMARK(BM_ContentBuild10000SmallAssets)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace skald

BENCHMARK_MAIN();

// Signed releases and streaming verification as ratios to baselines in the same run: checking
// the signature of a 5,000-line list against an MD5 of the same bytes, and a foreground update
// of 1,000 bundles of 32 KiB from nginx hashing the bytes as they arrive against the same
// update reading each stored file back to hash it.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "bench/support/ratio.h"
#include "bench/update/update_bench_support.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/player_prefs.h"
#include "engine/runtime.h"
#include "engine/web_request.h"
#include "media/settings/setting.h"
#include "tests/support/nginx.h"
#include "tests/support/temp_dir.h"
#include "update/assetbundle_updater.h"
#include "update/release_signature.h"
#include "util/hash.h"

namespace skald {
namespace {

namespace fs = std::filesystem;

std::string ListOf(int lines) {
  std::string list;
  for (int i = 0; i < lines; ++i) {
    std::string name = "uipackages.screen" + std::to_string(i) + ".assetbundle";
    list += name + "," + HashUtil::GetMd5(name) + "," + std::to_string(10000 + i * 37) + "," +
            std::to_string(i % 7 == 0 ? 1 : 0) + "\n";
  }
  return list;
}

// ---- the signature of a 5,000-line list against its MD5 ----

void BM_ListSignatureCheckAgainstMd5(benchmark::State& state) {
  const std::string list = ListOf(static_cast<int>(state.range(0)));
  auto key = Ed25519Key::Generate();
  auto pub = Ed25519Key::PublicFromPem(key->PublicPem());
  const std::string signature = SignatureFileText(*key->Sign(ReleaseSignedMessage("1.2.0", list)));
  bool ok = true;
  bench::MeasureRatio(
      state, [&] { benchmark::DoNotOptimize(HashUtil::GetMd5(list)); },
      [&] { ok = ok && CheckReleaseSignature(*pub, "1.2.0", list, signature).empty(); });
  if (!ok) state.SkipWithError("the signature did not verify");
  state.counters["list_bytes"] = static_cast<double>(list.size());
}
BENCHMARK(BM_ListSignatureCheckAgainstMd5)->Arg(5000);

// The same with the key read from its PEM text, as each update check does.
void BM_ListSignatureCheckWithKeyParseAgainstMd5(benchmark::State& state) {
  const std::string list = ListOf(static_cast<int>(state.range(0)));
  auto key = Ed25519Key::Generate();
  const std::string pem = key->PublicPem();
  const std::string signature = SignatureFileText(*key->Sign(ReleaseSignedMessage("1.2.0", list)));
  bool ok = true;
  bench::MeasureRatio(
      state, [&] { benchmark::DoNotOptimize(HashUtil::GetMd5(list)); },
      [&] {
        auto pub = Ed25519Key::PublicFromPem(pem);
        ok = ok && pub && CheckReleaseSignature(*pub, "1.2.0", list, signature).empty();
      });
  if (!ok) state.SkipWithError("the signature did not verify");
}
BENCHMARK(BM_ListSignatureCheckWithKeyParseAgainstMd5)->Arg(5000);

// ---- a foreground update of 1,000 x 32 KiB: MD5 on arrival against reading back ----

void BM_ForegroundUpdateMd5OnArrivalAgainstReadBack(benchmark::State& state) {
  engine::EngineLog::SetTerminal(false);
  const int count = static_cast<int>(state.range(0));
  testing::TempDir dir;
  const std::string root = dir / "served";
  bench::WriteServedRelease(root, count);
  testing::Nginx nginx(root, dir / "nginx");
  if (!nginx.Start()) {
    state.SkipWithError("nginx does not start");
    return;
  }
  // The downloads go to memory-backed files where there are: the finishing step's flush of
  // the file system would otherwise wait on whatever else the machine writes.
  std::string persistent = dir / "persistent";
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) {
    persistent = "/dev/shm/skald-bench-" + std::to_string(::getpid());
  }
  engine::Application::SetStreamingAssetsPath(dir / "streaming");
  engine::Application::SetPersistentDataPath(persistent);
  Setting::SERVER_RESOURCE_ADDR = nginx.Url("/Android/");
  auto owned = std::make_unique<bench::AnsweringHost>();
  bench::AnsweringHost* host = owned.get();
  SetUpdateHost(std::move(owned));

  uint64_t stored = 0;
  // The client's own CPU time per mode (nginx is another process): where re-reading shows.
  double cpu[2] = {0, 0};
  int runs[2] = {0, 0};
  auto update = [&](bool onArrival) {
    timespec c0{}, c1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
    fs::remove_all(persistent + "/AssetBundles_tikohw");
    engine::Runtime rt(std::make_unique<engine::RealClock>());
    rt.AddHook(engine::Runtime::Phase::EndOfFrame, [] { engine::WebRequests::Poll(1); });
    auto* u = engine::GameObject::Create("Updater")->AddComponent<AssetbundleUpdater>();
    u->md5WhileReceiving = onArrival;
    u->StartR();
    u->serverResVersion = "2";
    int before = host->restarts;
    u->StartCheckUpdate();
    rt.StepUntil([&] { return host->restarts > before; }, 1 << 30);
    stored = u->storedBytes();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
    cpu[onArrival] += bench::CpuMs(c0, c1);
    ++runs[onArrival];
  };
  update(true);  // warm: nginx's files in the page cache, connections made once
  cpu[1] = 0;
  runs[1] = 0;
  bench::MeasureRatio(
      state, [&] { update(false); }, [&] { update(true); });
  state.counters["bundles"] = count;
  if (runs[0] > 0 && runs[1] > 0 && cpu[0] > 0) {
    state.counters["cpu_ms"] = cpu[1] / runs[1];
    state.counters["baseline_cpu_ms"] = cpu[0] / runs[0];
    state.counters["cpu_ratio"] = (cpu[1] / runs[1]) / (cpu[0] / runs[0]);
  }
  state.counters["stored_mb"] = static_cast<double>(stored) / (1 << 20);
  SetUpdateHost(nullptr);
  engine::PlayerPrefs::Close();
  engine::WebRequests::Shutdown();
  fs::remove_all(persistent, ec);
}
BENCHMARK(BM_ForegroundUpdateMd5OnArrivalAgainstReadBack)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
}  // namespace skald

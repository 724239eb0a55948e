// The update's costs as ratios to baselines in the same run: a foreground update from nginx
// against curl fetching the same files, the pump's frame with many bundles stored, and the
// progress record's writes against rewriting the whole record.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "bench/support/ratio.h"
#include "bench/update/update_bench_support.h"
#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/player_prefs.h"
#include "engine/runtime.h"
#include "engine/web_request.h"
#include "media/settings/setting.h"
#include "tests/support/http_server.h"
#include "tests/support/nginx.h"
#include "tests/support/temp_dir.h"
#include "update/assetbundle_updater.h"
#include "update/file_list.h"
#include "update/progress_record.h"
#include "util/hash.h"

namespace skald {
namespace {

namespace fs = std::filesystem;

void Quiet() {
  engine::EngineLog::SetTerminal(false);
}

// ---- a foreground update of 1,000 bundles of 32 KiB from nginx, against curl ----

double TvMs(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// Moves `path` into `trash` under a new name: one rename in place of deleting its files.
void MoveAside(const std::string& path, const std::string& trash) {
  static int n = 0;
  std::error_code ec;
  if (fs::exists(path, ec)) fs::rename(path, trash + "/" + std::to_string(++n), ec);
}

// Arguments: bundles, and the frame rate of the loop (0: frames back to back, each ending
// with a short wait for network activity; 60: the game's paced loop, which polls the network
// while it waits for the next frame).
void BM_ForegroundUpdateFromNginx(benchmark::State& state) {
  Quiet();
  const int count = static_cast<int>(state.range(0));
  const int fps = static_cast<int>(state.range(1));
  testing::TempDir dir;
  std::string root = dir / "served";
  std::string urls;
  bench::WriteServedRelease(root, count);
  testing::Nginx nginx(root, dir / "nginx");
  if (!nginx.Start()) {
    state.SkipWithError("nginx does not start");
    return;
  }
  for (int i = 0; i < count; ++i) {
    std::string name = bench::ServedBundleName(i);
    urls += "url = \"" + nginx.Url("/Android/v2/" + name) + "\"\noutput = \"" + name + "\"\n";
  }
  std::string curlConfig = dir / "curl.conf";
  std::ofstream(curlConfig) << urls;
  // Both write to the same disk: curl's files and ours go through the same page cache.
  std::string curlOut = dir / "curl";
  std::string trash = dir / "trash";
  fs::create_directories(trash);

  engine::Application::SetStreamingAssetsPath(dir / "streaming");
  engine::Application::SetPersistentDataPath(dir / "persistent");
  Setting::SERVER_RESOURCE_ADDR = nginx.Url("/Android/");
  auto host = std::make_unique<bench::AnsweringHost>();
  bench::AnsweringHost* bench_host = host.get();
  SetUpdateHost(std::move(host));

  // The flow's own timing lines: when the downloads start, how long they took, how long the
  // finishing step took (it flushes the files to the disk).
  using Clock = std::chrono::steady_clock;
  Clock::time_point started{}, downloading{};
  double download_ms = 0, finish_ms = 0;
  int sink = engine::EngineLog::AddSink([&](engine::LogType, std::string_view line) {
    auto take = [&line](std::string_view what, double* out) {
      auto at = line.find(what);
      if (at != std::string_view::npos)
        *out = std::atof(std::string(line.substr(at + what.size())).c_str());
    };
    take("-- Update use ", &download_ms);
    take("-- UpdateFinish use ", &finish_ms);
    if (line.find(" resources to update...") != std::string_view::npos) downloading = Clock::now();
  });
  struct Sums {
    double cpu = 0, check = 0, download = 0, finish = 0, flush = 0;
    int runs = 0;
  } sums;
  int peak = 0;
  auto update = [&] {
    timespec c0{}, c1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
    started = Clock::now();
    // The last run's files are moved aside, to be deleted once the timing is over.
    MoveAside(dir / "persistent/AssetBundles_tikohw", trash);
    engine::Runtime rt(std::make_unique<engine::RealClock>());
    auto* u = engine::GameObject::Create("Updater")->AddComponent<AssetbundleUpdater>();
    u->StartR();
    u->serverResVersion = "2";
    int before = bench_host->restarts;
    u->StartCheckUpdate();
    if (fps > 0) {
      engine::Application::SetTargetFrameRate(fps);
      rt.AddHook(engine::Runtime::Phase::EndOfFrame, [&] {
        if (bench_host->restarts > before) engine::Application::Quit();
      });
      rt.Run({-1, 600});
    } else {
      rt.AddHook(engine::Runtime::Phase::EndOfFrame, [] { engine::WebRequests::Poll(1); });
      rt.StepUntil([&] { return bench_host->restarts > before; }, 1 << 30);
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
    sums.cpu += bench::CpuMs(c0, c1);
    sums.check += std::chrono::duration<double, std::milli>(downloading - started).count();
    sums.download += download_ms;
    sums.finish += finish_ms;
    sums.flush += u->finishFlushSeconds() * 1e3;
    ++sums.runs;
    peak = std::max(peak, u->peakInFlight());
  };
  double curl_cpu = 0;
  int curl_runs = 0;
  auto baseline = [&] {
    MoveAside(curlOut, trash);
    fs::create_directories(curlOut);
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(curlOut.c_str()) != 0) _exit(126);
      execlp("curl", "curl", "--noproxy", "*", "-s", "--parallel", "--parallel-max", "15", "-K",
             curlConfig.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    curl_cpu += TvMs(usage.ru_utime) + TvMs(usage.ru_stime);
    ++curl_runs;
  };
  // Warm: nginx's files in the page cache, the key-value store opened, curl's program loaded.
  update();
  baseline();
  // What curl wrote is not left for our first flush to write.
  SyncFolder(dir.str());
  sums = {};
  curl_cpu = 0;
  curl_runs = 0;
  bench::MeasureRatio(state, baseline, update);
  state.counters["bundles"] = count;
  state.counters["peak_in_flight"] = peak;
  if (sums.runs > 0 && curl_runs > 0) {
    const double n = sums.runs;
    state.counters["check_ms"] = sums.check / n;
    state.counters["download_ms"] = sums.download / n;
    state.counters["finish_ms"] = sums.finish / n;
    state.counters["flush_ms"] = sums.flush / n;
    state.counters["cpu_ms"] = sums.cpu / n;
    state.counters["curl_cpu_ms"] = curl_cpu / curl_runs;
    if (curl_cpu > 0) state.counters["cpu_ratio"] = (sums.cpu / n) / (curl_cpu / curl_runs);
    // curl does not flush what it wrote: the same comparison without our one flush.
    const double subject_ms = state.counters["subject_ns"] / 1e6;
    const double baseline_ms = state.counters["baseline_ns"] / 1e6;
    if (baseline_ms > 0) {
      state.counters["ratio_without_flush"] = (subject_ms - sums.flush / n) / baseline_ms;
    }
  }
  fs::remove_all(trash);
  engine::EngineLog::RemoveSink(sink);
  SetUpdateHost(nullptr);
  engine::Application::SetTargetFrameRate(-1);
  engine::PlayerPrefs::Close();
  engine::WebRequests::Shutdown();
}
BENCHMARK(BM_ForegroundUpdateFromNginx)
    ->Args({1000, 0})
    ->Args({1000, 60})
    ->ArgNames({"bundles", "fps"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

// ---- the pump's frame with 15 in flight and 5,000 stored ----

// A download that is never done but keeps receiving, so it never times out.
class EndlessDownload final : public UpdateDownload {
 public:
  bool Start() override { return true; }
  bool IsDone() const override { return false; }
  bool hasRequest() const override { return true; }
  uint64_t downloadedBytes() const override { return ++bytes_; }
  float Progress() const override { return 0.5f; }
  std::string error() const override { return {}; }
  const std::vector<uint8_t>& bytes() const override { return none_; }
  const std::string& url() const override { return url_; }

 private:
  mutable uint64_t bytes_ = 0;
  std::vector<uint8_t> none_;
  std::string url_ = "endless";
};

// Done at once with an empty body (the list gives size 0 and the md5 of nothing).
class InstantDownload final : public UpdateDownload {
 public:
  bool Start() override { return true; }
  bool IsDone() const override { return true; }
  bool hasRequest() const override { return true; }
  uint64_t downloadedBytes() const override { return 0; }
  float Progress() const override { return 1; }
  std::string error() const override { return {}; }
  const std::vector<uint8_t>& bytes() const override { return none_; }
  const std::string& url() const override { return url_; }

 private:
  std::vector<uint8_t> none_;
  std::string url_ = "instant";
};

// Two updaters in one frame loop: one with 5,000 bundles stored and 15 in flight (version 2),
// one with only its 15 in flight (version 3). Each downloads' first calls (by version) arrive
// at once with an empty body; the last 15 never end.
struct PumpScene {
  explicit PumpScene(int stored) {
    Quiet();
    engine::Application::SetPersistentDataPath(dir / "persistent");
    engine::Application::SetStreamingAssetsPath(dir / "streaming");
    const std::string empty_md5 = HashUtil::GetMd5(std::string_view());
    auto list = [&empty_md5](int n) {
      std::string text;
      for (int i = 0; i < n; ++i)
        text += "b" + std::to_string(i) + ".assetbundle," + empty_md5 + ",0\n";
      return text;
    };
    const int in_flight = AssetbundleUpdater::MAX_DOWNLOAD_NUM;
    std::string many = list(stored + in_flight);
    std::string few = list(in_flight);
    server.server().Get("/Android/v2/res_map.txt",
                        [many](const httplib::Request&, httplib::Response& res) {
                          res.set_content(many, "text/plain");
                        });
    server.server().Get("/Android/v3/res_map.txt",
                        [few](const httplib::Request&, httplib::Response& res) {
                          res.set_content(few, "text/plain");
                        });
    server.Start();
    Setting::SERVER_RESOURCE_ADDR = server.Url("/Android/");
    auto h = std::make_unique<bench::AnsweringHost>();
    h->factory = [this, stored](const std::string& url) -> std::unique_ptr<UpdateDownload> {
      if (url.find("/v2/") != std::string::npos && made_v2++ < stored) {
        return std::make_unique<InstantDownload>();
      }
      return std::make_unique<EndlessDownload>();
    };
    SetUpdateHost(std::move(h));
    rt = std::make_unique<engine::Runtime>();
    rt->AddHook(engine::Runtime::Phase::EndOfFrame, [] { engine::WebRequests::Poll(1); });
    subject = Start("2");
    baseline = Start("3");
    rt->StepUntil(
        [&] {
          return subject->DownLoadedList().size() == static_cast<size_t>(stored) &&
                 subject->inFlight() == in_flight && baseline->inFlight() == in_flight;
        },
        1 << 20);
  }
  AssetbundleUpdater* Start(const char* version) {
    auto* u = engine::GameObject::Create("Updater")->AddComponent<AssetbundleUpdater>();
    u->StartR();
    u->serverResVersion = version;
    u->StartCheckUpdate();
    return u;
  }
  ~PumpScene() {
    rt.reset();
    SetUpdateHost(nullptr);
    engine::PlayerPrefs::Close();
  }
  testing::TempDir dir;
  testing::HttpServer server;
  std::unique_ptr<engine::Runtime> rt;
  AssetbundleUpdater* subject = nullptr;
  AssetbundleUpdater* baseline = nullptr;
  int made_v2 = 0;
};

void BM_PumpFrameWith5000Stored(benchmark::State& state) {
  PumpScene scene(static_cast<int>(state.range(0)));
  if (scene.subject->DownLoadedList().size() != static_cast<size_t>(state.range(0))) {
    state.SkipWithError("the scene did not reach its state");
    return;
  }
  bench::MeasureRatio(
      state, [&] { scene.baseline->Update(); }, [&] { scene.subject->Update(); });
  state.counters["stored"] = static_cast<double>(scene.subject->DownLoadedList().size());
}
BENCHMARK(BM_PumpFrameWith5000Stored)->Arg(5000);

// ---- the progress record over an update of 5,000 bundles ----

// Each stored bundle recorded and saved at once (the most a kill can lose is the bundle in
// flight): the record in segments against the whole record rewritten per bundle.
void BM_ProgressRecordOver5000Bundles(benchmark::State& state) {
  Quiet();
  testing::TempDir dir;
  engine::Application::SetPersistentDataPath(dir.str());
  const int n = static_cast<int>(state.range(0));
  const std::string md5 = "0123456789abcdef0123456789abcdef";
  uint64_t subject_bytes = 0, baseline_bytes = 0;
  auto subject = [&] {
    ProgressRecord record("localversion_map");
    record.Clear();
    uint64_t before = ProgressRecord::bytesWritten();
    for (int i = 0; i < n; ++i) {
      record.Append("bundle" + std::to_string(i) + ".assetbundle", md5);
      record.Flush();
    }
    subject_bytes = ProgressRecord::bytesWritten() - before;
  };
  auto baseline = [&] {
    std::string whole;
    baseline_bytes = 0;
    for (int i = 0; i < n; ++i) {
      if (!whole.empty()) whole += "|";
      whole += "bundle" + std::to_string(i) + ".assetbundle," + md5;
      engine::PlayerPrefs::SetString("whole_record", whole);
      engine::PlayerPrefs::Save();
      baseline_bytes += whole.size();
    }
  };
  bench::MeasureRatio(state, baseline, subject);
  state.counters["bytes"] = static_cast<double>(subject_bytes);
  state.counters["baseline_bytes"] = static_cast<double>(baseline_bytes);
  state.counters["bytes_ratio"] =
      baseline_bytes ? static_cast<double>(subject_bytes) / static_cast<double>(baseline_bytes) : 0;
  engine::PlayerPrefs::Close();
}
BENCHMARK(BM_ProgressRecordOver5000Bundles)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace skald
BENCHMARK_MAIN();

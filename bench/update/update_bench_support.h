// What the update benchmarks share: a host that answers every prompt at once, the served
// release of N bundles of 32 KiB, and the process's CPU time.
#pragma once

#include <time.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "update/update_host.h"
#include "util/hash.h"

namespace skald::bench {

// Answers every prompt at once and keeps no script state beyond the prompt fields.
class AnsweringHost final : public UpdateHost {
 public:
  void DoString(const std::string& chunk) override {
    if (chunk.rfind("LauncherMain.ShowCheck(", 0) == 0) {
      fields_["LauncherMain.IEnumerator"] = fields_["LauncherMain.IEnumeratorResMap"] = "ok";
    }
  }
  std::optional<std::string> GetString(const std::string& path) override {
    auto it = fields_.find(path);
    if (it == fields_.end()) return std::nullopt;
    return it->second;
  }
  bool CallGlobal(const std::string&, const std::string&) override { return false; }
  BundleList LocalFileList() override { return {}; }
  void SetHostFileList(const BundleList&) override {}
  std::unique_ptr<UpdateDownload> NewDownload(const std::string&, const std::string& url,
                                              uint64_t maxBytes) override {
    if (factory) return factory(url);
    return NewWebDownload(url, maxBytes);
  }
  engine::Routine Cleanup() override { co_return; }
  void RestartClient() override { ++restarts; }
  void SetAppVersion(const std::string&) override {}

  // By address; none: real downloads.
  std::function<std::unique_ptr<UpdateDownload>(const std::string& url)> factory;
  int restarts = 0;

 private:
  std::map<std::string, std::string> fields_;
};

// The name of served bundle `i`.
inline std::string ServedBundleName(int i) {
  return "b" + std::to_string(i) + ".assetbundle";
}

// Release "2" under `root`/Android/v2: `count` bundles of 32 KiB (each starts with its name, so
// no two are alike) and their res_map.txt.
inline void WriteServedRelease(const std::string& root, int count) {
  std::filesystem::create_directories(root + "/Android/v2");
  std::string list;
  for (int i = 0; i < count; ++i) {
    std::string name = ServedBundleName(i);
    std::string bytes(32 * 1024, static_cast<char>('a' + i % 26));
    bytes.replace(0, name.size(), name);
    std::ofstream(root + "/Android/v2/" + name, std::ios::binary) << bytes;
    list += name + "," + HashUtil::GetMd5(bytes) + "," + std::to_string(bytes.size()) + "\n";
  }
  std::ofstream(root + "/Android/v2/res_map.txt") << list;
}

// Milliseconds of CPU time between two clock_gettime readings.
inline double CpuMs(const timespec& a, const timespec& b) {
  return static_cast<double>(b.tv_sec - a.tv_sec) * 1e3 +
         static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e6;
}

}  // namespace skald::bench

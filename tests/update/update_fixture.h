// A release served from loopback, a client's folders and a script host that records what the
// update asks of the launcher script and answers its prompts.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"
#include "update/update_host.h"

namespace skald::testing {

struct Bundle {
  std::string name;
  std::string bytes;
  int flag = 0;
};

// "name,md5,size,flag" lines of the bundles.
std::string ResMapOf(const std::vector<Bundle>& bundles);
// `count` bundles "b<i>.assetbundle" of `size` bytes each, distinct contents.
std::vector<Bundle> MakeBundles(int count, size_t size, const std::string& salt = "");

struct Prompt {
  std::string title, message, button, flag;
};

// Records snippets; answers a ShowCheck prompt when `autoAnswer` is set (the test may answer
// by hand with Answer()).
class RecordingHost final : public UpdateHost {
 public:
  void DoString(const std::string& chunk) override;
  std::optional<std::string> GetString(const std::string& path) override;
  bool CallGlobal(const std::string& name, const std::string& arg) override;
  BundleList LocalFileList() override;
  void SetHostFileList(const BundleList& list) override { hostLists.push_back(list); }
  std::unique_ptr<UpdateDownload> NewDownload(const std::string& name, const std::string& url,
                                              uint64_t maxBytes) override;
  engine::Routine Cleanup() override;
  void RestartClient() override { ++restarts; }
  void SetAppVersion(const std::string& version) override { appVersion = version; }

  void Answer(const std::string& flag) { fields["LauncherMain." + flag] = "ok"; }

  bool autoAnswer = true;
  std::vector<std::string> chunks;
  std::vector<Prompt> prompts;
  std::map<std::string, std::string> fields;
  std::vector<std::string> globalsCalled;
  std::vector<BundleList> hostLists;
  int restarts = 0;
  int cleanups = 0;
  std::string appVersion;
  int downloadsMade = 0;
};

// One release at a time served under /Android/: "version.txt" and "v<V>/...". Hooks may
// change an answer per path and attempt.
class ReleaseServer {
 public:
  // Returns true when it answered the request itself.
  using Hook = std::function<bool(const std::string& path, int attempt, httplib::Response&)>;

  ReleaseServer();
  bool Start();
  void Publish(const std::string& version, const std::vector<Bundle>& bundles,
               const std::string& versionText = "");
  void SetHook(Hook hook);
  // Requests seen for a path (e.g. "/Android/v2/b1.assetbundle").
  int Count(const std::string& path) const;
  std::vector<std::string> Log() const;
  std::string Base() const { return http_.Url("/"); }  // for setResUrl: base + "Android/"
  HttpServer& http() { return http_; }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::map<std::string, int> counts_;
  std::vector<std::string> log_;
  Hook hook_;
  HttpServer http_;
};

class UpdateFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  // Tests against servers in other processes run on real time, so that the 20 s stall rule
  // is measured as those servers see it.
  virtual bool UseRealClock() const { return false; }
  void TearDown() override;

  // The installed package: streaming assets with these bundles and their res_map.txt.
  void Install(const std::vector<Bundle>& bundles);
  std::string Persistent(const std::string& name) const;
  std::string Streaming(const std::string& name) const;
  // Steps frames (1/60 s unless given) until `done` holds; false after `frames`.
  bool StepUntil(const std::function<bool()>& done, int frames = 3000, double dt = 1.0 / 60);
  bool Logged(const std::string& part) const;

  // Made afresh by each SetUp, so a table of cases can start over with TearDown + SetUp.
  std::unique_ptr<TempDir> tmp;
  std::unique_ptr<engine::Runtime> rt;
  RecordingHost* host = nullptr;
  std::unique_ptr<ReleaseServer> srv;
  std::vector<std::string> errors;
  std::vector<std::string> lines;
  int sink = 0;
};

}  // namespace skald::testing

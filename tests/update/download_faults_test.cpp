// Downloads that stall or end early, on a server that misbehaves below HTTP; and HTTPS with
// a private CA.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "media/settings/setting.h"
#include "tests/update/update_fixture.h"
#include "update/assetbundle_updater.h"
#include "util/config.h"

namespace skald {
namespace {

using testing::Bundle;
using testing::MakeBundles;
using testing::ReadFile;
using testing::ResMapOf;

// Serves a release itself; one bundle gets `misbehave` instead of its answer.
class RawRelease {
 public:
  using Misbehave = std::function<void(testing::RawConnection&, const std::string& body)>;

  // The handler captures this, so the object must not be moved. The map is complete before Start()
  // can be called, which lets Serve read it without a lock.
  RawRelease(const std::vector<Bundle>& bundles, std::string victim, Misbehave misbehave)
      : victim_(std::move(victim)),
        misbehave_(std::move(misbehave)),
        server_([this](testing::RawConnection& c) { Serve(c); }) {
    files_["/Android/version.txt"] = "2";
    files_["/Android/v2/res_map.txt"] = ResMapOf(bundles);
    for (const Bundle& b : bundles) files_["/Android/v2/" + b.name] = b.bytes;
  }
  bool Start() { return server_.Start(); }
  std::string Base() const { return server_.Url("/") + "Android/"; }
  int victimRequests() const { return victim_requests_.load(); }
  void Release() { server_.Release(); }
  void Heal() { healed_ = true; }

 private:
  void Serve(testing::RawConnection& c) {
    std::string head = c.ReadRequestHead();
    // Cuts the path out of the request line: in "GET /Android/version.txt HTTP/1.1" the spaces are
    // at 3 and 24, which gives the 20 characters between. With no space at all, start + 1 wraps to
    // 0 and both searches come back npos.
    auto start = head.find(' ');
    auto end = head.find(' ', start + 1);
    if (start == std::string::npos || end == std::string::npos) return;
    std::string path = head.substr(start + 1, end - start - 1);
    auto it = files_.find(path);
    if (it == files_.end()) {
      c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    // Once healed, the victim is served like the other files and its requests are no longer
    // counted, so victimRequests() is the number of misbehaved answers.
    if (path == "/Android/v2/" + victim_ && !healed_) {
      // Counted before the misbehaviour runs, so a test can see the request while its connection
      // is still held open.
      ++victim_requests_;
      misbehave_(c, it->second);
      return;
    }
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) +
           "\r\nConnection: close\r\n\r\n" + it->second);
  }

  std::map<std::string, std::string> files_;
  std::string victim_;
  Misbehave misbehave_;
  std::atomic<int> victim_requests_{0};
  std::atomic<bool> healed_{false};
  // Declared last so that it is destroyed first, while the map and the callback that its handler
  // uses still exist.
  testing::RawServer server_;
};

class DownloadFaultTest : public testing::UpdateFixture {
 protected:
  // The target version is set by hand between StartR() and the check; "2" has to match the v2
  // folder that the servers here publish.
  AssetbundleUpdater* StartCheck() {
    auto* u = engine::GameObject::Create("Updater")->AddComponent<AssetbundleUpdater>();
    u->StartR();
    u->serverResVersion = "2";
    u->StartCheckUpdate();
    return u;
  }
};

TEST_F(DownloadFaultTest, StallAfterTheHeadersTimesOutAfterTwentySecondsWithoutProgress) {
  auto bundles = MakeBundles(2, 4000);
  RawRelease raw(bundles, "b1.assetbundle", [](testing::RawConnection& c, const std::string& body) {
    // The length promises the whole body, but only 100 bytes follow and the connection stays open,
    // so the client can learn of the stall only by its own clock.
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body.substr(0, 100));
    c.Hold(5);
  });
  ASSERT_TRUE(raw.Start());
  Setting::SERVER_RESOURCE_ADDR = raw.Base();
  host->autoAnswer = false;
  AssetbundleUpdater* u = StartCheck();
  ASSERT_TRUE(StepUntil([&] { return !host->prompts.empty(); }));
  host->Answer("IEnumerator");
  // The first 100 bytes arrive within half a second, then nothing.
  ASSERT_TRUE(StepUntil([&] { return raw.victimRequests() == 1; }));
  // 30 frames of 1/60 s give the first bytes half a second, then 19 steps of 1 s bring the total
  // to 19.5 s, just under the limit.
  for (int i = 0; i < 30; ++i) rt->Step(1.0 / 60);
  for (int i = 0; i < 19; ++i) rt->Step(1.0);
  EXPECT_EQ(u->inFlight(), 1) << "19 s without progress is no time-out yet";
  EXPECT_EQ(u->retry(), 0);
  ASSERT_TRUE(StepUntil([&] { return u->retry() >= 1; }, 3, 1.0));
  EXPECT_EQ(u->errorCode(), UpdateErrorCode::TIME_OUT);
  // Four more passes stall the same way; the fifth failure asks the user.
  ASSERT_TRUE(StepUntil([&] { return host->prompts.size() == 2; }, 200, 1.0));
  EXPECT_EQ(host->prompts[1].message,
            "Request timed out. Please ensure you are connected to the network!");
  EXPECT_EQ(raw.victimRequests(), 5);
  EXPECT_FALSE(std::filesystem::exists(Persistent("b1.assetbundle")));
  // Healing comes before the answer, or the new passes would stall again.
  raw.Heal();
  raw.Release();
  host->Answer("IEnumerator");
  ASSERT_TRUE(StepUntil([&] { return host->restarts > 0; }));
  EXPECT_EQ(ReadFile(Persistent("b1.assetbundle")), bundles[1].bytes);
}

TEST_F(DownloadFaultTest, ShortBodyIsAFailedDownloadNeverAStoredFile) {
  auto bundles = MakeBundles(2, 4000);
  RawRelease raw(bundles, "b0.assetbundle", [](testing::RawConnection& c, const std::string& body) {
    // The promised length is twice what is sent, so the early close can be told from a complete
    // answer.
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body.substr(0, body.size() / 2));
    c.Close();
  });
  ASSERT_TRUE(raw.Start());
  Setting::SERVER_RESOURCE_ADDR = raw.Base();
  host->autoAnswer = false;
  AssetbundleUpdater* u = StartCheck();
  ASSERT_TRUE(StepUntil([&] { return !host->prompts.empty(); }));
  host->Answer("IEnumerator");
  ASSERT_TRUE(StepUntil([&] { return host->prompts.size() == 2; }));
  // A closed connection counts as a failed download, not as a time-out, but it too gets five
  // passes before the user is asked.
  EXPECT_EQ(u->errorCode(), UpdateErrorCode::DOWNLOAD_FAILED);
  EXPECT_EQ(raw.victimRequests(), 5);
  EXPECT_FALSE(std::filesystem::exists(Persistent("b0.assetbundle")));
  raw.Heal();
  host->Answer("IEnumerator");
  ASSERT_TRUE(StepUntil([&] { return host->restarts > 0; }));
  EXPECT_EQ(ReadFile(Persistent("b0.assetbundle")), bundles[0].bytes);
}

TEST_F(DownloadFaultTest, HttpsWithAPrivateCaIsAcceptedAndWithAnUnknownCaRefused) {
  std::filesystem::create_directories(*tmp / "certs");
  auto certs = testing::MakeTestCertificates(*tmp / "certs");
  ASSERT_TRUE(certs);
  testing::HttpServer https(certs->server_cert, certs->server_key);
  auto bundles = MakeBundles(3, 1000);
  std::map<std::string, std::string> files = {{"/Android/v2/res_map.txt", ResMapOf(bundles)}};
  for (const Bundle& b : bundles) files["/Android/v2/" + b.name] = b.bytes;
  https.server().Get(".*", [files](const httplib::Request& req, httplib::Response& res) {
    auto it = files.find(req.path);
    if (it == files.end()) {
      res.status = 404;
      return;
    }
    res.set_content(it->second, "application/octet-stream");
  });
  ASSERT_TRUE(https.Start());
  Setting::SERVER_RESOURCE_ADDR = https.Url("/Android/");

  // Not trusted: the list cannot be fetched and the user is asked.
  host->autoAnswer = false;
  AssetbundleUpdater* u = StartCheck();
  ASSERT_TRUE(StepUntil([&] { return !host->prompts.empty(); }));
  // The flag shows that the file list failed; the prompt that comes before the bundles is answered
  // with "IEnumerator" in the tests above.
  EXPECT_EQ(host->prompts[0].flag, "IEnumeratorResMap");
  EXPECT_TRUE(Logged("certificate"));
  EXPECT_EQ(host->downloadsMade, 0);

  // Trusting the private CA, confirming fetches and stores everything.
  Config::Set("web.ca_file", certs->ca_cert);
  // Turned on before the answer, so that the prompts that follow need no further call.
  host->autoAnswer = true;
  host->Answer("IEnumeratorResMap");
  ASSERT_TRUE(StepUntil([&] { return host->restarts > 0; }));
  for (const Bundle& b : bundles) EXPECT_EQ(ReadFile(Persistent(b.name)), b.bytes);
  // Config is reached through static calls, so the CA path is dropped here lest it reach later
  // tests.
  Config::Clear();
  (void)u;
}

}  // namespace
}  // namespace skald

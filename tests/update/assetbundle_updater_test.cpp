// The foreground update against a loopback server: selection, size prompt, downloads with
// their checks and retries, resuming, finishing and clearing.
#include "update/assetbundle_updater.h"

#include <gtest/gtest.h>

#include <cctype>

#include <cmath>
#include <filesystem>

#include "engine/player_prefs.h"
#include "media/lang/language_manager.h"
#include "tests/update/update_fixture.h"
#include "util/hash.h"

namespace skald {
namespace {

using testing::Bundle;
using testing::MakeBundles;
using testing::ReadFile;
using testing::ResMapOf;
using testing::WriteFile;

// Runs an AssetbundleUpdater frame by frame and judges it from outside: by the requests the server
// counted, the files in the persistent folder, the player prefs, and the script chunks, prompts
// and restarts the host recorded. A test publishes a release, makes the updater and then either
// lets RunUpdate carry it to an end or, with autoAnswer off, takes the same steps by hand so that
// a prompt stays open while state is checked. The target version has to arrive before the check is
// started. Tests with several cases rebuild the fixture themselves between them.
class UpdaterTest : public testing::UpdateFixture {
 protected:
  // Both callbacks write into the fixture: status keeps the latest text only, while progress keeps
  // each reported value, so a test can check the whole course of the bar.
  AssetbundleUpdater* MakeUpdater() {
    auto* go = engine::GameObject::Create("Updater");
    auto* u = go->AddComponent<AssetbundleUpdater>();
    u->StartR();
    u->SetDeleSetText([this](const std::string& t) { status = t; });
    u->SetDeleSetPrg([this](float v) { progress.push_back(v); });
    return u;
  }
  // Fetches the version and runs the check until it restarts or hands back to the script.
  bool RunUpdate(AssetbundleUpdater* u, int frames = 3000, double dt = 1.0 / 60) {
    u->GetTargetVersion("version.txt");
    // Each of the two waits has its own budget of frames, so a stuck updater gives false instead
    // of hanging the test. The defaults, 3000 frames of 1/60, allow 50 seconds of engine time per
    // wait.
    if (!StepUntil([&] { return !u->serverResVersion.empty(); }, frames, dt)) return false;
    u->StartCheckUpdate();
    // True means only that the run ended. Whether it ended in a restart or handed back to the
    // script has to be checked by the caller.
    return StepUntil([&] { return host->restarts > 0 || Finished(); }, frames, dt);
  }
  bool Finished() const {
    for (const auto& c : host->chunks) {
      // The whole chunk is compared, so a finish reported with any other argument does not count.
      if (c == "LauncherMain.UpdateFinish(false)") return true;
    }
    return false;
  }
  std::vector<std::string> BeginOrder() const {
    std::vector<std::string> names;
    for (const auto& l : lines) {
      auto at = l.find("begin download");
      // "begin download" is 14 characters long and the bundle name follows it directly. A bundle
      // that is retried logs the line again, so it appears once per attempt.
      if (at != std::string::npos) names.push_back(l.substr(at + 14));
    }
    return names;
  }
  std::string status;
  std::vector<float> progress;
};

// Twenty bundles: b0 to b17 with 3000 bytes each, then the two script bundles, whose sizes differ
// so that each shows in the total.
std::vector<Bundle> ReleaseTwo() {
  auto bundles = MakeBundles(18, 3000, "v2");
  bundles.push_back({"lua.assetbundle", std::string(5000, 'L'), 0});
  bundles.push_back({"lua.launcher.assetbundle", std::string(4000, 'A'), 0});
  return bundles;
}

TEST_F(UpdaterTest, FullUpdateStoresTheServedBytesAndRestarts) {
  auto v1 = MakeBundles(18, 3000, "v1");
  v1[0] = MakeBundles(1, 3000, "v2")[0];  // b0 is the same in both releases
  Install(v1);
  auto v2 = ReleaseTwo();
  srv->Publish("2", v2);
  AssetbundleUpdater* u = MakeUpdater();
  ASSERT_TRUE(RunUpdate(u));

  EXPECT_EQ(host->chunks.front(), "LauncherMain.GetTargetVersionSuccess(\"2\")");
  ASSERT_EQ(host->prompts.size(), 1u);
  // Of the 18 numbered bundles 17 changed, which gives 51000 + 5000 + 4000 = 60000 bytes. The
  // prompt's text is made from KB, hence the division by 1024.
  const int64_t bytes = 17 * 3000 + 5000 + 4000;
  EXPECT_EQ(host->prompts[0].title, "Notify update");
  EXPECT_EQ(host->prompts[0].message,
            "This update requires downloading " + KBSizeToString(bytes / 1024.0) + " resources!");
  EXPECT_EQ(host->prompts[0].button, "Confirm");
  EXPECT_EQ(host->prompts[0].flag, "IEnumerator");
  EXPECT_EQ(host->restarts, 1);
  EXPECT_EQ(host->cleanups, 1);
  EXPECT_EQ(host->appVersion, "2");
  EXPECT_EQ(u->clientResVersion, "2");

  // What is stored is byte for byte what was served; the unchanged bundle was not fetched.
  EXPECT_EQ(srv->Count("/Android/v2/b0.assetbundle"), 0);
  EXPECT_FALSE(std::filesystem::exists(Persistent("b0.assetbundle")));
  for (size_t i = 1; i < v2.size(); ++i) {
    EXPECT_EQ(ReadFile(Persistent(v2[i].name)), v2[i].bytes) << v2[i].name;
    EXPECT_EQ(srv->Count("/Android/v2/" + v2[i].name), 1) << v2[i].name;
  }
  // The stored list is the complete one of the new release. It names b0 too, although b0 has no
  // copy in this folder.
  EXPECT_EQ(ReadFile(Persistent("res_map.txt")), ResMapOf(v2));
  EXPECT_EQ(ReadFile(Persistent("res_version_tiko.bytes")), "2");
  // The default "x" would come back if the key were missing, so this asks for a key that is
  // present and empty.
  EXPECT_EQ(engine::PlayerPrefs::GetString("localversion_map", "x"), "");

  // 15 at once, the launcher scripts first, then the other scripts, then the rest from the end.
  EXPECT_EQ(u->peakInFlight(), AssetbundleUpdater::MAX_DOWNLOAD_NUM);
  auto order = BeginOrder();
  // The 17 changed bundles and the two script bundles. A retry would add a line, so 19 also means
  // that nothing was started twice.
  ASSERT_EQ(order.size(), 19u);
  EXPECT_EQ(order[0], "lua.launcher.assetbundle");
  EXPECT_EQ(order[1], "lua.assetbundle");
  EXPECT_EQ(order[2], "b17.assetbundle");
  EXPECT_EQ(order[18], "b1.assetbundle");
  EXPECT_FLOAT_EQ(progress.back(), 1.0f);
  EXPECT_EQ(status, "Preparing resources...");
}

TEST_F(UpdaterTest, NothingToUpdateHandsBackWithoutPromptOrRestart) {
  auto v1 = MakeBundles(5, 100);
  Install(v1);
  srv->Publish("1", v1);
  AssetbundleUpdater* u = MakeUpdater();
  ASSERT_TRUE(RunUpdate(u));
  // RunUpdate accepts a restart as well, so the way the run ended is checked separately here.
  EXPECT_TRUE(Finished());
  EXPECT_TRUE(host->prompts.empty());
  EXPECT_EQ(host->restarts, 0);
  EXPECT_EQ(host->downloadsMade, 0);
  // The version and the list have to be in the persistent folder even after a check that
  // downloaded nothing.
  EXPECT_EQ(ReadFile(Persistent("res_version_tiko.bytes")), "1");
  EXPECT_EQ(ReadFile(Persistent("res_map.txt")), ResMapOf(v1));
}

TEST_F(UpdaterTest, FailedDownloadsRetrySilentlyThenPromptWithTheirCause) {
  struct Case {
    const char* what;
    int failures;  // attempts of b1 that misbehave
    std::function<void(httplib::Response&)> answer;
    size_t prompts;  // failure prompts expected
  };
  // Two failures stay silent, six bring one prompt and eleven bring two. The wrong-md5 body has
  // the same 3000 bytes as the real bundle, so its size cannot give it away; the page arrives with
  // a normal status, so only its content is wrong.
  const Case cases[] = {
      {"404 twice", 2, [](httplib::Response& r) { r.status = 404; }, 0},
      {"404 six times", 6, [](httplib::Response& r) { r.status = 404; }, 1},
      {"wrong md5", 6,
       [](httplib::Response& r) { r.set_content(std::string(3000, 'x'), "application/x"); }, 1},
      {"html page", 6,
       [](httplib::Response& r) { r.set_content("<html>maintenance</html>", "text/html"); }, 1},
      {"server error", 11, [](httplib::Response& r) { r.status = 503; }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // gtest calls SetUp once per test, so the fixture is torn down and built again for each case.
    // Otherwise request counts, prompts and stored files would carry over from the case before.
    TearDown();
    SetUp();
    auto v2 = MakeBundles(3, 3000, c.what);
    srv->Publish("2", v2);
    srv->SetHook([&c](const std::string& path, int attempt, httplib::Response& res) {
      // Returning false leaves the request to the published release; true sends what the hook put
      // into the response. Attempts count from 1, so with two failures the third request gets the
      // real bundle.
      if (path != "/Android/v2/b1.assetbundle" || attempt > c.failures) return false;
      c.answer(res);
      return true;
    });
    AssetbundleUpdater* u = MakeUpdater();
    ASSERT_TRUE(RunUpdate(u));
    EXPECT_EQ(host->restarts, 1);
    ASSERT_EQ(host->prompts.size(), 1 + c.prompts);  // the size prompt, then failures
    for (size_t i = 1; i < host->prompts.size(); ++i) {
      EXPECT_EQ(host->prompts[i].title, "Failed");
      EXPECT_EQ(host->prompts[i].message, LanguageText_EN::DicText().at("temp12"));
      EXPECT_EQ(host->prompts[i].button, "Try again");
    }
    // The failed attempts plus the one that succeeded: 3 requests for "404 twice", 12 for the
    // server error.
    EXPECT_EQ(srv->Count("/Android/v2/b1.assetbundle"), c.failures + 1);
    EXPECT_EQ(ReadFile(Persistent("b1.assetbundle")), v2[1].bytes);
    // The code of the last failure remains after the download has succeeded, so it does not tell
    // whether the run as a whole failed.
    EXPECT_EQ(u->errorCode(), UpdateErrorCode::DOWNLOAD_FAILED);
  }
}

TEST_F(UpdaterTest, DigestsListedInUpperCaseAreTheSameDigests) {
  auto v2 = MakeBundles(20, 100);
  srv->Publish("2", v2);
  std::string list;
  for (const Bundle& b : v2) {
    std::string md5 = HashUtil::GetMd5(b.bytes);
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char may hold.
    for (char& c : md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Lines have the form name, digest, size, flag. They end in CRLF here, so the last field must
    // be read without the carriage return.
    list += b.name + "," + md5 + "," + std::to_string(b.bytes.size()) + ",0\r\n";
  }
  srv->SetHook([&list](const std::string& path, int, httplib::Response& res) {
    if (path != "/Android/v2/res_map.txt") return false;
    res.set_content(list, "text/plain");
    return true;
  });
  AssetbundleUpdater* u = MakeUpdater();
  ASSERT_TRUE(RunUpdate(u));
  // A comparison that minds case would reject each bundle after its download, which would show as
  // retries here and as more than one request per bundle below.
  EXPECT_EQ(u->retry(), 0);
  for (const Bundle& b : v2) {
    EXPECT_EQ(ReadFile(Persistent(b.name)), b.bytes) << b.name;
    EXPECT_EQ(srv->Count("/Android/v2/" + b.name), 1) << b.name;
  }
}

TEST_F(UpdaterTest, AFailedBundleIsRetriedFirst) {
  auto v2 = MakeBundles(20, 100);
  srv->Publish("2", v2);
  srv->SetHook([](const std::string& path, int attempt, httplib::Response& res) {
    // Only the first request for b19 fails. As the last of the list it is among the first to be
    // started.
    if (path != "/Android/v2/b19.assetbundle" || attempt > 1) return false;
    res.status = 404;
    return true;
  });
  AssetbundleUpdater* u = MakeUpdater();
  ASSERT_TRUE(RunUpdate(u));
  auto order = BeginOrder();
  // The first pass stops starting downloads at the failure; the next pass begins with it.
  auto second = std::find(order.begin() + 1, order.end(), "b19.assetbundle");
  ASSERT_NE(second, order.end());
  // One begin for the attempt that got the 404 and one for the retry.
  EXPECT_EQ(std::count(order.begin(), order.end(), "b19.assetbundle"), 2);
  EXPECT_EQ(u->retry(), 1);
}

TEST_F(UpdaterTest, InterruptedUpdateFetchesOnlyWhatIsMissing) {
  auto v2 = MakeBundles(10, 2000, "v2");
  srv->Publish("2", v2);
  // A run that stopped: b0..b3 stored and recorded, b4 stored but not yet recorded.
  std::string record;
  for (int i = 0; i < 5; ++i) {
    WriteFile(Persistent(v2[i].name), v2[i].bytes);
    // The record joins name,digest pairs with a bar, as in
    // "b0.assetbundle,<md5>|b1.assetbundle,<md5>"; the first pair gets no bar before it. Leaving
    // out b4 means that only the bytes on disk can prove it complete.
    if (i < 4) record += (i ? "|" : "") + v2[i].name + "," + HashUtil::GetMd5(v2[i].bytes);
  }
  engine::PlayerPrefs::SetString("localversion_map", record);
  // And b5 half-written by hand: wrong bytes on disk are fetched again.
  WriteFile(Persistent(v2[5].name), "partial");
  AssetbundleUpdater* u = MakeUpdater();
  ASSERT_TRUE(RunUpdate(u));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(srv->Count("/Android/v2/" + v2[i].name), i < 5 ? 0 : 1) << i;
    EXPECT_EQ(ReadFile(Persistent(v2[i].name)), v2[i].bytes) << i;
  }
  // b5 to b9: the partial one and the four that were never stored. Bundles found complete do not
  // enter the total.
  EXPECT_EQ(u->totalFileNum(), 5);
  EXPECT_EQ(host->restarts, 1);
}

TEST_F(UpdaterTest, MalformedListsPromptAndKeepTheListInForce) {
  // In order: a path leading out of the folder, an absolute path, a backslash, the name of the
  // list file itself, one name listed twice, a bar inside the digest (the separator of the
  // localversion_map record), a size that is no number, and a flag of 999.
  const std::vector<std::string> lists = {
      "../escape.assetbundle,abc,10\n",
      "/abs.assetbundle,abc,10\n",
      "a\\b.assetbundle,abc,10\n",
      "res_map.txt,abc,10\n",
      "a.assetbundle,abc,10\na.assetbundle,abd,10\n",
      "a.assetbundle,ab|c,10\n",
      "a.assetbundle,abc,ten\n",
      "a.assetbundle,abc,10,999\n",
  };
  for (const std::string& bad : lists) {
    SCOPED_TRACE(bad);
    TearDown();
    SetUp();
    auto good = MakeBundles(2, 50);
    srv->Publish("2", good);
    BundleList before;
    // A recognisable list put in force by hand, so that a bad list which replaced it even in part
    // would be noticed.
    before.Add({"previous.assetbundle", "1", 1, 0});
    SetCurrentHostFileList(before);
    srv->SetHook([&bad](const std::string& path, int attempt, httplib::Response& res) {
      // Only the first fetch gets the bad list; the one after the prompt gets the published one.
      if (path != "/Android/v2/res_map.txt" || attempt > 1) return false;
      res.set_content(bad, "text/plain");
      return true;
    });
    host->autoAnswer = false;
    AssetbundleUpdater* u = MakeUpdater();
    u->GetTargetVersion("version.txt");
    ASSERT_TRUE(StepUntil([&] { return !u->serverResVersion.empty(); }));
    u->StartCheckUpdate();
    ASSERT_TRUE(StepUntil([&] { return !host->prompts.empty(); }));
    EXPECT_EQ(host->prompts[0].flag, "IEnumeratorResMap");
    EXPECT_EQ(host->prompts[0].message, "Unable to retrieve the file list for version 2!");
    EXPECT_EQ(host->prompts[0].title, "Connection error");
    EXPECT_EQ(CurrentHostFileList().entries(), before.entries());
    EXPECT_EQ(host->downloadsMade, 0);
    // Seen from the bundle folder, "../escape.assetbundle" leads one level up, to this path.
    EXPECT_FALSE(std::filesystem::exists(*tmp / "persistent/escape.assetbundle"));
    // Confirming fetches the list again; now it is sound.
    host->Answer("IEnumeratorResMap");
    // The size prompt is still to come once the good list is read, and from here on it is answered
    // automatically.
    host->autoAnswer = true;
    ASSERT_TRUE(StepUntil([&] { return host->restarts > 0; }));
    EXPECT_EQ(CurrentHostFileList().size(), 2u);
  }
}

TEST_F(UpdaterTest, TargetVersionWithALineBreakIsTrimmedAndABadOneIsRefetched) {
  auto v2 = MakeBundles(1, 10);
  srv->Publish("2", v2, "2\n");
  AssetbundleUpdater* u = MakeUpdater();
  ASSERT_TRUE(RunUpdate(u));
  // The version is quoted into a script chunk and also becomes part of the download path, so the
  // line break has to be gone before either use.
  EXPECT_EQ(host->chunks.front(), "LauncherMain.GetTargetVersionSuccess(\"2\")");
  EXPECT_EQ(srv->Count("/Android/v2/res_map.txt"), 1);

  TearDown();
  SetUp();
  srv->Publish("2", v2, "../2");
  host->autoAnswer = false;
  u = MakeUpdater();
  u->GetTargetVersion("version.txt");
  ASSERT_TRUE(StepUntil([&] { return !host->prompts.empty(); }));
  EXPECT_EQ(host->prompts[0].title, "Connection error");
  EXPECT_EQ(host->prompts[0].message,
            "No updates found. Please make sure you are connected to the network!");
  // The rejected text must not be stored: a filled serverResVersion is what callers wait for
  // before they start the check.
  EXPECT_TRUE(u->serverResVersion.empty());
  srv->Publish("2", v2, "2");
  // A failed version fetch waits on the flag "IEnumerator", unlike a failed list fetch, which uses
  // "IEnumeratorResMap".
  host->Answer("IEnumerator");
  ASSERT_TRUE(StepUntil([&] { return !u->serverResVersion.empty(); }));
  EXPECT_EQ(srv->Count("/Android/version.txt"), 2);
}

TEST_F(UpdaterTest, PromptFieldIsClearedBeforeEachPromptAndASecondCheckIsIgnored) {
  auto v2 = MakeBundles(2, 10);
  srv->Publish("2", v2);
  // An answer arrives through this field, so a leftover value could pass for a confirmation and
  // start the downloads unasked.
  host->fields["LauncherMain.IEnumerator"] = "left from before";
  host->autoAnswer = false;
  AssetbundleUpdater* u = MakeUpdater();
  u->GetTargetVersion("version.txt");
  ASSERT_TRUE(StepUntil([&] { return !u->serverResVersion.empty(); }));
  u->StartCheckUpdate();
  u->StartCheckUpdate();
  ASSERT_TRUE(StepUntil([&] { return !host->prompts.empty(); }));
  // Gives a second prompt or an unconfirmed download 30 frames in which to show itself.
  for (int i = 0; i < 30; ++i) rt->Step();
  EXPECT_EQ(host->prompts.size(), 1u);
  EXPECT_EQ(host->downloadsMade, 0);  // still waiting for the answer
  host->Answer("IEnumerator");
  ASSERT_TRUE(StepUntil([&] { return host->restarts > 0; }));
  // Had the second call started its own check, the list would have been fetched twice.
  EXPECT_EQ(srv->Count("/Android/v2/res_map.txt"), 1);
  EXPECT_EQ(host->restarts, 1);
}

TEST_F(UpdaterTest, FailedFinishingWriteRetriesPerFrameThenPrompts) {
  auto v2 = MakeBundles(2, 10);
  srv->Publish("2", v2);
  // A folder where the list must go: every write of it fails.
  std::filesystem::create_directories(Persistent("res_map.txt") + "/blocker");
  host->autoAnswer = false;
  AssetbundleUpdater* u = MakeUpdater();
  u->GetTargetVersion("version.txt");
  ASSERT_TRUE(StepUntil([&] { return !u->serverResVersion.empty(); }));
  u->StartCheckUpdate();
  ASSERT_TRUE(StepUntil([&] { return !host->prompts.empty(); }));
  host->Answer("IEnumerator");
  // The first prompt was the size prompt; the second appears once the retries of the write are
  // used up.
  ASSERT_TRUE(StepUntil([&] { return host->prompts.size() == 2; }));
  EXPECT_EQ(host->prompts[1].title, "Failed");
  EXPECT_EQ(host->prompts[1].message, "Insufficient memory space. Please check.");
  EXPECT_EQ(host->restarts, 0);
  // The version must not be on disk while the list is missing, or a later start could take the
  // release for installed.
  EXPECT_FALSE(std::filesystem::exists(Persistent("res_version_tiko.bytes")));
  // The folder is not empty, so a plain remove would fail. With it gone, the confirmed retry can
  // write the list.
  std::filesystem::remove_all(Persistent("res_map.txt"));
  host->Answer("IEnumerator");
  ASSERT_TRUE(StepUntil([&] { return host->restarts > 0; }));
  EXPECT_EQ(ReadFile(Persistent("res_map.txt")), ResMapOf(v2));
}

TEST_F(UpdaterTest, EmptyBundlesDoNotDivideByZero) {
  std::vector<Bundle> v2 = {{"e0.assetbundle", "", 0}, {"e1.assetbundle", "", 0}};
  srv->Publish("2", v2);
  AssetbundleUpdater* u = MakeUpdater();
  ASSERT_TRUE(RunUpdate(u));
  // Without this the loop below would pass even if no progress had been reported.
  ASSERT_FALSE(progress.empty());
  // With a total of zero bytes, a plain share of done by total would be 0/0, which is NaN and
  // fails isfinite.
  for (float p : progress) EXPECT_TRUE(std::isfinite(p) && p >= 0 && p <= 1) << p;
  // A bundle of zero bytes still has to exist as a file.
  EXPECT_TRUE(std::filesystem::exists(Persistent("e1.assetbundle")));
}

TEST_F(UpdaterTest, ClearingEmptiesTheRecordsAndTheFolderThenRestarts) {
  WriteFile(Persistent("old.assetbundle"), "x");
  engine::PlayerPrefs::SetString("localversion_map", "a,1");
  engine::PlayerPrefs::SetString("localversion_map_1", "b,2");
  engine::PlayerPrefs::SetString("backgroundlocalversion_map", "c,3");
  AssetbundleUpdater* u = MakeUpdater();
  u->clearAssetBundles();
  // Clearing is complete only when the restart comes, so the checks wait for it rather than for
  // the call to return.
  ASSERT_TRUE(StepUntil([&] { return host->restarts > 0; }));
  EXPECT_FALSE(std::filesystem::exists(*tmp / "persistent/AssetBundles_tikohw"));
  // The foreground record is kept as an empty string, whereas the two keys below are removed
  // altogether.
  EXPECT_EQ(engine::PlayerPrefs::GetString("localversion_map", "x"), "");
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("localversion_map_1"));
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("backgroundlocalversion_map"));
  // The same mark that a finished background download leaves. The default of 0 tells it from a
  // missing key.
  EXPECT_EQ(engine::PlayerPrefs::GetInt("backgroundDownloaded", 0), 1);
}

}  // namespace
}  // namespace skald

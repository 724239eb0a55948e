// A download folder on a small disk: too little room is reported with the write-failed prompt
// before anything is fetched (what partial downloads keep counting as fetched); a disk that
// fills up during the download fails the passes as writes, and once room is made the bundle
// resumes where the disk stopped it.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "media/lang/language_manager.h"
#include "media/settings/setting.h"
#include "tests/update/resume_support.h"
#include "tests/update/update_fixture.h"
#include "update/assetbundle_updater.h"
#include "update/bundle_part.h"
#include "util/hash.h"

namespace skald {
namespace {

namespace fs = std::filesystem;
using testing::Bundle;
using testing::ReadFile;
using testing::WriteFile;

constexpr uint64_t kMiB = 1 << 20;

// With a tmpfs where the machine allows one, and with the file layer's simulation, so that
// the simulation the tests fall back on is known to behave like a disk.
class FullDiskTest : public testing::UpdateFixture, public ::testing::WithParamInterface<bool> {
 protected:
  // The small disk under the download folder, and the server started again after it (the
  // disk is made while no thread of the test runs).
  void MakeDisk(uint64_t bytes) {
    srv.reset();
    disk = std::make_unique<testing::SmallDisk>(*tmp / "persistent/AssetBundles_tikohw", bytes,
                                                GetParam());
    srv = std::make_unique<testing::ReleaseServer>();
    ASSERT_TRUE(srv->Start());
    Setting::SERVER_RESOURCE_ADDR = srv->Base() + "Android/";
    std::mt19937 rng(5);
    big.bytes.resize(4 * kMiB);
    for (char& c : big.bytes) c = static_cast<char>(rng());
    srv->Publish("2", {small, big});
  }
  void TearDown() override {
    disk.reset();
    UpdateFixture::TearDown();
  }
  AssetbundleUpdater* StartCheck() {
    auto* u = engine::GameObject::Create("Updater")->AddComponent<AssetbundleUpdater>();
    u->StartR();
    u->serverResVersion = "2";
    u->StartCheckUpdate();
    return u;
  }
  bool Prompts(size_t n) {
    return StepUntil([&] { return host->prompts.size() >= n; });
  }
  int BundleRequests() const { return srv->Count("/Android/v2/" + big.name); }
  void ExpectWriteFailedPrompt(size_t i) {
    ASSERT_GT(host->prompts.size(), i);
    EXPECT_EQ(host->prompts[i].title, LanguageManager::get("temp14"));
    EXPECT_EQ(host->prompts[i].message, LanguageManager::get("temp11"));
  }

  std::unique_ptr<testing::SmallDisk> disk;
  Bundle small{"small.assetbundle", std::string(5000, 's'), 0};
  Bundle big{"big.assetbundle", "", 0};
};

TEST_P(FullDiskTest, TooLittleRoomIsReportedBeforeAnythingIsFetched) {
  MakeDisk(1 * kMiB);
  SCOPED_TRACE(disk->real() ? "on a 1 MiB tmpfs" : "on a simulated 1 MiB disk");
  host->autoAnswer = false;
  AssetbundleUpdater* u = StartCheck();
  ASSERT_TRUE(Prompts(1));  // the size
  host->Answer("IEnumerator");
  ASSERT_TRUE(Prompts(2));
  ExpectWriteFailedPrompt(1);
  EXPECT_EQ(u->errorCode(), UpdateErrorCode::WRITE_FAILED);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.back().find("not enough free space"), std::string::npos) << errors.back();
  EXPECT_NE(errors.back().find(std::to_string(4 * kMiB + 5000) + " bytes to fetch"),
            std::string::npos)
      << errors.back();
  EXPECT_EQ(BundleRequests(), 0);
  EXPECT_EQ(srv->Count("/Android/v2/" + small.name), 0);

  // Confirmed without making room: asked again, still nothing fetched.
  host->Answer("IEnumerator");
  ASSERT_TRUE(Prompts(3));
  ExpectWriteFailedPrompt(2);
  EXPECT_EQ(BundleRequests(), 0);

  disk->Resize(8 * kMiB);
  host->autoAnswer = true;
  host->Answer("IEnumerator");
  ASSERT_TRUE(StepUntil([&] { return host->restarts > 0; }));
  EXPECT_EQ(ReadFile(Persistent(big.name)), big.bytes);
  EXPECT_EQ(BundleRequests(), 1);
}

TEST_P(FullDiskTest, WhatAPartialDownloadKeepsCountsAsFetched) {
  MakeDisk(4 * kMiB + kMiB / 2);
  // 3.5 MiB kept by an earlier run: half a MiB still to fetch, about a MiB free.
  const size_t kept = 3 * kMiB + kMiB / 2;
  WriteFile(BundlePart::PartPath(Persistent(big.name), HashUtil::GetMd5(big.bytes)),
            big.bytes.substr(0, kept));
  if (!disk->real()) disk->Resize(kMiB);  // the simulation does not see files written by hand
  StartCheck();
  ASSERT_TRUE(StepUntil([&] { return host->restarts > 0; }));
  EXPECT_EQ(host->prompts.size(), 1u) << "only the size prompt";
  EXPECT_EQ(ReadFile(Persistent(big.name)), big.bytes);
  EXPECT_TRUE(Logged("resume download big.assetbundle from byte " + std::to_string(kept)));
}

TEST_P(FullDiskTest, ADiskThatFillsDuringTheDownloadFailsAsAWriteAndResumesOnceThereIsRoom) {
  MakeDisk(6 * kMiB);
  SCOPED_TRACE(disk->real() ? "on a 6 MiB tmpfs" : "on a simulated 6 MiB disk");
  // Another program takes the room after the check and before the first byte arrives.
  auto hooked = std::make_unique<testing::HookedHost>();
  hooked->beforeDownload = [this, filled = false](const std::string& name) mutable {
    if (name != big.name || filled) return;
    filled = true;
    disk->FillLeaving(kMiB);
  };
  host = &hooked->inner;
  SetUpdateHost(std::move(hooked));
  host->autoAnswer = false;
  AssetbundleUpdater* u = StartCheck();
  ASSERT_TRUE(Prompts(1));
  host->Answer("IEnumerator");
  // Five failed passes, then the user is asked with the write-failed message.
  ASSERT_TRUE(Prompts(2));
  ExpectWriteFailedPrompt(1);
  EXPECT_EQ(u->errorCode(), UpdateErrorCode::WRITE_FAILED);
  EXPECT_FALSE(fs::exists(Persistent(big.name)));
  const std::string part = BundlePart::PartPath(Persistent(big.name), HashUtil::GetMd5(big.bytes));
  ASSERT_TRUE(fs::exists(part));
  const uint64_t kept = fs::file_size(part);
  EXPECT_GT(kept, 0u);
  EXPECT_LE(kept, kMiB);
  EXPECT_EQ(ReadFile(part), big.bytes.substr(0, kept));
  EXPECT_TRUE(Logged("No space left on device"));

  disk->Unfill();
  host->autoAnswer = true;
  host->Answer("IEnumerator");
  ASSERT_TRUE(StepUntil([&] { return host->restarts > 0; }));
  EXPECT_EQ(ReadFile(Persistent(big.name)), big.bytes);
  EXPECT_FALSE(fs::exists(part));
  EXPECT_TRUE(Logged("resume download big.assetbundle from byte"));
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskTest, ::testing::Bool(), [](const auto& info) {
  return info.param ? "TmpfsWhereAllowed" : "Simulated";
});

}  // namespace
}  // namespace skald

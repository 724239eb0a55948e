// Signed releases against a loopback server: a release signed with the configured key is
// installed; a list or signature that does not verify for the target version is refused with
// the retry prompt and one error line saying why, the installed state untouched; without a
// key, unsigned releases update as before and no signature is asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "media/settings/setting.h"
#include "tests/update/update_fixture.h"
#include "update/assetbundle_updater.h"
#include "update/release_signature.h"
#include "util/base64.h"
#include "util/config.h"

namespace skald {
namespace {

using testing::Bundle;
using testing::MakeBundles;
using testing::ReadFile;
using testing::ResMapOf;
using testing::WriteFile;

std::string SignatureOf(const Ed25519Key& key, const std::string& version,
                        const std::string& list) {
  return SignatureFileText(*key.Sign(ReleaseSignedMessage(version, list)));
}

// One pair for the whole test program, so that tables of cases can sign in advance.
const Ed25519Key& ReleaseKeyPair() {
  static const Ed25519Key key = std::move(*Ed25519Key::Generate());
  return key;
}

std::string OneLine(std::string pem) {
  for (char& c : pem) {
    if (c == '\n') c = ' ';
  }
  return pem;
}

class SignedReleaseTest : public testing::UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    Config::Clear();
    overrides.clear();
    v1 = MakeBundles(3, 2000, "one");
    Install(v1);
    // What an earlier update left installed.
    WriteFile(Persistent("res_map.txt"), ResMapOf(v1));
    v2 = MakeBundles(3, 2000, "two");
    srv->Publish("2", v2);
    list2 = ResMapOf(v2);
    srv->SetHook([this](const std::string& path, int, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = overrides.find(path);
      if (it == overrides.end()) return false;
      res.set_content(it->second, "application/octet-stream");
      return true;
    });
  }
  void TearDown() override {
    Config::Clear();
    UpdateFixture::TearDown();
  }
  void Serve(const std::string& path, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    overrides["/Android/v2/" + path] = bytes;
  }
  // Runs the check until it restarts the client or asks to fetch the list again.
  AssetbundleUpdater* Check() {
    auto* u = engine::GameObject::Create("Updater")->AddComponent<AssetbundleUpdater>();
    u->StartR();
    u->serverResVersion = "2";
    u->StartCheckUpdate();
    EXPECT_TRUE(StepUntil([&] {
      if (host->restarts > 0) return true;
      for (const auto& p : host->prompts) {
        if (p.flag == "IEnumeratorResMap") return true;
      }
      return false;
    }));
    return u;
  }
  std::string PublicKeyFile() {
    std::string path = *tmp / "release.pub";
    WriteFile(path, key.PublicPem());
    return path;
  }

  const Ed25519Key& key = ReleaseKeyPair();
  std::vector<Bundle> v1, v2;
  std::string list2;
  std::mutex mutex;
  std::map<std::string, std::string> overrides;
};

TEST_F(SignedReleaseTest, ASignedReleaseIsInstalledWithTheKeyAsFileTextOrOneLine) {
  const int forms = 3;
  for (int form = 0; form < forms; ++form) {
    if (form > 0) {
      TearDown();
      SetUp();
    }
    Serve(kSignatureFileName, SignatureOf(key, "2", list2));
    std::string setting = form == 0   ? PublicKeyFile()
                          : form == 1 ? key.PublicPem()
                                      : OneLine(key.PublicPem());
    Config::Set(kReleaseKeySetting, setting);
    Check();
    EXPECT_EQ(host->restarts, 1) << form;
    EXPECT_TRUE(errors.empty()) << form << ": " << errors.front();
    EXPECT_EQ(srv->Count("/Android/v2/res_map.txt.sig"), 1) << form;
    EXPECT_EQ(ReadFile(Persistent("res_map.txt")), list2) << form;
    for (const Bundle& b : v2) EXPECT_EQ(ReadFile(Persistent(b.name)), b.bytes) << form;
  }
}

TEST_F(SignedReleaseTest, ListsThatDoNotVerifyAreRefusedAndTheInstallStaysAsItWas) {
  auto other = Ed25519Key::Generate();
  ASSERT_TRUE(other);
  std::string oneByte = list2;
  oneByte[oneByte.find(',') + 1] ^= 1;  // a digit of the first md5
  const std::string list3 = ResMapOf(MakeBundles(3, 2000, "three"));
  const std::string good = SignatureOf(key, "2", list2);
  std::vector<uint8_t> signature = *key.Sign(ReleaseSignedMessage("2", list2));
  signature.pop_back();
  const std::string cut63 = base64::Encode(signature) + "\n";
  struct Case {
    const char* what;
    std::optional<std::string> list;       // served instead of the release's list
    std::optional<std::string> signature;  // nullopt: none served (404)
    std::string setting;                   // "" for the right public key file
    const char* error;
  };
  const Case cases[] = {
      {"a list changed by one byte", oneByte, good, "", "does not verify for version 2"},
      {"a wrong key", std::nullopt, SignatureOf(*other, "2", list2), "",
       "does not verify for version 2"},
      {"a missing signature", std::nullopt, std::nullopt, "", "res_map.txt.sig is missing"},
      {"another version's list and signature (a replay)", list3, SignatureOf(key, "3", list3), "",
       "does not verify for version 2"},
      {"a truncated signature", std::nullopt, good.substr(0, 40), "", "is malformed"},
      {"a signature cut to 63 bytes", std::nullopt, cut63, "", "is malformed: 63 bytes"},
      {"a key file that is not there", std::nullopt, good, "/no/such/release.pub",
       "release public key (setting update.release_public_key) cannot be used"},
      {"a private key as the release key", std::nullopt, good, key.PrivatePem(),
       "private key, not a public key"},
  };
  bool first = true;
  for (const Case& c : cases) {
    if (!first) {
      TearDown();
      SetUp();
    }
    first = false;
    if (c.list) Serve("res_map.txt", *c.list);
    if (c.signature) Serve(kSignatureFileName, *c.signature);
    Config::Set(kReleaseKeySetting, c.setting.empty() ? PublicKeyFile() : c.setting);
    host->autoAnswer = false;
    AssetbundleUpdater* u = Check();
    ASSERT_EQ(host->prompts.size(), 1u) << c.what;
    EXPECT_EQ(host->prompts[0].flag, "IEnumeratorResMap") << c.what;
    ASSERT_EQ(errors.size(), 1u) << c.what;
    EXPECT_NE(errors[0].find("cannot get the file list"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << c.what << ": " << errors[0];
    // The list in force and the installed state are as they were; nothing was fetched.
    EXPECT_TRUE(host->hostLists.empty()) << c.what;
    EXPECT_TRUE(CurrentHostFileList().empty()) << c.what;
    EXPECT_EQ(ReadFile(Persistent("res_map.txt")), ResMapOf(v1)) << c.what;
    EXPECT_EQ(host->downloadsMade, 0) << c.what;
    for (const Bundle& b : v2) EXPECT_EQ(srv->Count("/Android/v2/" + b.name), 0) << c.what;
    EXPECT_EQ(u->totalFileNum(), 0) << c.what;
  }
}

TEST_F(SignedReleaseTest, ARefusedListIsFetchedAgainOnConfirmationAndAcceptedOnceSigned) {
  Config::Set(kReleaseKeySetting, PublicKeyFile());
  host->autoAnswer = false;
  Check();
  ASSERT_EQ(host->prompts.size(), 1u);
  EXPECT_EQ(host->restarts, 0);
  // The studio publishes the signature; the user confirms the retry prompt.
  Serve(kSignatureFileName, SignatureOf(key, "2", list2));
  host->autoAnswer = true;
  host->Answer("IEnumeratorResMap");
  ASSERT_TRUE(StepUntil([&] { return host->restarts > 0; }));
  EXPECT_EQ(srv->Count("/Android/v2/res_map.txt"), 2);
  EXPECT_EQ(ReadFile(Persistent("res_map.txt")), list2);
}

TEST_F(SignedReleaseTest, WithoutAKeyUnsignedReleasesUpdateAndNoSignatureIsAskedFor) {
  Check();
  EXPECT_EQ(host->restarts, 1);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(srv->Count("/Android/v2/res_map.txt.sig"), 0);
  EXPECT_EQ(ReadFile(Persistent("res_map.txt")), list2);
}

}  // namespace
}  // namespace skald

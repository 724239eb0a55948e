// The demo signed end to end as a studio ships it: `skald content keygen`, release 2 built
// with `--sign` and served by nginx, `skald run` configured with the public key. A list
// changed by one byte on the server is refused with a clear message and the installed game
// still boots; the release as signed updates the client to release 2.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/nginx.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "update/release_signature.h"

namespace skald {
namespace {

namespace fs = std::filesystem;
using testing::LogText;
using testing::ReadFile;
using testing::RunSkaldLogged;
using testing::WriteFile;

// Makes two lists comparable when only the order of their lines differs. Repeated lines are kept,
// so a doubled or lost entry still shows, while a missing newline at the end does not.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The three client runs share one player folder and their order matters: the refused update comes
// first, then a boot on whatever it left behind, then the update with the list restored.
TEST(SignedDemoTest, ASignedReleaseUpdatesTheClientATamperedOneIsRefusedAndTheOldGameBoots) {
  testing::TempDir dir;
  const std::string key = dir / "keys/release.key";
  ASSERT_EQ(RunSkaldLogged({"content", "keygen", key}, dir / "keygen.log"), 0)
      << LogText(dir / "keygen.log");
  struct stat st {};
  ASSERT_EQ(stat(key.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the private key is its owner's only";
  // The path already holds the key that signs release 2 below, so a second keygen there has to
  // fail.
  EXPECT_NE(RunSkaldLogged({"content", "keygen", key}, dir / "again.log"), 0)
      << "never replaced unasked";

  std::string content = dir / "content2";
  // Works on a copy, as the content is changed below and the source tree must stay as it is.
  fs::copy(testing::SourcePath("demo/content"), content, fs::copy_options::recursive);
  // Laid over the first copy: files of the same name are replaced, the rest of the demo content
  // remains. Without `overwrite_existing` the copy would fail at the first file present in both.
  fs::copy(testing::SourcePath("demo/release2"), content,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::remove(content + "/README.md");
  // The leading newline keeps the added line separate even if the file does not end with one.
  std::ofstream(content + "/skald-content.txt", std::ios::app) << "\nbackground Extras\n";
  // Release 1 is built from the unchanged demo and never served; the client gets it as its
  // streaming assets, the game it has before any update.
  ASSERT_EQ(RunSkaldLogged({"content", "build", testing::SourcePath("demo/content"),
                            dir / "release1", "--version", "1.0.0", "--package", "Test", "--quiet"},
                           dir / "build1.log"),
            0)
      << LogText(dir / "build1.log");
  // Here `--server` also writes the tree that nginx serves, and `--sign` puts the signature beside
  // its list.
  ASSERT_EQ(
      RunSkaldLogged({"content", "build", content, dir / "release2", "--version", "1.1.0",
                      "--package", "Test", "--server", dir / "server", "--sign", key, "--quiet"},
                     dir / "build2.log"),
      0)
      << LogText(dir / "build2.log");
  const std::string served = dir / "server/Android/v1.1.0/";
  ASSERT_TRUE(fs::exists(served + "res_map.txt.sig"));

  testing::Nginx nginx(dir / "server", dir / "nginx");
  ASSERT_TRUE(nginx.Start());
  // `update` selects both the server settings and the kind of limit, 30 seconds or 60 frames.
  // Without it no server or key is passed, so that run shows the game booting from what is
  // installed.
  auto run = [&](const std::string& persistent, bool update, bool yes) {
    // Without a server the game starts within a second: 60 frames are enough to see it.
    std::vector<std::string> args{"run", "--streaming-assets", dir / "release1", "--persistent",
                                  persistent};
    args.insert(args.end(), {update ? "--seconds" : "--frames", update ? "30" : "60"});
    if (update) {
      args.insert(args.end(), {"--set", "update.server=" + nginx.Url("/"), "--set",
                               "update.release_public_key=" + key + ".pub", "--exit-when-current"});
    }
    if (yes) args.push_back("--yes");
    return args;
  };

  // One byte of the served list changed (a digit of an md5): refused, nothing installed.
  const std::string list = ReadFile(served + "res_map.txt");
  std::string tampered = list;
  // Flipping the lowest bit of the character after the first comma turns a '4' into a '5', for
  // example. The length and the signature file stay the same, so the signature check is what has
  // to notice.
  tampered[tampered.find(',') + 1] ^= 1;
  WriteFile(served + "res_map.txt", tampered);
  const std::string p1 = dir / "player1";
  // A refused update must also show in the exit code, not just in the log.
  EXPECT_NE(RunSkaldLogged(run(p1, true, false), dir / "tampered.log"), 0);
  std::string log = LogText(dir / "tampered.log");
  EXPECT_TRUE(Has(log,
                  "refused, the signature res_map.txt.sig does not verify for version "
                  "1.1.0 with the release key"))
      << log;
  EXPECT_TRUE(Has(log, "== Connection error ==")) << log;
  EXPECT_FALSE(Has(log, "GameMain: release 2")) << log;
  // The refused list must not be stored, or a later start could take it for the installed one.
  EXPECT_FALSE(fs::exists(p1 + "/AssetBundles_tikohw/res_map.txt"));
  // The list is judged before its bundles are fetched: not even the first request for this one was
  // made.
  EXPECT_EQ(nginx.Count("/Android/v1.1.0/lua.assetbundle"), 0);
  // The count runs on over all client runs against this nginx, so it is kept to be compared after
  // the signed run.
  const int signaturesFetched = nginx.Count("/Android/v1.1.0/res_map.txt.sig");
  EXPECT_EQ(signaturesFetched, 1);
  // The installed game still boots.
  ASSERT_EQ(RunSkaldLogged(run(p1, false, false), dir / "boot.log"), 0)
      << LogText(dir / "boot.log");
  log = LogText(dir / "boot.log");
  EXPECT_TRUE(Has(log, "GameMain: started; hero {\"hp\":100")) << log;

  // The release as signed: the client updates to release 2.
  WriteFile(served + "res_map.txt", list);
  ASSERT_EQ(RunSkaldLogged(run(p1, true, true), dir / "signed.log"), 0)
      << LogText(dir / "signed.log");
  log = LogText(dir / "signed.log");
  EXPECT_TRUE(Has(log, "GameMain: release 2 running on content version 1.1.0")) << log;
  EXPECT_FALSE(Has(log, "Update: cannot")) << log;
  // Compared without regard to order: the stored list must have the same entries as the served
  // one, but may have them in another sequence.
  EXPECT_EQ(SortedLines(ReadFile(p1 + "/AssetBundles_tikohw/res_map.txt")), SortedLines(list));
  // Shows that the successful run fetched the signature again and did not get through by leaving
  // the check out.
  EXPECT_GT(nginx.Count("/Android/v1.1.0/res_map.txt.sig"), signaturesFetched);
}

// The steps build on one another: refused builds leave no signature, a signed build makes one that
// the client's code accepts, and an unsigned build into the same folders removes it.
TEST(SignedDemoTest, TheBuildSignsWhatTheClientChecksRefusesUnusableKeysAndDropsOldSignatures) {
  testing::TempDir dir;
  const std::string key = dir / "release.key";
  ASSERT_EQ(RunSkaldLogged({"content", "keygen", key}, dir / "keygen.log"), 0)
      << LogText(dir / "keygen.log");
  // Each call builds the same content and version into the same output folder; only `extra`
  // differs, so a different outcome comes from the signing options.
  auto build = [&](std::vector<std::string> extra, const std::string& log) {
    std::vector<std::string> args{"content",   "build",     testing::SourcePath("demo/content"),
                                  dir / "out", "--version", "1.0.0",
                                  "--package", "Test",      "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunSkaldLogged(args, log);
  };
  struct Refused {
    std::vector<std::string> extra;
    const char* message;
  };
  // In order: a good key without a server folder, a public key where the private one is needed,
  // and a key file that does not exist. The last two do pass `--server`, so that the key is what
  // gets refused.
  const Refused refused[] = {
      {{"--sign", key}, "signing needs --server"},
      {{"--server", dir / "server", "--sign", key + ".pub"}, "cannot be used"},
      {{"--server", dir / "server", "--sign", dir / "missing.key"}, "cannot read the signing key"},
  };
  for (const Refused& r : refused) {
    EXPECT_NE(build(r.extra, dir / "refused.log"), 0) << r.message;
    EXPECT_TRUE(Has(LogText(dir / "refused.log"), r.message)) << LogText(dir / "refused.log");
  }
  // Two of the refused builds named this server folder, yet neither may leave a signature in it.
  EXPECT_FALSE(fs::exists(dir / "server/Android/v1.0.0/res_map.txt.sig"));

  ASSERT_EQ(build({"--server", dir / "server", "--sign", key}, dir / "signed.log"), 0)
      << LogText(dir / "signed.log");
  const std::string release = dir / "server/Android/v1.0.0/";
  auto pub = Ed25519Key::PublicFromPem(ReadFile(key + ".pub"));
  ASSERT_TRUE(pub);
  // Runs the check on the three files as the build wrote them. The version text goes in along with
  // the list and the signature, so a signature belongs to one version as well as to one list.
  EXPECT_EQ(CheckReleaseSignature(*pub, ReadFile(dir / "server/Android/version.txt"),
                                  ReadFile(release + "res_map.txt"),
                                  ReadFile(release + "res_map.txt.sig")),
            "");
  // Built again unsigned: a signature of an earlier list must not stay beside this one.
  ASSERT_EQ(build({"--server", dir / "server"}, dir / "unsigned.log"), 0);
  EXPECT_FALSE(fs::exists(release + "res_map.txt.sig"));
}

}  // namespace
}  // namespace skald

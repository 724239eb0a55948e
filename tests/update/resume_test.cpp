// Byte-range resume of bundle downloads: a client killed half-way through a 4 MiB bundle asks
// nginx or `skald serve` for the rest; servers that ignore ranges, resume elsewhere or serve
// other bytes; a bundle replaced between two runs; part files that stay in their folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "engine/player_prefs.h"
#include "media/settings/setting.h"
#include "tests/support/nginx.h"
#include "tests/support/process.h"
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
using testing::ResMapOf;
using testing::SkaldServe;
using testing::WriteFile;

// 4194304 bytes. The kill threshold of half (2097152), the size of the replacing bundle and the
// byte counts expected in the server log are all derived from this value.
constexpr size_t kBig = 4 << 20;

// The seed fixes the bytes, so parent, child and server agree on them in every run. Different
// seeds give different noise, and noise hardly repeats itself, so a part joined at the wrong
// offset or mixed from two bundles cannot pass for the right file.
std::string NoisyBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// File contents and list come from the same `bundles`, so they agree with each other. A second
// call on the same root overwrites both under a running server, which is how a bundle is replaced
// without a new version number.
void WriteServed(const std::string& root, const std::vector<Bundle>& bundles) {
  WriteFile(root + "/Android/version.txt", "2");
  for (const Bundle& b : bundles) WriteFile(root + "/Android/v2/" + b.name, b.bytes);
  WriteFile(root + "/Android/v2/res_map.txt", ResMapOf(bundles));
}

enum class Server { kNginx, kSkaldServe };
struct KillCase {
  Server server;
  bool replaced;  // the bundle changes on the server before the second run
};

class KilledDownloadTest : public testing::UpdateFixture,
                           public ::testing::WithParamInterface<KillCase> {
 protected:
  bool UseRealClock() const override { return true; }
  // Both servers read and log below `tmp`, so they are stopped before the base fixture is torn
  // down. Resetting the pointer that was never set does nothing.
  void TearDown() override {
    nginx.reset();
    serve.reset();
    UpdateFixture::TearDown();
  }
  // Each line is read below as the path, the status and the byte count, separated by spaces. Call
  // it only once a server was made: with neither pointer set it would go through a null `serve`.
  std::vector<std::string> AccessLog() const {
    return nginx ? nginx->AccessLog() : serve->AccessLog();
  }
  std::unique_ptr<testing::Nginx> nginx;
  std::unique_ptr<SkaldServe> serve;
};

TEST_P(KilledDownloadTest, AClientKilledHalfWayAsksForTheRestWithARangeRequest) {
  srv.reset();  // children are forked: no server threads of our own meanwhile
  const std::string root = *tmp / "served";
  const Bundle big{"big.assetbundle", NoisyBytes(kBig, 1), 0};
  // Whether this one is already stored when the client dies is left open, so only its final
  // content is checked below, not how often it was asked for.
  const Bundle small{"small.assetbundle", NoisyBytes(3000, 2), 0};
  WriteServed(root, {small, big});
  if (GetParam().server == Server::kNginx) {
    nginx = std::make_unique<testing::Nginx>(root, *tmp / "nginx");
    ASSERT_TRUE(nginx->Start());
    Setting::SERVER_RESOURCE_ADDR = nginx->Url("/Android/");
  } else {
    serve = std::make_unique<SkaldServe>(root, *tmp / "serve.log");
    ASSERT_TRUE(serve->Start());
    Setting::SERVER_RESOURCE_ADDR = serve->Url("/Android/");
  }
  // The store goes to disk before the fork, so the child and the later second run both start from
  // a saved state.
  engine::PlayerPrefs::Save();

  // The client dies (SIGKILL) as soon as half of the big bundle has reached its part file.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto hooked = std::make_unique<testing::HookedHost>();
    hooked->wrap = [](const std::string& name, std::unique_ptr<UpdateDownload> d) {
      // Only the big bundle is watched; other downloads go through unchanged and cannot trigger
      // the kill.
      if (name != "big.assetbundle") return d;
      return std::unique_ptr<UpdateDownload>(
          std::make_unique<testing::WatchedDownload>(std::move(d), [](uint64_t written) {
            // The callback runs after the real receiver took the bytes, so at least 2097152 of
            // them were handed on by then. SIGKILL cannot be caught: no destructor or exit handler
            // tidies up, and the disk looks as it does after a crash.
            if (written >= kBig / 2) kill(getpid(), SIGKILL);
          }));
    };
    SetUpdateHost(std::move(hooked));
    auto* u = engine::GameObject::Create("Updater")->AddComponent<AssetbundleUpdater>();
    u->StartR();
    // Set by hand in place of a `GetTargetVersion` call, so the run needs no request for
    // version.txt.
    u->serverResVersion = "2";
    u->StartCheckUpdate();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The frame limit is practically endless; the 30 second deadline is what ends a child that was
    // never killed. Leaving by `_exit` then keeps it from returning into the test runner it
    // inherited from the parent.
    rt->StepUntil([&] { return std::chrono::steady_clock::now() > deadline; }, 1 << 30);
    _exit(3);  // never killed: the test fails below
  }
  int status = 0;
  // Waits until the child is gone, so nothing writes to the part file while it is examined. The
  // status tells the intended SIGKILL from exit code 3 or a crash of another kind.
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

  // The name is built from the md5 of the first bundle and stays that way when the bundle is
  // replaced, so the check at the end looks for the old part in both cases.
  const std::string part = BundlePart::PartPath(Persistent(big.name), HashUtil::GetMd5(big.bytes));
  ASSERT_TRUE(fs::exists(part));
  const uint64_t kept = fs::file_size(part);
  ASSERT_GE(kept, kBig / 2);
  // A complete part would leave nothing to ask for, and the range request under test would not be
  // needed.
  ASSERT_LT(kept, kBig);
  EXPECT_FALSE(fs::exists(Persistent(big.name)));
  EXPECT_EQ(ReadFile(part), big.bytes.substr(0, kept)) << "the kept part is the file's start";

  Bundle served = big;
  if (GetParam().replaced) {
    // The same length with other bytes: size alone cannot tell the new bundle from the old one,
    // only the md5 can.
    served.bytes = NoisyBytes(kBig, 3);
    WriteServed(root, {small, served});
  }
  // The server keeps running and its log grows over both runs; lines from this index on are
  // counted as the second run's.
  const size_t logBefore = AccessLog().size();
  engine::PlayerPrefs::Close();  // started again: the store read from disk
  auto* u = engine::GameObject::Create("Updater")->AddComponent<AssetbundleUpdater>();
  u->StartR();
  u->serverResVersion = "2";
  u->StartCheckUpdate();
  ASSERT_TRUE(StepUntil([&] { return host->restarts > 0; }, 200000));

  EXPECT_EQ(ReadFile(Persistent(big.name)), served.bytes);
  EXPECT_EQ(ReadFile(Persistent(small.name)), small.bytes);
  EXPECT_FALSE(fs::exists(part));
  std::vector<std::string> log = AccessLog();
  std::vector<std::string> again(log.begin() + static_cast<ptrdiff_t>(logBefore), log.end());
  // The closing space makes the whole name match and is cut off with it. With half the file kept,
  // "/Android/v2/big.assetbundle 206 2097152" becomes "206 2097152".
  const std::string uri = "/Android/v2/" + big.name + " ";
  std::vector<std::string> bigRequests;
  for (const std::string& line : again) {
    if (line.rfind(uri, 0) == 0) bigRequests.push_back(line.substr(uri.size()));
  }
  ASSERT_EQ(bigRequests.size(), 1u) << ::testing::PrintToString(again);
  if (GetParam().replaced) {
    // The part carried the old md5: deleted, never appended to; the new file came whole.
    EXPECT_EQ(bigRequests[0], "200 " + std::to_string(kBig));
    EXPECT_TRUE(Logged("removed 1 partial downloads"));
  } else {
    // Only the rest travelled: the server's log has the partial answer and its byte count.
    EXPECT_EQ(bigRequests[0], "206 " + std::to_string(kBig - kept));
    EXPECT_TRUE(Logged("resume download big.assetbundle from byte " + std::to_string(kept)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, KilledDownloadTest,
    ::testing::Values(KillCase{Server::kNginx, false}, KillCase{Server::kSkaldServe, false},
                      KillCase{Server::kNginx, true}, KillCase{Server::kSkaldServe, true}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores and must differ, so both fields
      // go in, as in "NginxSameBundle".
      std::string name = info.param.server == Server::kNginx ? "Nginx" : "SkaldServe";
      return name + (info.param.replaced ? "BundleReplaced" : "SameBundle");
    });

// A server written by hand, so that it can answer a Range request in any way.
class RangeAnswers : public testing::UpdateFixture {
 protected:
  enum class Answer {
    kIgnoresRanges,  // 200 with the whole file
    kHonoursRanges,  // 206 with the rest
    kWrongOffset,    // 206 from another byte than asked
  };
  // The handler captures `this` and reads `answer_`, `bundle` and `heads` while requests come in,
  // so the fixture's members must outlive `raw`.
  void Serve(Answer answer) {
    answer_ = answer;
    raw = std::make_unique<testing::RawServer>([this](testing::RawConnection& c) {
      std::string head = c.ReadRequestHead();
      auto sp = head.find(' ');
      // Takes what lies between the first two spaces. In "GET /Android/v2/b.assetbundle HTTP/1.1"
      // they are at 3 and 29, which gives the 25 characters of the path.
      std::string path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
      std::string body;
      if (path == "/Android/v2/res_map.txt") {
        body = ResMapOf({bundle});
      } else if (path != "/Android/v2/" + bundle.name) {
        c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
      } else {
        // The test thread reads `heads` too. The lock covers just the push and is released before
        // the answer is sent.
        std::lock_guard<std::mutex> lock(mutex);
        heads.push_back(head);
      }
      uint64_t from = 0;
      auto at = head.find("Range: bytes=");
      // `body` is filled only for the list, so an empty one means that the bundle was asked for;
      // the list is always sent whole.
      if (at != std::string::npos && answer_ != Answer::kIgnoresRanges && !body.size()) {
        // 13 is the length of "Range: bytes=", and `stoull` stops at the dash. "120000-" gives
        // 120000, answered with 180000 bytes and "bytes 120000-299999/300000"; with `kWrongOffset`
        // the answer starts at 60000 and says so in its Content-Range.
        from = std::stoull(head.substr(at + 13));
        if (answer_ == Answer::kWrongOffset) from = from / 2;
        std::string rest = bundle.bytes.substr(from);
        c.Send("HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(rest.size()) +
               "\r\nContent-Range: bytes " + std::to_string(from) + "-" +
               std::to_string(bundle.bytes.size() - 1) + "/" + std::to_string(bundle.bytes.size()) +
               "\r\nConnection: close\r\n\r\n" + rest);
        return;
      }
      if (body.empty()) body = bundle.bytes;
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nConnection: close\r\n\r\n" + body);
    });
    ASSERT_TRUE(raw->Start());
    Setting::SERVER_RESOURCE_ADDR = raw->Url("/Android/");
  }
  void TearDown() override {
    // Stops the server before the members its handler uses are destroyed.
    raw.reset();
    UpdateFixture::TearDown();
  }
  // Uses the md5 of the true bytes whatever a case writes there, so even a damaged part carries
  // the name the updater looks for.
  std::string Part() const {
    return BundlePart::PartPath(Persistent(bundle.name), HashUtil::GetMd5(bundle.bytes));
  }
  // False means that the frame limit of `StepUntil` ran out before the client asked for a restart.
  bool Update() {
    auto* u = engine::GameObject::Create("Updater")->AddComponent<AssetbundleUpdater>();
    u->StartR();
    u->serverResVersion = "2";
    u->StartCheckUpdate();
    return StepUntil([&] { return host->restarts > 0; });
  }

  Bundle bundle{"b.assetbundle", NoisyBytes(300000, 9), 0};
  Answer answer_ = Answer::kHonoursRanges;
  std::unique_ptr<testing::RawServer> raw;
  std::mutex mutex;
  std::vector<std::string> heads;  // of the bundle's requests
};

TEST_F(RangeAnswers, WhateverTheServerAnswersTheStoredBundleIsTheListedOne) {
  const size_t kept = 120000;
  struct Case {
    const char* what;
    Answer answer;
    std::string part;  // left by an earlier run
    // Range headers of the bundle's requests ("" for none), in order.
    std::vector<std::string> ranges;
  };
  const std::string start = bundle.bytes.substr(0, kept);
  std::string garbage = start;
  // XOR with a nonzero value is sure to change byte 60000 and keeps the length, so the part still
  // looks fit to resume at 120000 and fails only when the md5 is checked.
  garbage[kept / 2] ^= 0x55;  // what a power loss may leave
  // One entry in `ranges` means one request was enough: a 200 answer to a range request already
  // carries the whole file. Two entries mean that the resumed attempt was thrown away and the
  // bundle asked for again without a range.
  const Case cases[] = {
      {"a server that honours ranges", Answer::kHonoursRanges, start, {"bytes=120000-"}},
      {"a server that ignores ranges starts again from zero",
       Answer::kIgnoresRanges,
       start,
       {"bytes=120000-"}},
      {"a resume from another byte is refused, then the whole file",
       Answer::kWrongOffset,
       start,
       {"bytes=120000-", ""}},
      {"kept bytes that differ fail the md5, then the whole file",
       Answer::kHonoursRanges,
       garbage,
       {"bytes=120000-", ""}},
      {"a part longer than the list's size is not resumed",
       Answer::kHonoursRanges,
       bundle.bytes + "tail",
       {""}},
  };
  bool first = true;
  for (const Case& c : cases) {
    if (!first) {
      // The test framework sets up before the first case and tears down after the last, so only
      // the change between cases is done by hand. Each case thus gets a fresh fixture.
      TearDown();
      SetUp();
    }
    first = false;
    // `SetUp` does not clear this class's own members. No lock is needed, as no server is running
    // at this point.
    heads.clear();
    Serve(c.answer);
    WriteFile(Part(), c.part);
    ASSERT_TRUE(Update()) << c.what;
    EXPECT_EQ(ReadFile(Persistent(bundle.name)), bundle.bytes) << c.what;
    EXPECT_FALSE(fs::exists(Part())) << c.what;
    std::lock_guard<std::mutex> lock(mutex);
    // Must stop the test on a mismatch, since the loop indexes `ranges` by the position in
    // `heads`.
    ASSERT_EQ(heads.size(), c.ranges.size()) << c.what;
    for (size_t i = 0; i < heads.size(); ++i) {
      auto at = heads[i].find("Range: ");
      std::string range =
          at == std::string::npos ? "" : heads[i].substr(at + 7, heads[i].find('\r', at) - at - 7);
      EXPECT_EQ(range, c.ranges[i]) << c.what << ", request " << i;
    }
  }
}

TEST(BundlePartTest, PartFilesStayBesideTheirBundleAndStaleOnesGo) {
  testing::TempDir dir;
  // Mixed case on purpose: the path expected below has the digits in lower case.
  const std::string md5 = "0123456789ABCDEF0123456789abcdef";
  // A list's md5 is outside input: only 32 hex digits are used as they are.
  EXPECT_EQ(BundlePart::PartPath(dir / "a/b.assetbundle", md5),
            dir / "a/b.assetbundle.0123456789abcdef0123456789abcdef.part");
  // Text that is not 32 hex digits is replaced by its own md5, so its slashes and dots cannot lead
  // out of the bundle's folder.
  EXPECT_EQ(
      BundlePart::PartPath(dir / "b.assetbundle", "../../../etc/x"),
      dir / ("b.assetbundle." + HashUtil::GetMd5(std::string_view("../../../etc/x")) + ".part"));

  BundleList list;
  list.Add({"a/b.assetbundle", md5, 100, 0});
  list.Add({"c.assetbundle", "ffffffffffffffffffffffffffffffff", 100, 0});
  // A bundle may be named like a part file; it is a bundle.
  list.Add({"odd.eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee.part", "11111111111111111111111111111111", 1, 0});
  const std::string keep = BundlePart::PartPath(dir / "a/b.assetbundle", md5);
  const std::string otherMd5 = dir / "a/b.assetbundle.00000000000000000000000000000000.part";
  // The md5 is that of the listed c.assetbundle but the bundle name is in no entry: name and md5
  // must match the same entry for a part to stay.
  const std::string unlisted = dir / "gone.assetbundle.ffffffffffffffffffffffffffffffff.part";
  const std::string notAPart = dir / "c.assetbundle.partial";
  const std::string bundleNamedLikeAPart = dir / "odd.eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee.part";
  for (const auto& p : {keep, otherMd5, unlisted, notAPart, bundleNamedLikeAPart}) {
    WriteFile(p, "x");
  }
  // The two are `otherMd5` and `unlisted`; a file that merely resembles a part is neither counted
  // nor removed.
  EXPECT_EQ(BundlePart::RemoveStaleParts(dir.str(), list), 2);
  EXPECT_TRUE(fs::exists(keep));
  EXPECT_FALSE(fs::exists(otherMd5));
  EXPECT_FALSE(fs::exists(unlisted));
  EXPECT_TRUE(fs::exists(notAPart));
  EXPECT_TRUE(fs::exists(bundleNamedLikeAPart));
  // The part holds the single byte "x". For c.assetbundle there is only the ".partial" file, which
  // does not count as kept bytes.
  EXPECT_EQ(BundlePart::KeptBytes(dir / "a/b.assetbundle", *list.Find("a/b.assetbundle")), 1u);
  EXPECT_EQ(BundlePart::KeptBytes(dir / "c.assetbundle", *list.Find("c.assetbundle")), 0u);
}

}  // namespace
}  // namespace skald

// The pack tool: gzip against the system's gzip, damaged input, the folder tools with their
// failure cases, and `skald pack` as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "util/pack_transform.h"

namespace skald {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// Exercises PackTool both by direct calls and through the command line, on data made in memory and
// on files in a temporary directory. Small converters carry data between the strings used for
// files and the byte vectors used by the tool. Failure cases check that no result comes back, that
// the error names the reason and, where files are involved, what is left on disk. For the command,
// status 0 means done, 1 a failed operation and 2 bad arguments. The converter to a span makes no
// copy, so the string behind it must outlive its use.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
std::string Str(const std::vector<uint8_t>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size());
}

// About one byte in seven is random and the rest are letters from a to d, so the data has both
// repetition to compress and arbitrary bytes. The same size and seed always give the same string,
// which keeps failures repeatable.
std::string Noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() % 7 == 0 ? rng() : 'a' + rng() % 4);
  return s;
}

TEST(PackToolTest, GzipRoundTripsWithTheSystemGzipBothWays) {
  testing::TempDir dir;
  // Size 0 checks that an empty input still makes a valid gzip file, and 100000 is long enough to
  // need many output steps.
  for (size_t size : {size_t(0), size_t(1), size_t(100000)}) {
    SCOPED_TRACE(size);
    const std::string data = Noise(size, static_cast<unsigned>(size));
    WriteFile(dir / "ours.gz", Str(PackTool::Compress(Bytes(data))));
    testing::CommandResult theirs =
        testing::RunShell("gzip -dc " + dir / "ours.gz" + " > " + dir / "plain");
    ASSERT_EQ(theirs.status, 0) << theirs.output;
    EXPECT_EQ(ReadFile(dir / "plain"), data);

    WriteFile(dir / "input", data);
    ASSERT_EQ(testing::RunShell("gzip -9c " + dir / "input" + " > " + dir / "theirs.gz").status, 0);
    std::string error;
    // The temporary string from ReadFile lives until the end of this statement, which is long
    // enough for the span that points into it.
    auto back = PackTool::Decompress(Bytes(ReadFile(dir / "theirs.gz")), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(Str(*back), data);
  }
  // Concatenated members, as `gzip -c a b` writes them, read as one stream.
  WriteFile(dir / "a", "first,");
  WriteFile(dir / "b", "second");
  ASSERT_EQ(
      testing::RunShell("gzip -c " + dir / "a" + " " + dir / "b" + " > " + dir / "ab.gz").status,
      0);
  auto joined = PackTool::Decompress(Bytes(ReadFile(dir / "ab.gz")));
  ASSERT_TRUE(joined);
  EXPECT_EQ(Str(*joined), "first,second");

  // The same through the command.
  WriteFile(dir / "in", Noise(5000, 7));
  ASSERT_EQ(testing::RunSkald("pack compress " + dir / "in" + " " + dir / "in.gz").status, 0);
  // This has the system's gzip verify the file before our own command reads it back, so a matching
  // error in both of our directions cannot hide.
  ASSERT_EQ(testing::RunShell("gzip -t " + dir / "in.gz").status, 0);
  ASSERT_EQ(testing::RunSkald("pack decompress " + dir / "in.gz" + " " + dir / "out").status, 0);
  EXPECT_EQ(ReadFile(dir / "out"), ReadFile(dir / "in"));
}

TEST(PackToolTest, DamagedOrOversizedGzipIsAnError) {
  const std::string data = Noise(20000, 3);
  const std::vector<uint8_t> good = PackTool::Compress(Bytes(data));
  // Each change is made to a fresh copy, so `good` stays whole for the other cases.
  auto with = [&](auto change) {
    std::vector<uint8_t> v = good;
    change(v);
    return v;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> input;
    size_t cap;
    const char* reason;
  };
  // A gzip member ends with four bytes of CRC and four of length. So size - 6 falls in the CRC,
  // size - 2 in the length, and dropping three bytes leaves a trailer of five. The last case is
  // undamaged: its 20000 bytes only exceed the cap of 10000.
  const Case cases[] = {
      {"empty", {}, PackTool::kMaxDecompressedBytes, "not gzip"},
      {"not gzip", {'h', 'e', 'l', 'l', 'o'}, PackTool::kMaxDecompressedBytes, "not gzip"},
      {"cut in half", with([](auto& v) { v.resize(v.size() / 2); }),
       PackTool::kMaxDecompressedBytes, "truncated"},
      {"trailer cut", with([](auto& v) { v.resize(v.size() - 3); }),
       PackTool::kMaxDecompressedBytes, "truncated"},
      {"CRC damaged", with([](auto& v) { v[v.size() - 6] ^= 1; }), PackTool::kMaxDecompressedBytes,
       "damaged"},
      {"length damaged", with([](auto& v) { v[v.size() - 2] ^= 1; }),
       PackTool::kMaxDecompressedBytes, "damaged"},
      {"body damaged", with([](auto& v) { v[v.size() / 2] ^= 0x55; }),
       PackTool::kMaxDecompressedBytes, "damaged"},
      {"trailing bytes", with([](auto& v) { v.push_back('x'); }), PackTool::kMaxDecompressedBytes,
       "trailing"},
      {"over the cap", good, 10000, "exceeds 10000 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_FALSE(PackTool::Decompress(c.input, &error, c.cap));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // Every cut of a small stream is refused, never read as a shorter text.
  const std::vector<uint8_t> small = PackTool::Compress(Bytes(std::string("hello, bundles")));
  // The loop covers each proper prefix, from no bytes at all up to one byte short of the whole.
  for (size_t n = 0; n < small.size(); ++n) {
    std::vector<uint8_t> cut(small.begin(), small.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_FALSE(PackTool::Decompress(cut)) << n;
  }

  testing::TempDir dir;
  // Index 2 is the "cut in half" case; reordering the table would change which error the command
  // is expected to print.
  WriteFile(dir / "bad.gz", Str(cases[2].input));
  testing::CommandResult r =
      testing::RunSkald("pack decompress " + dir / "bad.gz" + " " + dir / "out");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("truncated gzip data"), std::string::npos) << r.output;
  // A failed decompress must not leave an output file that could pass for a result.
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST(PackToolTest, CompressedStrings) {
  const std::string empty = PackTool::CompressString("");
  // Even an empty text has a gzip header and trailer, so its compressed form is not empty and can
  // be told from no data.
  EXPECT_FALSE(empty.empty());
  EXPECT_EQ(PackTool::DecompressString(empty), "");
  const std::string text = "Übersetzung, 翻訳 and plain ASCII\n";
  EXPECT_EQ(PackTool::DecompressString(PackTool::CompressString(text)), text);
  std::string error;
  // The two failures come from different stages: this input passes the Base64 step and fails as
  // gzip, the next one already fails as Base64.
  EXPECT_FALSE(PackTool::DecompressString("aGVsbG8=", &error));  // Base64, not gzip
  EXPECT_NE(error.find("not gzip"), std::string::npos);
  EXPECT_FALSE(PackTool::DecompressString("not base64!", &error));
  EXPECT_NE(error.find("Base64"), std::string::npos);
}

TEST(PackToolTest, ScrambleAndCompressFolders) {
  testing::TempDir dir;
  const std::string bundle = Noise(300, 1), text = "\xEF\xBB\xBFlocal x = 1", other = "keep me";
  WriteFile(dir / "res/a.assetbundle", bundle);
  WriteFile(dir / "res/deep/er/b.assetbundle", bundle);
  WriteFile(dir / "res/notes.txt", other);
  // Scrambling reaches bundles at any depth, while files with other extensions, such as notes.txt,
  // keep their bytes.
  ASSERT_EQ(testing::RunSkald("pack scramble " + dir / "res").status, 0);
  std::vector<uint8_t> expected(bundle.begin(), bundle.end());
  PackTool::SimpleEncrypt(expected);
  EXPECT_EQ(ReadFile(dir / "res/a.assetbundle"), Str(expected));
  EXPECT_EQ(ReadFile(dir / "res/deep/er/b.assetbundle"), Str(expected));
  EXPECT_EQ(ReadFile(dir / "res/notes.txt"), other);
  // The transform is its own inverse, so a second pass restores the original. Running it twice by
  // mistake therefore leaves the folder unscrambled.
  ASSERT_TRUE(PackTool::EncryptAllFiles(dir / "res"));
  EXPECT_EQ(ReadFile(dir / "res/a.assetbundle"), bundle);
  std::string error;
  EXPECT_FALSE(PackTool::EncryptAllFiles(dir / "missing", &error));
  EXPECT_NE(error.find("no such folder"), std::string::npos);

  WriteFile(dir / "texts/a.lua", text);
  // The explicit length of 10 is needed because the text starts with a zero byte, at which a plain
  // literal would end.
  WriteFile(dir / "texts/sub/b.bin", std::string("\0\xff\xfe binary", 10));
  ASSERT_EQ(testing::RunSkald("pack compress-texts " + dir / "texts").status, 0);
  for (const auto& [file, original] :
       {std::pair<std::string, std::string>{"texts/a.lua", "local x = 1"},
        {"texts/sub/b.bin", std::string("\0\xff\xfe binary", 10)}}) {
    SCOPED_TRACE(file);
    std::string written = ReadFile(dir / file);
    // Each file is rewritten as a byte order mark followed by the compressed string. The mark that
    // a.lua had before is dropped, not compressed, so it unpacks to "local x = 1" alone. Binary
    // files are treated the same way.
    ASSERT_EQ(written.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(PackTool::DecompressString(written.substr(3)), original);
  }
}

TEST(PackToolTest, CopyingFolders) {
  testing::TempDir dir;
  WriteFile(dir / "src/a.assetbundle", "A");
  WriteFile(dir / "src/intro.mp4", "M");
  WriteFile(dir / "src/readme.txt", "R");
  WriteFile(dir / "src/package_name.bytes", "P");
  WriteFile(dir / "src/assetbundls_size.bytes", "S");
  WriteFile(dir / "src/sub/c.huawei", "H");
  WriteFile(dir / "src/sub/d.assetbundle", "D");

  // A missing source copies nothing and creates nothing.
  EXPECT_TRUE(PackTool::CopyDirectory(dir / "none", dir / "never", false));
  EXPECT_FALSE(fs::exists(dir / "never"));

  ASSERT_EQ(testing::RunSkald("pack copy " + dir / "src" + " " + dir / "all").status, 0);
  for (const char* f : {"a.assetbundle", "intro.mp4", "readme.txt", "sub/c.huawei"}) {
    EXPECT_EQ(ReadFile(dir / ("all/" + std::string(f))), ReadFile(dir / ("src/" + std::string(f))));
  }

  // A file that exists, even one level down, fails the whole copy unless overwriting.
  WriteFile(dir / "src/sub/d.assetbundle", "D2");
  // Removing the top-level copies leaves conflicts only inside sub, so the failure below must come
  // from looking into subfolders.
  for (const auto& e : fs::directory_iterator(dir / "all")) {
    if (e.is_regular_file()) fs::remove(e.path());
  }
  std::string error;
  EXPECT_FALSE(PackTool::CopyDirectory(dir / "src", dir / "all", false, &error));
  EXPECT_NE(error.find("sub/c.huawei exists"), std::string::npos) << error;
  // The source now holds "D2"; finding "D" shows that the refused copy did not touch the existing
  // file.
  EXPECT_EQ(ReadFile(dir / "all/sub/d.assetbundle"), "D");
  testing::CommandResult refused =
      testing::RunSkald("pack copy " + dir / "src" + " " + dir / "all");
  EXPECT_EQ(refused.status, 1);
  // The option is part of the string joined to the path, so the command sees the folder and then
  // --overwrite.
  EXPECT_EQ(testing::RunSkald("pack copy " + dir / "src" + " " + dir / "all --overwrite").status,
            0);
  EXPECT_EQ(ReadFile(dir / "all/sub/d.assetbundle"), "D2");

  // A channel's folder takes only what it needs; an empty channel adds nothing.
  struct Case {
    const char* channel;
    std::vector<std::string> present, absent;
  };
  // The channel is a file suffix. Every name ends with the empty string, so an empty channel taken
  // literally would let readme.txt and c.huawei through; the second case guards against that.
  const Case cases[] = {
      {".huawei",
       {"a.assetbundle", "intro.mp4", "package_name.bytes", "assetbundls_size.bytes",
        "sub/c.huawei", "sub/d.assetbundle"},
       {"readme.txt"}},
      {"", {"a.assetbundle", "sub/d.assetbundle"}, {"readme.txt", "sub/c.huawei"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    // A folder of its own for each case keeps files from one channel out of the other's checks,
    // and avoids a conflict, since overwriting is off.
    const std::string to = dir / ("channel" + std::to_string(n++));
    ASSERT_TRUE(PackTool::CopyAssetBundleDirectory(dir / "src", to, false, c.channel, &error))
        << error;
    for (const auto& f : c.present) EXPECT_TRUE(fs::exists(to + "/" + f)) << f;
    for (const auto& f : c.absent) EXPECT_FALSE(fs::exists(to + "/" + f)) << f;
  }
  ASSERT_EQ(
      testing::RunSkald("pack copy " + dir / "src" + " " + dir / "ch --channel .huawei").status, 0);
  EXPECT_TRUE(fs::exists(dir / "ch/sub/c.huawei"));
  EXPECT_FALSE(fs::exists(dir / "ch/readme.txt"));

  // Copies that could never end are refused.
  EXPECT_FALSE(PackTool::CopyDirectory(dir / "src", dir / "src/inner", true, &error));
  EXPECT_NE(error.find("inside the source"), std::string::npos) << error;
  // The refusal must come before the target is created, or the source would be left with a new
  // folder inside it.
  EXPECT_FALSE(fs::exists(dir / "src/inner"));
  // The link points from sub back to its own ancestor, so following it would never end. It is made
  // last because the copies above need a source without a loop.
  fs::create_symlink(dir / "src", dir / "src/sub/loop");
  EXPECT_FALSE(PackTool::CopyDirectory(dir / "src", dir / "looped", true, &error));
  EXPECT_NE(error.find("links back"), std::string::npos) << error;
}

TEST(PackToolTest, BadArgumentsAreUsageErrors) {
  // An option is checked against its command: --overwrite belongs to copy and is refused for
  // scramble.
  for (const char* args : {"pack", "pack frobnicate", "pack scramble", "pack compress onlyone",
                           "pack scramble a --overwrite", "pack copy a b --bogus"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(testing::RunSkald(args).status, 2);
  }
}

}  // namespace
}  // namespace skald

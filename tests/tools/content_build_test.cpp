// `skald content build` as a game maker runs it, and `skald run` booting what it built.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "util/hash.h"
#include "util/png.h"
#include "util/text.h"

namespace skald {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// Runs the built program on asset folders written into a temporary directory, then judges it by
// exit status, output text and the files left on disk. One helper lays down a fixed set of assets
// and another composes the command line. Two readers turn the result into maps, one from relative
// path to file content, the other from listed name to hash, size and flag, so two releases can be
// compared with a single equality. Each test owns its directory, but the steps inside a test build
// on files left by earlier steps.
std::string Png(int w, int h) {
  png::Image img{w, h, std::vector<uint8_t>(size_t(w) * h * 4, 0x80)};
  auto bytes = png::Encode(img);
  return std::string(bytes.begin(), bytes.end());
}

// A small game's assets: launcher and game scripts, UI, music, a file at the root.
void WriteAssets(const std::string& src) {
  WriteFile(src + "/Lua/Launcher/LauncherMain.lua.bytes",
            "LauncherMain = {}\nreturn LauncherMain\n");
  WriteFile(src + "/Lua/Common/Main.lua.bytes", "Main = {}\n");
  WriteFile(src + "/Lua/GameMain.lua.bytes", "GameMain = {}\n");
  WriteFile(src + "/UI/Icons/hero.png", Png(4, 4));
  WriteFile(src + "/UI/Login/panel.txt", std::string(2000, 'p'));
  WriteFile(src + "/Music/theme.txt", "la la la");
  WriteFile(src + "/config.txt", "lang=EN");
  WriteFile(src + "/.hidden", "never packed");
  // Together these rules cover three cases: hero.png gets a bundle of its own apart from the rest
  // of UI, the music bundle is flagged in the list, and one bundle depends on another.
  WriteFile(src + "/skald-content.txt",
            "# icons one by one\nper-file UI/Icons\nbackground Music\n"
            "depends UI UI/Icons/hero.png\n");
}

// Keys are relative to `root`, so trees in different places compare equal when their files and
// bytes match. Only regular files count; an empty folder goes unnoticed.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = ReadFile(e.path());
  }
  return out;
}

struct Listed {
  std::string md5;
  int64_t size;
  int64_t flag;
};
// Reads lines of the form name,md5,size,flag. The failed expectation alone would not leave the
// function, so a line with another field count is skipped before f[1] to f[3] are touched.
std::map<std::string, Listed> FileList(const std::string& path) {
  std::map<std::string, Listed> out;
  for (const auto& line : text::Split(ReadFile(path), "\n")) {
    if (line.empty()) continue;
    auto f = text::Split(line, ",");
    EXPECT_EQ(f.size(), 4u) << line;
    if (f.size() != 4) continue;
    Listed l{f[1], 0, 0};
    text::ParseInt(f[2], &l.size);
    text::ParseInt(f[3], &l.flag);
    out[f[0]] = l;
  }
  return out;
}

// Version and package are fixed here, so two builds of the same source differ only in their
// folders and in what `more` appends.
std::string Build(const std::string& src, const std::string& out, const std::string& more = "") {
  return "content build " + src + " " + out + " --version 1.0.0 --package com.skald.demo " + more;
}

TEST(ContentBuildTest, LaysOutTheInstalledAndServedReleaseReproducibly) {
  testing::TempDir dir;
  const std::string src = dir / "src", out = dir / "out";
  WriteAssets(src);
  testing::CommandResult r = testing::RunSkald(Build(src, out, "--server " + dir / "server"));
  ASSERT_EQ(r.status, 0) << r.output;
  // The seven assets are three scripts, hero.png, panel.txt, theme.txt and config.txt; .hidden and
  // the rules file are not counted. The six bundles are lua, lua.launcher, ui, ui.icons.hero_png,
  // music and config_txt.
  EXPECT_NE(r.output.find("content build: 7 assets in 6 bundles"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("\r["), std::string::npos);  // no progress off a terminal

  EXPECT_EQ(ReadFile(out + "/res_version_tiko.bytes"), "1.0.0");
  const std::string folder = out + "/AssetBundles_tikohw";
  auto list = FileList(folder + "/res_map.txt");
  std::vector<std::string> names;
  for (const auto& [name, _] : list) names.push_back(name);
  // The map hands out names in sorted order, so the expected list must be sorted too. It has nine
  // entries: the six bundles plus assetsmap_bytes.assetbundle, com.skald.demo and
  // package_name.bytes.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "assetsmap_bytes.assetbundle", "com.skald.demo", "config_txt.assetbundle",
                       "lua.assetbundle", "lua.launcher.assetbundle", "music.assetbundle",
                       "package_name.bytes", "ui.assetbundle", "ui.icons.hero_png.assetbundle"}));
  for (const auto& [name, l] : list) {
    SCOPED_TRACE(name);
    const std::string path = folder + "/" + name;
    ASSERT_TRUE(fs::exists(path));
    // An unreadable file yields an empty string here, which cannot equal a real MD5, so it fails
    // as a mismatch.
    EXPECT_EQ(l.md5, HashUtil::GetMd5ByFilePath(path).value_or(""));
    EXPECT_EQ(l.size, static_cast<int64_t>(fs::file_size(path)));
    EXPECT_EQ(l.flag, name == "music.assetbundle" ? 1 : 0);
  }
  EXPECT_EQ(ReadFile(folder + "/package_name.bytes"), "com.skald.demo");
  // The folder holds what the list names, and the list itself.
  EXPECT_EQ(Tree(folder).size(), list.size() + 1);

  // The server's layout holds the same bytes.
  EXPECT_EQ(ReadFile(dir / "server/Android/version.txt"), "1.0.0");
  EXPECT_EQ(Tree(dir / "server/Android/v1.0.0"), Tree(folder));

  // Reproducible: another build gives the same bytes, and a rebuild in place writes nothing.
  ASSERT_EQ(testing::RunSkald(Build(src, dir / "again")).status, 0);
  // This compares the whole output, including the version file beside the bundle folder, not just
  // the bundles.
  EXPECT_EQ(Tree(dir / "again"), Tree(out));
  testing::CommandResult same = testing::RunSkald(Build(src, out));
  // The leading blank matters: without it "10 files written" would match as well.
  EXPECT_NE(same.output.find(" 0 files written"), std::string::npos) << same.output;

  // One changed script changes its bundle (and the manifest), nothing else.
  WriteFile(src + "/Lua/Common/Main.lua.bytes", "Main = { changed = true }\n");
  // The rules file still says `background Music` after the folder is gone, so the next build also
  // shows that a rule without assets is no error.
  fs::remove_all(src + "/Music");
  ASSERT_EQ(testing::RunSkald(Build(src, out)).status, 0);
  auto after = FileList(folder + "/res_map.txt");
  for (const char* kept : {"lua.launcher.assetbundle", "ui.assetbundle", "config_txt.assetbundle",
                           "ui.icons.hero_png.assetbundle", "package_name.bytes"}) {
    // Looking up a name that is missing from `after` inserts an empty entry, whose MD5 then
    // differs from the old one, so a lost bundle fails here too.
    EXPECT_EQ(after[kept].md5, list[kept].md5) << kept;
  }
  EXPECT_NE(after["lua.assetbundle"].md5, list["lua.assetbundle"].md5);
  EXPECT_NE(after["com.skald.demo"].md5, list["com.skald.demo"].md5);
  // What the build no longer makes is gone.
  EXPECT_FALSE(after.count("music.assetbundle"));
  EXPECT_FALSE(fs::exists(folder + "/music.assetbundle"));
}

TEST(ContentBuildTest, RefusesInputItCannotCarry) {
  testing::TempDir dir;
  const std::string src = dir / "src";
  WriteFile(src + "/UI/a.txt", "a");
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::string args;
    const char* reason;
  };
  // The cases share one source folder and run in order, each seeing what earlier setups left
  // behind. A new case must undo any earlier input that would be refused first.
  const Case cases[] = {
      {"a version that is not numbers", [] {},
       "content build " + src + " " + dir / "o" + " --version 1.0 --package p", "version '1.0'"},
      {"a package name with a slash", [] {},
       "content build " + src + " " + dir / "o" + " --version 1.0.0 --package a/b",
       "package name 'a/b'"},
      {"an output inside the source", [] {}, Build(src, src + "/out"), "inside the source"},
      {"a comma in an asset path", [&] { WriteFile(src + "/UI/a,b.txt", "x"); },
       Build(src, dir / "o"), "'UI/a,b.txt'"},
      {"an unknown rule",
       [&] {
         // The file with the comma is still there from the case before and could be reported
         // instead of the unknown rule.
         fs::remove(src + "/UI/a,b.txt");
         WriteFile(src + "/skald-content.txt", "bundel UI\n");
       },
       Build(src, dir / "o"), "line 1: unknown rule 'bundel'"},
      {"a dependency that is not built",
       [&] { WriteFile(src + "/skald-content.txt", "depends UI Nowhere\n"); },
       Build(src, dir / "o"), "no bundle nowhere.assetbundle"},
      {"a missing source", [] {}, Build(dir / "nope", dir / "o"), "no such folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    testing::CommandResult r = testing::RunSkald(c.args);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
  }
  // Missing arguments give status 2, while the well-formed but unacceptable requests above give 1.
  EXPECT_EQ(testing::RunSkald("content build " + src).status, 2);
  // The `/` binds tighter than `+`, so the option text is simply joined to the end of the output
  // path. Only --package is missing here.
  EXPECT_EQ(testing::RunSkald("content build " + src + " " + dir / "o --version 1.0.0").status, 2);
}

TEST(ContentBuildTest, ShowsProgressOnATerminal) {
  testing::TempDir dir;
  // Files at the root get a bundle each, as config.txt does above, so five files make the 5/5
  // expected below.
  for (int i = 0; i < 5; ++i) WriteFile(dir / ("src/f" + std::to_string(i) + ".txt"), "x");
  // `script` gives the build a terminal.
  testing::CommandResult r =
      testing::RunShell("script -qec \"" + testing::BinaryPath("skald") + " " +
                        Build(dir / "src", dir / "out") + "\" /dev/null");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("\r[100%] 5/5 bundles"), std::string::npos) << r.output;
}

TEST(ContentBuildTest, TheClientBootsWhatItBuiltAndSurvivesATruncatedBundle) {
  testing::TempDir dir;
  WriteAssets(dir / "src");
  // The language's resource map: with it the language is ready at once, not after 3 seconds.
  WriteFile(dir / "src/MultiLanguageRes/EN.txt", "# no substitutions\n");
  ASSERT_EQ(testing::RunSkald(Build(dir / "src", dir / "out")).status, 0);
  // Both runs below use this same command and persistent folder; only the bundle on disk changes
  // between them.
  const std::string run = "run --streaming-assets " + dir / "out" + " --persistent " + dir / "p" +
                          " --frames 45 --log-file " + dir / "run.log";
  testing::CommandResult good = testing::RunSkald(run);
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_NE(good.output.find("AssetBundleManager Initialize use "), std::string::npos)
      << good.output;
  EXPECT_NE(good.output.find("Boot: 1 scripts from lua.launcher.assetbundle and 2 from "
                             "lua.assetbundle are in the asset cache"),
            std::string::npos)
      << good.output;

  const std::string lua = dir / "out/AssetBundles_tikohw/lua.assetbundle";
  // Half the file is cut off after a good boot. The client must name the damaged bundle, take no
  // scripts from it and still exit with 0.
  fs::resize_file(lua, fs::file_size(lua) / 2);
  testing::CommandResult cut = testing::RunSkald(run);
  EXPECT_EQ(cut.status, 0) << cut.output;
  EXPECT_NE(cut.output.find("lua.assetbundle (truncated bundle: "), std::string::npos)
      << cut.output;
  EXPECT_NE(cut.output.find("and 0 from lua.assetbundle"), std::string::npos) << cut.output;
}

}  // namespace
}  // namespace skald

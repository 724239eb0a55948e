// Guarded file helpers against real files, including a writer killed mid-write.
#include "core/game_utility.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "tests/support/temp_dir.h"

namespace skald {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Runs the guarded file helpers on real files in a temporary folder and checks both their return
// values and the number of error reports left in Logger. The pending list belongs to Logger, not
// to the fixture, so it is emptied before each test and again wherever a count has to stand alone.
// The last test starts a child process that keeps rewriting a file and kills it, to show that
// content is replaced whole or not at all.
struct GameUtilityTest : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    Logger::Reset();
  }
  size_t Reports() const { return Logger::PendingReports().size(); }
};

TEST_F(GameUtilityTest, WriteTable) {
  WriteFile(dir / "readonly.txt", "old");
  fs::permissions(dir / "readonly.txt", fs::perms::owner_read);
  // A regular file, used below where a path would need a folder, so creating that folder must
  // fail.
  WriteFile(dir / "a_file", "x");
  struct Case {
    std::string path;
    bool ok;
    size_t reports;
  };
  const Case cases[] = {
      {dir / "plain.txt", true, 0},
      {dir / "new/nested/deep.txt", true, 0},  // folders are created
      {dir / "readonly.txt", true, 0},         // the read-only mark is cleared
      {"", false, 0},                          // empty path: false, no message
      {dir / "a_file/below.txt", false, 1},    // a file where a folder must be
  };
  for (const auto& c : cases) {
    // Without this reset the report of one case would be counted again in the next.
    Logger::Reset();
    EXPECT_EQ(GameUtility::SafeWriteAllText(c.path, "content"), c.ok) << c.path;
    EXPECT_EQ(Reports(), c.reports) << c.path;
    if (c.ok) {
      EXPECT_EQ(ReadFile(c.path), "content");
    }
  }
  // The last case of the table left one report behind, which would spoil the zero expected below.
  Logger::Reset();
  EXPECT_FALSE(GameUtility::SafeWriteAllBytes(dir / "a_file/b", "x"));
  EXPECT_EQ(Reports(), 0u);  // the byte write only answers false
}

TEST_F(GameUtilityTest, ReadTable) {
  WriteFile(dir / "empty.txt", "");
  WriteFile(dir / "bom.txt", "\xEF\xBB\xBFhello");
  // The length is given because the text contains zero bytes: two for the byte order mark and two
  // for each letter make 6. Without it the string would end after "h".
  WriteFile(dir / "utf16.txt", std::string("\xFF\xFEh\0i\0", 6));
  // Mixed line endings; the final one must not produce a fourth, empty line.
  WriteFile(dir / "lines.txt", "a\r\nb\nc\r\n");
  // A missing file gives nullopt without a report, while an existing empty file gives an empty
  // string, so callers can tell them apart.
  EXPECT_EQ(GameUtility::SafeReadAllText(dir / "missing.txt"), std::nullopt);
  EXPECT_EQ(GameUtility::SafeReadAllText(""), std::nullopt);
  EXPECT_EQ(Reports(), 0u);
  EXPECT_EQ(GameUtility::SafeReadAllText(dir / "empty.txt"), std::string());
  EXPECT_EQ(GameUtility::SafeReadAllText(dir / "bom.txt"), std::string("hello"));
  EXPECT_EQ(GameUtility::SafeReadAllText(dir / "utf16.txt"), std::string("hi"));
  EXPECT_EQ(GameUtility::SafeReadAllLines(dir / "lines.txt"),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(GameUtility::SafeReadAllBytes(dir.str()), std::nullopt);  // a folder: reported
  // One report in total, so none of the reads before the folder case added any.
  EXPECT_EQ(Reports(), 1u);
  EXPECT_TRUE(GameUtility::SafeWriteAllLines(dir / "out.txt", {"x", "y"}));
  EXPECT_EQ(ReadFile(dir / "out.txt"), "x\ny\n");
}

TEST_F(GameUtilityTest, DeleteRenameCopy) {
  WriteFile(dir / "tree/a.txt", "a");
  WriteFile(dir / "tree/sub/b.txt", "b");
  fs::permissions(dir / "tree/sub/b.txt", fs::perms::owner_read);
  // Nothing to delete counts as success, both for a missing folder and for an empty path.
  EXPECT_TRUE(GameUtility::SafeDeleteDir(dir / "missing"));
  EXPECT_TRUE(GameUtility::SafeDeleteDir(""));
  // Clearing removes the content, nested and read-only files included, but keeps the folder;
  // SafeDeleteDir then removes the folder as well.
  EXPECT_TRUE(GameUtility::SafeClearDir(dir / "tree"));
  EXPECT_TRUE(fs::is_directory(dir / "tree"));
  EXPECT_TRUE(fs::is_empty(dir / "tree"));
  EXPECT_TRUE(GameUtility::SafeDeleteDir(dir / "tree"));
  EXPECT_FALSE(fs::exists(dir / "tree"));

  WriteFile(dir / "src.txt", "s");
  // An empty source path is refused, whereas a source that does not exist counts as done.
  EXPECT_FALSE(GameUtility::SafeRenameFile("", dir / "x"));
  EXPECT_TRUE(GameUtility::SafeRenameFile(dir / "nothing", dir / "x"));  // no source: true
  // The target folder does not exist yet and is created on the way.
  EXPECT_TRUE(GameUtility::SafeRenameFile(dir / "src.txt", dir / "moved/dst.txt"));
  EXPECT_EQ(ReadFile(dir / "moved/dst.txt"), "s");
  // Unlike a rename, a copy without a source answers false, though it makes no report either.
  EXPECT_FALSE(GameUtility::SafeCopyFile(dir / "nothing", dir / "y"));
  EXPECT_TRUE(GameUtility::SafeCopyFile(dir / "moved/dst.txt", dir / "copy/c.txt"));
  EXPECT_EQ(ReadFile(dir / "copy/c.txt"), "s");
  EXPECT_TRUE(GameUtility::SafeDeleteFile(dir / "copy/c.txt"));
  // Deleting the same file again is still a success.
  EXPECT_TRUE(GameUtility::SafeDeleteFile(dir / "copy/c.txt"));
  EXPECT_EQ(Reports(), 0u);
}

TEST_F(GameUtilityTest, ListingAndNames) {
  WriteFile(dir / "a.LUA", "");
  WriteFile(dir / "sub/b.txt", "");
  WriteFile(dir / "sub/deeper/c.lua", "");
  std::vector<std::string> lua = {".lua"};
  // The flag chooses the side of the filter: false returns files with a listed extension, true
  // returns the others. The search goes into subfolders and ignores case, so a.LUA and c.lua
  // match.
  auto only = GameUtility::GetSpecifyFilesInFolder(dir.str(), &lua, false);
  ASSERT_TRUE(only);
  EXPECT_EQ(only->size(), 2u);
  auto others = GameUtility::GetSpecifyFilesInFolder(dir.str(), &lua, true);
  EXPECT_EQ(others->size(), 1u);
  EXPECT_EQ(GameUtility::GetSpecifyFilesInFolder(dir.str(), "*.txt")->size(), 1u);
  EXPECT_EQ(GameUtility::GetAllFilesInFolder(dir.str())->size(), 3u);
  EXPECT_EQ(GameUtility::GetAllFilesInFolder(""), std::nullopt);
  // The folders are sub and sub/deeper, so nested ones are counted too.
  EXPECT_EQ(GameUtility::GetAllDirsInFolder(dir.str()).size(), 2u);
  EXPECT_EQ(GameUtility::GetFileExtension("x/Y.PNG"), ".png");
  EXPECT_EQ(GameUtility::GetFileExtension("x/noext"), "");
  EXPECT_EQ(GameUtility::FormatToSysFilePath("a/b"), "a\\b");
  EXPECT_EQ(GameUtility::FormatToUnixPath("a\\b"), "a/b");
  engine::Application::SetDataPath("/game/data");
  // The data path prefix is replaced by "Assets"; a path outside it has no such form and gives
  // nullopt.
  EXPECT_EQ(GameUtility::FullPathToAssetPath("/game/data/x/y.png"), std::string("Assets/x/y.png"));
  EXPECT_EQ(GameUtility::FullPathToAssetPath("/elsewhere/y.png"), std::nullopt);
}

// A writer killed at any moment leaves either the old or the new content, never a part.
TEST_F(GameUtilityTest, AWriterKilledMidWriteKeepsTheOldContent) {
  const std::string path = dir / "state.txt";
  const std::string old_content(1 << 20, 'o');
  ASSERT_TRUE(GameUtility::SafeWriteAllText(path, old_content));
  for (int attempt = 0; attempt < 5; ++attempt) {
    pid_t child = fork();
    // Stops on a failed fork: child would be -1, and kill(-1, SIGKILL) signals every process the
    // caller may signal.
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child loops until it is killed, so it never returns into gtest or runs the fixture's
      // cleanup on the shared folder.
      std::string big(64 << 20, 'n');
      while (true) GameUtility::SafeWriteAllText(path, big);
    }
    // Waits of 20, 35, 50, 65 and 80 ms make the kill land at different points of the 64 MiB
    // write.
    usleep(20000 + 15000 * attempt);
    kill(child, SIGKILL);
    int status = 0;
    // Reaping the child makes sure it is gone before the file is read.
    waitpid(child, &status, 0);
    std::string now = ReadFile(path);
    // Both contents are accepted in each round, because a write finished in an earlier round has
    // already replaced the old one.
    EXPECT_TRUE(now == old_content || now == std::string(64 << 20, 'n'))
        << "torn file of " << now.size() << " bytes";
  }
}

}  // namespace
}  // namespace skald

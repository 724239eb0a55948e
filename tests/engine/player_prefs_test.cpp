// The persistent key-value store on a real SQLite file in a temporary folder.
#include "engine/player_prefs.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/log.h"
#include "tests/support/temp_dir.h"

namespace skald::engine {
namespace {

using skald::testing::TempDir;

// Drives the persistent store through set, save, close and read-again cycles, so that the later
// reads come from disk and not from memory. The store is shared static state, so SetUp closes it
// before choosing a new folder, and the next use opens the database there. A log sink gathers
// error lines in errors_; TearDown closes the store before removing the sink, so errors from that
// last save still have somewhere to go. Query looks at the database file independently of the
// store.
class PlayerPrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlayerPrefs::Close();
    // Neither level of this path has been made, so the store must create the folders itself when
    // it opens.
    folder_ = dir_ / "persistent/not-yet-made";
    Application::SetPersistentDataPath(folder_);
    sink_ = EngineLog::AddSink([this](LogType type, std::string_view text) {
      if (type == LogType::Error) errors_.emplace_back(text);
    });
  }
  void TearDown() override {
    PlayerPrefs::Close();
    EngineLog::RemoveSink(sink_);
  }
  std::string DatabasePath() const { return folder_ + "/prefs.sqlite3"; }

  // Runs one statement on the database file from a connection of the test's own.
  std::string Query(const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    EXPECT_EQ(sqlite3_open(DatabasePath().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // Yields the first column of the first row as text. A statement without rows, such as an
    // UPDATE, and a NULL value both leave the result empty.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0)) {
      // The text belongs to the statement, so it is copied before the finalize below frees it.
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    // The statement goes first because sqlite3_close refuses to close a connection that still has
    // one. Finalizing a null statement does nothing.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
  }

  TempDir dir_;
  std::string folder_;
  int sink_ = 0;
  std::vector<std::string> errors_;
};

TEST_F(PlayerPrefsTest, ValuesRoundTripWithTheirTypeAcrossReopen) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  PlayerPrefs::SetInt("int.max", std::numeric_limits<int32_t>::max());
  PlayerPrefs::SetInt("int.min", std::numeric_limits<int32_t>::min());
  PlayerPrefs::SetFloat("float", 0.1f);
  PlayerPrefs::SetFloat("float.inf", -std::numeric_limits<float>::infinity());
  PlayerPrefs::SetFloat("float.nan", nan);
  PlayerPrefs::SetString("string", "volMusic \xe9\x9f\xb3 | a,b");
  // The explicit length keeps the embedded NUL; built from the bare literal, the string would end
  // after "a".
  PlayerPrefs::SetString("string.nul", std::string("a\0b", 3));
  PlayerPrefs::SetString("string.empty", "");
  PlayerPrefs::SetInt("retyped", 7);
  // Setting a key again replaces its type along with its value, so GetInt on it must answer the
  // default from here on.
  PlayerPrefs::SetString("retyped", "now text");

  // The same expectations run twice: first on the values just set, then after Save and Close have
  // forced a fresh read from the file.
  for (bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "after Save and reopen" : "in memory");
    if (reopened) {
      ASSERT_TRUE(PlayerPrefs::Save());
      PlayerPrefs::Close();
    }
    EXPECT_EQ(PlayerPrefs::GetInt("int.max", 0), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(PlayerPrefs::GetInt("int.min", 0), std::numeric_limits<int32_t>::min());
    // Exact equality is meant: the stored form must not round a float.
    EXPECT_EQ(PlayerPrefs::GetFloat("float", 0), 0.1f);
    EXPECT_EQ(PlayerPrefs::GetFloat("float.inf", 0), -std::numeric_limits<float>::infinity());
    // NaN is unequal to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(PlayerPrefs::GetFloat("float.nan", 0)));
    EXPECT_EQ(PlayerPrefs::GetString("string", ""), "volMusic \xe9\x9f\xb3 | a,b");
    EXPECT_EQ(PlayerPrefs::GetString("string.nul", ""), std::string("a\0b", 3));
    // A stored empty string counts as present and must not be mistaken for a missing key.
    EXPECT_EQ(PlayerPrefs::GetString("string.empty", "default"), "");
    EXPECT_TRUE(PlayerPrefs::HasKey("string.empty"));
    EXPECT_EQ(PlayerPrefs::GetString("retyped", ""), "now text");

    // Another type's getter answers its default.
    EXPECT_EQ(PlayerPrefs::GetInt("retyped", -1), -1);
    // Numbers are not converted either: an int read as a float gives the default 2.5, not the
    // int's value.
    EXPECT_EQ(PlayerPrefs::GetFloat("int.max", 2.5f), 2.5f);
    EXPECT_EQ(PlayerPrefs::GetString("float", "d"), "d");
    EXPECT_EQ(PlayerPrefs::GetInt("float", 3), 3);
    EXPECT_EQ(PlayerPrefs::GetInt("absent", 42), 42);
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(PlayerPrefsTest, DeletionsAreSavedLikeValues) {
  PlayerPrefs::SetInt("a", 1);
  PlayerPrefs::SetInt("b", 2);
  ASSERT_TRUE(PlayerPrefs::Save());
  PlayerPrefs::DeleteKey("a");
  // Deleting an absent key is harmless and does not make the Save below fail.
  PlayerPrefs::DeleteKey("never-set");
  EXPECT_FALSE(PlayerPrefs::HasKey("a"));
  EXPECT_TRUE(PlayerPrefs::HasKey("b"));
  ASSERT_TRUE(PlayerPrefs::Save());
  PlayerPrefs::Close();
  // This read reopens the file, so a deletion made only in memory would bring "a" back here.
  EXPECT_FALSE(PlayerPrefs::HasKey("a"));
  EXPECT_EQ(PlayerPrefs::GetInt("b", 0), 2);

  PlayerPrefs::DeleteAll();
  // Set after the wipe but before the Save, so saving has to remove the old rows without losing
  // this new one.
  PlayerPrefs::SetString("c", "after DeleteAll");
  EXPECT_FALSE(PlayerPrefs::HasKey("b"));
  ASSERT_TRUE(PlayerPrefs::Save());
  PlayerPrefs::Close();
  EXPECT_FALSE(PlayerPrefs::HasKey("b"));
  EXPECT_EQ(PlayerPrefs::GetString("c", ""), "after DeleteAll");
}

TEST_F(PlayerPrefsTest, CloseSavesAndTheNextUseOpensTheCurrentFolder) {
  PlayerPrefs::SetInt("saved", 1);
  ASSERT_TRUE(PlayerPrefs::Save());
  PlayerPrefs::SetInt("set before Close", 2);
  // Close writes pending changes itself; the second key has had no Save of its own.
  PlayerPrefs::Close();
  // WAL mode is recorded in the database file, which is why a separate connection can see it.
  EXPECT_EQ(Query("PRAGMA journal_mode"), "wal");

  TempDir other;
  Application::SetPersistentDataPath(other.str());
  // This first use after Close opens a database in the other folder, where the key was never set.
  EXPECT_FALSE(PlayerPrefs::HasKey("saved"));
  PlayerPrefs::Close();

  Application::SetPersistentDataPath(folder_);
  EXPECT_EQ(PlayerPrefs::GetInt("saved", 0), 1);
  EXPECT_EQ(PlayerPrefs::GetInt("set before Close", 0), 2);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(PlayerPrefsTest, SaveWritesOnlyTheChangedKeys) {
  PlayerPrefs::SetInt("mine", 1);
  PlayerPrefs::SetInt("untouched", 1);
  ASSERT_TRUE(PlayerPrefs::Save());
  // Another writer changes a key this process has not touched since.
  Query("UPDATE prefs SET value = 99 WHERE key = 'untouched'");
  PlayerPrefs::SetInt("mine", 2);
  ASSERT_TRUE(PlayerPrefs::Save());
  EXPECT_EQ(Query("SELECT value FROM prefs WHERE key = 'mine'"), "2");
  // Had Save rewritten its whole in-memory table, the old value 1 would have replaced 99.
  EXPECT_EQ(Query("SELECT value FROM prefs WHERE key = 'untouched'"), "99");
}

TEST_F(PlayerPrefsTest, SavedValuesSurviveAKilledProcessUnsavedOnesDoNot) {
  PlayerPrefs::Close();  // no connection may cross the fork
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves by signal or _exit and never returns from this block, otherwise it would
  // carry on running the test program beside its parent.
  if (child == 0) {
    PlayerPrefs::SetString("localversion_map", "a.assetbundle,0123");
    PlayerPrefs::SetInt("backgroundDownloaded", 1);
    // Exit codes 3 and 4 tell a failed Save from a kill that did not happen; the parent prints the
    // status.
    if (!PlayerPrefs::Save()) _exit(3);
    PlayerPrefs::SetInt("unsaved", 5);
    // SIGKILL cannot be caught, so no Close or destructor gets a chance to save the last value.
    kill(getpid(), SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;

  EXPECT_EQ(PlayerPrefs::GetString("localversion_map", ""), "a.assetbundle,0123");
  EXPECT_EQ(PlayerPrefs::GetInt("backgroundDownloaded", 0), 1);
  EXPECT_FALSE(PlayerPrefs::HasKey("unsaved"));
}

TEST_F(PlayerPrefsTest, ADamagedDatabaseIsKeptAsideAndANewStoreStarts) {
  PlayerPrefs::Close();
  errors_.clear();
  TempDir dir;
  std::string garbage(8192, '\0');
  // The pattern starts with the bytes 7, 38, 69, so the file does not begin with the header SQLite
  // expects.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 31 + 7);
  skald::testing::WriteFile(dir / "prefs/prefs.sqlite3", garbage);
  Application::SetPersistentDataPath(dir / "prefs");

  PlayerPrefs::SetInt("volMusic", 80);
  EXPECT_TRUE(PlayerPrefs::Save());
  // One line for the whole episode, although both SetInt and Save went through the store.
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("is damaged"), std::string::npos);
  // The damaged file is the player's: kept, byte for byte, beside the new store.
  int kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / "prefs")) {
    if (e.path().filename().string().rfind("prefs.sqlite3.damaged-", 0) == 0 &&
        e.path().extension() != ".sqlite3-wal") {
      ++kept;
      EXPECT_TRUE(skald::testing::ReadFile(e.path().string()) == garbage);
    }
  }
  EXPECT_EQ(kept, 1);
  PlayerPrefs::Close();
  // Read after a reopen, this shows the replacement store really reached the disk.
  EXPECT_EQ(PlayerPrefs::GetInt("volMusic", 0), 80);
}

TEST_F(PlayerPrefsTest, AnUnusableFolderLogsOnceAndKeepsValuesInMemory) {
  PlayerPrefs::Close();
  errors_.clear();
  TempDir dir;
  // A regular file in the middle of the path makes creating the folder fail whatever the
  // permissions are.
  skald::testing::WriteFile(dir / "blocked", "a file where the folder should be");
  Application::SetPersistentDataPath(dir / "blocked/prefs");

  PlayerPrefs::SetInt("volMusic", 80);
  PlayerPrefs::SetString("APP_GameLanguage", "EN");
  EXPECT_EQ(PlayerPrefs::GetInt("volMusic", 0), 80);
  EXPECT_EQ(PlayerPrefs::GetString("APP_GameLanguage", ""), "EN");
  EXPECT_FALSE(PlayerPrefs::Save());
  PlayerPrefs::DeleteKey("volMusic");
  EXPECT_FALSE(PlayerPrefs::HasKey("volMusic"));
  // Sets, reads, a Save and a deletion all ran without a usable database, yet the failure is
  // logged a single time.
  EXPECT_EQ(errors_.size(), 1u);
  PlayerPrefs::Close();
  // Values that never reached a file are gone after Close.
  EXPECT_FALSE(PlayerPrefs::HasKey("APP_GameLanguage"));
}

}  // namespace
}  // namespace skald::engine

// File lists, progress records and the update's texts and number formats.
#include "update/file_list.h"

#include <gtest/gtest.h>

#include "engine/application.h"
#include "engine/player_prefs.h"
#include "tests/support/temp_dir.h"
#include "update/progress_record.h"

namespace skald {
namespace {

TEST(FileListTest, EntriesFlagsAndSkippedLines) {
  // Even a server list may hold lines with fewer than three fields: "x,y" and the blank line are
  // skipped, which leaves three entries. A missing flag reads as 0, and a fifth field is ignored.
  auto list = ParseFileList(
      "a.assetbundle,0f3c,1024\r\nb.assetbundle,77aa,2048,1\r\nx,y\r\n\r\nc,d,5,3,extra\n",
      FileListMode::kServer);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ(list->entries()[0], (FileListEntry{"a.assetbundle", "0f3c", 1024, 0}));
  EXPECT_EQ(list->entries()[1], (FileListEntry{"b.assetbundle", "77aa", 2048, 1}));
  EXPECT_TRUE(list->entries()[1].background());
  EXPECT_EQ(list->Find("c")->flag, 3);
  EXPECT_EQ(list->Find("x"), nullptr);
}

TEST(FileListTest, MalformedServerListsAreRefusedWhole) {
  // The numbers sit just past a limit: 2147483648 is 2^31, one more than a signed 32-bit size
  // holds, and 256 is one more than fits a byte.
  const char* cases[] = {
      "a,1,notanumber\n",
      "a,1,-5\n",
      "a,1,2147483648\n",
      "a,1,10,256\n",
      "a,1,10,x\n",
      "a,1,10\na,2,10\n",    // named twice
      "/etc/passwd,1,10\n",  // absolute
      "../outside,1,10\n",   // leaves the folder
      "a/../../b,1,10\n",
      "dir\\file,1,10\n",    // backslash
      "bad\x01name,1,10\n",  // control character
      ",1,10\n",             // empty name
      "a//b,1,10\n",
      "res_map.txt,1,10\n",  // installed-state files
      "RES_VERSION_TIKO.bytes,1,10\n",
      "a|b,1,10\n",  // would corrupt the progress record
      "a,1|2,10\n",
      "a,,10\n",
      "c:drive,1,10\n",
  };
  for (const char* text : cases) {
    std::string error;
    EXPECT_FALSE(ParseFileList(text, FileListMode::kServer, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    // The installed list reads past such lines.
    auto installed = ParseFileList(std::string(text) + "ok,1,1\n", FileListMode::kInstalled);
    ASSERT_TRUE(installed);
    // Only the good line after the bad one is checked; what becomes of the bad line itself is left
    // open.
    EXPECT_NE(installed->Find("ok"), nullptr) << text;
  }
}

TEST(FileListTest, ToTextReadsBack) {
  auto list = ParseFileList("a,1,10\nb,2,20,1\n", FileListMode::kServer);
  ASSERT_TRUE(list);
  // The flag is written even when the input had none, so the text gains ",0" while the parsed
  // entries stay equal.
  EXPECT_EQ(list->ToText(), "a,1,10,0\nb,2,20,1\n");
  EXPECT_EQ(ParseFileList(list->ToText(), FileListMode::kServer)->entries(), list->entries());
}

TEST(FileListTest, TargetVersionText) {
  struct Case {
    const char* body;
    const char* version;  // null: refused
  };
  // One line end, \n or \r\n, is dropped, but a tab or a second line refuses the text. Slashes and
  // ".." are refused too, since the version becomes part of a folder name such as v2.
  const Case cases[] = {
      {"2", "2"},      {"1.0.3\n", "1.0.3"}, {"7\r\n", "7"},   {"", nullptr},
      {"\n", nullptr}, {"1\n2", nullptr},    {"a/b", nullptr}, {"a\\b", nullptr},
      {"..", nullptr}, {"1..2", nullptr},    {"1\t", nullptr},
  };
  for (const Case& c : cases) {
    auto v = CleanTargetVersion(c.body);
    if (c.version) {
      ASSERT_TRUE(v) << c.body;
      EXPECT_EQ(*v, c.version);
    } else {
      EXPECT_FALSE(v) << c.body;
    }
  }
}

TEST(FileListTest, ProgressRecordFirstEntryCounts) {
  // The second "a" loses to the first, the empty piece and "b" without a comma are dropped, and
  // "extra" is cut off, which leaves a=1 and c=3.
  auto map = ParseProgressRecord("a,1|a,2||b|c,3,extra");
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map["a"], "1");
  EXPECT_EQ(map["c"], "3");
}

TEST(FileListTest, SizeTexts) {
  struct Case {
    double kb;
    const char* text;
  };
  // Below 1024 the text stays in K and drops a zero decimal; from 1024 on it is in M and keeps it.
  // 1075.2 / 1024 is 1.05, shown as 1.1M.
  const Case cases[] = {
      {500.5, "500.5K"}, {1536, "1.5M"},   {0, "0K"},        {1023, "1023K"},  {1023.9, "1023.9K"},
      {1024, "1.0M"},    {1024.1, "1.0M"}, {1075.2, "1.1M"}, {10240, "10.0M"}, {1048576, "1024.0M"},
  };
  for (const Case& c : cases) EXPECT_EQ(KBSizeToString(c.kb), c.text) << c.kb;
}

// The percentage rounds up, so 0.361 gives 37%. Sizes come in KB: 1229 / 1024 is about 1.2. Unlike
// KBSizeToString, whole megabytes lose their decimal here, as in 2M.
TEST(FileListTest, StatusLine) {
  // The example: 37% of 3.4 MB, 1.2 MB done, 5 of 12 files.
  EXPECT_EQ(DownloadStatusText("Updating resources", "Amount", 0.361, 1229, 3481.6, 5, 12),
            "Updating resources37%(1.2M/3.4M)     Amount(5/12)");
  EXPECT_EQ(DownloadStatusText("W", "N", 0, 0, 2048, 0, 3), "W0%(0M/2M)     N(0/3)");
  EXPECT_EQ(DownloadStatusText("W", "N", 1, 2048, 2048, 3, 3), "W100%(2M/2M)     N(3/3)");
  EXPECT_EQ(FormatOneDecimalOptional(0.04), "0");
  // 1.25 is exact in binary, so this pins halves as rounding away from zero; printf would normally
  // give 1.2.
  EXPECT_EQ(FormatOneDecimalOptional(1.25), "1.3");
}

TEST(FileListTest, LuaLiteralsCannotBeEndedByTheirText) {
  EXPECT_EQ(LuaStringLiteral("plain", '\''), "'plain'");
  EXPECT_EQ(LuaStringLiteral("it's", '\''), "'it\\'s'");
  EXPECT_EQ(LuaStringLiteral("a\"b", '"'), "\"a\\\"b\"");
  // The backslash is doubled before the quote gets its own, hence three in a row; escaping the
  // quote alone would let the literal end early.
  EXPECT_EQ(LuaStringLiteral("x\\'); os.exit() --", '\''), "'x\\\\\\'); os.exit() --'");
  // The length of 8 is needed because the text holds a NUL. It comes out as three digits, so a
  // digit after it could not join the escape.
  EXPECT_EQ(LuaStringLiteral(std::string("l1\nl2\r\0z", 8), '\''), "'l1\\nl2\\r\\000z'");
  EXPECT_EQ(LuaStringLiteral("汉字", '\''), "'汉字'");
}

class ProgressRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { engine::Application::SetPersistentDataPath(dir.str()); }
  // Closes the preferences while their folder still exists, since dir is destroyed only after
  // TearDown.
  void TearDown() override { engine::PlayerPrefs::Close(); }
  testing::TempDir dir;
};

TEST_F(ProgressRecordTest, SegmentsReadBackWholeAndClearCompletely) {
  // Two full segments and a third with 5 entries.
  const int n = ProgressRecord::kEntriesPerSegment * 2 + 5;
  std::string expected;
  {
    ProgressRecord record("localversion_map");
    record.Load();
    for (int i = 0; i < n; ++i) {
      record.Append("b" + std::to_string(i), "m" + std::to_string(i));
      if (i % 3 == 0) {
        ASSERT_TRUE(record.Flush());
      }
      // The parentheses make the right side a std::string; without them two character pointers
      // would be added, which does not compile.
      expected += (i ? "|" : "") + ("b" + std::to_string(i)) + ",m" + std::to_string(i);
    }
    ASSERT_TRUE(record.Flush());
    EXPECT_EQ(record.text(), expected);
  }
  engine::PlayerPrefs::Close();  // read back from disk
  ProgressRecord again("localversion_map");
  EXPECT_EQ(again.Load(), expected);
  EXPECT_EQ(ParseProgressRecord(again.text()).size(), static_cast<size_t>(n));
  // Appending after a reload continues the last segment.
  again.Append("z", "1");
  ASSERT_TRUE(again.Flush());
  EXPECT_EQ(ProgressRecord("localversion_map").Load(), expected + "|z,1");

  again.Clear();
  ASSERT_TRUE(engine::PlayerPrefs::Save());
  EXPECT_EQ(ProgressRecord("localversion_map").Load(), "");
  // Clearing keeps the first key with an empty value but removes the numbered keys of later
  // segments.
  EXPECT_TRUE(engine::PlayerPrefs::HasKey("localversion_map"));
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("localversion_map_1"));
}

TEST_F(ProgressRecordTest, BytesWrittenGrowLinearly) {
  ProgressRecord record("r");
  record.Load();
  // The counter is shared by all records, so only the difference belongs to this one.
  uint64_t before = ProgressRecord::bytesWritten();
  const int n = 600;
  size_t total_text = 0;
  for (int i = 0; i < n; ++i) {
    record.Append("bundle" + std::to_string(i) + ".assetbundle",
                  "0123456789abcdef0123456789abcdef");
    record.Flush();
    total_text = record.text().size();
  }
  uint64_t written = ProgressRecord::bytesWritten() - before;
  // Each save rewrites one segment at most, never the whole record.
  EXPECT_LT(written, total_text * (ProgressRecord::kEntriesPerSegment / 2 + 1));
  // Rewriting the whole record at each of the 600 saves would cost about 300 times the final text;
  // the limit is a fifth of that, 60 times.
  EXPECT_LT(written * 5, total_text * static_cast<uint64_t>(n) / 2);
}

}  // namespace
}  // namespace skald

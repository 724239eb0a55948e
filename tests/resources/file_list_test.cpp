// The file list ("res_map.txt") as the start reads it and as the update reads a server's.
#include "resources/download_item.h"

#include <gtest/gtest.h>

#include "core/logger.h"
#include "engine/log.h"

namespace skald {
namespace {

// Collects whatever is logged above plain Log level, warnings included. The sink captures this, so
// TearDown has to remove it before the fixture goes away.
struct FileListTest : ::testing::Test {
  std::vector<std::string> errors;
  int sink = 0;
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    Logger::Reset();
    sink = engine::EngineLog::AddSink([this](engine::LogType t, std::string_view s) {
      if (t != engine::LogType::Log) errors.emplace_back(s);
    });
  }
  void TearDown() override { engine::EngineLog::RemoveSink(sink); }
};

// Runs each text through both parsers. The lenient one logs a bad line, skips it and keeps the
// rest; the strict one refuses the whole list at the first such line and says why.
TEST_F(FileListTest, LinesAndTheirItems) {
  struct Case {
    const char* text;
    std::vector<DownloadItem> items;  // what both parsers give
    size_t lenient_errors;
    const char* strict_error;  // null: the strict parse accepts it as well
  };
  // The rejected numbers sit just outside their ranges: 2147483648 is one more than a signed
  // 32-bit integer holds, and flags 256 and -1 lie on either side of 0 to 255. For a repeated name
  // the first line wins, so a keeps m and 1, not o and 3.
  const Case cases[] = {
      {"a.assetbundle,0f3c,1024", {{"a.assetbundle", "0f3c", 1024, 0}}, 0, nullptr},
      {"b.assetbundle,77aa,2048,1\n", {{"b.assetbundle", "77aa", 2048, 1}}, 0, nullptr},
      {"x,y\n\n", {}, 0, nullptr},  // two fields
      {"a,m,1\r\nb,n,2,255\r\n", {{"a", "m", 1, 0}, {"b", "n", 2, 255}}, 0, nullptr},
      {"a,m,1,0,extra,fields", {{"a", "m", 1, 0}}, 0, nullptr},  // after the fourth
      {"a,M5,-7", {{"a", "M5", -7, 0}}, 0, nullptr},             // signed, as stored
      {"a,m, 12 ", {{"a", "m", 12, 0}}, 0, nullptr},             // blanks around it
      {"a,m,big\nb,n,2", {{"b", "n", 2, 0}}, 1, "line 1: size 'big'"},
      {"a,m,2147483648\nb,n,2", {{"b", "n", 2, 0}}, 1, "not a 32-bit integer"},
      {"a,m,1,256\nb,n,2", {{"b", "n", 2, 0}}, 1, "flag '256'"},
      {"a,m,1,-1", {}, 1, "flag '-1'"},
      {"a,m,1\nb,n,2\na,o,3", {{"a", "m", 1, 0}, {"b", "n", 2, 0}}, 1, "line 3: a is listed twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The sink appends across cases, so the count has to start from zero for each one.
    errors.clear();
    DownloadItemMap lenient = FileList::ParseLenient(c.text);
    EXPECT_EQ(lenient.items(), c.items);
    EXPECT_EQ(errors.size(), c.lenient_errors);
    std::string error;
    auto strict = FileList::ParseStrict(c.text, &error);
    if (c.strict_error) {
      EXPECT_FALSE(strict);
      // The expected text is a fragment of the message, not the whole of it.
      EXPECT_NE(error.find(c.strict_error), std::string::npos) << error;
    } else {
      ASSERT_TRUE(strict) << error;
      EXPECT_EQ(strict->items(), c.items);
    }
  }
}

TEST_F(FileListTest, WritingAndReadingBackKeepOrderAndFlags) {
  DownloadItemMap m;
  EXPECT_TRUE(m.Add({"z.assetbundle", "ff", 10, 1}));
  EXPECT_TRUE(m.Add({"a.assetbundle", "00", 20, 0}));
  // Add refuses a name that is already present and leaves the old entry alone, whereas Set
  // replaces the entry where it stands. That is why z is written first with its original values
  // and a follows with the new ones: the order is that of insertion, not of the alphabet.
  EXPECT_FALSE(m.Add({"z.assetbundle", "ee", 1, 0}));
  m.Set({"a.assetbundle", "01", 21, 0});
  EXPECT_EQ(FileList::Write(m), "z.assetbundle,ff,10,1\na.assetbundle,01,21,0\n");
  auto back = FileList::ParseStrict(FileList::Write(m), nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->items(), m.items());
  EXPECT_TRUE(m.Find("z.assetbundle")->isBackground());
  EXPECT_TRUE(m.Remove("z.assetbundle"));
  EXPECT_FALSE(m.Contains("z.assetbundle"));
  // The entry before a has just been removed, so this checks that a lookup by name still reaches
  // the right item after the positions shift.
  ASSERT_TRUE(m.Find("a.assetbundle"));
  EXPECT_EQ(m.Find("a.assetbundle")->md5, "01");
}

}  // namespace
}  // namespace skald

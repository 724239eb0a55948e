// Tests of grid file encoding and the import of benchmark ".map" and ".scen" files.
#include "world/grid_file.h"

#include <gtest/gtest.h>

#include "world/map_manager.h"

namespace skald {
namespace {

// Runs the map importer and the scenario parser on short texts held in the source, with no file
// read from disk. A good map text must turn into the same bytes that EncodeGridFile gives for a
// hand-written flag list, and those bytes must load into MapManager. Refused input must give a
// false result and leave an exact message in the caller's error string.
TEST(GridFileTest, ImportsOctileMapsRowByRow) {
  std::string error;
  auto bytes = ImportOctileMap(
      "type octile\r\nheight 3\r\nwidth 4\r\nmap\r\n.G@S\r\nOTW.\r\n....\r\n", &error);
  ASSERT_TRUE(bytes) << error;
  // Flags run row by row, cell (m, n) at index m + n * 4. '@', 'O', 'T' and 'W' become 1, while
  // '.', 'G' and 'S' become 0; the '\r' before each line end must not count as a cell.
  EXPECT_EQ(*bytes, EncodeGridFile(4, 3, {0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(MapManager::instance()->LoadMapBytes(*bytes, "imported"));
  EXPECT_TRUE(MapManager::instance()->isMNBlocked(2, 0));  // the k-th row is row n = k
  EXPECT_FALSE(MapManager::instance()->isMNBlocked(3, 0));
  EXPECT_TRUE(MapManager::instance()->isMNBlocked(0, 1));
  // Width before height, no final line end.
  EXPECT_EQ(ImportOctileMap("type octile\nwidth 2\nheight 1\nmap\n.@", &error),
            EncodeGridFile(2, 1, {0, 1}));
}

TEST(GridFileTest, MalformedMapsAreRefusedWithTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "line 1: expected 'type octile'"},
      {"height 1\nwidth 1\nmap\n.", "line 1: expected 'type octile'"},
      {"type tile\nheight 1\nwidth 1\nmap\n.",
       "line 1: only 'type octile' maps can be imported, not 'type tile'"},
      {"type octile\nheight 0\nwidth 1\nmap\n",
       "line 2: expected 'height N' and 'width N' with N from 1 to 32767, got 'height 0'"},
      {"type octile\nheight 2\nheight 2\nmap\n",
       "line 3: expected 'height N' and 'width N' with N from 1 to 32767, got 'height 2'"},
      {"type octile\nheight 1\nwidth 40000\nmap\n",
       "line 3: expected 'height N' and 'width N' with N from 1 to 32767, got 'width 40000'"},
      {"type octile\nheight 1\nwidth 1\n", "line 4: expected 'map'"},
      {"type octile\nheight 2\nwidth 2\nmap\n..\n", "the map has 1 rows; its header says 2"},
      {"type octile\nheight 1\nwidth 3\nmap\n..\n", "line 5: row 0 has 2 cells; the header says 3"},
      {"type octile\nheight 1\nwidth 3\nmap\n.x.\n", "line 5, column 1: unknown cell 'x'"},
      {"type octile\nheight 1\nwidth 1\nmap\n.\n.\n", "line 6: more rows than the header's 1"},
      {"type octile\nheight",
       "line 2: expected 'height N' and 'width N' with N from 1 to 32767, "
       "got 'height'"},
  };
  for (const Case& c : cases) {
    // Fresh in each turn, so a message left by the previous case cannot satisfy the comparison.
    std::string error;
    EXPECT_FALSE(ImportOctileMap(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

TEST(GridFileTest, ScenarioFiles) {
  std::string error;
  // The first query separates its fields with tabs, the second with spaces; both must parse.
  auto q = ParseScenario(
      "version 1\n0\tmaze.map\t128\t128\t5\t7\t9\t11\t6.24264\n"
      "3 maze.map 128 128 1 2 3 4 5\n",
      &error);
  ASSERT_TRUE(q) << error;
  ASSERT_EQ(q->size(), 2u);
  EXPECT_EQ((*q)[0].startM, 5);
  EXPECT_EQ((*q)[0].startN, 7);
  EXPECT_EQ((*q)[0].goalM, 9);
  EXPECT_EQ((*q)[0].goalN, 11);
  EXPECT_DOUBLE_EQ((*q)[0].optimal, 6.24264);
  EXPECT_EQ((*q)[1].bucket, 3);
  // Seven fields only: the goal's n and the optimal length are absent.
  EXPECT_FALSE(ParseScenario("version 1\n0 maze.map 128 128 5 7 9\n", &error));
  EXPECT_EQ(error, "line 2: not a scenario line");
}

}  // namespace
}  // namespace skald

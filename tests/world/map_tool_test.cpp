// `skald map import|route|render` and `skald run --input` as a user runs them: the built
// program on real files, its answers checked against the finders in this process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "util/png.h"
#include "world/astar_route.h"
#include "world/grid_file.h"
#include "world/map_manager.h"
#include "world/route_manager.h"

namespace skald {
namespace {

// The JSON line the tool should print for a route found here.
std::string Expected(const char* finder, const std::shared_ptr<Route>& r, int64_t passes) {
  // Spells the JSON out by hand, so spacing and key order are part of what is compared with the
  // tool's output. A null route prints "cells": null with cost 0.
  std::string out = std::string("{\"finder\": \"") + finder + "\", \"cells\": ";
  int64_t cost = 0;
  if (!r) {
    out += "null";
  } else {
    out += "[";
    const auto& p = r->GetPathPoints();
    for (size_t i = 0; i < p.size(); ++i) {
      // Path points hold floats; without the casts to int, std::to_string would print digits after
      // the decimal point.
      out += (i ? ", [" : "[") + std::to_string(int(p[i].x)) + ", " + std::to_string(int(p[i].y)) +
             "]";
      // A step that changes both coordinates costs 14, any other 10. The path (0, 0), (1, 1), (2,
      // 1) costs 14 + 10 = 24, and a single cell costs 0 because the first point has no step
      // before it.
      if (i) cost += (p[i].x != p[i - 1].x && p[i].y != p[i - 1].y) ? 14 : 10;
    }
    out += "]";
  }
  return out + ", \"cost\": " + std::to_string(cost) + ", \"passes\": " + std::to_string(passes) +
         "}\n";
}

// A walled room at columns 2 to 5, rows 2 to 4, open only toward row 5. A route from (0, 0) to (4,
// 2) has to go round the wall and enter from below. The two 'T' cells, (3, 3) and (4, 3), are
// blocked cells inside the room.
const char* kMaze =
    "type octile\nheight 6\nwidth 8\nmap\n"
    "........\n"
    ".@@@@@@.\n"
    ".@....@.\n"
    ".@.TT.@.\n"
    ".@....W.\n"
    "...G....\n";

TEST(MapToolTest, ImportsRoutesAndRendersAMap) {
  testing::TempDir dir;
  testing::WriteFile(dir / "maze.map", kMaze);
  // The / of the temporary directory binds tighter than +, so each path is joined before the
  // command line is put together.
  testing::CommandResult imp =
      testing::RunSkald("map import " + dir / "maze.map" + " -o " + dir / "maze.bytes");
  ASSERT_EQ(imp.status, 0) << imp.output;
  EXPECT_EQ(imp.output,
            "imported " + dir / "maze.map" + ": 8 x 6 cells into " + dir / "maze.bytes" + "\n");
  std::string error;
  const std::string grid = testing::ReadFile(dir / "maze.bytes");
  EXPECT_EQ(grid, *ImportOctileMap(kMaze, &error));
  // The finders in this process must search the same grid as the tool, so its output file is
  // loaded here before any route is compared.
  ASSERT_TRUE(MapManager::instance()->LoadMapBytes(grid, "maze"));

  // Besides the plain query, the cases cover a blocked end at (4, 3) with both breadth-first
  // variants, a begin equal to its end, a blocked begin and end, and an end off the map at (-1,
  // 5).
  struct Case {
    const char* finder;
    int m0, n0, m1, n1;
  } cases[] = {
      {"astar", 0, 0, 4, 2}, {"bfs", 0, 0, 4, 2}, {"bfs-ex", 0, 0, 4, 3}, {"bfs", 0, 0, 4, 3},
      {"astar", 2, 2, 2, 2}, {"bfs", 2, 2, 2, 2}, {"astar", 1, 1, 3, 3},  {"astar", 0, 5, -1, 5},
  };
  std::string queries;
  for (const Case& c : cases) {
    const std::string q = std::to_string(c.m0) + " " + std::to_string(c.n0) + " " +
                          std::to_string(c.m1) + " " + std::to_string(c.n1);
    testing::CommandResult r = testing::RunSkald("map route " + dir / "maze.bytes" + " " + q +
                                                 " --finder " + c.finder + " --json");
    std::shared_ptr<Route> route;
    int64_t passes = 0;
    if (std::string(c.finder) == "astar") {
      route = AStarRoute::instance()->RoutePath(c.m0, c.n0, c.m1, c.n1);
      // The pass count belongs to the finder's latest search, so it is read before another one
      // starts.
      passes = AStarRoute::instance()->depth;
    } else {
      route = RouteManager::instance()->route2(c.m0, c.n0, c.m1, c.n1,
                                               std::string(c.finder) == "bfs-ex", false);
      passes = RouteManager::instance()->lastPasses();
    }
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, Expected(c.finder, route, passes)) << c.finder << " " << q;
    // Three cases use plain bfs; their queries are collected for the run with a query file.
    if (std::string(c.finder) == "bfs") queries += q + "\n";
  }

  // Many queries in one run: one line each; the benchmark map itself loads as well.
  testing::WriteFile(dir / "q.txt", "# begin end\n" + queries + "\n");
  testing::CommandResult many = testing::RunSkald("map route " + dir / "maze.map" + " --queries " +
                                                  dir / "q.txt" + " --finder bfs");
  EXPECT_EQ(many.status, 0) << many.output;
  // One line for each of the three bfs queries: the '#' line and the empty last line of the file
  // must produce no output.
  EXPECT_EQ(std::count(many.output.begin(), many.output.end(), '\n'), 3);
  // The first collected query is repeated through route(), which must give the same path and pass
  // count as the tool's bfs finder.
  auto first = RouteManager::instance()->route(0, 0, 4, 2);
  EXPECT_EQ(many.output.substr(0, many.output.find('\n') + 1),
            Expected("bfs", first, RouteManager::instance()->lastPasses()));

  // Plain text.
  testing::CommandResult text = testing::RunSkald("map route " + dir / "maze.bytes" + " 2 2 2 2");
  // Without --finder the tool uses astar, and without --json it prints this form. A begin equal to
  // its end is one cell, no cost and one pass.
  EXPECT_EQ(text.output, "finder astar\ncells 1\n(2, 2)\ncost 0\npasses 1\n");

  // The picture: 4 x 4 pixels a cell, row 0 at the top, the route over the grid.
  testing::CommandResult pic = testing::RunSkald("map render " + dir / "maze.bytes" + " -o " +
                                                 dir / "maze.png" + " --route 0 0 4 2 --scale 4");
  ASSERT_EQ(pic.status, 0) << pic.output;
  std::string bytes = testing::ReadFile(dir / "maze.png");
  auto img = png::Decode(std::vector<uint8_t>(bytes.begin(), bytes.end()), &error);
  ASSERT_TRUE(img) << error;
  // Eight columns at 4 pixels make 32, and six rows make 24.
  EXPECT_EQ(img->width, 32);
  EXPECT_EQ(img->height, 24);
  // Samples one pixel in from the cell's top left corner, with 32 pixels a row and 4 bytes a
  // pixel. Cell (4, 2) is pixel (17, 9), at byte (9 * 32 + 17) * 4 = 1220.
  auto pixel = [&](int m, int n) {
    const uint8_t* p = &img->rgba[((n * 4 + 1) * 32 + m * 4 + 1) * 4];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(pixel(1, 1), (std::vector<int>{38, 40, 48}));     // blocked
  EXPECT_EQ(pixel(3, 5), (std::vector<int>{236, 233, 222}));  // walkable ('G')
  EXPECT_EQ(pixel(0, 0), (std::vector<int>{255, 204, 0}));    // start
  EXPECT_EQ(pixel(4, 2), (std::vector<int>{0, 160, 255}));    // end
  auto route = AStarRoute::instance()->RoutePath(0, 0, 4, 2);
  // The middle cell of the path, away from both ends, since the begin and end cells have colours
  // of their own.
  const engine::Vec2 mid = route->GetPathPoints()[route->getMNCount() / 2];
  EXPECT_EQ(pixel(int(mid.x), int(mid.y)), (std::vector<int>{214, 32, 40}));
}

TEST(MapToolTest, BadInputIsAClearError) {
  testing::TempDir dir;
  testing::WriteFile(dir / "bad.map", "type octile\nheight 2\nwidth 2\nmap\n..\n.?\n");
  // The header says 5 x 5, which needs 5 * 5 + 4 = 29 bytes, but one cell byte follows it. The
  // explicit length keeps the NUL bytes in the string.
  testing::WriteFile(dir / "short.bytes", std::string("\x05\x00\x05\x00\x00", 5));
  testing::WriteFile(dir / "q.txt", "1 2 3 4\n1 2 x 4\n");
  testing::WriteFile(dir / "ok.map", kMaze);
  // Each case is a full argument list and the text its output must contain. They cover unreadable
  // and malformed files, missing or unknown arguments, and values out of range.
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {"map import " + dir / "bad.map" + " -o " + dir / "x.bytes",
       "skald map import: " + dir / "bad.map" + ": line 6, column 1: unknown cell '?'"},
      {"map import " + dir / "none.map" + " -o " + dir / "x.bytes",
       "skald map import: cannot read '" + dir / "none.map" + "'"},
      {"map route " + dir / "short.bytes" + " 0 0 1 1",
       "skald map route: MapManager: grid file '" + dir / "short.bytes" +
           "' is 5 bytes; its 5 x 5 header needs 29"},
      {"map route " + dir / "ok.map" + " 0 0 1", "skald map route: expected four cell coordinates"},
      {"map route " + dir / "ok.map" + " 0 0 1 1 --finder dfs",
       "skald map route: --finder takes astar, bfs or bfs-ex, not 'dfs'"},
      {"map route " + dir / "ok.map" + " --queries " + dir / "q.txt",
       "skald map route: " + dir / "q.txt" + " line 2: 'x' is not a cell coordinate"},
      {"map render " + dir / "ok.map", "skald map render: -o OUT.png is required"},
      {"map render " + dir / "ok.map" + " -o " + dir / "p.png --scale 100",
       "skald map render: --scale takes a whole number from 1 to 64"},
      {"map frobnicate", "skald map: unknown subcommand 'frobnicate'"},
  };
  for (const Case& c : cases) {
    testing::CommandResult r = testing::RunSkald(c.args);
    EXPECT_NE(r.status, 0) << c.args;
    // A substring search, so the tool may print other text around the message.
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
  }
  // Two of the cases name x.bytes as their output; a refused import must not leave a file there.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.bytes"));
}

TEST(MapToolTest, RunTakesATimedInputScript) {
  testing::TempDir dir;
  // The streaming assets folder gets just a version file and a package name, with which five
  // frames must run to a clean exit.
  testing::WriteFile(dir / "sa/res_version_tiko.bytes", "1.0.0");
  testing::WriteFile(dir / "sa/AssetBundles_tikohw/package_name.bytes", "com.skald.demo");
  testing::WriteFile(dir / "in.txt", "0.1 press Jump\n0.2 axis Horizontal 1\n");
  // The second word has to be an action such as press or axis; this line gives a name where the
  // action belongs.
  testing::WriteFile(dir / "bad.txt", "0.1 jump\n");
  testing::CommandResult ok =
      testing::RunSkald("run --streaming-assets " + dir / "sa" + " --persistent " + dir / "p" +
                        " --frames 5 --quiet --input " + dir / "in.txt");
  EXPECT_EQ(ok.status, 0) << ok.output;
  testing::CommandResult bad =
      testing::RunSkald("run --streaming-assets " + dir / "sa" + " --persistent " + dir / "p" +
                        " --frames 5 --quiet --input " + dir / "bad.txt");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.output.find("--input: input script line 1: expected"), std::string::npos)
      << bad.output;
}

}  // namespace
}  // namespace skald

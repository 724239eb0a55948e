// Tests of the breadth-first routes and the route accessors. Every search is also compared
// with the plain reference of the same rules.
#include "world/route_manager.h"

#include <gtest/gtest.h>

#include "tests/world/reference_finders.h"
#include "tests/world/world_test_support.h"
#include "world/astar_route.h"

namespace skald {
namespace {

using reference::Cells;
using testing::LoadGrid;
using testing::LoadOpenGrid;

std::optional<Cells> Bfs(int32_t bm, int32_t bn, int32_t em, int32_t en, bool ex) {
  auto route = RouteManager::instance()->route2(bm, bn, em, en, ex, false);
  reference::BreadthFirst ref;
  std::optional<Cells> expected = ref.route2(bm, bn, em, en, ex);
  EXPECT_EQ(route != nullptr, expected.has_value());
  EXPECT_EQ(RouteManager::instance()->lastPasses(), ref.passes());
  if (!route) return std::nullopt;
  Cells cells;
  for (const engine::Vec2& p : route->GetPathPoints()) {
    cells.emplace_back(int32_t(p.x), int32_t(p.y));
  }
  EXPECT_EQ(cells, *expected) << bm << "," << bn << " -> " << em << "," << en;
  return cells;
}

TEST(RouteManagerTest, SmallCases) {
  LoadGrid({
      "..........",
      "....#.....",
      "....#.....",
      "....#.###.",
      "....#.#.#.",
      "......###.",
  });
  RouteManager::instance()->init();
  struct Case {
    const char* what;
    int32_t bm, bn, em, en;
    bool ex;
    std::optional<Cells> route;
  } cases[] = {
      {"equal cells", 5, 5, 5, 5, false, std::nullopt},
      {"equal cells, end may be blocked", 5, 5, 5, 5, true, std::nullopt},
      {"open ground, begin left out", 0, 0, 3, 1, false, Cells{{1, 0}, {2, 0}, {3, 1}}},
      {"blocked end", 3, 2, 4, 2, false, std::nullopt},
      {"blocked end reached by routeex", 3, 2, 4, 2, true, Cells{{4, 2}}},
      {"end off the map", 0, 0, -1, 0, false, std::nullopt},
      {"walled-in end", 0, 0, 7, 4, false, std::nullopt},
      {"begin on a blocked cell", 4, 1, 3, 1, false, Cells{{3, 1}}},
      // Keys are limited to the map: the begin cell's key is that of (0, 2), and its
      // off-map neighbours mark (0, 1) and (0, 3) before they are reached.
      {"begin off the map", -1, 2, 1, 2, false, std::nullopt},
      {"begin beside the map", -1, 2, 3, 0, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Bfs(c.bm, c.bn, c.em, c.en, c.ex), c.route);
  }
  // Around the wall in column 4 (rows 1 .. 4): the fewest steps, diagonals count one.
  std::optional<Cells> around = Bfs(3, 3, 5, 3, false);
  ASSERT_TRUE(around);
  EXPECT_EQ(around->size(), 4u);
  EXPECT_EQ(around->back(), (std::pair{5, 3}));
  // routeex into the enclosed cell (7, 4) still fails: its neighbours are all blocked.
  EXPECT_FALSE(Bfs(0, 0, 7, 4, true));
  // The A* route through route3: start included, one point for equal cells.
  auto a = RouteManager::instance()->route3(5, 5, 5, 5, false, true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->getMNCount(), 1);
  EXPECT_EQ(RouteManager::instance()->route3(0, 0, 3, 1, true, false)->getMNCount(), 4);
}

TEST(RouteManagerTest, DiagonalsNeedNoFreeCellsBesideThem) {
  LoadGrid({
      ".#.",
      "#..",
      "...",
  });
  EXPECT_EQ(Bfs(0, 0, 1, 1, false), (Cells{{1, 1}}));
}

TEST(RouteManagerTest, SearchesAtTheEdgesOfTheCoordinateSpace) {
  // 1300 x 1201: row 1199 and column 1199 are the last the finders use; keys past them are
  // limited to them, and nothing is read or marked outside the arrays.
  LoadOpenGrid(1300, 1201);
  MapManager* map = MapManager::instance();
  map->setMapTitle(1199, 5, 1);
  Bfs(1190, 1199, 1199, 1195, false);
  Bfs(1195, 1195, 1199, 1199, false);
  // routeex to a cell past column 1199: its key is that of (1199, 5), so the route ends
  // where the search first meets that key.
  std::optional<Cells> r = Bfs(1195, 5, 1250, 5, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(RouteManager::calcKey(r->back().first, r->back().second),
            RouteManager::calcKey(1250, 5));
  EXPECT_FALSE(Bfs(1195, 5, 1250, 5, false));
  EXPECT_TRUE(Bfs(1198, 1198, 1300, 1300, true));
  EXPECT_TRUE(Bfs(1, 1, -5, -5, true));
  // Far beyond any map: refused.
  testing::LogCapture log;
  EXPECT_EQ(RouteManager::instance()->route(0, 0, 2'000'000'000, 0), nullptr);
  EXPECT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(RouteManager::calcKey(-3, 1500), 1199 * 1200);
  EXPECT_EQ(RouteManager::calcKey(1500, -3), 1199);
}

TEST(RouteManagerTest, NoPathAndNoGrid) {
  // Searching without init and without a grid: the arrays are made on first use; every
  // neighbour is off the map.
  EXPECT_FALSE(Bfs(0, 0, 1, 1, false));
  // routeex accepts the end's key wherever it is.
  EXPECT_EQ(Bfs(0, 0, 1, 1, true), (Cells{{1, 1}}));
  EXPECT_FALSE(Bfs(0, 0, 2, 2, true));
}

// Finders hand a route out again once no one holds it: a held route keeps its cells through
// later searches (more of them than the pool has routes), a dropped one is reused.
TEST(RouteManagerTest, HeldRoutesAreNotReused) {
  LoadOpenGrid(40, 40);
  struct Finder {
    const char* name;
    std::shared_ptr<Route> (*find)(int32_t, int32_t, int32_t, int32_t);
  } finders[] = {
      {"bfs", [](int32_t a, int32_t b, int32_t c,
                 int32_t d) { return RouteManager::instance()->route(a, b, c, d); }},
      {"astar", [](int32_t a, int32_t b, int32_t c,
                   int32_t d) { return AStarRoute::instance()->RoutePath(a, b, c, d); }},
  };
  for (const Finder& f : finders) {
    SCOPED_TRACE(f.name);
    std::vector<std::shared_ptr<Route>> held;
    std::vector<std::vector<engine::Vec2>> cells;
    for (int32_t i = 0; i < 12; ++i) {
      held.push_back(f.find(1, 1, 5 + i, 3));
      ASSERT_TRUE(held.back());
      cells.push_back(held.back()->GetPathPoints());
      // Taken and dropped at once: free for the next search.
      auto dropped = f.find(2, 2, 30, 30 - i);
      ASSERT_TRUE(dropped && dropped->getMNCount() > 0);
      int32_t m = 0, n = 0;
      dropped->getNextMN(m, n);
    }
    for (size_t i = 0; i < held.size(); ++i) {
      ASSERT_EQ(held[i]->GetPathPoints().size(), cells[i].size()) << i;
      for (size_t j = 0; j < cells[i].size(); ++j) {
        EXPECT_EQ(held[i]->GetPathPoints()[j].x, cells[i][j].x) << i << "/" << j;
        EXPECT_EQ(held[i]->GetPathPoints()[j].y, cells[i][j].y) << i << "/" << j;
      }
    }
    const Route* first = nullptr;
    {
      auto r = f.find(3, 3, 9, 9);
      first = r.get();
    }
    EXPECT_EQ(f.find(3, 3, 9, 9).get(), first);
  }
}

TEST(RouteTest, AccessorsTakeCellsFromTheEnd) {
  // Producers pass (c, b, a); the route stores a, b, c.
  auto r = Route::create({{3, 30}, {2, 20}, {1, 10}});
  ASSERT_EQ(r->getMNCount(), 3);
  EXPECT_EQ(r->GetPathPoints().front(), (engine::Vec2{1, 10}));
  int32_t m = -1, n = -1;
  r->queryNextMN(m, n);
  EXPECT_EQ(std::pair(m, n), std::pair(3, 30));
  r->queryNextMN2(m, n);
  EXPECT_EQ(std::pair(m, n), std::pair(2, 20));
  r->queryMN(2, m, n);
  EXPECT_EQ(std::pair(m, n), std::pair(1, 10));
  r->queryMN(0, m, n);
  EXPECT_EQ(std::pair(m, n), std::pair(3, 30));
  m = n = -1;
  r->queryMN(3, m, n);
  r->queryMN(-1, m, n);
  EXPECT_EQ(std::pair(m, n), std::pair(-1, -1));
  r->getNextMN(m, n);
  EXPECT_EQ(std::pair(m, n), std::pair(3, 30));
  EXPECT_EQ(r->getMNCount(), 2);
  r->getNextMN(m, n);
  r->queryNextMN2(m, n);  // one point left: unchanged
  EXPECT_EQ(std::pair(m, n), std::pair(2, 20));
  r->getNextMN(m, n);
  EXPECT_EQ(std::pair(m, n), std::pair(1, 10));
  m = n = 77;
  r->getNextMN(m, n);
  r->queryNextMN(m, n);
  EXPECT_EQ(std::pair(m, n), std::pair(77, 77));
  EXPECT_EQ(Route::create({})->getMNCount(), 0);
  // Stored as floats, answered truncated.
  auto f = Route::FromStartSide({{2.9f, -0.5f}});
  f->queryNextMN(m, n);
  EXPECT_EQ(std::pair(m, n), std::pair(2, 0));
}

}  // namespace
}  // namespace skald

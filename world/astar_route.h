// A* path finding over the map grid: eight neighbours, straight steps 10, diagonal steps 14,
// the octile estimate, at most 49,999 passes.
//
// Routes are exactly those of the plain algorithm — a point queue of every neighbour,
// blocked and closed ones included, dropped only when they come off the binary heap, so ties
// between equal estimates fall as the heap's sift rules make them. What makes it fast leaves
// that sequence intact: a queued point is one 8-byte heap entry (its estimate, its cell and
// the direction it came from; its cost follows from the estimate), the parent of an expanded
// cell is kept per cell, the closed set is stamped with a search number (a search touches
// only the cells it closes), cell flags come straight from the grid's flat tile block, and
// the heap keeps its storage. After warm-up a search allocates nothing (see RoutePool).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "world/map_manager.h"
#include "world/route.h"

namespace skald {

// One point of an answer: its cell, its cost from the start, cost plus estimate, and the
// index in `pointPool` of the point it was reached from (-1 for the start).
struct OpenPoint {
  int32_t m = 0;
  int32_t n = 0;
  int32_t cost = 0;
  int32_t pred = 0;
  int32_t father = -1;

  OpenPoint() = default;
  OpenPoint(int32_t m, int32_t n, int32_t endm, int32_t endn, int32_t cost, int32_t father);
};

class AStarRoute : public Singleton<AStarRoute> {
 public:
  static constexpr int32_t M_MAX = 1200;
  static constexpr int32_t N_MAX = 1200;
  static constexpr int32_t depthLimit = 50000;
  // Searches refuse cells this far out, where estimates would overflow.
  static constexpr int32_t kCoordinateLimit = 10'000'000;

  static constexpr int32_t dir[8][2] = {{1, 0}, {0, 1},  {-1, 0},  {0, -1},
                                        {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  static constexpr int32_t cost[8] = {10, 10, 10, 10, 14, 14, 14, 14};

  AStarRoute();

  // The route from the begin cell to the end cell (or to where the search stopped), start
  // included; no points when nothing was found.
  std::shared_ptr<Route> RoutePath(int32_t beginM, int32_t beginN, int32_t endM, int32_t endN);
  // The answer as indexes into `pointPool`, end point first; empty when nothing was found.
  std::vector<int32_t> findway(int32_t startM, int32_t startN, int32_t endM, int32_t endN);
  void reset();
  // Off 0 .. 1199, no tile, flag 1, or closed by the current search.
  bool inBarrierAndCloseList(int32_t pM, int32_t pN);

  // Developer self-test: random barriers (one cell in ten), a search from (11, 11) to
  // (50, 99), the picture written to "data.txt" in the persistent data folder.
  void TestFindPath();
  void createMap();
  void printMap();

  void Dispose() override {}

  // Passes of the search loop taken by the current search.
  int32_t depth = 0;
  // The points of the last findway's answer.
  std::vector<OpenPoint> pointPool;
  // Points in the queue when the last search ended.
  int32_t openCount() const { return static_cast<int32_t>(heap_size_); }

 private:
  // A queued point: `pred` orders the heap; `cell` packs m + 1, n + 1 (11 bits each) and the
  // direction it was reached in (8: the start).
  struct Entry {
    uint32_t cell;
    int32_t pred;
  };
  static constexpr uint32_t kFromStart = 8;

  // Runs the search; true with the answer's entry, false when the queue ran empty.
  bool Search(int32_t startM, int32_t startN, int32_t endM, int32_t endN, Entry* answer);
  // The answer's cells, end first.
  void Walk(const Entry& answer, std::vector<std::pair<int32_t, int32_t>>& cells) const;
  bool Barrier(int32_t m, int32_t n) const;
  void BindGrid();
  bool CheckRange(int32_t startM, int32_t startN, int32_t endM, int32_t endN) const;

  std::vector<Entry> heap_;  // storage; the first heap_size_ are the queue
  size_t heap_size_ = 0;
  // closeAndBarrierList: a cell is closed when its stamp equals the current search's.
  std::vector<uint16_t> closed_;
  std::vector<uint8_t> parent_dir_;  // for closed cells: the direction they were reached in
  uint16_t stamp_ = 1;
  const MapTileAttr* tiles_ = nullptr;
  int32_t width_ = 0, lim_m_ = 0, lim_n_ = 0;
  std::vector<std::pair<int32_t, int32_t>> walk_;  // scratch for routes
  RoutePool routes_;
  std::vector<char16_t> mapBuffer;  // the self-test's picture
};

}  // namespace skald

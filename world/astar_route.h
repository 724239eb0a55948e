// A* path finding over the map grid: eight neighbours, straight steps 10, diagonal steps 14,
// the octile estimate, at most 49,999 passes.
//
// Routes are exactly those of the plain algorithm — every neighbour is queued, blocked and
// closed ones included, and dropped only when it comes off the queue, so ties between equal
// estimates fall as the heap's sift rules make them. What makes it fast leaves that intact:
// the closed set is stamped with a search number (a search touches only the cells it
// closes), cell flags come straight from the grid's flat tile block, the heap holds each
// point's estimate beside its index, and the point pool and the heap keep their storage.
// After warm-up a search allocates only its route.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "world/map_manager.h"
#include "world/max_heap.h"
#include "world/route.h"

namespace skald {

struct OpenPoint {
  int32_t m = 0;
  int32_t n = 0;
  int32_t cost = 0;  // from the start
  int32_t pred = 0;  // cost plus the octile estimate to the end
  int32_t father = -1;

  OpenPoint() = default;
  OpenPoint(int32_t m, int32_t n, int32_t endm, int32_t endn, int32_t cost, int32_t father);
};

// What the heap stores: a pool index and that point's `pred`, so comparing needs no pool
// read. The smaller `pred` is the greater element.
struct OpenPointCompare {
  int32_t index = 0;
  int32_t pred = 0;
  int CompareTo(const OpenPointCompare& other) const {
    return pred < other.pred ? 1 : (pred == other.pred ? 0 : -1);
  }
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
  // Pool indexes of the answer, end point first; empty when nothing was found. Callers run
  // reset() first.
  std::vector<int32_t> findway(int32_t startM, int32_t startN, int32_t endM, int32_t endN);
  void reset();
  // Off 0 .. 1199, no tile, flag 1, or closed by the current search.
  bool inBarrierAndCloseList(int32_t pM, int32_t pN);
  int32_t createOpenPoint(int32_t m, int32_t n, int32_t endm, int32_t endn, int32_t cost,
                          int32_t father);
  void open(int32_t openPointIndex, int32_t endM, int32_t endN);

  // Developer self-test: random barriers (one cell in ten), a search from (11, 11) to
  // (50, 99), the picture written to "data.txt" in the persistent data folder.
  void TestFindPath();
  void createMap();
  void printMap();

  void Dispose() override {}

  // Passes of the search loop taken by the current search.
  int32_t depth = 0;
  // Every point created by the current search; shared by all instances.
  static inline std::vector<OpenPoint> pointPool;
  PriorityQueue<OpenPointCompare> openlist;

 private:
  // The answer's pool index, or -1.
  int32_t Search(int32_t startM, int32_t startN, int32_t endM, int32_t endN);
  // The same test on the grid as bound for this search.
  bool Barrier(int32_t m, int32_t n) const;
  // Reads the grid's block and shape once per search.
  void BindGrid();
  bool CheckRange(int32_t startM, int32_t startN, int32_t endM, int32_t endN) const;

  // closeAndBarrierList: a cell is closed when its stamp equals the current search's.
  std::vector<uint16_t> closed_;
  uint16_t stamp_ = 1;
  // The grid as bound for the current search.
  const MapTileAttr* tiles_ = nullptr;
  int32_t width_ = 0, lim_m_ = 0, lim_n_ = 0;
  std::vector<char16_t> mapBuffer;  // the self-test's picture, made on first use
};

}  // namespace skald

// Breadth-first routes over the map grid: eight neighbours, every step counting one, ties
// decided by the neighbour order. `route3` hands the request to the A* finder.
//
// The visited marks are stamped with a search number, so a search touches only the cells it
// looks at; the queue keeps its storage between searches.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/singleton.h"
#include "world/map_manager.h"
#include "world/route.h"

namespace skald {

struct RouteCell {
  int32_t m = 0;
  int32_t n = 0;
  int32_t g = 0;           // steps from the begin cell
  int32_t parentIdx = -1;  // index in the queue of the cell this one was reached from
};

class RouteManager : public Singleton<RouteManager> {
 public:
  static constexpr int32_t M_MAX = 1200;
  static constexpr int32_t N_MAX = 1200;
  // Neighbour offsets in the order they are examined.
  static constexpr int32_t POSITION_ARRAY[8][2] = {{0, -1}, {1, 0},  {0, 1},   {-1, 0},
                                                   {1, 1},  {1, -1}, {-1, -1}, {-1, 1}};
  // Searches refuse cells this far out.
  static constexpr int32_t kCoordinateLimit = 10'000'000;

  // Makes the arrays; searches make them on first use when it was not called.
  void init();
  // Null for equal cells, a blocked or off-map end, or no path.
  std::shared_ptr<Route> route(int32_t beginM, int32_t beginN, int32_t endM, int32_t endN);
  // The same, but the end cell may be blocked or off the map.
  std::shared_ptr<Route> routeex(int32_t beginM, int32_t beginN, int32_t endM, int32_t endN);
  // The route holds the cells after the begin cell up to the end cell. `isHangup` has no
  // effect.
  std::shared_ptr<Route> route2(int32_t beginM, int32_t beginN, int32_t endM, int32_t endN,
                                bool ignoreTarBlock, bool isHangup);
  // The A* route (start included); both flags are ignored.
  std::shared_ptr<Route> route3(int32_t beginM, int32_t beginN, int32_t endM, int32_t endN,
                                bool ignoreTarBlock, bool isHangup);
  void reset();
  // m and n each limited to 0 .. 1199, then m + n * 1200.
  static int32_t calcKey(int32_t m, int32_t n);

  void Dispose() override {}

  // Head and tail of the queue of the current search.
  int32_t m_nCurIndex = 0;
  int32_t m_nLastIndex = 0;
  // The queue of the last search (its first m_nLastIndex + 1 elements).
  const std::vector<RouteCell>& cells() const { return m_pRouteCellArray; }
  // Cells the last route2 call took from its queue (0 when it answered before searching).
  int32_t lastPasses() const { return passes_; }

 private:
  bool Accepted(int32_t m, int32_t n) const;
  std::vector<RouteCell> m_pRouteCellArray;
  std::vector<uint16_t> m_pFlagArray;  // a key is marked when its stamp is the current one
  uint16_t stamp_ = 1;
  int32_t passes_ = 0;
  const MapTileAttr* tiles_ = nullptr;
  int32_t width_ = 0, lim_m_ = 0, lim_n_ = 0;
  RoutePool routes_;
};

}  // namespace skald

// Breadth-first routes.
#include "world/route_manager.h"

#include <algorithm>

#include "core/logger.h"
#include "world/astar_route.h"

namespace skald {
namespace {
// Searches the grid outward from the begin cell, using an array as a queue: cells are taken at the
// head, unseen free neighbours are appended at the tail, and each entry keeps its parent's index.
// Once the end cell is appended, the parents are followed back to fill a pooled Route. Each search
// first calls reset, which renews the marks and the map limits that the neighbour tests rely on.
constexpr size_t kCells = size_t(RouteManager::M_MAX) * RouteManager::N_MAX;
}

void RouteManager::init() {
  if (m_pFlagArray.size() != kCells) m_pFlagArray.assign(kCells, 0);
  // The queue grows to what searches need; every key is queued at most once.
  if (m_pRouteCellArray.size() < 4096) m_pRouteCellArray.resize(4096);
}

int32_t RouteManager::calcKey(int32_t m, int32_t n) {
  // Clamping keeps every key inside the mark array: (3, 2) gives 2403, while (-5, 2) shares key
  // 2400 with (0, 2).
  return std::clamp(m, 0, M_MAX - 1) + std::clamp(n, 0, N_MAX - 1) * M_MAX;
}

void RouteManager::reset() {
  init();
  m_nCurIndex = 0;
  m_nLastIndex = 0;
  // A new stamp outdates all marks without clearing them. After 65535 the 16-bit value wraps to 0
  // and marks of old searches could match again, so the array is cleared and 0 stays reserved for
  // unmarked.
  if (++stamp_ == 0) {
    std::fill(m_pFlagArray.begin(), m_pFlagArray.end(), 0);
    stamp_ = 1;
  }
  const MapManager* map = MapManager::instance();
  tiles_ = map->tiles.get();
  width_ = map->width;
  lim_m_ = std::clamp(map->width, 0, M_MAX);
  lim_n_ = std::clamp(map->height, 0, N_MAX);
  if (!tiles_ || width_ <= 0) {
    lim_m_ = lim_n_ = 0;
  } else {
    // Only complete rows count: 57 tiles at width 10 give 5 rows, which keeps tile indexes within
    // the tile count.
    lim_n_ = static_cast<int32_t>(std::min<size_t>(lim_n_, map->tileCount() / size_t(width_)));
  }
}

bool RouteManager::Accepted(int32_t m, int32_t n) const {
  // The unsigned cast turns a negative coordinate into a huge number, so one comparison checks
  // both ends of the range.
  return static_cast<uint32_t>(m) < static_cast<uint32_t>(lim_m_) &&
         static_cast<uint32_t>(n) < static_cast<uint32_t>(lim_n_) &&
         tiles_[size_t(m) + size_t(n) * size_t(width_)].flag != 1;
}

std::shared_ptr<Route> RouteManager::route(int32_t beginM, int32_t beginN, int32_t endM,
                                           int32_t endN) {
  return route2(beginM, beginN, endM, endN, false, false);
}

std::shared_ptr<Route> RouteManager::routeex(int32_t beginM, int32_t beginN, int32_t endM,
                                             int32_t endN) {
  return route2(beginM, beginN, endM, endN, true, false);
}

std::shared_ptr<Route> RouteManager::route3(int32_t beginM, int32_t beginN, int32_t endM,
                                            int32_t endN, bool, bool) {
  return AStarRoute::instance()->RoutePath(beginM, beginN, endM, endN);
}

std::shared_ptr<Route> RouteManager::route2(int32_t beginM, int32_t beginN, int32_t endM,
                                            int32_t endN, bool ignoreTarBlock, bool) {
  passes_ = 0;
  if (beginM == endM && beginN == endN) return nullptr;
  for (int32_t v : {beginM, beginN, endM, endN}) {
    if (v < -kCoordinateLimit || v > kCoordinateLimit) {
      Logger::LogError("RouteManager: cell ({0}, {1}) to ({2}, {3}) lies too far off the map",
                       beginM, beginN, endM, endN);
      return nullptr;
    }
  }
  if (!ignoreTarBlock && MapManager::instance()->isMNBlocked(endM, endN)) return nullptr;
  reset();
  // An end off the grid is matched by its clamped key, so a search for (-5, 2) can end at (0, 2).
  const int32_t end_key = calcKey(endM, endN);
  // The queue's storage is used up to m_nLastIndex; it grows by doubling and keeps its size.
  std::vector<RouteCell>& storage = m_pRouteCellArray;
  if (storage.size() < 4096) storage.resize(4096);
  RouteCell* q = storage.data();
  q[0] = {beginM, beginN, 0, -1};
  uint16_t* marks = m_pFlagArray.data();
  const uint16_t stamp = stamp_;
  marks[calcKey(beginM, beginN)] = stamp;
  // Cells with all eight neighbours on the grid and inside the coordinate space take the
  // short way: neighbour keys and tiles at fixed offsets, no limits to apply.
  int32_t key_step[8], tile_step[8];
  for (int i = 0; i < 8; ++i) {
    key_step[i] = POSITION_ARRAY[i][0] + POSITION_ARRAY[i][1] * M_MAX;
    tile_step[i] = POSITION_ARRAY[i][0] + POSITION_ARRAY[i][1] * width_;
  }
  // With a limit of 10 this is 8, and the unsigned test in the loop passes m from 1 to 8. A limit
  // under 3 has no inner cells.
  const uint32_t inner_m = lim_m_ >= 3 ? uint32_t(lim_m_ - 2) : 0;
  const uint32_t inner_n = lim_n_ >= 3 ? uint32_t(lim_n_ - 2) : 0;
  const MapTileAttr* tiles = tiles_;
  int32_t last = 0;
  int32_t cur = 0;
  int32_t found = -1;
  while (found < 0 && cur <= last) {
    // One cell appends at most eight entries, so making room here covers the whole pass. q is
    // fetched again because resize may move the storage.
    if (size_t(last) + 9 >= storage.size()) {
      storage.resize(storage.size() * 2);
      q = storage.data();
    }
    const int32_t at = cur++;
    const RouteCell cell = q[at];
    if (uint32_t(cell.m - 1) < inner_m && uint32_t(cell.n - 1) < inner_n) {
      const int32_t key0 = cell.m + cell.n * M_MAX;
      const MapTileAttr* tile0 = tiles + (size_t(cell.m) + size_t(cell.n) * size_t(width_));
      for (int i = 0; i < 8; ++i) {
        const int32_t k = key0 + key_step[i];
        if (marks[k] == stamp) continue;
        // Accepted or not, a key is looked at once per search.
        marks[k] = stamp;
        if (!((ignoreTarBlock && k == end_key) || tile0[tile_step[i]].flag != 1)) continue;
        q[++last] = {cell.m + POSITION_ARRAY[i][0], cell.n + POSITION_ARRAY[i][1], cell.g + 1, at};
        // Every step costs one and cells leave the queue in order of distance, so the first
        // arrival at the end has the fewest steps and the search can stop.
        if (k == end_key) {
          found = last;
          break;
        }
      }
      continue;
    }
    for (const auto& off : POSITION_ARRAY) {
      const int32_t d = cell.m + off[0];
      const int32_t e = cell.n + off[1];
      const int32_t k = calcKey(d, e);
      if (marks[k] == stamp) continue;
      marks[k] = stamp;
      if (!((ignoreTarBlock && k == end_key) || Accepted(d, e))) continue;
      q[++last] = {d, e, cell.g + 1, at};
      if (k == end_key) {
        found = last;
        break;
      }
    }
  }
  m_nCurIndex = cur;
  m_nLastIndex = last;
  passes_ = m_nCurIndex;
  if (found < 0) return nullptr;
  size_t length = 0;
  // The begin cell, whose parent is -1, is left out. The chain (2, 0), (1, 0), (0, 0) gives length
  // 2 and, filled from the back, the points (1, 0), (2, 0).
  for (int32_t i = found; q[i].parentIdx != -1; i = q[i].parentIdx) ++length;
  std::shared_ptr<Route> route = routes_.Take();
  std::vector<engine::Vec2>& points = RoutePool::Points(*route);
  points.resize(length);
  size_t put = length;
  for (int32_t i = found; q[i].parentIdx != -1; i = q[i].parentIdx) {
    points[--put] = {static_cast<float>(q[i].m), static_cast<float>(q[i].n)};
  }
  return route;
}

}  // namespace skald

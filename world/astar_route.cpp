// The A* finder.
#include "world/astar_route.h"

#include <algorithm>
#include <cstdlib>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/random.h"
#include "util/safe_file.h"

namespace skald {
namespace {

constexpr size_t kCells = size_t(AStarRoute::M_MAX) * AStarRoute::N_MAX;
constexpr int32_t kPassCap = AStarRoute::depthLimit - 1;

size_t Key(int32_t m, int32_t n) {
  return size_t(m) + size_t(n) * AStarRoute::M_MAX;
}

// The octile estimate with step costs 10 and 14.
inline int32_t Estimate(int32_t m, int32_t n, int32_t endm, int32_t endn) {
  const int32_t dm = std::abs(endm - m), dn = std::abs(endn - n);
  return dm > dn ? 10 * dm + 4 * dn : 10 * dn + 4 * dm;
}

inline uint32_t Pack(int32_t m, int32_t n, uint32_t from) {
  return uint32_t(m + 1) | (uint32_t(n + 1) << 11) | (from << 22);
}
inline int32_t CellM(uint32_t c) {
  return int32_t(c & 2047u) - 1;
}
inline int32_t CellN(uint32_t c) {
  return int32_t((c >> 11) & 2047u) - 1;
}
inline uint32_t CellFrom(uint32_t c) {
  return c >> 22;
}

}  // namespace

OpenPoint::OpenPoint(int32_t m, int32_t n, int32_t endm, int32_t endn, int32_t cost, int32_t father)
    : m(m), n(n), cost(cost), father(father) {
  const int32_t dm = std::abs(endm - m);
  const int32_t dn = std::abs(endn - n);
  pred = 14 * std::max(dm, dn) - 4 * std::abs(dm - dn) + cost;
}

AStarRoute::AStarRoute() : heap_(4096), closed_(kCells, 0), parent_dir_(kCells, 0) {}

void AStarRoute::reset() {
  depth = 0;
  pointPool.clear();
  heap_size_ = 0;
  if (++stamp_ == 0) {
    // Once every 65,535 searches the stamps wrap: start the closed set afresh.
    std::fill(closed_.begin(), closed_.end(), 0);
    stamp_ = 1;
  }
  BindGrid();
}

void AStarRoute::BindGrid() {
  const MapManager* map = MapManager::instance();
  tiles_ = map->tiles.get();
  width_ = map->width;
  lim_m_ = std::clamp(map->width, 0, M_MAX);
  lim_n_ = std::clamp(map->height, 0, N_MAX);
  // Scripts may write width and height; never read past the tile block.
  if (!tiles_ || width_ <= 0) {
    lim_m_ = lim_n_ = 0;
  } else {
    lim_n_ = static_cast<int32_t>(std::min<size_t>(lim_n_, map->tileCount() / size_t(width_)));
  }
}

bool AStarRoute::Barrier(int32_t m, int32_t n) const {
  if (static_cast<uint32_t>(m) >= static_cast<uint32_t>(lim_m_) ||
      static_cast<uint32_t>(n) >= static_cast<uint32_t>(lim_n_)) {
    return true;
  }
  return tiles_[size_t(m) + size_t(n) * size_t(width_)].flag == 1 || closed_[Key(m, n)] == stamp_;
}

bool AStarRoute::inBarrierAndCloseList(int32_t pM, int32_t pN) {
  BindGrid();
  return Barrier(pM, pN);
}

bool AStarRoute::Search(int32_t sM, int32_t sN, int32_t eM, int32_t eN, Entry* answer) {
  // The first pass takes the start point: the answer when it is the end, dropped when it is
  // blocked or off the map (the queue is then empty).
  depth = 1;
  if (sM == eM && sN == eN) {
    *answer = {Pack(0, 0, kFromStart), 0};  // decoded by the caller from the start cell
    return true;
  }
  if (Barrier(sM, sN)) return false;

  // The loop keeps the heap in locals; `heap_size_` is written back at the end. The heap is
  // stored from index 1 (children of k at 2k and 2k + 1), so two siblings always share a
  // cache line; the logical heap is the usual one from index 0.
  Entry* heap = heap_.data();
  size_t cap = heap_.size();
  size_t size = 0;
  const MapTileAttr* tiles = tiles_;
  const size_t width = size_t(width_);
  const uint32_t lim_m = uint32_t(lim_m_), lim_n = uint32_t(lim_n_);
  uint16_t* closed = closed_.data();
  uint8_t* parent = parent_dir_.data();
  const uint16_t stamp = stamp_;
  int32_t passes = 0;
  bool found = false;

  heap[++size] = {Pack(sM, sN, kFromStart), Estimate(sM, sN, eM, eN)};
  while (size > 0) {
    ++passes;
    const Entry top = heap[1];
    if (passes > kPassCap) {
      *answer = top;
      found = true;
      break;
    }
    // Take the top: the last entry sifts down from the root, never past an equal one, and
    // of two equal children the left one rises. Done bottom-up: the hole runs down the
    // path of rising children to a leaf, then the last entry climbs back past the path's
    // entries that are not smaller than it. The path's values never decrease downward, so it
    // lands where the top-down sift would stop, with far fewer unpredictable branches.
    const Entry last = heap[size--];
    if (size > 0) {
      size_t k = 1;
      for (size_t c = 2; c <= size; c = 2 * k) {
        c += (c + 1 <= size) & (heap[c].pred > heap[c + 1].pred);
        heap[k] = heap[c];
        k = c;
      }
      while (k > 1) {
        const size_t p = k / 2;
        if (heap[p].pred < last.pred) break;
        heap[k] = heap[p];
        k = p;
      }
      heap[k] = last;
    }
    const int32_t m = CellM(top.cell), n = CellN(top.cell);
    if (m == eM && n == eN) {
      *answer = top;
      found = true;
      break;
    }
    // Blocked, off-map and closed cells are dropped as they come off the queue.
    if (uint32_t(m) >= lim_m || uint32_t(n) >= lim_n) continue;
    if (tiles[size_t(m) + size_t(n) * width].flag == 1) continue;
    const size_t key = Key(m, n);
    if (closed[key] == stamp) continue;
    closed[key] = stamp;
    parent[key] = static_cast<uint8_t>(CellFrom(top.cell));

    if (size + 10 >= cap) {
      heap_.resize(cap * 2);
      heap = heap_.data();
      cap = heap_.size();
    }
    const int32_t at_cost = top.pred - Estimate(m, n, eM, eN);
    for (uint32_t i = 0; i < 8; ++i) {
      const int32_t nm = m + dir[i][0], nn = n + dir[i][1];
      const Entry e{Pack(nm, nn, i), at_cost + cost[i] + Estimate(nm, nn, eM, eN)};
      size_t k = ++size;
      while (k > 1) {
        const size_t p = k / 2;
        if (heap[p].pred <= e.pred) break;
        heap[k] = heap[p];
        k = p;
      }
      heap[k] = e;
    }
  }
  depth = passes;
  heap_size_ = size;
  return found;
}

void AStarRoute::Walk(const Entry& answer, std::vector<std::pair<int32_t, int32_t>>& cells) const {
  int32_t m = CellM(answer.cell), n = CellN(answer.cell);
  cells.emplace_back(m, n);
  for (uint32_t from = CellFrom(answer.cell); from != kFromStart;) {
    m -= dir[from][0];
    n -= dir[from][1];
    cells.emplace_back(m, n);
    from = parent_dir_[Key(m, n)];
  }
}

bool AStarRoute::CheckRange(int32_t startM, int32_t startN, int32_t endM, int32_t endN) const {
  if (startM == endM && startN == endN) return true;  // answered by the first pass
  const int32_t lim = kCoordinateLimit;
  for (int32_t v : {startM, startN, endM, endN}) {
    if (v < -lim || v > lim) {
      Logger::LogError("AStarRoute: cell ({0}, {1}) to ({2}, {3}) lies too far off the map", startM,
                       startN, endM, endN);
      return false;
    }
  }
  return true;
}

std::vector<int32_t> AStarRoute::findway(int32_t startM, int32_t startN, int32_t endM,
                                         int32_t endN) {
  std::vector<int32_t> answer;
  pointPool.clear();
  if (!CheckRange(startM, startN, endM, endN)) return answer;
  BindGrid();
  Entry e{};
  if (!Search(startM, startN, endM, endN, &e)) return answer;
  walk_.clear();
  if (startM == endM && startN == endN) {
    walk_.emplace_back(startM, startN);
  } else {
    Walk(e, walk_);
  }
  // Costs accumulate from the start, the last of the walked cells.
  std::vector<int32_t> costs(walk_.size(), 0);
  for (size_t i = walk_.size() - 1; i-- > 0;) {
    const bool diagonal =
        walk_[i].first != walk_[i + 1].first && walk_[i].second != walk_[i + 1].second;
    costs[i] = costs[i + 1] + (diagonal ? 14 : 10);
  }
  for (size_t i = 0; i < walk_.size(); ++i) {
    const int32_t father = i + 1 < walk_.size() ? static_cast<int32_t>(i + 1) : -1;
    pointPool.emplace_back(walk_[i].first, walk_[i].second, endM, endN, costs[i], father);
    answer.push_back(static_cast<int32_t>(i));
  }
  return answer;
}

std::shared_ptr<Route> AStarRoute::RoutePath(int32_t beginM, int32_t beginN, int32_t endM,
                                             int32_t endN) {
  reset();
  if (!CheckRange(beginM, beginN, endM, endN)) return routes_.Take();
  Entry e{};
  walk_.clear();
  if (Search(beginM, beginN, endM, endN, &e)) {
    if (beginM == endM && beginN == endN) {
      walk_.emplace_back(beginM, beginN);
    } else {
      Walk(e, walk_);
    }
  }
  std::shared_ptr<Route> route = routes_.Take();
  std::vector<engine::Vec2>& points = RoutePool::Points(*route);
  points.resize(walk_.size());
  for (size_t i = 0; i < walk_.size(); ++i) {
    points[walk_.size() - 1 - i] = {static_cast<float>(walk_[i].first),
                                    static_cast<float>(walk_[i].second)};
  }
  return route;
}

void AStarRoute::createMap() {
  mapBuffer.assign(kCells, u' ');
  for (int32_t m = 0; m < M_MAX; ++m) {
    for (int32_t n = 0; n < N_MAX; ++n) {
      if (engine::Random::Range(0, 10) == 0) {
        mapBuffer[size_t(m) * N_MAX + n] = u'*';
        closed_[Key(m, n)] = stamp_;
      }
    }
  }
  for (auto [m, n] : {std::pair{11, 11}, std::pair{50, 99}}) {
    mapBuffer[size_t(m) * N_MAX + n] = u' ';
    closed_[Key(m, n)] = 0;
  }
}

void AStarRoute::printMap() {
  if (mapBuffer.size() != kCells) return;
  std::string out;
  out.reserve(kCells + 2 * M_MAX);
  for (int32_t m = 0; m < M_MAX; ++m) {
    for (int32_t n = 0; n < N_MAX; ++n) out += static_cast<char>(mapBuffer[size_t(m) * N_MAX + n]);
    out += "\r\n";
  }
  const std::string path = files::Join(engine::Application::persistentDataPath(), "data.txt");
  std::string error;
  if (!files::AtomicWrite(path, out, &error)) {
    Logger::LogError("AStarRoute.printMap: cannot write '{0}': {1}", path, error);
  }
}

void AStarRoute::TestFindPath() {
  reset();
  createMap();
  for (int32_t i : findway(11, 11, 50, 99)) {
    const OpenPoint& p = pointPool[i];
    if (p.m >= 0 && p.m < M_MAX && p.n >= 0 && p.n < N_MAX) {
      mapBuffer[size_t(p.m) * N_MAX + p.n] = u'0';
    }
  }
  printMap();
}

}  // namespace skald

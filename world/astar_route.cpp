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

}  // namespace

OpenPoint::OpenPoint(int32_t m, int32_t n, int32_t endm, int32_t endn, int32_t cost, int32_t father)
    : m(m), n(n), cost(cost), father(father) {
  const int32_t dm = std::abs(endm - m);
  const int32_t dn = std::abs(endn - n);
  pred = 14 * std::max(dm, dn) - 4 * std::abs(dm - dn) + cost;
}

AStarRoute::AStarRoute() : closed_(kCells, 0) {}

void AStarRoute::reset() {
  depth = 0;
  pointPool.clear();
  openlist.Clear();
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

int32_t AStarRoute::createOpenPoint(int32_t m, int32_t n, int32_t endm, int32_t endn, int32_t c,
                                    int32_t father) {
  pointPool.emplace_back(m, n, endm, endn, c, father);
  return static_cast<int32_t>(pointPool.size() - 1);
}

void AStarRoute::open(int32_t openPointIndex, int32_t endM, int32_t endN) {
  const OpenPoint p = pointPool[openPointIndex];
  if (Barrier(p.m, p.n)) return;
  closed_[Key(p.m, p.n)] = stamp_;
  for (int i = 0; i < 8; ++i) {
    const int32_t at = createOpenPoint(p.m + dir[i][0], p.n + dir[i][1], endM, endN,
                                       p.cost + cost[i], openPointIndex);
    openlist.Enqueue({at, pointPool[at].pred});
  }
}

int32_t AStarRoute::Search(int32_t startM, int32_t startN, int32_t endM, int32_t endN) {
  const int32_t first = createOpenPoint(startM, startN, endM, endN, 0, -1);
  openlist.Enqueue({first, pointPool[first].pred});
  while (!openlist.Empty()) {
    ++depth;
    const OpenPointCompare top = openlist.Top();
    if (depth > kPassCap) return top.index;
    openlist.Dequeue();
    const OpenPoint& p = pointPool[top.index];
    if (p.m == endM && p.n == endN) return top.index;
    open(top.index, endM, endN);
  }
  return -1;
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
  if (!CheckRange(startM, startN, endM, endN)) return answer;
  BindGrid();
  for (int32_t i = Search(startM, startN, endM, endN); i != -1; i = pointPool[i].father) {
    answer.push_back(i);
  }
  return answer;
}

std::shared_ptr<Route> AStarRoute::RoutePath(int32_t beginM, int32_t beginN, int32_t endM,
                                             int32_t endN) {
  reset();
  if (!CheckRange(beginM, beginN, endM, endN)) return Route::FromStartSide({});
  const int32_t found = Search(beginM, beginN, endM, endN);
  size_t length = 0;
  for (int32_t i = found; i != -1; i = pointPool[i].father) ++length;
  std::vector<engine::Vec2> points(length);
  size_t at = length;
  for (int32_t i = found; i != -1; i = pointPool[i].father) {
    points[--at] = {static_cast<float>(pointPool[i].m), static_cast<float>(pointPool[i].n)};
  }
  return Route::FromStartSide(std::move(points));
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

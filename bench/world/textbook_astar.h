// A textbook octile A* for comparison only (its routes differ on ties): a std::priority_queue
// of the open cells, the closed and blocked test before pushing, arrays sized to the grid and
// made anew per search.
#pragma once

#include <cstdint>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "world/map_manager.h"

namespace skald::bench {

class TextbookAStar {
 public:
  // Cells from start to goal; empty when there is none.
  std::vector<std::pair<int32_t, int32_t>> Find(int32_t sm, int32_t sn, int32_t gm, int32_t gn) {
    const MapManager* map = MapManager::instance();
    const int32_t w = std::min(map->width, 1200), h = std::min(map->height, 1200);
    std::vector<std::pair<int32_t, int32_t>> out;
    auto free = [&](int32_t m, int32_t n) {
      return m >= 0 && n >= 0 && m < w && n < h && map->tiles[m + n * map->width].flag != 1;
    };
    if (!free(sm, sn)) return out;
    const size_t cells = size_t(w) * h;
    std::vector<int32_t> g(cells, INT32_MAX), parent(cells, -1);
    std::vector<char> closed(cells, 0);
    auto h_of = [&](int32_t m, int32_t n) {
      int32_t dm = std::abs(gm - m), dn = std::abs(gn - n);
      return 10 * std::max(dm, dn) + 4 * std::min(dm, dn);
    };
    using Entry = std::pair<int32_t, int32_t>;  // f, cell
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    const int32_t start = sm + sn * w;
    g[start] = 0;
    open.push({h_of(sm, sn), start});
    static const int32_t dir[8][3] = {{1, 0, 10}, {0, 1, 10},  {-1, 0, 10},  {0, -1, 10},
                                      {1, 1, 14}, {-1, 1, 14}, {-1, -1, 14}, {1, -1, 14}};
    while (!open.empty()) {
      const int32_t c = open.top().second;
      open.pop();
      if (closed[c]) continue;
      closed[c] = 1;
      const int32_t m = c % w, n = c / w;
      if (m == gm && n == gn) {
        for (int32_t i = c; i != -1; i = parent[i]) out.emplace_back(i % w, i / w);
        std::reverse(out.begin(), out.end());
        return out;
      }
      for (const auto& d : dir) {
        const int32_t nm = m + d[0], nn = n + d[1];
        if (!free(nm, nn)) continue;
        const int32_t k = nm + nn * w;
        if (closed[k]) continue;
        const int32_t ng = g[c] + d[2];
        if (ng >= g[k]) continue;
        g[k] = ng;
        parent[k] = c;
        open.push({ng + h_of(nm, nn), k});
      }
    }
    return out;
  }
};

}  // namespace skald::bench

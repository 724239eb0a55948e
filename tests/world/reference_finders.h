// Plain reference implementations of the two path finders' rules, kept apart from the fast
// ones: the A* with its closed set reallocated per search, tiles read through getMapTile and
// a heap of pool indexes compared through the pool; the breadth-first search with its
// 1,440,000 cells and flags, the flags cleared per search. Tests and benchmarks compare the
// fast finders against these cell by cell.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "world/map_manager.h"

namespace skald::reference {

using Cells = std::vector<std::pair<int32_t, int32_t>>;

// Neighbours are pushed without any check, so one cell can sit in the heap several times. Only the
// first copy popped is expanded, because open() tests the closed flag at that point. Pool indexes
// serve as node identity and father links.
class AStar {
 public:
  static constexpr int kMax = 1200;

  // Cells from the start, start included; empty when nothing was found.
  Cells RoutePath(int32_t bm, int32_t bn, int32_t em, int32_t en) {
    reset();
    std::vector<int32_t> answer = findway(bm, bn, em, en);
    Cells out;
    // findway lists indexes from the last node back to the start, so reading them in reverse gives
    // start-first order.
    for (auto it = answer.rbegin(); it != answer.rend(); ++it) {
      out.emplace_back(pool_[*it].m, pool_[*it].n);
    }
    return out;
  }
  int32_t depth() const { return depth_; }

 private:
  struct Point {
    int32_t m, n, cost, pred, father;
  };

  void reset() {
    depth_ = 0;
    pool_.clear();
    heap_.clear();
    // make_unique value-initialises the array, so every flag starts false without a separate
    // clear.
    closed_ = std::make_unique<bool[]>(size_t(kMax) * kMax);
  }

  int32_t create(int32_t m, int32_t n, int32_t em, int32_t en, int32_t cost, int32_t father) {
    int32_t dm = std::abs(em - m), dn = std::abs(en - n);
    // The estimate equals 10 per straight step and 14 per diagonal one: for dm 3 and dn 1 it is 42
    // - 8 = 34, one diagonal plus two straights.
    pool_.push_back({m, n, cost, 14 * std::max(dm, dn) - 4 * std::abs(dm - dn) + cost, father});
    return static_cast<int32_t>(pool_.size()) - 1;
  }

  // 1 when a's pred is smaller, 0 when equal, -1 when larger.
  int compare(int32_t a, int32_t b) const {
    // The order is inverted so that the max-heap keeps the smallest pred on top.
    int32_t pa = pool_[a].pred, pb = pool_[b].pred;
    return pa < pb ? 1 : (pa == pb ? 0 : -1);
  }

  void push(int32_t x) {
    heap_.push_back(x);
    size_t k = heap_.size() - 1;
    while (k > 0) {
      size_t parent = (k - 1) / 2;
      // Stopping on equality leaves the earlier entry above. Tie handling here and in pop()
      // decides which of several equally cheap routes comes out.
      if (compare(heap_[parent], heap_[k]) >= 0) break;
      std::swap(heap_[parent], heap_[k]);
      k = parent;
    }
  }

  int32_t pop() {
    int32_t top = heap_[0];
    std::swap(heap_[0], heap_.back());
    heap_.pop_back();
    size_t k = 0;
    while (2 * k + 1 < heap_.size()) {
      size_t c = 2 * k + 1;
      // The right child is taken only when strictly better, so the left one wins a tie.
      if (c + 1 < heap_.size() && compare(heap_[c], heap_[c + 1]) < 0) c = c + 1;
      if (compare(heap_[k], heap_[c]) >= 0) break;
      std::swap(heap_[k], heap_[c]);
      k = c;
    }
    return top;
  }

  bool inBarrierAndCloseList(int32_t m, int32_t n) const {
    if (m < 0 || m >= kMax || n < 0 || n >= kMax) return true;
    const MapTileAttr* t = MapManager::instance()->getMapTile(m, n);
    if (!t || t->flag == 1) return true;
    return closed_[size_t(m) * kMax + n];
  }

  void open(int32_t index, int32_t em, int32_t en) {
    // This must be a copy: create() grows pool_, which may reallocate and leave a reference
    // dangling.
    const Point p = pool_[index];
    if (inBarrierAndCloseList(p.m, p.n)) return;
    closed_[size_t(p.m) * kMax + p.n] = true;
    static const int32_t dir[8][2] = {{1, 0}, {0, 1},  {-1, 0},  {0, -1},
                                      {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    static const int32_t cost[8] = {10, 10, 10, 10, 14, 14, 14, 14};
    for (int i = 0; i < 8; ++i) {
      push(create(p.m + dir[i][0], p.n + dir[i][1], em, en, p.cost + cost[i], index));
    }
  }

  std::vector<int32_t> findway(int32_t sm, int32_t sn, int32_t em, int32_t en) {
    push(create(sm, sn, em, en, 0, -1));
    int32_t answer = -1;
    while (true) {
      answer = -1;
      if (heap_.empty()) break;
      ++depth_;
      answer = heap_[0];
      // On pass 50,000 the best open node is returned without being popped or compared with the
      // target, so the route may end short of it.
      if (depth_ > 49999) break;
      pop();
      // The target is tested before open() looks at barriers, so a blocked target can still end a
      // route, while a blocked start expands nothing.
      if (pool_[answer].m == em && pool_[answer].n == en) break;
      open(answer, em, en);
    }
    std::vector<int32_t> out;
    for (int32_t i = answer; i != -1; i = pool_[i].father) out.push_back(i);
    return out;
  }

  std::vector<Point> pool_;
  std::vector<int32_t> heap_;
  std::unique_ptr<bool[]> closed_;
  int32_t depth_ = 0;
};

// cells_ is both the queue and the route tree: cur_ is the next cell to expand, last_ the newest
// entry. An append needs a clear flag and sets it, so there is at most one entry per key and the
// array cannot overflow.
class BreadthFirst {
 public:
  static constexpr int kMax = 1200;
  BreadthFirst() : cells_(size_t(kMax) * kMax), flags_(size_t(kMax) * kMax) {}

  // The route's cells (begin cell left out), or nullopt for a null route.
  std::optional<Cells> route2(int32_t bm, int32_t bn, int32_t em, int32_t en, bool ignoreTarBlock) {
    passes_ = 0;
    if (bm == em && bn == en) return std::nullopt;
    MapManager* map = MapManager::instance();
    if (!ignoreTarBlock) {
      if (em < 0 || em >= kMax || en < 0 || en >= kMax) return std::nullopt;
      const MapTileAttr* t = map->getMapTile(em, en);
      if (!t || t->flag == 1) return std::nullopt;
    }
    cur_ = 0;
    last_ = 0;
    std::fill(flags_.begin(), flags_.end(), false);
    const int32_t end_key = key(em, en);
    cells_[0] = {bm, bn, 0, -1};
    flags_[key(bm, bn)] = true;
    // Straight steps come first. From (0, 5), the cell (0, 6) is already flagged when off-map (-1,
    // 6), which shares its key, is rejected.
    static const int32_t pos[8][2] = {{0, -1}, {1, 0},  {0, 1},   {-1, 0},
                                      {1, 1},  {1, -1}, {-1, -1}, {-1, 1}};
    int32_t found = -1;
    while (cur_ <= last_ && found < 0) {
      const Cell parent = cells_[cur_];
      const int32_t parent_idx = cur_;
      ++cur_;
      for (int i = 0; i < 8; ++i) {
        int32_t d = parent.m + pos[i][0], e = parent.n + pos[i][1];
        int32_t k = key(d, e);
        bool accepted = false;
        // This compares clamped keys before the bounds check, so an off-map cell sharing the end's
        // key also counts as the end.
        if (ignoreTarBlock && k == end_key) {
          accepted = true;
        } else if (d >= 0 && d < kMax && e >= 0 && e < kMax) {
          const MapTileAttr* t = map->getMapTile(d, e);
          accepted = t && t->flag != 1;
        }
        if (accepted) {
          if (!flags_[k]) {
            ++last_;
            cells_[last_] = {d, e, parent.g + 1, parent_idx};
            flags_[k] = true;
            // Cells are discovered in order of step count, so the first meeting already has the
            // fewest steps.
            if (k == end_key) {
              found = last_;
              break;
            }
          }
        } else {
          flags_[k] = true;
        }
      }
    }
    passes_ = cur_;
    if (found < 0) return std::nullopt;
    Cells walked;
    // Only the begin cell has parent -1, which ends the walk and leaves that cell out.
    for (int32_t i = found; cells_[i].parentIdx != -1; i = cells_[i].parentIdx) {
      walked.emplace_back(cells_[i].m, cells_[i].n);
    }
    std::reverse(walked.begin(), walked.end());
    return walked;
  }
  int32_t passes() const { return passes_; }

 private:
  struct Cell {
    int32_t m = 0, n = 0, g = 0, parentIdx = -1;
  };
  static int32_t key(int32_t m, int32_t n) {
    return std::clamp(m, 0, kMax - 1) + std::clamp(n, 0, kMax - 1) * kMax;
  }
  std::vector<Cell> cells_;
  std::vector<char> flags_;
  int32_t cur_ = 0, last_ = 0, passes_ = 0;
};

}  // namespace skald::reference

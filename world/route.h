// A route: the cells a path finder answered, start side first and the end cell last, with
// the accessors that scripts use to walk it from the end of the list.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/math.h"

namespace skald {

class Route {
 public:
  // A route holding `points` in reverse order (producers pass the end cell first).
  static std::shared_ptr<Route> create(std::vector<engine::Vec2> points);
  // A route holding `points` in the order given (start side first).
  static std::shared_ptr<Route> FromStartSide(std::vector<engine::Vec2> points);

  // The stored list itself: start side first, end cell last.
  const std::vector<engine::Vec2>& GetPathPoints() const { return m_pPointArray; }
  int32_t getMNCount() const { return static_cast<int32_t>(m_pPointArray.size()); }
  // Each leaves m and n as they were when there is nothing to answer.
  // The last stored point, removed.
  void getNextMN(int32_t& m, int32_t& n);
  // The last stored point.
  void queryNextMN(int32_t& m, int32_t& n) const;
  // The point before the last.
  void queryNextMN2(int32_t& m, int32_t& n) const;
  // The point `idx` places before the end (0: the last stored point).
  void queryMN(int32_t idx, int32_t& m, int32_t& n) const;

 private:
  friend class RoutePool;
  std::vector<engine::Vec2> m_pPointArray;
};

// The finders' routes, handed out again once no one else holds them, so that searching
// allocates nothing once warmed up. Main thread only, like the finders.
class RoutePool {
 public:
  // A route held by no one but the pool (emptied, its storage kept), else a new one.
  std::shared_ptr<Route> Take();
  // The stored list of a route taken from the pool, for the finder to fill.
  static std::vector<engine::Vec2>& Points(Route& r) { return r.m_pPointArray; }

 private:
  std::array<std::shared_ptr<Route>, 8> slots_;
  size_t next_ = 0;
};

}  // namespace skald

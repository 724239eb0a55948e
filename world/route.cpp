// Routes and their accessors.
#include "world/route.h"

#include <algorithm>

namespace skald {
namespace {

void Answer(const engine::Vec2& p, int32_t& m, int32_t& n) {
  m = static_cast<int32_t>(p.x);
  n = static_cast<int32_t>(p.y);
}

}  // namespace

std::shared_ptr<Route> Route::create(std::vector<engine::Vec2> points) {
  std::reverse(points.begin(), points.end());
  return FromStartSide(std::move(points));
}

std::shared_ptr<Route> Route::FromStartSide(std::vector<engine::Vec2> points) {
  auto r = std::make_shared<Route>();
  r->m_pPointArray = std::move(points);
  return r;
}

std::shared_ptr<Route> RoutePool::Take() {
  for (std::shared_ptr<Route>& slot : slots_) {
    if (slot && slot.use_count() == 1) {
      // Storage kept by an unusually long route is let go rather than pinned.
      if (slot->m_pPointArray.capacity() > 4096) {
        std::vector<engine::Vec2>().swap(slot->m_pPointArray);
      }
      slot->m_pPointArray.clear();
      return slot;
    }
  }
  // All held elsewhere: a new route takes the next slot (its old holder keeps the old one).
  std::shared_ptr<Route>& slot = slots_[next_];
  next_ = (next_ + 1) % slots_.size();
  slot = std::make_shared<Route>();
  return slot;
}

void Route::getNextMN(int32_t& m, int32_t& n) {
  if (m_pPointArray.empty()) return;
  Answer(m_pPointArray.back(), m, n);
  m_pPointArray.pop_back();
}

void Route::queryNextMN(int32_t& m, int32_t& n) const {
  if (!m_pPointArray.empty()) Answer(m_pPointArray.back(), m, n);
}

void Route::queryNextMN2(int32_t& m, int32_t& n) const {
  if (m_pPointArray.size() >= 2) Answer(m_pPointArray[m_pPointArray.size() - 2], m, n);
}

void Route::queryMN(int32_t idx, int32_t& m, int32_t& n) const {
  if (idx < 0 || idx >= getMNCount()) return;
  Answer(m_pPointArray[m_pPointArray.size() - 1 - idx], m, n);
}

}  // namespace skald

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

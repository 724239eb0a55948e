// Script bindings of routes and the two path finders. Route accessors take the cells to read
// as they are and answer them changed (`m, n = route:getNextMN(m, n)`), so a call with
// nothing to answer gives back what it was given.
#include "scripting/lua_class.h"
#include "world/astar_route.h"
#include "world/lua_world.h"
#include "world/route.h"
#include "world/route_manager.h"

namespace skald::lua {
namespace {

using engine::Vec2;

// Adapts Route, RouteManager and AStarRoute to functions the scripting layer can bind. A script
// gets a Route either from a list of points through Create or as the result of a search on one of
// the two finders, and then steps through it with the cell accessors. Those wrappers turn optional
// script arguments into plain values and hand the cell back through the om and on references.
// RegisterRoutes connects it all to the script names.
std::shared_ptr<Route> Create(std::vector<Vec2> points) {
  return Route::create(std::move(points));
}
std::vector<Vec2> Points(Route& r) {
  return r.GetPathPoints();
}
int32_t Count(Route& r) {
  return r.getMNCount();
}
void NextMN(Route& r, std::optional<int32_t> m, std::optional<int32_t> n, int32_t& om,
            int32_t& on) {
  // The outputs are filled before the call because getNextMN works on them in place; if it leaves
  // them alone, the caller's own cell comes back. A missing number counts as 0, so a call with
  // only n = 7 starts from (0, 7).
  om = m.value_or(0);
  on = n.value_or(0);
  r.getNextMN(om, on);
}
void QueryNextMN(Route& r, std::optional<int32_t> m, std::optional<int32_t> n, int32_t& om,
                 int32_t& on) {
  om = m.value_or(0);
  on = n.value_or(0);
  r.queryNextMN(om, on);
}
void QueryNextMN2(Route& r, std::optional<int32_t> m, std::optional<int32_t> n, int32_t& om,
                  int32_t& on) {
  om = m.value_or(0);
  on = n.value_or(0);
  r.queryNextMN2(om, on);
}
void QueryMN(Route& r, int32_t idx, std::optional<int32_t> m, std::optional<int32_t> n, int32_t& om,
             int32_t& on) {
  // Unlike the cell, idx has no default and must be given; it is passed on without a range check
  // here.
  om = m.value_or(0);
  on = n.value_or(0);
  r.queryMN(idx, om, on);
}

std::shared_ptr<RouteManager> Routes() {
  // The instance is fetched inside the getter, not during registration, so registering the types
  // does not itself ask for the manager.
  return Lasting(RouteManager::instance());
}
std::shared_ptr<Route> Route1(RouteManager& r, int32_t bm, int32_t bn, int32_t em, int32_t en) {
  return r.route(bm, bn, em, en);
}
std::shared_ptr<Route> RouteEx(RouteManager& r, int32_t bm, int32_t bn, int32_t em, int32_t en) {
  return r.routeex(bm, bn, em, en);
}
std::shared_ptr<Route> Route2(RouteManager& r, int32_t bm, int32_t bn, int32_t em, int32_t en,
                              std::optional<bool> ignore, std::optional<bool> hangup) {
  // Both switches are off unless the script sets them: route2(1, 2, 3, 4) runs as route2(1, 2, 3,
  // 4, false, false). Route3 uses the same defaults, so the two stay interchangeable in a script
  // call.
  return r.route2(bm, bn, em, en, ignore.value_or(false), hangup.value_or(false));
}
std::shared_ptr<Route> Route3(RouteManager& r, int32_t bm, int32_t bn, int32_t em, int32_t en,
                              std::optional<bool> ignore, std::optional<bool> hangup) {
  return r.route3(bm, bn, em, en, ignore.value_or(false), hangup.value_or(false));
}
void RoutesDispose(RouteManager& r) {
  r.Dispose();
}

std::shared_ptr<AStarRoute> Finder() {
  return Lasting(AStarRoute::instance());
}
std::shared_ptr<Route> RoutePath(AStarRoute& a, int32_t bm, int32_t bn, int32_t em, int32_t en) {
  return a.RoutePath(bm, bn, em, en);
}
void FinderDispose(AStarRoute& a) {
  a.Dispose();
}

}  // namespace

void RegisterRoutes() {
  // The strings are what scripts depend on, and several differ from the wrapper behind them, such
  // as Count for "getMNCount" or Route1 for "route". Renaming a wrapper is harmless; changing a
  // string breaks the scripts that use it.
  Class<Route>("Route")
      .Function<&Create>("create")
      .Method<&Count>("getMNCount")
      .Method<&NextMN>("getNextMN")
      .Method<&QueryMN>("queryMN")
      .Method<&QueryNextMN>("queryNextMN")
      .Method<&QueryNextMN2>("queryNextMN2")
      .Method<&Points>("GetPathPoints");
  Class<RouteManager>("RouteManager")
      .StaticProperty<&Routes>("instance")
      .Method<&Route1>("route")
      .Method<&Route2>("route2")
      .Method<&Route3>("route3")
      .Method<&RouteEx>("routeex")
      .Method<&RouteManager::init>("init")
      .Method<&RoutesDispose>("Dispose");
  Class<AStarRoute>("AStarRoute")
      .StaticProperty<&Finder>("instance")
      .Method<&RoutePath>("RoutePath")
      .Method<&AStarRoute::TestFindPath>("TestFindPath")
      .Method<&FinderDispose>("Dispose");
}

}  // namespace skald::lua

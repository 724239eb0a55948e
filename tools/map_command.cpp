// `skald map route|render|import`: routes, pictures and imports of map grids, for scripts'
// authors and for timing the finders on public benchmark maps.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/log.h"
#include "tools/command.h"
#include "tools/map_tool.h"
#include "util/safe_file.h"
#include "util/text.h"
#include "world/astar_route.h"
#include "world/grid_file.h"
#include "world/map_manager.h"
#include "world/route_manager.h"

namespace skald::tools {

int MapRouteMain(const std::vector<std::string>& args);
int MapRenderMain(const std::vector<std::string>& args);
int MapImportMain(const std::vector<std::string>& args);

namespace map {

// The sink captures `this`, so it must not outlive the object, and the destructor takes it out
// again. The terminal stays off even after that.
ErrorLines::ErrorLines() {
  engine::EngineLog::SetTerminal(false);
  sink_ = engine::EngineLog::AddSink([this](engine::LogType t, std::string_view s) {
    if (t == engine::LogType::Error) lines_.emplace_back(s);
  });
}

ErrorLines::~ErrorLines() {
  engine::EngineLog::RemoveSink(sink_);
}

// Hands over the errors gathered so far and clears them, so the next call reports just newer ones.
std::string ErrorLines::Take() {
  std::string out;
  for (const std::string& l : lines_) out += (out.empty() ? "" : "; ") + l;
  lines_.clear();
  return out;
}

bool LoadGrid(const std::string& path, std::string* error) {
  std::string read_error;
  std::optional<std::string> bytes = files::ReadAll(path, &read_error);
  if (!bytes) {
    *error = "cannot read '" + path + "'" + (read_error.empty() ? "" : ": " + read_error);
    return false;
  }
  // An octile map is turned into grid bytes first, so both formats go through the same loader.
  if (LooksLikeOctileMap(*bytes)) {
    std::string why;
    std::optional<std::string> grid = ImportOctileMap(*bytes, &why);
    if (!grid) {
      *error = path + ": " + why;
      return false;
    }
    bytes = std::move(grid);
  }
  // LoadMapBytes gives a bare bool; the reason for a failure is taken from the errors it logs, so
  // the collector has to exist before the call.
  ErrorLines lines;
  if (!MapManager::instance()->LoadMapBytes(*bytes, path)) {
    *error = lines.Take();
    return false;
  }
  return true;
}

std::optional<Finder> ParseFinder(const std::string& name) {
  if (name == "astar") return Finder::AStar;
  if (name == "bfs") return Finder::Bfs;
  if (name == "bfs-ex") return Finder::BfsEx;
  return std::nullopt;
}

const char* FinderName(Finder f) {
  switch (f) {
    case Finder::AStar:
      return "astar";
    case Finder::Bfs:
      return "bfs";
    case Finder::BfsEx:
      return "bfs-ex";
  }
  // Reached just for a value outside the enum; with no default case, compilers can warn when a new
  // finder is missing above.
  return "?";
}

bool ParseQuery(const std::vector<std::string>& words, Query* q, std::string* error) {
  if (words.size() != 4) {
    *error = "expected four cell coordinates M0 N0 M1 N1";
    return false;
  }
  // In the order of the words. Cells before a bad word are already written when the parse fails,
  // so `q` counts only after true.
  int32_t* out[4] = {&q->m0, &q->n0, &q->m1, &q->n1};
  for (int i = 0; i < 4; ++i) {
    int64_t v = 0;
    // Parsed in 64 bits and then compared, so 3000000000 is refused rather than wrapped.
    if (!text::ParseInt(words[i], &v) || v < INT32_MIN || v > INT32_MAX) {
      *error = "'" + words[i] + "' is not a cell coordinate";
      return false;
    }
    *out[i] = static_cast<int32_t>(v);
  }
  return true;
}

Answer Run(Finder f, const Query& q) {
  Answer a;
  std::shared_ptr<Route> route;
  if (f == Finder::AStar) {
    route = AStarRoute::instance()->RoutePath(q.m0, q.n0, q.m1, q.n1);
    // The counter sits on the shared finder, so it is read before another search can change it.
    a.passes = AStarRoute::instance()->depth;
  } else {
    route = RouteManager::instance()->route2(q.m0, q.n0, q.m1, q.n1, f == Finder::BfsEx, false);
    a.passes = RouteManager::instance()->lastPasses();
  }
  a.null = route == nullptr;
  // No route and an empty route differ: `null` is set for the first alone.
  if (!route) return a;
  for (const engine::Vec2& p : route->GetPathPoints()) {
    a.cells.emplace_back(static_cast<int32_t>(p.x), static_cast<int32_t>(p.y));
  }
  // Sums steps between neighbours: (0,0), (1,1), (1,2) cost 14 + 10 = 24. Where the finder leaves
  // the start out, the step from it is not in the sum; starting at 1 also keeps an empty route
  // from being indexed.
  for (size_t i = 1; i < a.cells.size(); ++i) {
    const bool diagonal =
        a.cells[i].first != a.cells[i - 1].first && a.cells[i].second != a.cells[i - 1].second;
    a.cost += diagonal ? 14 : 10;
  }
  return a;
}

}  // namespace map

namespace {

constexpr const char* kHelp = R"(usage: skald map <route|render|import> ...

  skald map route MAPFILE M0 N0 M1 N1 [--finder astar|bfs|bfs-ex] [--json]
  skald map route MAPFILE --queries FILE [--finder ...]
      The route from cell (M0, N0) to (M1, N1): its cells from the start side, its cost (the
      step costs 10 and 14 between consecutive cells) and the search's passes. astar is
      RoutePath (start included), bfs is route and bfs-ex routeex (start left out; "null"
      when there is no route). --queries reads one "M0 N0 M1 N1" a line and prints one JSON
      object a line.
  skald map render MAPFILE -o OUT.png [--route M0 N0 M1 N1] [--finder ...] [--scale K]
      A picture of the grid, K x K pixels a cell, row 0 at the top, with the route over it.
  skald map import FILE.map -o OUT.bytes
      Converts an octile benchmark ".map" into a grid file.

MAPFILE is a grid file or an octile ".map" (imported on the fly).
)";

int MapMain(const std::vector<std::string>& args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kHelp, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  // The subcommand's name is dropped, so each one sees its own arguments from index 0.
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "route") return MapRouteMain(rest);
  if (args[0] == "render") return MapRenderMain(rest);
  if (args[0] == "import") return MapImportMain(rest);
  std::fprintf(stderr, "skald map: unknown subcommand '%s'\n%s", args[0].c_str(), kHelp);
  return 2;
}

// A static object: its constructor adds the command to the list before main looks it up.
RegisterCommand reg("map", "route, render and import map grids", MapMain);

}  // namespace
}  // namespace skald::tools

// Shared parts of `skald map`: loading a grid (grid file or benchmark ".map") and running a
// finder on it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace skald::tools::map {

// Loads MAPFILE into the map manager: a grid file, or a ".map" text imported on the fly.
// False with `error` set.
bool LoadGrid(const std::string& path, std::string* error);

enum class Finder { AStar, Bfs, BfsEx };
// "astar", "bfs", "bfs-ex".
std::optional<Finder> ParseFinder(const std::string& name);
const char* FinderName(Finder f);

struct Query {
  int32_t m0 = 0, n0 = 0, m1 = 0, n1 = 0;
};
// Four whole numbers in the 32-bit range; false with `error` set.
bool ParseQuery(const std::vector<std::string>& words, Query* q, std::string* error);

struct Answer {
  bool null = false;  // the breadth-first finders' "no route"
  std::vector<std::pair<int32_t, int32_t>> cells;
  int64_t cost = 0;  // step costs 10 and 14 between consecutive cells
  int64_t passes = 0;
};
Answer Run(Finder f, const Query& q);

// Collects the map code's error lines while it lives, so the tool can print them itself.
class ErrorLines {
 public:
  ErrorLines();
  ~ErrorLines();
  std::string Take();

 private:
  int sink_ = 0;
  std::vector<std::string> lines_;
};

}  // namespace skald::tools::map

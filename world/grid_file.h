// Grid files (a signed 16-bit width and height, then one flag byte per cell, row by row) and
// their import from the octile ".map" text of public grid benchmarks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skald {

// The grid file bytes of a `width` x `height` grid; `flags` holds width * height bytes.
std::string EncodeGridFile(int32_t width, int32_t height, const std::vector<uint8_t>& flags);

// Whether the text starts like a benchmark ".map" file ("type ...").
bool LooksLikeOctileMap(std::string_view text);

// Converts a benchmark ".map" ("type octile", "height H", "width W", "map", then H rows of W
// characters) into grid file bytes: '.', 'G' and 'S' walkable (flag 0); '@', 'O', 'T' and 'W'
// blocked (flag 1); the k-th row becomes row n = k, its j-th character column m = j.
// Nullopt with `error` naming the line for malformed input.
std::optional<std::string> ImportOctileMap(std::string_view text, std::string* error);

// One query of a benchmark ".scen" file: start and goal as (column, row).
struct ScenarioQuery {
  int32_t bucket = 0;
  int32_t startM = 0, startN = 0, goalM = 0, goalN = 0;
  double optimal = 0;
};
// Nullopt with `error` set for malformed input.
std::optional<std::vector<ScenarioQuery>> ParseScenario(std::string_view text, std::string* error);

}  // namespace skald

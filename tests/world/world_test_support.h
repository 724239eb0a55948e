// Fixtures shared by the world tests: grids drawn as text, captured log lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/logger.h"
#include "engine/log.h"
#include "world/grid_file.h"
#include "world/map_manager.h"

namespace skald::testing {

// Cell characters: '.' 0, '#' 1 (blocked), '2' '4' '8' their values, 'x' 64.
inline std::string GridBytes(const std::vector<std::string>& rows) {
  const int32_t h = static_cast<int32_t>(rows.size());
  const int32_t w = h ? static_cast<int32_t>(rows[0].size()) : 0;
  std::vector<uint8_t> flags;
  for (const std::string& row : rows) {
    for (char c : row) {
      flags.push_back(c == '#' ? 1 : c == 'x' ? 64 : (c >= '0' && c <= '9') ? c - '0' : 0);
    }
  }
  return EncodeGridFile(w, h, flags);
}

inline void LoadGrid(const std::vector<std::string>& rows) {
  ASSERT_TRUE(MapManager::instance()->LoadMapBytes(GridBytes(rows), "test"));
}

// An open grid of w x h cells.
inline void LoadOpenGrid(int32_t w, int32_t h) {
  ASSERT_TRUE(MapManager::instance()->LoadMapBytes(
      EncodeGridFile(w, h, std::vector<uint8_t>(size_t(w) * h, 0)), "open"));
}

// Collects the engine log's lines while it lives.
class LogCapture {
 public:
  LogCapture() {
    engine::EngineLog::SetTerminal(false);
    Logger::Reset();
    id_ = engine::EngineLog::AddSink([this](engine::LogType t, std::string_view s) {
      (t == engine::LogType::Error ? errors : infos).emplace_back(s);
    });
  }
  ~LogCapture() { engine::EngineLog::RemoveSink(id_); }
  std::vector<std::string> errors, infos;

 private:
  int id_ = 0;
};

}  // namespace skald::testing

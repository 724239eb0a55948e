// A frame loop, captured log lines and in-memory scripts for the Lua host's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "media/lang/language_manager.h"
#include "scripting/script_assets.h"
#include "scripting/skald_manager.h"

namespace skald::testing {

// Gives each test a runtime, sorts the log into lists by severity and serves scripts from memory
// through SkaldManager. A test adds its files with Script, drives the manager, and then inspects
// Lua globals or counts log lines. The log sinks, logger, language and script source are shared by
// the process, so SetUp sets them afresh and TearDown removes the sink and the assets.
struct LuaFixture : ::testing::Test {
  engine::Runtime rt;
  std::vector<std::string> info, errors, warnings;
  std::shared_ptr<MemoryScriptAssets> assets = std::make_shared<MemoryScriptAssets>();
  int sink = 0;

  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    Logger::Reset();
    LanguageManager::Language = LanguageType::CH;
    sink = engine::EngineLog::AddSink([this](engine::LogType t, std::string_view s) {
      if (t == engine::LogType::Log) {
        info.emplace_back(s);
      } else if (t == engine::LogType::Warning) {
        warnings.emplace_back(s);
      } else {
        // Any type other than Log and Warning lands here, so tests see the other failure kinds as
        // errors too.
        errors.emplace_back(s);
      }
    });
    SkaldManager::SetScriptAssets(assets);
  }
  void TearDown() override {
    engine::EngineLog::RemoveSink(sink);
    SkaldManager::SetScriptAssets(nullptr);
  }

  // A script under the "Lua" folder: Script("Common/Main.lua", "...").
  void Script(const std::string& file, std::string text) {
    // Script("Common/Main.lua", ...) is stored as "Lua/Common/Main.lua.bytes".
    assets->Add("Lua/" + file + ".bytes", std::move(text));
  }
  SkaldManager* manager() { return SkaldManager::Instance(); }
  // Dereferences without a check, so the manager must already have an environment.
  lua::LuaEnv& env() { return *manager()->GetLuaEnv(); }
  // Runs Lua text in the manager's environment; the test fails on a script error.
  void Run(const std::string& chunk) {
    lua::LuaError error;
    ASSERT_TRUE(env().DoString(chunk, "test", &error)) << error.Text();
  }
  template <class T>
  std::optional<T> Global(const std::string& path) {
    return env().Get<T>(path);
  }

  size_t CountErrors(const std::string& piece) const { return Count(errors, piece); }
  size_t CountInfo(const std::string& piece) const { return Count(info, piece); }
  static size_t Count(const std::vector<std::string>& lines, const std::string& piece) {
    size_t n = 0;
    // A line adds at most 1, however often it contains the piece.
    for (const auto& l : lines) n += l.find(piece) != std::string::npos;
    return n;
  }
};

}  // namespace skald::testing

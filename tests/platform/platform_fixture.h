// Shared pieces of the platform tests: a script host standing in for the Lua environment, and
// a fixture with a frame loop, a temporary persistent folder and the captured log.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/sendmessage/send_message.h"
#include "platform/java_platform.h"
#include "platform/script_calls.h"
#include "tests/support/temp_dir.h"
#include "util/config.h"

namespace skald::SDK {

// Global functions per environment; a callable from a replaced environment does nothing, as
// with the Lua host.
struct FakeScripts : ScriptCalls {
  uint64_t env = 1;
  std::map<std::string, std::function<bool(const std::string&)>> functions;
  std::vector<std::string> calls;  // "env:name(argument)"
  std::vector<std::thread::id> threads;
  std::map<std::string, int> lookups;

  uint64_t environment() const override { return env; }
  ScriptFunction GetFunction(std::string_view name) override {
    std::string n(name);
    ++lookups[n];
    auto it = functions.find(n);
    if (it == functions.end()) return {};
    uint64_t made = env;
    return [this, made, n, f = it->second](const std::string& a) {
      if (made != env) return false;
      calls.push_back(std::to_string(made) + ":" + n + "(" + a + ")");
      threads.push_back(std::this_thread::get_id());
      return f(a);
    };
  }
  void Define(const std::string& name, bool succeeds = true) {
    functions[name] = [succeeds](const std::string&) { return succeeds; };
  }
};

struct PlatformTest : ::testing::Test {
  testing::TempDir persistent;
  engine::Runtime rt;
  std::shared_ptr<FakeScripts> scripts = std::make_shared<FakeScripts>();
  std::vector<std::string> info, errors;
  int sink = 0;

  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    engine::Application::SetPersistentDataPath(persistent.str());
    Logger::Reset();
    Config::Clear();
    engine::ClearPendingMessages();
    SetScriptCalls(scripts);
    sink = engine::EngineLog::AddSink([this](engine::LogType t, std::string_view s) {
      (t == engine::LogType::Log ? info : errors).emplace_back(s);
    });
  }
  void TearDown() override {
    engine::EngineLog::RemoveSink(sink);
    SetScriptCalls(nullptr);
    UseJavaBridge(nullptr);
  }

  // Lines that contain `piece`.
  static int Count(const std::vector<std::string>& lines, const std::string& piece) {
    int n = 0;
    for (const auto& l : lines) n += l.find(piece) != std::string::npos;
    return n;
  }
  bool Logged(const std::string& piece) const { return Count(info, piece) > 0; }
  bool LoggedError(const std::string& piece) const { return Count(errors, piece) > 0; }
  bool AnyLineHas(const std::string& piece) const {
    return Count(info, piece) + Count(errors, piece) > 0;
  }
};

}  // namespace skald::SDK

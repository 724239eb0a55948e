// The script host on the Lua environment that SkaldManager owns.
#include "core/logger.h"
#include "platform/script_calls.h"
#include "scripting/lua_env.h"
#include "scripting/skald_manager.h"

namespace skald::SDK {
namespace {

class LuaScriptCalls final : public ScriptCalls {
 public:
  uint64_t environment() const override {
    std::shared_ptr<lua::LuaEnv> env = Current();
    if (!env) return 0;
    // A new id for every environment the manager builds; addresses may be reused, owners not.
    if (seen_.lock() != env) {
      seen_ = env;
      ++id_;
    }
    return id_;
  }

  ScriptFunction GetFunction(std::string_view name) override {
    std::shared_ptr<lua::LuaEnv> env = Current();
    if (!env) return {};
    lua::LuaFunction<void(std::string)> fn = env->GetFunction<void(std::string)>(name);
    if (!fn) return {};
    return [fn, n = std::string(name)](const std::string& argument) {
      lua::LuaResult<void> r = fn.Call(argument);
      if (r.ok()) return true;
      if (!r.stale()) Logger::LogError("Lua error in {0}: {1}", n, r.error().Text());
      return false;
    };
  }

 private:
  static std::shared_ptr<lua::LuaEnv> Current() {
    if (!SkaldManager::HasInstance()) return nullptr;
    const std::shared_ptr<lua::LuaEnv>& env = SkaldManager::Instance()->GetLuaEnv();
    return env && !env->retired() ? env : nullptr;
  }

  mutable std::weak_ptr<lua::LuaEnv> seen_;
  mutable uint64_t id_ = 0;
};

}  // namespace

std::shared_ptr<ScriptCalls> LuaScripts() {
  return std::make_shared<LuaScriptCalls>();
}

}  // namespace skald::SDK

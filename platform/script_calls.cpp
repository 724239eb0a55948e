// The script host registry and cached script functions.
#include "platform/script_calls.h"

#include <exception>

#include "core/logger.h"

namespace skald::SDK {
namespace {
// Built on first use and handed out by reference, so SetScriptCalls can replace the held pointer
// in place.
std::shared_ptr<ScriptCalls>& Current() {
  static std::shared_ptr<ScriptCalls> calls = LuaScripts();
  return calls;
}
}  // namespace

ScriptCalls& Scripts() {
  return *Current();
}

void SetScriptCalls(std::shared_ptr<ScriptCalls> calls) {
  Current() = calls ? std::move(calls) : LuaScripts();
}

CachedScriptFunction::Outcome CachedScriptFunction::Fetch() {
  uint64_t env = Scripts().environment();
  if (env == 0) {
    Forget();
    return Outcome::NoScripts;
  }
  // The id must match as well: a function cached under environment 5 is looked up again once the
  // current id is 6.
  if (fn_ && environment_ == env) return Outcome::Called;
  fn_ = Scripts().GetFunction(name_);
  // A miss is not remembered. fn_ stays empty, so the next Fetch asks again and finds a function
  // the scripts have defined since.
  environment_ = fn_ ? env : 0;
  return fn_ ? Outcome::Called : Outcome::NotDefined;
}

CachedScriptFunction::Outcome CachedScriptFunction::Call(const std::string& argument) {
  if (Outcome o = Fetch(); o != Outcome::Called) return o;
  ScriptFunction fn = fn_;  // the script may restart its environment while it runs
  // Exceptions stop here and become ScriptFailed, so callers need no try block of their own.
  try {
    return fn(argument) ? Outcome::Called : Outcome::ScriptFailed;
  } catch (const std::exception& e) {
    Logger::LogError("Script function {0} failed: {1}", name_, e.what());
  } catch (...) {
    Logger::LogError("Script function {0} failed", name_);
  }
  return Outcome::ScriptFailed;
}

void CachedScriptFunction::Forget() {
  fn_ = nullptr;
  environment_ = 0;
}

}  // namespace skald::SDK

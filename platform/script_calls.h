// How platform services reach the game's scripts: global functions of the current script
// environment, looked up by name. By default that is the Lua environment of SkaldManager;
// until it exists there is nothing to call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace skald::SDK {

// Calls a script function with one string. False when the script raised an error (which the
// host has logged already).
using ScriptFunction = std::function<bool(const std::string& argument)>;

class ScriptCalls {
 public:
  virtual ~ScriptCalls() = default;
  // Identifies the current environment; 0 while there are no scripts. A restart gives a new id.
  virtual uint64_t environment() const = 0;
  // The global function `name` of the current environment; empty when it defines none.
  virtual ScriptFunction GetFunction(std::string_view name) = 0;
};

// The script host in use.
ScriptCalls& Scripts();
// The Lua host's: SkaldManager's current environment.
std::shared_ptr<ScriptCalls> LuaScripts();
// Replaces it (tests, other hosts); null restores the default.
void SetScriptCalls(std::shared_ptr<ScriptCalls> calls);

// A script global fetched at first use and kept, tied to the environment it came from: after a
// restart it is looked up again in the new environment.
class CachedScriptFunction {
 public:
  explicit CachedScriptFunction(const char* name) : name_(name) {}
  enum class Outcome { Called, ScriptFailed, NoScripts, NotDefined };
  // Makes sure a function of the current environment is held: Called when one is, else why not.
  Outcome Fetch();
  // Fetches the function when not cached (or cached from another environment), then calls it.
  Outcome Call(const std::string& argument);
  // Drops the cached function.
  void Forget();
  bool cached() const { return bool(fn_); }
  const char* name() const { return name_; }

 private:
  const char* name_;
  uint64_t environment_ = 0;
  ScriptFunction fn_;
};

}  // namespace skald::SDK

// The Lua environment: building a state without native loading, the module searcher,
// protected entry with tracebacks, and the lifetime of environments and their handles.
#include "scripting/lua_env.h"

#include "core/logger.h"
#include "engine/log.h"
#include "scripting/lua_api.h"

namespace skald::lua {

std::string LuaError::Text() const {
  if (traceback.empty()) return message;
  return message + "\n" + traceback;
}

namespace {

// Records the traceback where the error was raised and passes the message on.
int MessageHandler(lua_State* L) {
  // A string or number error gives its text directly. Any other value is asked for `__tostring`,
  // and failing that is named by its type. The string behind `msg` stays on this stack until the
  // end, so the pointer remains valid after the traceback is popped.
  const char* msg = lua_tostring(L, 1);
  if (!msg) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
      msg = lua_tostring(L, -1);
    } else {
      msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
  }
  // Level 1 leaves this handler out of the trace. The trace goes to the environment instead of
  // into the message, so `TakeError` can return the two separately.
  luaL_traceback(L, L, nullptr, 1);
  size_t len = 0;
  const char* tb = lua_tolstring(L, -1, &len);
  if (LuaEnv* env = LuaEnv::From(L)) {
    try {
      env->SetTraceback(std::string(tb, len));
    } catch (const std::exception&) {
      // Out of memory: the message alone still goes back.
    }
  }
  lua_pop(L, 1);
  lua_pushstring(L, msg);
  return 1;
}

struct ProtectedCall {
  void (*body)(void*, lua_State*);
  void* data;
};

int ProtectedTrampoline(lua_State* L) {
  auto* call = static_cast<ProtectedCall*>(lua_touserdata(L, 1));
  // Clears the light userdata so that the body starts on an empty stack and can count positions
  // from 1. `call` points into the C++ frame of `InvokeProtected`, so it outlives this.
  lua_settop(L, 0);
  std::string error;
  bool failed = false;
  // Lua's own errors are not std exceptions and pass through to the protected call.
  try {
    call->body(call->data, L);
  } catch (const std::exception& e) {
    failed = true;
    error = e.what();
  }
  // Raised only after the catch block has ended, so the Lua error does not leave from inside an
  // active C++ handler.
  if (failed) detail::RaiseError(L, "host error: " + error);
  return 0;
}

// The searcher that `require` consults after the built-in modules: the host's loaders.
int HostSearcher(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  LuaEnv* env = LuaEnv::From(L);
  std::string error;
  bool failed = false;
  // The size is read again on each pass because a loader may add further loaders while it runs.
  for (size_t i = 0; env && i < env->loaders().size(); ++i) {
    std::string path;
    std::optional<std::string> chunk;
    try {
      // Each loader starts from the required name, so a rewrite by one that then declined does not
      // reach the next.
      path = name;
      // Called through a copy: if the loader calls `AddLoader`, the vector may reallocate and
      // would destroy the callable while it runs.
      LuaEnv::Loader loader = env->loaders()[i];
      chunk = loader(path);
    } catch (const std::exception& e) {
      failed = true;
      error = e.what();
    }
    if (failed) break;
    if (!chunk) continue;
    // The leading `@` makes Lua show the rest as a file name: a loader that rewrites `ui.main` to
    // `ui/main.lua` gives messages starting with `ui/main.lua:`.
    std::string chunk_name = "@" + path;
    // Text only: precompiled chunks are not verified by the virtual machine.
    if (luaL_loadbufferx(L, chunk->data(), chunk->size(), chunk_name.c_str(), "t") != LUA_OK) {
      return luaL_error(L, "error loading module '%s' from '%s':\n\t%s", name, path.c_str(),
                        lua_tostring(L, -1));
    }
    lua_pushlstring(L, path.data(), path.size());
    // `require` calls the first value, the compiled chunk, and passes it the second, the possibly
    // rewritten path.
    return 2;
  }
  if (failed) return luaL_error(L, "module loader failed for '%s': %s", name, error.c_str());
  // Returning a string instead of a function lets `require` go on searching and adds this text to
  // its final error.
  lua_pushfstring(L, "\n\tno module '%s' in the loaded bundles", name);
  return 1;
}

// print(...) to the engine log.
int Print(lua_State* L) {
  int n = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) luaL_addchar(&b, '\t');
    // Honours `__tostring` and pushes the text, which `luaL_addvalue` then pops, so each argument
    // leaves the stack balanced.
    luaL_tolstring(L, i, nullptr);
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
  size_t len = 0;
  const char* s = lua_tolstring(L, -1, &len);
  try {
    engine::EngineLog::Info(std::string_view(s, len));
  } catch (const std::exception&) {
    return luaL_error(L, "print failed: out of memory");
  }
  return 0;
}

// `lua_getglobal` pushes a value even when the global is missing, so the final pop is right on
// both paths.
void RemoveField(lua_State* L, const char* table, const char* field) {
  if (lua_getglobal(L, table) == LUA_TTABLE) {
    lua_pushnil(L);
    lua_setfield(L, -2, field);
  }
  lua_pop(L, 1);
}

void SetUpState(lua_State* L) {
  luaL_openlibs(L);
  // `require` finds built-in modules (package.preload) and the host's loaders, nothing on disk.
  lua_getglobal(L, "package");
  int package = lua_gettop(L);
  lua_getfield(L, package, "searchers");
  // A new two-slot list replaces the standard searchers: slot 1 keeps the original preload
  // searcher, slot 2 becomes `HostSearcher`. The file and C library searchers are not carried
  // over.
  lua_createtable(L, 2, 0);
  lua_rawgeti(L, -2, 1);  // the preload searcher
  lua_rawseti(L, -2, 1);
  lua_pushcfunction(L, HostSearcher);
  lua_rawseti(L, -2, 2);
  lua_setfield(L, package, "searchers");
  lua_pop(L, 1);
  lua_pushnil(L);
  lua_setfield(L, package, "loadlib");
  lua_pushstring(L, "");
  lua_setfield(L, package, "path");
  lua_pushstring(L, "");
  lua_setfield(L, package, "cpath");
  lua_settop(L, 0);
  // Downloaded scripts must not start programs either.
  RemoveField(L, "os", "execute");
  RemoveField(L, "io", "popen");
  lua_pushcfunction(L, Print);
  lua_setglobal(L, "print");
  detail::PushRootTable(L);
  lua_setglobal(L, "skald");
}

}  // namespace

// ---- LuaEnv ----

LuaEnv::LuaEnv(Key) {}

namespace {
// Reached only by a bug (an error raised outside any protected call): say so before abort.
int Panic(lua_State* L) {
  const char* msg = lua_tostring(L, -1);
  engine::EngineLog::Error(std::string("Lua panic: ") + (msg ? msg : "(no message)"));
  return 0;
}
}  // namespace

std::shared_ptr<LuaEnv> LuaEnv::Create() {
  auto owned = std::make_unique<LuaEnv>(Key{});
  // The shared pointer has to exist before any setup runs, because `MakeRefNode` locks the weak
  // pointer that it initialises. On the failure returns below, dropping it runs `Deleter`, which
  // also frees a half-built environment.
  std::shared_ptr<LuaEnv> env(owned.release(), Deleter{});
  env->L_ = luaL_newstate();
  if (!env->L_) {
    Logger::LogError("Lua: cannot create a state (out of memory)");
    return nullptr;
  }
  lua_atpanic(env->L_, Panic);
  *static_cast<LuaEnv**>(lua_getextraspace(env->L_)) = env.get();
  LuaError error;
  if (!env->Protected([](lua_State* L) { SetUpState(L); }, &error)) {
    Logger::LogError("Lua: cannot set up a state: {0}", error.Text());
    return nullptr;
  }
  return env;
}

// With calls running (`depth_` above 0) deletion is postponed: `orphaned_` is set and the
// outermost `Leave` deletes the object. Until then the weak pointer is expired, so `MakeRefNode`
// can make no new handles.
void LuaEnv::Deleter::operator()(LuaEnv* env) const {
  if (env->depth_ > 0) {
    // A call into it is still on the stack; the outermost one ends it.
    env->orphaned_ = true;
    return;
  }
  std::unique_ptr<LuaEnv> owned(env);
}

LuaEnv::~LuaEnv() {
  if (L_) Close();
}

void LuaEnv::Close() {
  // While `lua_close` runs finalizers, this flag makes `Usable` refuse new calls and `Unref` do
  // nothing. `L_` is cleared only afterwards.
  closing_ = true;
  lua_State* L = L_;
  lua_close(L);
  L_ = nullptr;
  closing_ = false;
}

// Called from inside a script, this only sets the flag, and the outermost `Leave` closes the
// state. With no call running it closes at once.
void LuaEnv::Retire() {
  retired_ = true;
  if (depth_ == 0 && L_) {
    // Held open while closing: finalizers may let go of the last holder.
    ++depth_;
    Close();
    Leave();
  }
}

// Ends one entry. At depth 2 it just goes back to 1; at depth 1 it closes a retired state and
// deletes an orphaned environment, so the caller must not touch the environment afterwards.
void LuaEnv::Leave() {
  if (depth_ > 1) {
    --depth_;
    return;
  }
  // `depth_` is still 1 here, so a finalizer that drops the last holder only marks the environment
  // orphaned instead of deleting it during the close.
  if (retired_ && L_) Close();
  depth_ = 0;
  if (orphaned_) std::unique_ptr<LuaEnv> owned(this);
}

bool LuaEnv::Usable() {
  // Refused without a warning: finalizers calling back during the close are expected, unlike calls
  // through an old handle.
  if (closing_) return false;
  if (retired_ || !L_) {
    if (!stale_logged_) {
      stale_logged_ = true;
      engine::EngineLog::Warning(
          "Lua: a call into a replaced environment was ignored (further ones are not logged)");
    }
    return false;
  }
  return true;
}

LuaEnv* LuaEnv::From(lua_State* L) {
  return *static_cast<LuaEnv**>(lua_getextraspace(L));
}

void LuaEnv::Unref(int ref) {
  // Closing the state frees its whole registry, so a retired or closing environment needs no
  // separate release. Checking here also keeps dropped handles from using up the single stale
  // warning.
  if (!L_ || closing_ || retired_) return;
  Protected([ref](lua_State* L) { luaL_unref(L, LUA_REGISTRYINDEX, ref); });
}

bool LuaEnv::RunProtected(void (*fn)(void*, lua_State*), void* data, LuaError* error) {
  detail::CallFrame frame(this);
  if (!frame.L()) {
    if (error) *error = detail::StaleError();
    return false;
  }
  if (frame.InvokeProtected(fn, data)) return true;
  if (error) *error = frame.TakeError();
  return false;
}

void LuaEnv::AddLoader(Loader loader) {
  loaders_.push_back(std::move(loader));
}

bool LuaEnv::AddBuildin(const std::string& name, CFunction opener) {
  return Protected([&](lua_State* L) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, opener);
    lua_setfield(L, -2, name.c_str());
  });
}

bool LuaEnv::DoString(std::string_view chunk, const std::string& chunk_name, LuaError* error,
                      const LuaTable* env) {
  return Protected(
      [&](lua_State* L) {
        if (luaL_loadbufferx(L, chunk.data(), chunk.size(), chunk_name.c_str(), "t") != LUA_OK) {
          // The compiler's message is on top of the stack; raising it sends load errors along the
          // same path as runtime errors.
          lua_error(L);
        }
        if (env) {
          detail::PushRef(L, env->node());
          // The first upvalue of a loaded chunk is `_ENV`, so this redirects its global accesses.
          // A successful call pops the value; a failed one leaves it, hence the pop. A table from
          // another environment arrives as nil, and global access in the chunk then raises.
          if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
        }
        lua_call(L, 0, 0);
      },
      error);
}

// If the environment is retired or the reference cannot be made, the result is an empty handle.
LuaTable LuaEnv::Globals() {
  LuaTable out;
  Protected([&](lua_State* L) {
    lua_pushglobaltable(L);
    out = LuaTable(detail::MakeRefNode(L, -1));
  });
  return out;
}

LuaTable LuaEnv::NewTable() {
  LuaTable out;
  Protected([&](lua_State* L) {
    lua_newtable(L);
    out = LuaTable(detail::MakeRefNode(L, -1));
  });
  return out;
}

void LuaEnv::Tick() {
  // Checked before `Protected`, so that a per-frame tick on a retired environment does not trigger
  // the one stale warning.
  if (!L_ || retired_) return;
  LuaError error;
  if (!Protected([](lua_State* L) { lua_gc(L, LUA_GCSTEP, 0); }, &error)) {
    Logger::LogError("Lua: garbage collection step failed: {0}", error.Text());
  }
}

// Walks one part at a time, replacing the parent with the child. For `LauncherMain.IEnumerator`
// the dot is at 12: it reads `LauncherMain` from the globals, then `IEnumerator` from that. A
// missing step becomes nil and stays nil to the end; an empty path yields the global table.
// Lookups honour metamethods and may raise, so call it under protection.
void LuaEnv::PushPath(lua_State* L, std::string_view path) {
  lua_pushglobaltable(L);
  while (!path.empty()) {
    size_t dot = path.find('.');
    std::string_view part = path.substr(0, dot);
    int t = lua_type(L, -1);
    if (t == LUA_TTABLE || t == LUA_TUSERDATA) {
      lua_pushlstring(L, part.data(), part.size());
      lua_gettable(L, -2);
    } else {
      lua_pushnil(L);
    }
    lua_remove(L, -2);
    if (dot == std::string_view::npos) break;
    path.remove_prefix(dot + 1);
  }
}

// Splits at the last dot: `a.b.c` resolves `a.b` and assigns `c`, while a plain `x` goes into the
// global table. If the parent is neither table nor userdata it returns false and creates nothing.
// Both exits remove the value.
bool LuaEnv::SetPath(lua_State* L, std::string_view path) {
  int value = lua_gettop(L);
  size_t dot = path.rfind('.');
  std::string_view key = path;
  if (dot == std::string_view::npos) {
    lua_pushglobaltable(L);
  } else {
    PushPath(L, path.substr(0, dot));
    key = path.substr(dot + 1);
  }
  int t = lua_type(L, -1);
  if (t != LUA_TTABLE && t != LUA_TUSERDATA) {
    lua_settop(L, value - 1);
    return false;
  }
  lua_pushlstring(L, key.data(), key.size());
  // The assignment consumes its operands from the top, so the value lying below the parent is
  // copied up.
  lua_pushvalue(L, value);
  lua_settable(L, -3);
  lua_settop(L, value - 1);
  return true;
}

// ---- handles ----

LuaEnv* LuaTable::env() const {
  return node_ ? node_->env.get() : nullptr;
}

bool LuaTable::SetIndexFallback(const LuaTable& base) const {
  LuaEnv* e = env();
  if (!e) return false;
  return e->Protected([&](lua_State* L) {
    detail::PushRef(L, node_.get());
    if (!lua_istable(L, -1)) return;
    // The new metatable replaces any the table already had. An empty `base`, or one from another
    // environment, is pushed as nil and gives no fallback.
    lua_createtable(L, 0, 1);
    detail::PushRef(L, base.node());
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
  });
}

namespace detail {

RefNode::~RefNode() {
  // This body runs before the `env` member is destroyed, so the environment is still held during
  // `Unref`, even when this is its last holder.
  if (env) env->Unref(ref);
}

std::shared_ptr<RefNode> MakeRefNode(lua_State* L, int index) {
  LuaEnv* raw = LuaEnv::From(L);
  // Fails once the last holder has let go, even if a call is still running; a new handle must not
  // revive an environment due for deletion.
  std::shared_ptr<LuaEnv> env = raw ? raw->weak_from_this().lock() : nullptr;
  if (!env) luaL_error(L, "the Lua environment is shutting down");
  int ref = MakeRef(L, index);
  try {
    return std::make_shared<RefNode>(std::move(env), ref);
  } catch (const std::exception&) {
    // Without this the registry slot would stay taken, since no node exists to release it.
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
  }
  luaL_error(L, "not enough memory");
  return nullptr;
}

void PushRef(lua_State* L, const RefNode* node) {
  // A reference number means something only in its own registry; in another state the same number
  // could name an unrelated value.
  if (!node || node->env.get() != LuaEnv::From(L)) {
    lua_pushnil(L);
    return;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, node->ref);
}

void GetField(lua_State* L, int table, std::string_view key, bool raw) {
  // Made absolute before anything is pushed: with `table` at -1, pushing the key would make -1
  // mean the key.
  table = lua_absindex(L, table);
  int t = lua_type(L, table);
  if (t != LUA_TTABLE && (raw || t != LUA_TUSERDATA)) {
    lua_pushnil(L);
    return;
  }
  lua_pushlstring(L, key.data(), key.size());
  if (raw) {
    lua_rawget(L, table);
  } else {
    lua_gettable(L, table);
  }
}

void SetField(lua_State* L, int table, std::string_view key, bool raw) {
  table = lua_absindex(L, table);
  int t = lua_type(L, table);
  if (t != LUA_TTABLE && (raw || t != LUA_TUSERDATA)) luaL_error(L, "not a table");
  lua_pushlstring(L, key.data(), key.size());
  // Puts the key below the value, the order the assignment expects: value, key becomes key, value.
  lua_insert(L, -2);
  if (raw) {
    lua_rawset(L, table);
  } else {
    lua_settable(L, table);
  }
}

void Call(lua_State* L, int nargs, int nresults) {
  lua_call(L, nargs, nresults);
}

// `L()` is null when the environment refuses calls, and callers must check it before invoking.
// `env_` is set only together with `Enter`, so the destructor knows whether a `Leave` is owed,
// even if the stack cannot grow.
CallFrame::CallFrame(LuaEnv* env) {
  if (!env || !env->Usable()) return;
  env_ = env;
  env->Enter();
  L_ = env->state();
  top_ = lua_gettop(L_);
  // Room for the handler, the function and the arguments of a plain call.
  if (!lua_checkstack(L_, 32)) {
    L_ = nullptr;
    return;
  }
  lua_pushcfunction(L_, MessageHandler);
  // An absolute position, so it stays right however many arguments are pushed above it.
  handler_ = top_ + 1;
}

CallFrame::~CallFrame() {
  if (!env_) return;
  // Drops the handler and any results, so values must be read while the frame lives. This comes
  // before `Leave`, which may close the state and delete the environment.
  if (L_ && env_->state()) lua_settop(L_, top_);
  env_->Leave();
}

bool CallFrame::Invoke(int nargs, int nresults) {
  int status = lua_pcall(L_, nargs, nresults, handler_);
  if (status == LUA_OK) return true;
  if (lua_type(L_, -1) == LUA_TSTRING) {
    size_t len = 0;
    const char* s = lua_tolstring(L_, -1, &len);
    message_.assign(s, len);
  } else {
    message_ = "error object is not a string";
  }
  // Lua does not run the message handler for memory errors, so a fixed text is used.
  if (status == LUA_ERRMEM) message_ = "not enough memory";
  return false;
}

bool CallFrame::InvokeProtected(void (*body)(void*, lua_State*), void* data) {
  ProtectedCall call{body, data};
  // A C function without upvalues and a light userdata need no allocation, so both can be pushed
  // outside the protection. `call` may live on this C++ stack because `Invoke` returns before it
  // goes away.
  lua_pushcfunction(L_, ProtectedTrampoline);
  lua_pushlightuserdata(L_, &call);
  return Invoke(1, 0);
}

LuaError CallFrame::TakeError() {
  LuaError error;
  // Moves the message out, and the traceback likewise, so the error can be taken once per failure.
  error.message = std::move(message_);
  if (env_) error.traceback = env_->TakeTraceback();
  return error;
}

LuaError StaleError() {
  return {"the script function's environment was replaced", ""};
}
LuaError NoFunctionError() {
  return {"no script function", ""};
}
LuaError ResultTypeError(const char* expected) {
  return {std::string("the script function returned a value of the wrong type (expected ") +
              expected + ")",
          ""};
}

void LogCallbackError(const LuaError& error) {
  Logger::LogError("Lua callback error : {0}", error.Text());
}

}  // namespace detail
}  // namespace skald::lua

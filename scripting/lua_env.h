// A Lua environment and the host's handles into it: tables and typed script functions.
//
// Lifetime rules. An environment is shared by everything that holds a table or a function of
// it. `Retire()` ends it: from then on every call into it does nothing (logged once), and its
// virtual machine is closed as soon as no call into it is running. Holders keep only a small
// record, so a retired environment never runs again and never leaks through cycles between
// host objects and script functions.
//
// Every entry into Lua is a protected call with a traceback; Lua errors and host exceptions
// come back as `LuaError`, never as an exception.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "scripting/lua_types.h"

namespace skald::lua {

struct LuaError {
  std::string message;
  std::string traceback;  // "stack traceback:\n\t..." where the error was raised
  // The message, then a line break and the traceback when there is one.
  std::string Text() const;
};

class LuaEnv;
class LuaTable;
template <class Sig>
class LuaFunction;

namespace detail {

// One registry reference, shared by the copies of a table or function handle.
struct RefNode {
  std::shared_ptr<LuaEnv> env;
  int ref = -1;
  RefNode(std::shared_ptr<LuaEnv> e, int r) : env(std::move(e)), ref(r) {}
  ~RefNode();
  RefNode(const RefNode&) = delete;
  RefNode& operator=(const RefNode&) = delete;
};

std::shared_ptr<RefNode> MakeRefNode(lua_State* L, int index);
// Pushes the referenced value when it belongs to the state's environment, else nil.
void PushRef(lua_State* L, const RefNode* node);
// t[key] of the table at `table`, pushed; and t[key] = the value on top, popped.
void GetField(lua_State* L, int table, std::string_view key, bool raw);
void SetField(lua_State* L, int table, std::string_view key, bool raw);

}  // namespace detail

// A handle to a Lua table. Empty handles read as nothing and ignore writes.
class LuaTable {
 public:
  LuaTable() = default;
  explicit LuaTable(std::shared_ptr<detail::RefNode> node) : node_(std::move(node)) {}

  bool valid() const { return bool(node_); }
  explicit operator bool() const { return valid(); }
  LuaEnv* env() const;
  const detail::RefNode* node() const { return node_.get(); }
  void reset() { node_.reset(); }

  template <class T>
  std::optional<T> Get(std::string_view key) const;
  template <class T>
  bool Set(std::string_view key, const T& value) const;
  // The function stored under `key`, or an empty one.
  template <class Sig>
  LuaFunction<Sig> GetFunction(std::string_view key) const;
  // The same without consulting the table's metatable.
  template <class Sig>
  LuaFunction<Sig> RawGetFunction(std::string_view key) const;
  // Makes `base` the table's fallback for reads (metatable with __index = base).
  bool SetIndexFallback(const LuaTable& base) const;

  friend bool operator==(const LuaTable& a, const LuaTable& b) { return a.node_ == b.node_; }

 private:
  std::shared_ptr<detail::RefNode> node_;
};

// The result of a call into Lua.
template <class R>
class LuaResult {
 public:
  LuaResult(R value) : value_(std::move(value)) {}
  LuaResult(LuaError error, bool stale = false) : error_(std::move(error)), stale_(stale) {}
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const R& value() const { return *value_; }
  R value_or(R fallback) const { return value_ ? *value_ : std::move(fallback); }
  const LuaError& error() const { return error_; }
  // The function's environment was replaced; nothing ran.
  bool stale() const { return stale_; }

 private:
  std::optional<R> value_;
  LuaError error_;
  bool stale_ = false;
};

template <>
class LuaResult<void> {
 public:
  LuaResult() : ok_(true) {}
  LuaResult(LuaError error, bool stale = false) : error_(std::move(error)), stale_(stale) {}
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const LuaError& error() const { return error_; }
  bool stale() const { return stale_; }

 private:
  bool ok_ = false;
  LuaError error_;
  bool stale_ = false;
};

class LuaEnv : public std::enable_shared_from_this<LuaEnv> {
 public:
  // Finds a module's chunk: gets the name given to `require`, may rewrite it (the new name
  // becomes the chunk's name in messages), returns the chunk's text or nothing.
  using Loader = std::function<std::optional<std::string>(std::string& name)>;

  // A fresh environment: the standard libraries without native loading (no C searchers, no
  // `package.loadlib`, no process spawning), `print` to the engine log, and the host types
  // under the global table `skald`.
  static std::shared_ptr<LuaEnv> Create();
  class Key {
    friend class LuaEnv;
    Key() = default;
  };
  explicit LuaEnv(Key);  // through Create only
  ~LuaEnv();
  LuaEnv(const LuaEnv&) = delete;
  LuaEnv& operator=(const LuaEnv&) = delete;

  // Null once closed. For the binding layer: use it only inside calls from Lua or `Protected`.
  lua_State* state() const { return L_; }
  bool retired() const { return retired_; }
  bool running() const { return depth_ > 0; }
  // Ends the environment (see the lifetime rules above).
  void Retire();

  // Loaders are consulted by `require` in the order they were added, after built-in modules.
  void AddLoader(Loader loader);
  // Makes `require(name)` open the module with `opener`.
  bool AddBuildin(const std::string& name, CFunction opener);

  // Runs `chunk` (Lua text, of exactly that length) under `chunk_name`, with the global table
  // or `env` as its environment.
  bool DoString(std::string_view chunk, const std::string& chunk_name, LuaError* error = nullptr,
                const LuaTable* env = nullptr);

  // Runs `fn(L)` inside a protected call; Lua errors and std exceptions become `error`.
  template <class F>
  bool Protected(F&& fn, LuaError* error = nullptr) {
    using Fn = std::remove_reference_t<F>;
    return RunProtected([](void* f, lua_State* L) { (*static_cast<Fn*>(f))(L); },
                        static_cast<void*>(&fn), error);
  }

  LuaTable Globals();
  LuaTable NewTable();
  // The value at a dotted path from the global table ("LauncherMain.IEnumerator"), when it
  // is of type T.
  template <class T>
  std::optional<T> Get(std::string_view path);
  // Sets the value at a dotted path; the tables on the way must exist.
  template <class T>
  bool Set(std::string_view path, const T& value);
  // The function at a dotted path, or an empty one.
  template <class Sig>
  LuaFunction<Sig> GetFunction(std::string_view path);
  // The value at a dotted path when it is a string.
  std::optional<std::string> GetString(std::string_view path) { return Get<std::string>(path); }

  // Per-frame housekeeping: a step of the garbage collector.
  void Tick();

  // The environment of a state (and of its coroutines).
  static LuaEnv* From(lua_State* L);

  // ---- used by the handles ----
  // True when calls may go in; a retired environment logs its first refused call.
  bool Usable();
  void Enter() { ++depth_; }
  void Leave();
  void Unref(int ref);
  bool RunProtected(void (*fn)(void*, lua_State*), void* data, LuaError* error);
  // Takes the traceback that the message handler recorded for the last error.
  std::string TakeTraceback() { return std::move(traceback_); }
  void SetTraceback(std::string t) { traceback_ = std::move(t); }
  const std::vector<Loader>& loaders() const { return loaders_; }

  struct Deleter {
    void operator()(LuaEnv* env) const;
  };

 private:
  void Close();
  // Pushes the value at a dotted path (nil when a step is missing).
  static void PushPath(lua_State* L, std::string_view path);
  static bool SetPath(lua_State* L, std::string_view path);  // value on top; pops it

  lua_State* L_ = nullptr;
  int depth_ = 0;
  bool retired_ = false;
  bool closing_ = false;
  bool stale_logged_ = false;
  bool orphaned_ = false;  // the last holder let go during a call
  std::vector<Loader> loaders_;
  std::string traceback_;
};

// An object owned by an engine object (a scroll list inside its component, an event list of a
// widget): scripts reach it while the owner lives, and read it as destroyed afterwards.
// With `access`, the object is looked up through the owner each time (for a member the owner
// may replace, such as a manifest it reloads).
template <class T>
struct Borrowed {
  engine::ObjectId owner;
  T* ptr = nullptr;
  void* (*access)(engine::Object* owner) = nullptr;
  Borrowed() = default;
  Borrowed(const engine::Object* o, T* p) : owner(o ? o->id() : engine::ObjectId{}), ptr(p) {}
  Borrowed(const engine::Object* o, void* (*a)(engine::Object*))
      : owner(o ? o->id() : engine::ObjectId{}), access(a) {
    if (engine::Object* live = engine::Object::Resolve(owner)) ptr = static_cast<T*>(a(live));
  }
  T* get() const {
    engine::Object* live = engine::Object::Resolve(owner);
    if (!live) return nullptr;
    return access ? static_cast<T*>(access(live)) : ptr;
  }
  explicit operator bool() const { return get() != nullptr; }
};

// The host callable that a script function becomes: it keeps the function, so that handing
// the callable back to a script gives the same function.
template <class Sig>
struct ScriptCallable;

// ---- conversions between host values and Lua values ----

template <class T, class Enable = void>
struct Traits;

namespace detail {

template <class T>
inline constexpr bool kIsObjectPointee = std::is_base_of_v<engine::Object, T>;

template <class T>
struct IsFunctionHandle : std::false_type {};
template <class Sig>
struct IsFunctionHandle<LuaFunction<Sig>> : std::true_type {};

// Types with a conversion of their own (not registered value types).
template <class T>
struct IsSpecial : std::false_type {};
template <class T>
struct IsSpecial<std::vector<T>> : std::true_type {};
template <class T>
struct IsSpecial<std::optional<T>> : std::true_type {};
template <class T>
struct IsSpecial<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsSpecial<std::weak_ptr<T>> : std::true_type {};
template <class T>
struct IsSpecial<engine::Ref<T>> : std::true_type {};
template <class Sig>
struct IsSpecial<LuaFunction<Sig>> : std::true_type {};
template <class Sig>
struct IsSpecial<std::function<Sig>> : std::true_type {};
template <class T>
struct IsSpecial<Borrowed<T>> : std::true_type {};
template <>
struct IsSpecial<std::string> : std::true_type {};
template <>
struct IsSpecial<std::string_view> : std::true_type {};
template <>
struct IsSpecial<LuaTable> : std::true_type {};
template <class K, class V, class C, class A>
struct IsSpecial<std::map<K, V, C, A>> : std::true_type {};

// Objects handed out by a pool and taken back later (the loaders of the bundle manager):
// `use()` counts the times the pool handed the object out, `inPool()` says it waits there.
template <class T>
concept PooledObject = !std::is_base_of_v<engine::Object, T> && requires(const T& t) {
  { t.use() } -> std::convertible_to<uint32_t>;
  { t.inPool() } -> std::convertible_to<bool>;
};

// Values whose push never allocates (so it needs no protection).
template <class T>
inline constexpr bool kPlainPush =
    std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::nullptr_t>;

// Runs a call that was set up by `CallFrame`; results stay on the stack.
class CallFrame {
 public:
  explicit CallFrame(LuaEnv* env);
  ~CallFrame();
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;
  lua_State* L() const { return L_; }
  // The function and `nargs` arguments are on the stack.
  bool Invoke(int nargs, int nresults);
  // Runs `body(data, L)` inside the protection; it pushes, calls and reads by itself.
  bool InvokeProtected(void (*body)(void*, lua_State*), void* data);
  LuaError TakeError();

 private:
  LuaEnv* env_ = nullptr;
  lua_State* L_ = nullptr;
  int top_ = 0;
  int handler_ = 0;
  std::string message_;
};

// lua_call, for bodies run by InvokeProtected.
void Call(lua_State* L, int nargs, int nresults);
LuaError StaleError();
LuaError NoFunctionError();
LuaError ResultTypeError(const char* expected);

}  // namespace detail

// A Lua function held by the host, called with the signature `Sig`.
template <class R, class... A>
class LuaFunction<R(A...)> {
 public:
  LuaFunction() = default;
  explicit LuaFunction(std::shared_ptr<detail::RefNode> node) : node_(std::move(node)) {}

  bool valid() const { return bool(node_); }
  explicit operator bool() const { return valid(); }
  // Its environment was replaced: calls do nothing.
  bool stale() const;
  LuaEnv* env() const;
  const detail::RefNode* node() const { return node_.get(); }
  void reset() { node_.reset(); }

  LuaResult<R> Call(const std::decay_t<A>&... args) const;

 private:
  std::shared_ptr<detail::RefNode> node_;
};

// ---- primitive traits ----

template <>
struct Traits<bool> {
  static void Push(lua_State* L, bool v) { detail::PushBool(L, v); }
  static bool Read(lua_State* L, int i) { return detail::CheckBool(L, i); }
  static bool Is(lua_State* L, int i) { return detail::IsBool(L, i); }
  static std::optional<bool> Peek(lua_State* L, int i) {
    bool v;
    if (!detail::PeekBool(L, i, &v)) return std::nullopt;
    return v;
  }
};

template <class T>
struct Traits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void Push(lua_State* L, T v) { detail::PushInteger(L, static_cast<int64_t>(v)); }
  static T Read(lua_State* L, int i) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) == 8) {
      // Lua integers are signed 64-bit; the unsigned value keeps its bits.
      return static_cast<T>(detail::CheckInteger(L, i, INT64_MIN, INT64_MAX));
    } else {
      return static_cast<T>(
          detail::CheckInteger(L, i, static_cast<int64_t>(std::numeric_limits<T>::min()),
                               static_cast<int64_t>(std::numeric_limits<T>::max())));
    }
  }
  static bool Is(lua_State* L, int i) { return detail::IsInteger(L, i); }
  static std::optional<T> Peek(lua_State* L, int i) {
    int64_t v;
    if (!detail::PeekInteger(L, i, &v)) return std::nullopt;
    return static_cast<T>(v);
  }
};

template <class T>
struct Traits<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static void Push(lua_State* L, T v) { detail::PushNumber(L, static_cast<double>(v)); }
  static T Read(lua_State* L, int i) { return static_cast<T>(detail::CheckNumber(L, i)); }
  static bool Is(lua_State* L, int i) { return detail::IsNumber(L, i); }
  static std::optional<T> Peek(lua_State* L, int i) {
    double v;
    if (!detail::PeekNumber(L, i, &v)) return std::nullopt;
    return static_cast<T>(v);
  }
};

template <class T>
struct Traits<T, std::enable_if_t<std::is_enum_v<T>>> {
  static void Push(lua_State* L, T v) { detail::PushInteger(L, static_cast<int64_t>(v)); }
  static T Read(lua_State* L, int i) {
    return static_cast<T>(detail::CheckInteger(L, i, INT64_MIN, INT64_MAX));
  }
  static bool Is(lua_State* L, int i) { return detail::IsInteger(L, i); }
  static std::optional<T> Peek(lua_State* L, int i) {
    int64_t v;
    if (!detail::PeekInteger(L, i, &v)) return std::nullopt;
    return static_cast<T>(v);
  }
};

template <>
struct Traits<std::nullptr_t> {
  static void Push(lua_State* L, std::nullptr_t) { detail::PushNil(L); }
};

template <>
struct Traits<std::string> {
  static void Push(lua_State* L, const std::string& v) { detail::PushString(L, v); }
  static std::string Read(lua_State* L, int i) { return std::string(detail::CheckString(L, i)); }
  static bool Is(lua_State* L, int i) { return detail::IsString(L, i); }
  static std::optional<std::string> Peek(lua_State* L, int i) {
    std::string_view v;
    if (!detail::PeekString(L, i, &v)) return std::nullopt;
    return std::string(v);
  }
};

template <>
struct Traits<std::string_view> {
  static void Push(lua_State* L, std::string_view v) { detail::PushString(L, v); }
  static std::string_view Read(lua_State* L, int i) { return detail::CheckString(L, i); }
  static bool Is(lua_State* L, int i) { return detail::IsString(L, i); }
};

template <>
struct Traits<const char*> {
  static void Push(lua_State* L, const char* v) {
    if (v) {
      detail::PushString(L, v);
    } else {
      detail::PushNil(L);
    }
  }
  static const char* Read(lua_State* L, int i) { return detail::CheckCString(L, i); }
  static bool Is(lua_State* L, int i) { return detail::IsString(L, i); }
};

// Byte arrays are Lua strings, embedded zeros included.
template <>
struct Traits<std::vector<uint8_t>> {
  static void Push(lua_State* L, const std::vector<uint8_t>& v) {
    detail::PushString(L, std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
  }
  static std::vector<uint8_t> Read(lua_State* L, int i) {
    std::string_view s = detail::CheckString(L, i);
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  static bool Is(lua_State* L, int i) { return detail::IsString(L, i); }
  static std::optional<std::vector<uint8_t>> Peek(lua_State* L, int i) {
    std::string_view s;
    if (!detail::PeekString(L, i, &s)) return std::nullopt;
    return std::vector<uint8_t>(s.begin(), s.end());
  }
};

// ---- handles ----

// Engine objects: by id, so a destroyed object reads as nil.
// An engine object that a pool hands out again (it counts its uses) is held by use as well:
// once it serves another play, old handles read as recycled.
template <class T>
concept PooledEngineObject = requires(const T& t) {
  { t.use() } -> std::convertible_to<uint32_t>;
};

template <class T>
struct Traits<T*, std::enable_if_t<detail::kIsObjectPointee<T>>> {
  using Bare = std::remove_cv_t<T>;
  static void Push(lua_State* L, T* v) {
    if constexpr (PooledEngineObject<Bare>) {
      if (!v || v->destroyed()) return detail::PushNil(L);
      detail::PushPooled(
          L, const_cast<Bare*>(v), static_cast<uint32_t>(v->use()),
          [](const void* p, uint32_t use) {
            return static_cast<uint32_t>(static_cast<const Bare*>(p)->use()) == use;
          },
          &TypeOf<Bare>(), v->id());
    } else {
      detail::PushObject(L, const_cast<Bare*>(v), &TypeOf<Bare>());
    }
  }
  static T* Read(lua_State* L, int i) {
    return static_cast<T*>(detail::CheckHandle(L, i, &TypeOf<std::remove_cv_t<T>>()));
  }
  static bool Is(lua_State* L, int i) {
    return detail::IsHandle(L, i, &TypeOf<std::remove_cv_t<T>>());
  }
};

template <class T>
struct Traits<engine::Ref<T>> {
  static void Push(lua_State* L, const engine::Ref<T>& v) { Traits<T*>::Push(L, v.get()); }
  static engine::Ref<T> Read(lua_State* L, int i) { return engine::Ref<T>(Traits<T*>::Read(L, i)); }
  static bool Is(lua_State* L, int i) { return Traits<T*>::Is(L, i); }
};

// Host objects that are not engine objects: owned by the script while it holds them...
template <class T>
struct Traits<std::shared_ptr<T>> {
  static void Push(lua_State* L, const std::shared_ptr<T>& v) {
    if (!v) return detail::PushNil(L);
    detail::PushShared(L, std::const_pointer_cast<std::remove_cv_t<T>>(v),
                       const_cast<std::remove_cv_t<T>*>(v.get()), &TypeOf<std::remove_cv_t<T>>());
  }
  static std::shared_ptr<T> Read(lua_State* L, int i) {
    auto* p = static_cast<T*>(detail::CheckHandle(L, i, &TypeOf<std::remove_cv_t<T>>()));
    if (!p) return nullptr;
    std::shared_ptr<void> owner = detail::SharedOf(L, i);
    // A copy inside a userdata has no owner to share; handing it out would dangle.
    if (!owner) detail::RaiseArgError(L, i, "a shared host object");
    return std::shared_ptr<T>(std::move(owner), p);
  }
  static bool Is(lua_State* L, int i) {
    return detail::IsHandle(L, i, &TypeOf<std::remove_cv_t<T>>());
  }
};

// ...or watched while the host owns them.
template <class T>
struct Traits<std::weak_ptr<T>> {
  static void Push(lua_State* L, const std::weak_ptr<T>& v) {
    auto locked = v.lock();
    if (!locked) return detail::PushNil(L);
    detail::PushWeak(L, std::const_pointer_cast<std::remove_cv_t<T>>(locked),
                     const_cast<std::remove_cv_t<T>*>(locked.get()),
                     &TypeOf<std::remove_cv_t<T>>());
  }
};

// Pooled objects: by pointer and use number, so a recycled one reads as gone.
template <class T>
struct Traits<T*, std::enable_if_t<detail::PooledObject<std::remove_cv_t<T>>>> {
  using Bare = std::remove_cv_t<T>;
  static bool Alive(const void* p, uint32_t use) {
    const auto* t = static_cast<const Bare*>(p);
    return !t->inPool() && static_cast<uint32_t>(t->use()) == use;
  }
  static void Push(lua_State* L, T* v) {
    if (!v) return detail::PushNil(L);
    detail::PushPooled(L, const_cast<Bare*>(v), static_cast<uint32_t>(v->use()), &Alive,
                       &TypeOf<Bare>());
  }
  static T* Read(lua_State* L, int i) {
    return static_cast<T*>(detail::CheckHandle(L, i, &TypeOf<Bare>()));
  }
  static bool Is(lua_State* L, int i) { return detail::IsHandle(L, i, &TypeOf<Bare>()); }
};

template <class T>
struct Traits<Borrowed<T>> {
  static void Push(lua_State* L, const Borrowed<T>& v) {
    detail::PushBorrowed(L, v.owner, const_cast<std::remove_cv_t<T>*>(v.get()), v.access,
                         &TypeOf<std::remove_cv_t<T>>());
  }
  static Borrowed<T> Read(lua_State* L, int i) {
    auto* p = static_cast<T*>(detail::CheckHandle(L, i, &TypeOf<std::remove_cv_t<T>>()));
    Borrowed<T> out;
    if (!p) return out;
    const detail::Box* box = detail::ToBox(L, i);
    out.owner = box->id;
    out.ptr = p;
    out.access = box->access;
    return out;
  }
  static bool Is(lua_State* L, int i) {
    return detail::IsHandle(L, i, &TypeOf<std::remove_cv_t<T>>());
  }
};

// Registered value types (vectors, colours, records): copied into the userdata.
template <class T>
struct Traits<T,
              std::enable_if_t<std::is_class_v<T> && !detail::kIsObjectPointee<T> &&
                               std::is_copy_constructible_v<T> && !detail::IsSpecial<T>::value>> {
  static void Push(lua_State* L, const T& v) { detail::PushValue(L, &v, &TypeOf<T>()); }
  static T Read(lua_State* L, int i) {
    auto* p = static_cast<T*>(detail::CheckHandle(L, i, &TypeOf<T>()));
    if (!p) detail::RaiseArgError(L, i, TypeOf<T>().DisplayName());
    return *p;
  }
  static bool Is(lua_State* L, int i) {
    return !detail::IsNil(L, i) && detail::IsHandle(L, i, &TypeOf<T>());
  }
  static std::optional<T> Peek(lua_State* L, int i) {
    detail::Box* box = detail::ToBox(L, i);
    if (!box) return std::nullopt;
    bool wrong = false;
    auto* p = static_cast<T*>(detail::Resolve(box, &TypeOf<T>(), &wrong));
    if (!p) return std::nullopt;
    return *p;
  }
};

template <class T>
struct Traits<std::optional<T>> {
  static void Push(lua_State* L, const std::optional<T>& v) {
    if (v) {
      Traits<T>::Push(L, *v);
    } else {
      detail::PushNil(L);
    }
  }
  static std::optional<T> Read(lua_State* L, int i) {
    if (detail::IsNil(L, i)) return std::nullopt;
    return Traits<T>::Read(L, i);
  }
  static bool Is(lua_State* L, int i) { return detail::IsNil(L, i) || Traits<T>::Is(L, i); }
};

namespace detail {
void NewArray(lua_State* L, int size);
void SetArrayItem(lua_State* L, int table, int64_t index);  // value on top; pops it
int64_t ArrayLength(lua_State* L, int table);               // raises unless a table
void GetArrayItem(lua_State* L, int table, int64_t index);
void Pop(lua_State* L, int n);
int AbsIndex(lua_State* L, int index);
}  // namespace detail

// Lists are Lua arrays (1-based).
template <class T>
struct Traits<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
  static void Push(lua_State* L, const std::vector<T>& v) {
    detail::NewArray(L, static_cast<int>(v.size()));
    for (size_t k = 0; k < v.size(); ++k) {
      Traits<T>::Push(L, v[k]);
      detail::SetArrayItem(L, -2, static_cast<int64_t>(k + 1));
    }
  }
  static std::vector<T> Read(lua_State* L, int i) {
    i = detail::AbsIndex(L, i);
    int64_t n = detail::ArrayLength(L, i);
    std::vector<T> out;
    out.reserve(static_cast<size_t>(n));
    for (int64_t k = 1; k <= n; ++k) {
      detail::GetArrayItem(L, i, k);
      out.push_back(Traits<T>::Read(L, -1));
      detail::Pop(L, 1);
    }
    return out;
  }
  static bool Is(lua_State* L, int i) { return detail::IsTable(L, i); }
};

// Maps are Lua tables.
template <class K, class V, class C, class A>
struct Traits<std::map<K, V, C, A>> {
  using Map = std::map<K, V, C, A>;
  static void Push(lua_State* L, const Map& m) {
    detail::NewMap(L, static_cast<int>(m.size()));
    for (const auto& [k, v] : m) {
      Traits<K>::Push(L, k);
      Traits<V>::Push(L, v);
      detail::SetMapItem(L, -3);
    }
  }
  static Map Read(lua_State* L, int i) {
    i = detail::AbsIndex(L, i);
    if (!detail::IsTable(L, i)) detail::RaiseArgError(L, i, "table");
    Map out;
    detail::PushNil(L);
    while (detail::NextMapItem(L, i)) {
      // Key at -2, value at -1; a key or value of the wrong kind names the table's argument.
      if (!Traits<K>::Is(L, -2) || !Traits<V>::Is(L, -1)) {
        detail::Pop(L, 2);
        detail::RaiseArgError(L, i, "table of the right key and value kinds");
      }
      K key = Traits<K>::Read(L, -2);
      out.insert_or_assign(std::move(key), Traits<V>::Read(L, -1));
      detail::Pop(L, 1);
    }
    return out;
  }
  static bool Is(lua_State* L, int i) { return detail::IsTable(L, i); }
};

template <>
struct Traits<LuaTable> {
  static void Push(lua_State* L, const LuaTable& v) { detail::PushRef(L, v.node()); }
  static LuaTable Read(lua_State* L, int i) {
    if (detail::IsNil(L, i)) return {};
    if (!detail::IsTable(L, i)) detail::RaiseArgError(L, i, "table");
    return LuaTable(detail::MakeRefNode(L, i));
  }
  static bool Is(lua_State* L, int i) { return detail::IsNil(L, i) || detail::IsTable(L, i); }
  static std::optional<LuaTable> Peek(lua_State* L, int i) {
    if (!detail::IsTable(L, i)) return std::nullopt;
    return LuaTable(detail::MakeRefNode(L, i));
  }
};

template <class Sig>
struct Traits<LuaFunction<Sig>> {
  static void Push(lua_State* L, const LuaFunction<Sig>& v) { detail::PushRef(L, v.node()); }
  static LuaFunction<Sig> Read(lua_State* L, int i) {
    if (detail::IsNil(L, i)) return {};
    if (!detail::IsFunction(L, i)) detail::RaiseArgError(L, i, "function");
    return LuaFunction<Sig>(detail::MakeRefNode(L, i));
  }
  static bool Is(lua_State* L, int i) { return detail::IsNil(L, i) || detail::IsFunction(L, i); }
  static std::optional<LuaFunction<Sig>> Peek(lua_State* L, int i) {
    if (!detail::IsFunction(L, i)) return std::nullopt;
    return LuaFunction<Sig>(detail::MakeRefNode(L, i));
  }
};

namespace detail {
// Logs a failed callback made from a script function held as a std::function.
void LogCallbackError(const LuaError& error);
}  // namespace detail

// Host callbacks made from script functions; an error is logged (the call is protected, so
// it never reaches the code that called the callback), and a result-returning callback then
// answers a default value.
template <class R, class... A>
struct ScriptCallable<R(A...)> {
  LuaFunction<R(A...)> fn;
  R operator()(A... args) const {
    auto result = fn.Call(args...);
    if (!result.ok() && !result.stale()) detail::LogCallbackError(result.error());
    if constexpr (!std::is_void_v<R>) {
      if (result.ok()) return result.value();
      return R{};
    }
  }
};

namespace detail {

template <class... A, size_t... I>
std::tuple<std::decay_t<A>...> ReadCallArgs([[maybe_unused]] lua_State* L,
                                            std::index_sequence<I...>) {
  return std::tuple<std::decay_t<A>...>{Traits<std::decay_t<A>>::Read(L, int(I) + 1)...};
}

// A host callable called from a script: arguments converted first, the call guarded, the
// error raised once the host values are released.
template <class R, class... A>
int CallHostFunction(lua_State* L) {
  auto* fn = static_cast<std::function<R(A...)>*>(CurrentHostFunction(L));
  std::string error;
  bool failed = false;
  int results = 0;
  {
    auto args = ReadCallArgs<A...>(L, std::index_sequence_for<A...>{});
    try {
      if constexpr (std::is_void_v<R>) {
        std::apply(*fn, args);
      } else {
        std::decay_t<R> value = std::apply(*fn, args);
        Traits<std::decay_t<R>>::Push(L, value);
        results = 1;
      }
    } catch (const std::exception& e) {
      failed = true;
      error = e.what();
    }
  }
  if (failed) RaiseError(L, "host error: " + error);
  return results;
}

}  // namespace detail

template <class R, class... A>
struct Traits<std::function<R(A...)>> {
  using Fn = std::function<R(A...)>;
  static Fn Read(lua_State* L, int i) {
    // A host callable that went to the script and comes back is itself again.
    if (void* held = detail::HostFunctionPayload(L, i, &detail::CallHostFunction<R, A...>)) {
      return *static_cast<Fn*>(held);
    }
    LuaFunction<R(A...)> fn = Traits<LuaFunction<R(A...)>>::Read(L, i);
    if (!fn) return {};
    return ScriptCallable<R(A...)>{std::move(fn)};
  }
  static void Push(lua_State* L, const Fn& v) {
    if (!v) return detail::PushNil(L);
    if (v.target_type() == typeid(ScriptCallable<R(A...)>)) {
      // The script's own function, when it belongs to this environment. (GCC 12 warns about
      // std::function::target's own internals.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
      const auto* script = v.template target<ScriptCallable<R(A...)>>();
#pragma GCC diagnostic pop
      if (script && script->fn.env() == LuaEnv::From(L)) {
        return detail::PushRef(L, script->fn.node());
      }
    }
    detail::PushHostFunction(
        L, sizeof(Fn),
        [](void* mem, const void* src) { ::new (mem) Fn(*static_cast<const Fn*>(src)); }, &v,
        [](void* p) { static_cast<Fn*>(p)->~Fn(); }, &detail::CallHostFunction<R, A...>);
  }
  static bool Is(lua_State* L, int i) {
    return detail::IsNil(L, i) || detail::IsFunction(L, i);
  }
};

// ---- template definitions ----

template <class R, class... A>
bool LuaFunction<R(A...)>::stale() const {
  return node_ && node_->env && (node_->env->retired() || !node_->env->state());
}

template <class R, class... A>
LuaEnv* LuaFunction<R(A...)>::env() const {
  return node_ ? node_->env.get() : nullptr;
}

template <class R, class... A>
LuaResult<R> LuaFunction<R(A...)>::Call(const std::decay_t<A>&... args) const {
  if (!node_) return LuaResult<R>(detail::NoFunctionError());
  constexpr int kResults = std::is_void_v<R> ? 0 : 1;
  detail::CallFrame frame(node_->env.get());
  if (!frame.L()) return LuaResult<R>(detail::StaleError(), true);
  constexpr bool kPlainResult =
      std::is_void_v<R> || std::is_arithmetic_v<R> || std::is_same_v<R, std::string>;
  bool ok;
  if constexpr ((detail::kPlainPush<std::decay_t<A>> && ...) && kPlainResult) {
    detail::PushRef(frame.L(), node_.get());
    (Traits<std::decay_t<A>>::Push(frame.L(), args), ...);
    ok = frame.Invoke(sizeof...(A), kResults);
    if (!ok) return LuaResult<R>(frame.TakeError());
    if constexpr (std::is_void_v<R>) {
      return LuaResult<R>();
    } else {
      auto value = Traits<R>::Peek(frame.L(), -1);
      if (!value) return LuaResult<R>(detail::ResultTypeError(typeid(R).name()));
      return LuaResult<R>(std::move(*value));
    }
  } else {
    const detail::RefNode* node = node_.get();
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    auto body = [&](lua_State* L) {
      detail::PushRef(L, node);
      (Traits<std::decay_t<A>>::Push(L, args), ...);
      detail::Call(L, sizeof...(A), kResults);
      if constexpr (std::is_void_v<R>) {
        value = true;
      } else {
        value = Traits<R>::Peek(L, -1);
      }
    };
    using Body = decltype(body);
    ok = frame.InvokeProtected([](void* p, lua_State* L) { (*static_cast<Body*>(p))(L); }, &body);
    if (!ok) return LuaResult<R>(frame.TakeError());
    if constexpr (std::is_void_v<R>) {
      return LuaResult<R>();
    } else {
      if (!value) return LuaResult<R>(detail::ResultTypeError(typeid(R).name()));
      return LuaResult<R>(std::move(*value));
    }
  }
}

template <class T>
std::optional<T> LuaTable::Get(std::string_view key) const {
  LuaEnv* e = env();
  std::optional<T> out;
  if (!e) return out;
  e->Protected([&](lua_State* L) {
    detail::PushRef(L, node_.get());
    detail::GetField(L, -1, key, false);
    out = Traits<T>::Peek(L, -1);
  });
  return out;
}

template <class T>
bool LuaTable::Set(std::string_view key, const T& value) const {
  LuaEnv* e = env();
  if (!e) return false;
  return e->Protected([&](lua_State* L) {
    detail::PushRef(L, node_.get());
    Traits<T>::Push(L, value);
    detail::SetField(L, -2, key, false);
  });
}

template <class Sig>
LuaFunction<Sig> LuaTable::GetFunction(std::string_view key) const {
  return Get<LuaFunction<Sig>>(key).value_or(LuaFunction<Sig>());
}

template <class Sig>
LuaFunction<Sig> LuaTable::RawGetFunction(std::string_view key) const {
  LuaEnv* e = env();
  std::optional<LuaFunction<Sig>> out;
  if (!e) return {};
  e->Protected([&](lua_State* L) {
    detail::PushRef(L, node_.get());
    detail::GetField(L, -1, key, true);
    out = Traits<LuaFunction<Sig>>::Peek(L, -1);
  });
  return out.value_or(LuaFunction<Sig>());
}

template <class T>
std::optional<T> LuaEnv::Get(std::string_view path) {
  std::optional<T> out;
  Protected([&](lua_State* L) {
    PushPath(L, path);
    out = Traits<T>::Peek(L, -1);
  });
  return out;
}

template <class T>
bool LuaEnv::Set(std::string_view path, const T& value) {
  bool done = false;
  bool ran = Protected([&](lua_State* L) {
    Traits<T>::Push(L, value);
    done = SetPath(L, path);
  });
  return ran && done;
}

template <class Sig>
LuaFunction<Sig> LuaEnv::GetFunction(std::string_view path) {
  return Get<LuaFunction<Sig>>(path).value_or(LuaFunction<Sig>());
}

}  // namespace skald::lua

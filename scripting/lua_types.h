// Host types as scripts see them: the per-type registration record, the userdata box that
// holds a handle, and the conversions of plain values. No Lua header here, so logic code that
// holds script functions or tables may include it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/async_operation.h"
#include "engine/game_object.h"
#include "engine/object.h"

struct lua_State;

namespace skald::lua {

using CFunction = int (*)(lua_State*);

enum class MemberKind : uint8_t {
  Method,          // obj:Name(...)
  Field,           // obj.name, a data member
  Property,        // obj.Name, through a getter (and a setter when writable)
  Function,        // Type.Name(...), static
  StaticField,     // Type.name, a variable
  StaticProperty,  // Type.Name through a static getter (and setter)
  Enum,            // Type.Name, an integer constant
  Meta,            // a metamethod of the instances ("__add", "__len", ...)
  Event,           // obj.Name, a callback or listener list scripts hook functions to
};

const char* MemberKindName(MemberKind kind);

struct TypeInfo;

// Markers for kinds of script values that have no host type of their own: any function, and
// any value at all.
struct FunctionKind {};
struct AnyKind {};

struct Member {
  std::string name;
  MemberKind kind = MemberKind::Method;
  CFunction get = nullptr;  // the function, or the getter
  CFunction set = nullptr;  // the setter; null: read-only
  int64_t value = 0;        // Enum
  // Methods and functions: the script parameters of each overload, by type (null: a kind
  // with no type of its own, such as a table). Out parameters are not listed.
  std::vector<std::vector<const TypeInfo*>> signatures;
};

// One per host type, made on first use and filled by its registration (lua_class.h).
struct TypeInfo {
  std::string name;  // path under the scripts' root table ("GameObject", "Joystick.Direction")
  const std::type_info* cpp = nullptr;
  const TypeInfo* base = nullptr;
  void* (*upcast)(void*) = nullptr;  // a pointer as this type -> as `base`
  // Engine objects are held by id; this gives the object as this type.
  void* (*fromObject)(engine::Object*) = nullptr;
  // Value types live inside their userdata.
  size_t valueSize = 0;
  void (*copyValue)(void* dst, const void* src) = nullptr;
  void (*destroyValue)(void* value) = nullptr;
  std::vector<Member> members;
  bool registered = false;
  // A kind this build does not provide: registered so scripts can name it, and every use of
  // it raises "<name> is not available in this build".
  bool unavailable = false;
  // Component types that scripts may add by type, and find by type.
  engine::Component* (*addComponent)(engine::GameObject*) = nullptr;
  engine::Component* (*getComponent)(const engine::GameObject*) = nullptr;
  // Script containers keep their items in the userdata's Lua value (a 1-based table); this
  // gives their length, so that host functions taking lists accept them.
  int64_t (*containerLength)(const void* object) = nullptr;
  // Operations routines can wait for (loaders, requests).
  const engine::AsyncOperation* (*asOperation)(const void* object) = nullptr;
  // A shared object that can be given back while scripts hold it (a stream buffer returned to
  // its pool): it then reads as recycled.
  bool (*expired)(const void* object) = nullptr;

  bool IsA(const TypeInfo* other) const {
    for (const TypeInfo* t = this; t; t = t->base) {
      if (t == other) return true;
    }
    return false;
  }
  const char* DisplayName() const { return name.empty() ? "host object" : name.c_str(); }
};

template <class T>
TypeInfo MakeTypeInfo() {
  TypeInfo info;
  info.cpp = &typeid(T);
  if constexpr (std::is_base_of_v<engine::Object, T>) {
    info.fromObject = [](engine::Object* o) -> void* { return static_cast<T*>(o); };
    if constexpr (std::is_base_of_v<engine::Component, T> &&
                  !std::is_same_v<T, engine::Transform>) {
      info.getComponent = [](const engine::GameObject* go) -> engine::Component* {
        return go->GetComponent<T>();
      };
      if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>) {
        info.addComponent = [](engine::GameObject* go) -> engine::Component* {
          return go->AddComponent<T>();
        };
      }
    }
  }
  if constexpr (std::is_base_of_v<engine::AsyncOperation, T>) {
    info.asOperation = [](const void* p) -> const engine::AsyncOperation* {
      return static_cast<const T*>(p);
    };
  }
  if constexpr (std::is_base_of_v<engine::Object, T>) {
  } else if constexpr (std::is_class_v<T> && std::is_copy_constructible_v<T>) {
    static_assert(alignof(T) <= 8, "value types live in Lua userdata, aligned to 8 bytes");
    info.valueSize = sizeof(T);
    info.copyValue = [](void* dst, const void* src) { ::new (dst) T(*static_cast<const T*>(src)); };
    if constexpr (!std::is_trivially_destructible_v<T>) {
      info.destroyValue = [](void* v) { static_cast<T*>(v)->~T(); };
    }
  }
  return info;
}

template <class T>
TypeInfo& TypeOf() {
  static TypeInfo info = MakeTypeInfo<std::remove_cv_t<T>>();
  return info;
}

// Types known by name, for the root table and for listings.
class Registry {
 public:
  static void Add(TypeInfo* type);
  static TypeInfo* Find(std::string_view name);
  // A registered type whose name starts with `prefix` + "." exists.
  static bool HasChildren(std::string_view prefix);
  // The registered type of a C++ dynamic type, or null.
  static TypeInfo* FindByCpp(const std::type_info& type);
  static std::vector<const TypeInfo*> All();
  // A kind without a host class of its own (one this build lacks, or a name for a primitive
  // kind): made once per name and registered.
  static TypeInfo* AddKind(std::string name, bool unavailable);
};

// Every member reachable from scripts as "PATH KIND" lines: PATH is `root`, the type's path
// and the member's name ("skald.MapManager.getMapTile"), KIND one of method, field,
// property, enum, event. Sorted; metamethods are left out.
std::vector<std::string> ExportLines(std::string_view root = "skald");

namespace detail {

// The userdata layout of every host value; `magic` tells ours from other userdata.
struct Box {
  // kPooled: an object of a pool, valid while its use number is the one seen when it was
  // handed to the script; kBorrowed: an object owned by an engine object, valid while the
  // owner lives.
  enum Kind : uint8_t { kObject, kShared, kWeak, kValue, kPooled, kBorrowed };
  static constexpr uint32_t kMagic = 0x5ca1dbeb;
  uint32_t magic = kMagic;
  Kind kind = kObject;
  const TypeInfo* type = nullptr;
  engine::ObjectId id;      // kObject; kBorrowed: the owner
  void* ptr = nullptr;      // kShared / kWeak / kValue / kPooled / kBorrowed: the object as `type`
  uint32_t generation = 0;  // kPooled
  bool (*alive)(const void*, uint32_t) = nullptr;  // kPooled
  void* (*access)(engine::Object*) = nullptr;      // kBorrowed: looked up through the owner
};
struct SharedBox : Box {
  std::shared_ptr<void> keep;
};
struct WeakBox : Box {
  std::weak_ptr<void> watch;
};

// The box at `index` when it is one of ours, else null.
Box* ToBox(lua_State* L, int index);
// The object of a box as `want` (walking up the base types), or null when it is gone or of
// another type. `wrong_type` tells the two apart.
void* Resolve(Box* box, const TypeInfo* want, bool* wrong_type);

// Primitive conversions, implemented with the Lua API in lua_types.cpp. The Check* functions
// raise a Lua error naming argument `index`; they run only inside calls from Lua.
void PushNil(lua_State* L);
void PushBool(lua_State* L, bool v);
void PushInteger(lua_State* L, int64_t v);
void PushNumber(lua_State* L, double v);
void PushString(lua_State* L, std::string_view v);
bool CheckBool(lua_State* L, int index);
int64_t CheckInteger(lua_State* L, int index, int64_t min, int64_t max);
double CheckNumber(lua_State* L, int index);
std::string_view CheckString(lua_State* L, int index);
const char* CheckCString(lua_State* L, int index);
bool IsNil(lua_State* L, int index);  // nil or none
bool IsBool(lua_State* L, int index);
bool IsInteger(lua_State* L, int index);  // an integer or a float with an integral value
bool IsNumber(lua_State* L, int index);   // a number (no string coercion)
bool IsString(lua_State* L, int index);
bool IsTable(lua_State* L, int index);
bool IsFunction(lua_State* L, int index);
// Non-raising reads for results of script calls.
bool PeekBool(lua_State* L, int index, bool* out);
bool PeekInteger(lua_State* L, int index, int64_t* out);
bool PeekNumber(lua_State* L, int index, double* out);
bool PeekString(lua_State* L, int index, std::string_view* out);
[[noreturn]] void RaiseArgError(lua_State* L, int index, const char* expected);
[[noreturn]] void RaiseError(lua_State* L, const std::string& message);

// Handles.
void PushObject(lua_State* L, engine::Object* object, const TypeInfo* static_type);
void PushShared(lua_State* L, std::shared_ptr<void> keep, void* ptr, const TypeInfo* type);
void PushWeak(lua_State* L, std::weak_ptr<void> watch, void* ptr, const TypeInfo* type);
void PushValue(lua_State* L, const void* value, const TypeInfo* type);
// `object`: for a pooled engine object, its id, checked before `alive` is asked.
void PushPooled(lua_State* L, void* ptr, uint32_t generation, bool (*alive)(const void*, uint32_t),
                const TypeInfo* type, engine::ObjectId object = {});
void PushBorrowed(lua_State* L, engine::ObjectId owner, void* ptr, void* (*access)(engine::Object*),
                  const TypeInfo* type);
// The object at `index` as `want`: null for nil and for a destroyed object; raises for
// anything else that is not of that type.
void* CheckHandle(lua_State* L, int index, const TypeInfo* want);
// The same for the receiver of a method: a destroyed object raises a clear error.
void* CheckSelf(lua_State* L, int index, const TypeInfo* want);
bool IsHandle(lua_State* L, int index, const TypeInfo* want);  // nil counts
// The shared holder of a kShared box (empty otherwise).
std::shared_ptr<void> SharedOf(lua_State* L, int index);

// A registry reference to the value at `index`.
int MakeRef(lua_State* L, int index);

// Host callables as Lua functions: a C closure whose one upvalue holds the callable. The
// payload is `size` bytes constructed by `init`, destroyed by `destroy` when collected.
void PushHostFunction(lua_State* L, size_t size, void (*init)(void* mem, const void* src),
                      const void* src, void (*destroy)(void*), CFunction call);
// The payload of the closure at `index` when it is a host function made with `call`.
void* HostFunctionPayload(lua_State* L, int index, CFunction call);
// Inside a host function: its payload.
void* CurrentHostFunction(lua_State* L);

// Map conversions: a new table; t[k] = v with key and value on top (both popped); and the
// next pair after the key on top (false at the end).
void NewMap(lua_State* L, int size);
void SetMapItem(lua_State* L, int table);
bool NextMapItem(lua_State* L, int table);

// The registered type that a script value names: a class table (`skald.GameObject`), a
// registered name, or a type object. Null when it names none.
const TypeInfo* TypeFromValue(lua_State* L, int index);
// Raises "<name> is not available in this build".
[[noreturn]] void RaiseUnavailable(lua_State* L, const std::string& what);
// The scripts' root table (`skald`): registered types by name, and `IsNull`.
void PushRootTable(lua_State* L);

}  // namespace detail
}  // namespace skald::lua

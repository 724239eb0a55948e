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
};

const char* MemberKindName(MemberKind kind);

struct Member {
  std::string name;
  MemberKind kind = MemberKind::Method;
  CFunction get = nullptr;  // the function, or the getter
  CFunction set = nullptr;  // the setter; null: read-only
  int64_t value = 0;        // Enum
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
};

namespace detail {

// The userdata layout of every host value; `magic` tells ours from other userdata.
struct Box {
  enum Kind : uint8_t { kObject, kShared, kWeak, kValue };
  static constexpr uint32_t kMagic = 0x5ca1dbeb;
  uint32_t magic = kMagic;
  Kind kind = kObject;
  const TypeInfo* type = nullptr;
  engine::ObjectId id;  // kObject
  void* ptr = nullptr;  // kShared / kWeak / kValue: the object as `type`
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
// The scripts' root table (`skald`): registered types by name, and `IsNull`.
void PushRootTable(lua_State* L);

}  // namespace detail
}  // namespace skald::lua

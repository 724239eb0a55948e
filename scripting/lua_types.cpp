// Registered types, the userdata boxes that hold host values, their metatables and the
// tables through which scripts reach types by name.
#include "scripting/lua_types.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <typeindex>
#include <unordered_map>

#include "engine/log.h"
#include "scripting/lua_api.h"
#include "scripting/lua_env.h"

namespace skald::lua {

// Turns registered type records into what scripts see. A host value goes out as a userdata box
// whose metatable is built from the type's base chain on first use and then kept in the Lua
// registry. When a script hands the box back, ToBox recognises it and Resolve yields a live
// pointer of the wanted type, or null. Types themselves are reached by dotted path through tables
// that are also built on first use. Members must be registered before that first use, since
// finished tables are not rebuilt.
const char* MemberKindName(MemberKind kind) {
  switch (kind) {
    case MemberKind::Method:
    case MemberKind::Function:
      return "method";
    case MemberKind::Field:
    case MemberKind::StaticField:
      return "field";
    case MemberKind::Property:
    case MemberKind::StaticProperty:
      return "property";
    case MemberKind::Enum:
      return "enum";
    case MemberKind::Meta:
      return "meta";
    case MemberKind::Event:
      return "event";
  }
  return "member";
}

namespace {

// Neither map owns its types. The names are ordered because HasChildren searches by prefix, and
// the transparent comparison lets a string_view be looked up without building a string.
struct RegistryData {
  std::map<std::string, TypeInfo*, std::less<>> by_name;
  std::unordered_map<std::type_index, TypeInfo*> by_cpp;
};

// A function-local static is built on first use, so registration works even while other static
// objects are still being constructed.
RegistryData& Data() {
  static RegistryData data;
  return data;
}

}  // namespace

void Registry::Add(TypeInfo* type) {
  // A new name yields a null slot, and adding the same type again is silent; only a different type
  // under a taken name is reported.
  TypeInfo*& slot = Data().by_name[type->name];
  if (slot && slot != type) {
    engine::EngineLog::Error("Lua: the name '" + type->name +
                             "' is registered for two host types; the later one wins");
  }
  slot = type;
  // Types without a C++ class, such as kinds, are found by name only.
  if (type->cpp) Data().by_cpp[std::type_index(*type->cpp)] = type;
}

TypeInfo* Registry::Find(std::string_view name) {
  auto& m = Data().by_name;
  auto it = m.find(name);
  return it == m.end() ? nullptr : it->second;
}

bool Registry::HasChildren(std::string_view prefix) {
  // The dot keeps neighbours apart: for "UI" the search starts at "UI.", which "UI.Button" matches
  // and "UIRoot" does not.
  std::string head = std::string(prefix) + ".";
  auto& m = Data().by_name;
  auto it = m.lower_bound(head);
  return it != m.end() && it->first.compare(0, head.size(), head) == 0;
}

TypeInfo* Registry::FindByCpp(const std::type_info& type) {
  auto& m = Data().by_cpp;
  auto it = m.find(std::type_index(type));
  return it == m.end() ? nullptr : it->second;
}

std::vector<const TypeInfo*> Registry::All() {
  std::vector<const TypeInfo*> out;
  for (auto& [name, type] : Data().by_name) out.push_back(type);
  return out;
}

TypeInfo* Registry::AddKind(std::string name, bool unavailable) {
  // A name already taken returns the existing record as it is, and the `unavailable` argument is
  // then ignored.
  if (TypeInfo* found = Find(name)) return found;
  // Kinds live for the process, like the per-type records of registered classes.
  static auto* kinds = new std::deque<TypeInfo>();
  // A deque does not move its elements when it grows at the end, so the pointers the registry
  // holds stay valid.
  TypeInfo& info = kinds->emplace_back();
  info.name = std::move(name);
  info.registered = true;
  info.unavailable = unavailable;
  Add(&info);
  return &info;
}

std::vector<std::string> ExportLines(std::string_view root) {
  std::vector<std::string> lines;
  for (const TypeInfo* type : Registry::All()) {
    std::string prefix = std::string(root) + "." + type->name + ".";
    for (const Member& m : type->members) {
      // Metamethods are reached through operators, not by name, so they are not listed.
      if (m.kind == MemberKind::Meta) continue;
      lines.push_back(prefix + m.name + " " + MemberKindName(m.kind));
    }
  }
  std::sort(lines.begin(), lines.end());
  // Removing duplicates works only on sorted lines; members with the same name and kind collapse
  // into one.
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

namespace detail {
namespace {

// Registry keys of the per-state tables.
char kObjectCacheKey;
// Only the address serves as the key, so it cannot clash with string or integer keys in the
// registry.
char kPathTablesKey;

void PushTypeName(lua_State* L, int index) {
  if (Box* box = ToBox(L, index)) {
    lua_pushstring(L, box->type->DisplayName());
  } else {
    lua_pushstring(L, luaL_typename(L, index));
  }
}

// The key of a member in error messages.
const char* KeyText(lua_State* L, int index) {
  // The type test comes first because lua_tostring would change a number key in place.
  if (lua_type(L, index) == LUA_TSTRING) return lua_tostring(L, index);
  return luaL_typename(L, index);
}

// Upvalues are the methods, the getters and an optional fallback, asked in that order. A method
// therefore hides a getter of the same name, whichever class of the chain declares it.
int InstanceIndex(lua_State* L) {
  // self, key
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;  // a method
  lua_pop(L, 1);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(2)) == LUA_TFUNCTION) {
    // The getter runs inside this call instead of through lua_call, so it finds self and key at 1
    // and 2. The pop below restores exactly that layout, and the getter cannot use upvalues of its
    // own.
    lua_CFunction get = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    return get(L);
  }
  lua_pop(L, 1);
  if (lua_type(L, lua_upvalueindex(3)) == LUA_TFUNCTION) {
    lua_pushvalue(L, lua_upvalueindex(3));
    lua_insert(L, 1);
    // With the fallback inserted below self and key the top is 3, which gives two arguments.
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
  }
  // Reading an unknown member gives nil, while writing one raises in InstanceNewIndex.
  lua_pushnil(L);
  return 1;
}

int InstanceNewIndex(lua_State* L) {
  // self, key, value
  lua_pushvalue(L, 2);
  // The setters table has three answers: a function to run, false for a read-only member, or
  // nothing, which leaves the fallback or an error.
  int kind = lua_rawget(L, lua_upvalueindex(1));
  if (kind == LUA_TFUNCTION) {
    lua_CFunction set = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    return set(L);
  }
  lua_pop(L, 1);
  Box* box = ToBox(L, 1);
  const char* type = box ? box->type->DisplayName() : "host object";
  if (kind == LUA_TBOOLEAN) return luaL_error(L, "%s.%s is read-only", type, KeyText(L, 2));
  if (lua_type(L, lua_upvalueindex(2)) == LUA_TFUNCTION) {
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 1);
    lua_call(L, 3, 0);
    return 0;
  }
  return luaL_error(L, "%s has no member '%s' to set", type, KeyText(L, 2));
}

// Handles of different kinds are unequal even when they lead to the same object. Liveness is not
// asked, so two handles to one destroyed object still compare equal.
int InstanceEq(lua_State* L) {
  Box* a = ToBox(L, 1);
  Box* b = ToBox(L, 2);
  bool same = false;
  if (a && b && a->kind == b->kind) {
    if (a->kind == Box::kObject) {
      same = a->id == b->id;
    } else if (a->kind == Box::kPooled) {
      // A pooled address is reused, so the generation must match too.
      same = a->ptr == b->ptr && a->generation == b->generation;
    } else if (a->kind == Box::kValue) {
      // Each box holds its own copy, so two boxes are not equal by content here; a type that wants
      // that registers its own __eq.
      same = a == b;
    } else {
      same = a->ptr == b->ptr;
    }
  }
  lua_pushboolean(L, same);
  return 1;
}

int InstanceToString(lua_State* L) {
  Box* box = ToBox(L, 1);
  if (!box) {
    lua_pushstring(L, "host object");
    return 1;
  }
  bool wrong = false;
  // Asked for its own type, so null can only mean that the object is gone.
  void* p = Resolve(box, box->type, &wrong);
  if (!p) {
    lua_pushfstring(L, "%s (%s)", box->type->DisplayName(),
                    box->kind == Box::kPooled ? "recycled" : "destroyed");
  } else if (box->kind == Box::kObject) {
    const engine::Object* o = engine::Object::Resolve(box->id);
    lua_pushfstring(L, "%s: %s", box->type->DisplayName(), o ? o->name().c_str() : "");
  } else {
    lua_pushfstring(L, "%s: %p", box->type->DisplayName(), p);
  }
  return 1;
}

// Runs the destructors that Lua does not know about. The kinds that hold only an id or a plain
// pointer have nothing to release.
int InstanceGc(lua_State* L) {
  Box* box = ToBox(L, 1);
  if (!box) return 0;
  switch (box->kind) {
    case Box::kShared:
      static_cast<SharedBox*>(box)->~SharedBox();
      break;
    case Box::kWeak:
      static_cast<WeakBox*>(box)->~WeakBox();
      break;
    case Box::kValue:
      if (box->type->destroyValue) box->type->destroyValue(box->ptr);
      break;
    case Box::kObject:
    case Box::kPooled:
    case Box::kBorrowed:
      break;
  }
  // From here on ToBox rejects the userdata, so another finalizer that still reaches it, or a
  // second run of this one, finds no box.
  box->magic = 0;
  return 0;
}

// The types from the root of `type`'s base chain down to `type`, so that derived members
// override inherited ones.
std::vector<const TypeInfo*> Lineage(const TypeInfo* type) {
  // Inserting at the front turns the walk from derived to base around.
  std::vector<const TypeInfo*> chain;
  for (const TypeInfo* t = type; t; t = t->base) chain.insert(chain.begin(), t);
  return chain;
}

int UnavailableThunk(lua_State* L) {
  RaiseUnavailable(L, lua_tostring(L, lua_upvalueindex(1)));
}

// A member of a kind this build lacks: a function that raises the one clear error.
void PushUnavailable(lua_State* L, const TypeInfo* type, const Member& m) {
  lua_pushfstring(L, "%s.%s", type->DisplayName(), m.name.c_str());
  lua_pushcclosure(L, UnavailableThunk, 1);
}

// Sorts the members of the whole chain into lookup tables, then wires them into a metatable that
// stays on the stack. A copy is stored in the registry under the TypeInfo's address, where
// PushMetatable finds it next time.
void BuildMetatable(lua_State* L, const TypeInfo* type) {
  lua_createtable(L, 0, 8);
  int mt = lua_gettop(L);
  lua_newtable(L);  // methods
  int methods = lua_gettop(L);
  lua_newtable(L);  // getters
  int getters = lua_gettop(L);
  lua_newtable(L);  // setters (false: read-only)
  int setters = lua_gettop(L);
  // These two are not stored in the metatable directly, because they may run only after the lookup
  // tables have failed. The most derived one wins.
  lua_CFunction index_fallback = nullptr;
  lua_CFunction newindex_fallback = nullptr;
  for (const TypeInfo* t : Lineage(type)) {
    for (const Member& m : t->members) {
      // Enum constants stay out of this branch because they need no host code; PushPathTable gives
      // them to the class table.
      if (t->unavailable && m.kind != MemberKind::Enum) {
        // Through the methods table: getters are called without their closures.
        PushUnavailable(L, t, m);
        lua_setfield(L, methods, m.name.c_str());
        continue;
      }
      switch (m.kind) {
        case MemberKind::Method:
          lua_pushcfunction(L, m.get);
          lua_setfield(L, methods, m.name.c_str());
          break;
        case MemberKind::Field:
        case MemberKind::Property:
        case MemberKind::Event:
          lua_pushcfunction(L, m.get);
          lua_setfield(L, getters, m.name.c_str());
          if (m.set) {
            lua_pushcfunction(L, m.set);
          } else {
            // False rather than nothing, so that assignment can say "read-only" instead of "no
            // member".
            lua_pushboolean(L, false);
          }
          lua_setfield(L, setters, m.name.c_str());
          break;
        case MemberKind::Meta:
          if (m.name == "__index") {
            index_fallback = m.get;
          } else if (m.name == "__newindex") {
            newindex_fallback = m.get;
          } else {
            lua_pushcfunction(L, m.get);
            lua_setfield(L, mt, m.name.c_str());
          }
          break;
        // Static members and enum constants belong to the class table, not to instances.
        default:
          break;
      }
    }
  }
  bool has_getters = false;
  lua_pushnil(L);
  // One step is enough to learn whether the table is empty; it pushes a key and a value, which are
  // dropped.
  if (lua_next(L, getters)) {
    has_getters = true;
    lua_pop(L, 2);
  }
  if (!has_getters && !index_fallback) {
    // Methods only: the virtual machine finds them in the table without calling us.
    lua_pushvalue(L, methods);
  } else {
    lua_pushvalue(L, methods);
    lua_pushvalue(L, getters);
    if (index_fallback) {
      lua_pushcfunction(L, index_fallback);
    } else {
      lua_pushnil(L);
    }
    lua_pushcclosure(L, InstanceIndex, 3);
  }
  lua_setfield(L, mt, "__index");
  lua_pushvalue(L, setters);
  if (newindex_fallback) {
    lua_pushcfunction(L, newindex_fallback);
  } else {
    lua_pushnil(L);
  }
  // Installed even for types without setters, so a stray assignment gets a message naming the type
  // and member.
  lua_pushcclosure(L, InstanceNewIndex, 2);
  lua_setfield(L, mt, "__newindex");
  lua_pushstring(L, type->DisplayName());
  lua_setfield(L, mt, "__name");
  // A __eq registered by the type or a base is kept; the identity test is only the default.
  if (lua_getfield(L, mt, "__eq") == LUA_TNIL) {
    lua_pushcfunction(L, InstanceEq);
    lua_setfield(L, mt, "__eq");
  }
  lua_pop(L, 1);
  if (lua_getfield(L, mt, "__tostring") == LUA_TNIL) {
    lua_pushcfunction(L, InstanceToString);
    lua_setfield(L, mt, "__tostring");
  }
  lua_pop(L, 1);
  // Engine objects held by id need no finalizer, but one the host handed over shared does.
  lua_pushcfunction(L, InstanceGc);
  // Set without asking for an existing entry, unlike __eq and __tostring, because the box's
  // cleanup must run.
  lua_setfield(L, mt, "__gc");
  // Drops the helper tables; the closures above keep those they need alive.
  lua_settop(L, mt);
  lua_pushvalue(L, mt);
  lua_rawsetp(L, LUA_REGISTRYINDEX, type);
}

void PushMetatable(lua_State* L, const TypeInfo* type) {
  // On a hit the cached table is already on the stack, which is the result the caller expects.
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, type) == LUA_TTABLE) return;
  lua_pop(L, 1);
  BuildMetatable(L, type);
}

// Copies of a value type that needs no destructor go without a finalizer: the collector
// frees them in one pass (vectors are made by the million).
void PushValueMetatable(lua_State* L, const TypeInfo* type) {
  if (type->destroyValue) return PushMetatable(L, type);
  // The address of a member serves as a second key for the same type. It must differ from the
  // TypeInfo's own address, which holds the full metatable.
  const void* key = &type->valueSize;
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, key) == LUA_TTABLE) return;
  lua_pop(L, 1);
  PushMetatable(L, type);
  // Copies the full metatable entry by entry, leaving out __gc. The full one is left intact.
  lua_createtable(L, 0, 8);
  lua_pushnil(L);
  while (lua_next(L, -3)) {
    // The key's type is tested first, since lua_tostring on a number key would convert it and
    // confuse lua_next.
    if (lua_type(L, -2) == LUA_TSTRING && std::string_view(lua_tostring(L, -2)) == "__gc") {
      lua_pop(L, 1);
      continue;
    }
    // The key is duplicated because lua_rawset consumes one and lua_next needs the other for the
    // next step.
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, -4);
  }
  lua_remove(L, -2);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, key);
}

// A new userdata holding a B (a Box, or one that keeps more) of `kind` and `type`, with the
// type's metatable, left on the stack. The caller fills in the rest.
template <class B>
B* NewBox(lua_State* L, Box::Kind kind, const TypeInfo* type) {
  // Constructing in place gives a SharedBox or WeakBox a valid empty pointer, so InstanceGc can
  // destroy it even if the caller never fills it in.
  auto* box = ::new (lua_newuserdata(L, sizeof(B))) B;
  box->kind = kind;
  box->type = type;
  PushMetatable(L, type);
  lua_setmetatable(L, -2);
  return box;
}

}  // namespace

Box* ToBox(lua_State* L, int index) {
  // Null for anything but userdata; a light userdata has no length.
  auto* box = static_cast<Box*>(lua_touserdata(L, index));
  if (!box || lua_rawlen(L, index) < sizeof(Box)) return nullptr;
  // The mark tells boxes from userdata of other libraries, from finalized boxes and from values
  // whose copy has not finished.
  return box->magic == Box::kMagic ? box : nullptr;
}

// Null has two meanings: with *wrong_type set the box is of an unrelated type, otherwise the
// object is gone. The flag is only ever set, so callers start it at false.
void* Resolve(Box* box, const TypeInfo* want, bool* wrong_type) {
  if (!box->type->IsA(want)) {
    *wrong_type = true;
    return nullptr;
  }
  void* p = nullptr;
  switch (box->kind) {
    case Box::kObject: {
      engine::Object* o = engine::Object::Resolve(box->id);
      if (!o || !box->type->fromObject) return nullptr;
      p = box->type->fromObject(o);
      break;
    }
    case Box::kWeak:
      // This only tests for life and does not extend it; a caller that must hold the object uses
      // SharedOf.
      if (static_cast<WeakBox*>(box)->watch.expired()) return nullptr;
      p = box->ptr;
      break;
    case Box::kShared:
      // Shared ownership keeps the memory, but the type may still declare the object expired, as
      // with one returned to its pool.
      if (box->type->expired && box->type->expired(box->ptr)) return nullptr;
      p = box->ptr;
      break;
    case Box::kValue:
      p = box->ptr;
      break;
    case Box::kPooled:
      // A pooled engine object may have been destroyed: its memory is not asked then.
      if (!box->id.null() && !engine::Object::Resolve(box->id)) return nullptr;
      // The generation tells this use of the object from a later one at the same address.
      if (!box->alive || !box->alive(box->ptr, box->generation)) return nullptr;
      p = box->ptr;
      break;
    case Box::kBorrowed: {
      engine::Object* owner = engine::Object::Resolve(box->id);
      if (!owner) return nullptr;
      // With an accessor the pointer is fetched from the owner each time, so a part that the owner
      // has replaced is not read through the stored address.
      p = box->access ? box->access(owner) : box->ptr;
      if (!p) return nullptr;
      break;
    }
  }
  // The pointer is still typed as box->type here. Each step adjusts it to the next base, and a
  // missing upcast leaves the address unchanged.
  for (const TypeInfo* t = box->type; t != want; t = t->base) {
    if (t->upcast) p = t->upcast(p);
  }
  return p;
}

void PushNil(lua_State* L) {
  lua_pushnil(L);
}
void PushBool(lua_State* L, bool v) {
  lua_pushboolean(L, v);
}
void PushInteger(lua_State* L, int64_t v) {
  lua_pushinteger(L, static_cast<lua_Integer>(v));
}
void PushNumber(lua_State* L, double v) {
  lua_pushnumber(L, v);
}
void PushString(lua_State* L, std::string_view v) {
  lua_pushlstring(L, v.data(), v.size());
}

// Nil and a missing argument read as false, but numbers and strings raise instead of following
// Lua's truth rules.
bool CheckBool(lua_State* L, int index) {
  int t = lua_type(L, index);
  if (t == LUA_TBOOLEAN) return lua_toboolean(L, index) != 0;
  if (t == LUA_TNIL || t == LUA_TNONE) return false;
  RaiseArgError(L, index, "boolean");
}

int64_t CheckInteger(lua_State* L, int index, int64_t min, int64_t max) {
  int ok = 0;
  // Accepts what Lua can convert exactly: 3, 3.0 and "3" pass. 3.5 is reported as having no
  // integer form, and "abc" as the wrong type.
  lua_Integer v = lua_tointegerx(L, index, &ok);
  if (!ok) {
    if (lua_type(L, index) == LUA_TNUMBER) {
      luaL_argerror(L, index, "number has no integer representation");
    }
    RaiseArgError(L, index, "integer");
  }
  // Both bounds are allowed values.
  if (v < min || v > max) luaL_argerror(L, index, "number out of range");
  return v;
}

double CheckNumber(lua_State* L, int index) {
  return luaL_checknumber(L, index);
}

// The view points into Lua's own string, so it holds only while that value stays reachable, for
// instance on the stack. It keeps embedded zero bytes.
std::string_view CheckString(lua_State* L, int index) {
  size_t len = 0;
  const char* s = luaL_checklstring(L, index, &len);
  return std::string_view(s, len);
}

// For text used as a C string: reading stops at the first zero byte, unlike with CheckString.
const char* CheckCString(lua_State* L, int index) {
  return luaL_checkstring(L, index);
}

bool IsNil(lua_State* L, int index) {
  return lua_isnoneornil(L, index);
}
bool IsBool(lua_State* L, int index) {
  return lua_type(L, index) == LUA_TBOOLEAN;
}
// Stricter than CheckInteger: the string "3" is refused, though the float 3.0 still counts.
bool IsInteger(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TNUMBER) return false;
  int ok = 0;
  lua_tointegerx(L, index, &ok);
  return ok != 0;
}
bool IsNumber(lua_State* L, int index) {
  return lua_type(L, index) == LUA_TNUMBER;
}
bool IsString(lua_State* L, int index) {
  return lua_type(L, index) == LUA_TSTRING;
}
bool IsTable(lua_State* L, int index) {
  return lua_type(L, index) == LUA_TTABLE;
}
bool IsFunction(lua_State* L, int index) {
  return lua_type(L, index) == LUA_TFUNCTION;
}

// The Peek functions never raise or convert between types. On a mismatch they return false and
// leave *out untouched.
bool PeekBool(lua_State* L, int index, bool* out) {
  if (lua_type(L, index) != LUA_TBOOLEAN) return false;
  *out = lua_toboolean(L, index) != 0;
  return true;
}

bool PeekInteger(lua_State* L, int index, int64_t* out) {
  if (lua_type(L, index) != LUA_TNUMBER) return false;
  int ok = 0;
  lua_Integer v = lua_tointegerx(L, index, &ok);
  if (!ok) return false;
  *out = v;
  return true;
}

bool PeekNumber(lua_State* L, int index, double* out) {
  if (lua_type(L, index) != LUA_TNUMBER) return false;
  *out = lua_tonumber(L, index);
  return true;
}

bool PeekString(lua_State* L, int index, std::string_view* out) {
  // Testing the type first keeps lua_tolstring from turning a number into a string in place.
  if (lua_type(L, index) != LUA_TSTRING) return false;
  size_t len = 0;
  const char* s = lua_tolstring(L, index, &len);
  *out = std::string_view(s, len);
  return true;
}

void RaiseArgError(lua_State* L, int index, const char* expected) {
  // The name stays on the stack while the message is formatted, which keeps `got` valid.
  PushTypeName(L, index);
  const char* got = lua_tostring(L, -1);
  luaL_argerror(L, index, lua_pushfstring(L, "%s expected, got %s", expected, got));
  std::abort();  // not reached: luaL_argerror raises
}

void RaiseError(lua_State* L, const std::string& message) {
  // Pushed by length, so the message may contain zero bytes or percent signs.
  lua_pushlstring(L, message.data(), message.size());
  lua_error(L);
  std::abort();  // not reached
}

// Pushes the object as its most precise registered type and reuses the userdata already handed out
// for it, if one is still alive. Null and destroyed objects become nil.
void PushObject(lua_State* L, engine::Object* object, const TypeInfo* static_type) {
  if (!object || object->destroyed()) {
    lua_pushnil(L);
    return;
  }
  const TypeInfo* type = static_type;
  // An exact match needs no lookup. Otherwise an object passed as a base gets its own type's
  // members, provided that type is registered and derives from static_type; if not, static_type
  // stands.
  if (!static_type->cpp || typeid(*object) != *static_type->cpp) {
    const TypeInfo* dynamic = Registry::FindByCpp(typeid(*object));
    if (dynamic && dynamic->fromObject && dynamic->IsA(static_type)) type = dynamic;
  }
  engine::ObjectId id = object->id();
  // Generation and index share one integer: generation 3 with index 5 gives 12884901893. A reused
  // index has another generation and so gets a new entry.
  lua_Integer key =
      static_cast<lua_Integer>((static_cast<uint64_t>(id.generation) << 32) | id.index);
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kObjectCacheKey) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    // Weak values: the cache does not keep a userdata alive that scripts have dropped, and the
    // next push makes a new one.
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kObjectCacheKey);
  }
  lua_rawgeti(L, -1, key);
  if (Box* box = ToBox(L, -1)) {
    // One userdata per object, so scripts can compare handles and use them as table keys.
    if (box->type != type && type->IsA(box->type)) {
      // An earlier push may have known the object only as a base. The box is moved to the more
      // derived type, never back, so handles that scripts hold gain members and lose none.
      box->type = type;
      PushMetatable(L, type);
      lua_setmetatable(L, -2);
    }
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  NewBox<Box>(L, Box::kObject, type)->id = id;
  lua_pushvalue(L, -1);
  // The cache table lies below the box and its copy, hence -3; the copy is consumed and the box
  // stays.
  lua_rawseti(L, -3, key);
  lua_remove(L, -2);
}

// The box owns a share until it is collected. Each push makes a new userdata, so two handles to
// one object are equal under ==, yet they are different table keys.
void PushShared(lua_State* L, std::shared_ptr<void> keep, void* ptr, const TypeInfo* type) {
  auto* box = NewBox<SharedBox>(L, Box::kShared, type);
  box->ptr = ptr;
  box->keep = std::move(keep);
}

// The script's handle does not prolong the object's life; Resolve gives null once the last owner
// lets go.
void PushWeak(lua_State* L, std::weak_ptr<void> watch, void* ptr, const TypeInfo* type) {
  auto* box = NewBox<WeakBox>(L, Box::kWeak, type);
  box->ptr = ptr;
  box->watch = std::move(watch);
}

void PushValue(lua_State* L, const void* value, const TypeInfo* type) {
  if (!type->copyValue) luaL_error(L, "%s cannot be copied into a script", type->DisplayName());
  // The metatable first: once the value is copied in, its __gc must be in place.
  PushValueMetatable(L, type);
  // Header and value share one block, so the copy lives exactly as long as its userdata.
  void* mem = lua_newuserdata(L, sizeof(Box) + type->valueSize);
  auto* box = ::new (mem) Box;
  box->kind = Box::kValue;
  box->type = type;
  box->ptr = static_cast<char*>(mem) + sizeof(Box);
  box->magic = 0;  // not a value until the copy succeeded
  lua_pushvalue(L, -2);
  lua_setmetatable(L, -2);
  lua_remove(L, -2);
  type->copyValue(box->ptr, value);
  // Now ToBox accepts the box, and the finalizer, where the type has one, will destroy the value.
  box->magic = Box::kMagic;
}

void PushPooled(lua_State* L, void* ptr, uint32_t generation, bool (*alive)(const void*, uint32_t),
                const TypeInfo* type, engine::ObjectId object) {
  // An object already returned to its pool is pushed as nil, so the script never gets a handle
  // that was stale from the start.
  if (!ptr || !alive(ptr, generation)) {
    lua_pushnil(L);
    return;
  }
  auto* box = NewBox<Box>(L, Box::kPooled, type);
  box->ptr = ptr;
  box->generation = generation;
  box->alive = alive;
  // A null id marks a pooled object that is no engine object; Resolve then relies on `alive`
  // alone.
  box->id = object;
}

// For a part that lives inside an engine object. The handle is tied to the owner's id and dies
// with it, without keeping the owner alive.
void PushBorrowed(lua_State* L, engine::ObjectId owner, void* ptr, void* (*access)(engine::Object*),
                  const TypeInfo* type) {
  if (!ptr || !engine::Object::Resolve(owner)) {
    lua_pushnil(L);
    return;
  }
  auto* box = NewBox<Box>(L, Box::kBorrowed, type);
  box->ptr = ptr;
  box->id = owner;
  box->access = access;
}

// For arguments that may be absent: nil, a missing argument and a handle whose object is gone all
// give null. Only a value of another type raises.
void* CheckHandle(lua_State* L, int index, const TypeInfo* want) {
  if (lua_isnoneornil(L, index)) return nullptr;
  Box* box = ToBox(L, index);
  if (!box) RaiseArgError(L, index, want->DisplayName());
  bool wrong = false;
  void* p = Resolve(box, want, &wrong);
  if (wrong) RaiseArgError(L, index, want->DisplayName());
  return p;
}

// For receivers: unlike CheckHandle this raises on nil and on dead objects too, so its result is
// never null.
void* CheckSelf(lua_State* L, int index, const TypeInfo* want) {
  Box* box = ToBox(L, index);
  if (!box) RaiseArgError(L, index, want->DisplayName());
  bool wrong = false;
  void* p = Resolve(box, want, &wrong);
  if (wrong) RaiseArgError(L, index, want->DisplayName());
  if (!p) {
    // Types with an `expired` test are treated as pooled as well, so their message speaks of
    // recycling, not destruction.
    if (box->kind == Box::kPooled || (box->kind == Box::kShared && box->type->expired)) {
      luaL_error(L, "attempt to use a recycled %s (its pool handed it out again or holds it)",
                 box->type->DisplayName());
    }
    luaL_error(L, "attempt to use a destroyed %s", box->type->DisplayName());
  }
  return p;
}

// Looks at the type alone: nil fits every type, and a handle to a destroyed object still matches.
bool IsHandle(lua_State* L, int index, const TypeInfo* want) {
  if (lua_isnoneornil(L, index)) return true;
  Box* box = ToBox(L, index);
  return box && box->type->IsA(want);
}

std::shared_ptr<void> SharedOf(lua_State* L, int index) {
  Box* box = ToBox(L, index);
  if (!box) return nullptr;
  // Of the box kinds only these two carry ownership information; the others give null, as does a
  // weak one that has expired.
  if (box->kind == Box::kShared) return static_cast<SharedBox*>(box)->keep;
  if (box->kind == Box::kWeak) return static_cast<WeakBox*>(box)->watch.lock();
  return nullptr;
}

// The reference keeps the value from being collected until it is released with luaL_unref.
int MakeRef(lua_State* L, int index) {
  lua_pushvalue(L, index);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

namespace {
// The container object of a script container userdata, or null.
const TypeInfo* ContainerType(lua_State* L, int index, void** object) {
  Box* box = ToBox(L, index);
  if (!box) return nullptr;
  for (const TypeInfo* t = box->type; t; t = t->base) {
    if (t->containerLength) {
      // Resolved as `t`, the class that supplied containerLength, so that function receives a
      // pointer of its own type.
      bool wrong = false;
      *object = Resolve(box, t, &wrong);
      // A container that is gone counts as none; ArrayLength then raises because the userdata is
      // not a table.
      return *object ? t : nullptr;
    }
  }
  return nullptr;
}
}  // namespace

void NewArray(lua_State* L, int size) {
  luaL_checkstack(L, 4, nullptr);
  lua_createtable(L, size, 0);
}
void SetArrayItem(lua_State* L, int table, int64_t index) {
  // Consumes the item on top of the stack.
  lua_rawseti(L, table, index);
}
int64_t ArrayLength(lua_State* L, int table) {
  void* object = nullptr;
  if (const TypeInfo* t = ContainerType(L, table, &object)) return t->containerLength(object);
  luaL_checktype(L, table, LUA_TTABLE);
  return static_cast<int64_t>(lua_rawlen(L, table));
}
void GetArrayItem(lua_State* L, int table, int64_t index) {
  luaL_checkstack(L, 4, nullptr);
  if (lua_type(L, table) == LUA_TUSERDATA) {
    // A container's items are read from the Lua table attached to its userdata; without such a
    // table each item reads as nil.
    lua_getuservalue(L, table);
    if (lua_type(L, -1) == LUA_TTABLE) {
      lua_rawgeti(L, -1, index);
    } else {
      lua_pushnil(L);
    }
    lua_remove(L, -2);
    return;
  }
  lua_rawgeti(L, table, index);
}

void NewMap(lua_State* L, int size) {
  luaL_checkstack(L, 4, nullptr);
  lua_createtable(L, 0, size);
}
void SetMapItem(lua_State* L, int table) {
  lua_rawset(L, table);
}
// The caller pushes nil to begin, and after each true result pops the value but leaves the key. On
// false the key is gone as well.
bool NextMapItem(lua_State* L, int table) {
  luaL_checkstack(L, 4, nullptr);
  return lua_next(L, table) != 0;
}

namespace {
// The payload header of a host function's upvalue.
struct HostFunctionBox {
  void (*destroy)(void*);
  CFunction call;
  bool live;
};
// Rounds the header up to a multiple of 16 so the payload starts on such an offset: a 24-byte
// header gives (24 + 15) / 16 * 16 = 32.
constexpr size_t kPayloadOffset = (sizeof(HostFunctionBox) + 15) / 16 * 16;
char kHostFunctionMetaKey;

int HostFunctionGc(lua_State* L) {
  auto* box = static_cast<HostFunctionBox*>(lua_touserdata(L, 1));
  if (box && box->live) {
    // Cleared before destroying, so a second run does nothing.
    box->live = false;
    box->destroy(reinterpret_cast<char*>(box) + kPayloadOffset);
  }
  return 0;
}
}  // namespace

void PushHostFunction(lua_State* L, size_t size, void (*init)(void* mem, const void* src),
                      const void* src, void (*destroy)(void*), CFunction call) {
  luaL_checkstack(L, 4, nullptr);
  void* mem = lua_newuserdata(L, kPayloadOffset + size);
  auto* box = ::new (mem) HostFunctionBox{destroy, call, false};
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kHostFunctionMetaKey) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, HostFunctionGc);
    lua_setfield(L, -2, "__gc");
    // Scripts asking for the metatable get false, so they cannot reach the finalizer through it.
    lua_pushboolean(L, false);
    lua_setfield(L, -2, "__metatable");
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kHostFunctionMetaKey);
  }
  lua_setmetatable(L, -2);
  // Copying may throw (out of memory); the collector then has nothing to destroy.
  init(static_cast<char*>(mem) + kPayloadOffset, src);
  box->live = true;
  // The userdata becomes the closure's only upvalue and so lives as long as the function does.
  lua_pushcclosure(L, call, 1);
}

// Recovers the C++ callable from a function that PushHostFunction made. The entry point `call`
// stands in for a type check: any other function, including one written in Lua, gives null.
void* HostFunctionPayload(lua_State* L, int index, CFunction call) {
  if (lua_tocfunction(L, index) != call) return nullptr;
  if (!lua_getupvalue(L, index, 1)) return nullptr;
  auto* box = static_cast<HostFunctionBox*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (!box || !box->live || box->call != call) return nullptr;
  return reinterpret_cast<char*>(box) + kPayloadOffset;
}

void* CurrentHostFunction(lua_State* L) {
  // This index refers to the function now running, so the call works only from inside that entry
  // point.
  auto* box = static_cast<HostFunctionBox*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (!box || !box->live) luaL_error(L, "the host function is gone");
  return reinterpret_cast<char*>(box) + kPayloadOffset;
}

// The key under which class tables keep their registered type.
char kTypeOfTableKey;

// Accepts a registered name or a class table. Other tables have no entry under the private key and
// give null.
const TypeInfo* TypeFromValue(lua_State* L, int index) {
  int t = lua_type(L, index);
  if (t == LUA_TSTRING) return Registry::Find(lua_tostring(L, index));
  if (t != LUA_TTABLE) return nullptr;
  if (!lua_getmetatable(L, index)) return nullptr;
  lua_rawgetp(L, -1, &kTypeOfTableKey);
  auto* type = static_cast<const TypeInfo*>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  return type;
}

void RaiseUnavailable(lua_State* L, const std::string& what) {
  RaiseError(L, what + " is not available in this build");
}
void Pop(lua_State* L, int n) {
  lua_pop(L, n);
}
int AbsIndex(lua_State* L, int index) {
  return lua_absindex(L, index);
}

// ---- tables that reach types by name: the root `skald`, namespaces and class tables ----

namespace {

// Declared ahead because PathIndex calls it, and it in turn installs PathIndex.
void PushPathTable(lua_State* L, const std::string& path);

// __index of a class or namespace table: static properties, then nested types.
int PathIndex(lua_State* L) {
  // table, key
  if (lua_type(L, 2) != LUA_TSTRING) return 0;
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TFUNCTION) {
    lua_CFunction get = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    // Run in place like an instance getter, with the class table and key as its arguments.
    return get(L);
  }
  lua_pop(L, 1);
  size_t len = 0;
  const char* prefix = lua_tolstring(L, lua_upvalueindex(3), &len);
  // Under the root the prefix is empty and the key is the whole path; under "UI" the key "Button"
  // gives "UI.Button".
  std::string path = len ? std::string(prefix, len) + "." + lua_tostring(L, 2) : lua_tostring(L, 2);
  // A miss reads as nil and is not remembered, so a type registered later can still be found.
  if (!Registry::Find(path) && !Registry::HasChildren(path)) return 0;
  PushPathTable(L, path);
  lua_pushvalue(L, 2);
  lua_pushvalue(L, -2);
  // A raw write, because a normal one would run PathNewIndex and raise.
  lua_rawset(L, 1);  // found once, then read without this call
  return 1;
}

int PathNewIndex(lua_State* L) {
  // table, key, value
  lua_pushvalue(L, 2);
  int kind = lua_rawget(L, lua_upvalueindex(1));
  const char* prefix = lua_tostring(L, lua_upvalueindex(2));
  if (kind == LUA_TFUNCTION) {
    lua_CFunction set = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    return set(L);
  }
  if (kind == LUA_TBOOLEAN) return luaL_error(L, "%s.%s is read-only", prefix, KeyText(L, 2));
  return luaL_error(L, "cannot add '%s' to the host type %s", KeyText(L, 2),
                    *prefix ? prefix : "root");
}

int ConstructorCall(lua_State* L) {
  lua_CFunction make = lua_tocfunction(L, lua_upvalueindex(1));
  // Calling a class passes the table first: Type(1, 2) arrives as (table, 1, 2), while the
  // constructor expects its arguments from index 1.
  lua_remove(L, 1);  // the class table
  return make(L);
}

// __index of the class table of a kind this build lacks: its members raise.
int UnavailableIndex(lua_State* L) {
  if (lua_type(L, 2) == LUA_TSTRING) {
    lua_pushvalue(L, 2);
    // Only names the type really has raise; others read as nil, so scripts can still test for
    // them.
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) {
      RaiseUnavailable(
          L, std::string(lua_tostring(L, lua_upvalueindex(2))) + "." + lua_tostring(L, 2));
    }
    lua_pop(L, 1);
  }
  return 0;
}

int UnavailableCall(lua_State* L) {
  RaiseUnavailable(L, lua_tostring(L, lua_upvalueindex(1)));
}

// Gives the one table for a path, building and caching it the first time. A path that is only a
// namespace gets the same kind of table without members, and the empty path is the root.
void PushPathTable(lua_State* L, const std::string& path) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kPathTablesKey) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kPathTablesKey);
  }
  if (lua_getfield(L, -1, path.c_str()) == LUA_TTABLE) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  lua_newtable(L);
  int table = lua_gettop(L);
  lua_newtable(L);  // static getters
  int getters = lua_gettop(L);
  lua_newtable(L);  // static setters (false: read-only)
  int setters = lua_gettop(L);
  lua_CFunction make = nullptr;
  const TypeInfo* type = Registry::Find(path);
  if (type && type->unavailable) {
    lua_newtable(L);  // member names
    for (const TypeInfo* t : Lineage(type)) {
      for (const Member& m : t->members) {
        // Constants need no host code, so they keep their values even for an unavailable type.
        if (m.kind == MemberKind::Enum) {
          lua_pushinteger(L, static_cast<lua_Integer>(m.value));
          lua_setfield(L, table, m.name.c_str());
        } else {
          lua_pushboolean(L, true);
          lua_setfield(L, -2, m.name.c_str());
        }
      }
    }
    lua_createtable(L, 0, 4);
    lua_insert(L, -2);
    lua_pushstring(L, type->DisplayName());
    lua_pushcclosure(L, UnavailableIndex, 2);
    lua_setfield(L, -2, "__index");
    lua_pushstring(L, type->DisplayName());
    lua_pushcclosure(L, UnavailableCall, 1);
    lua_setfield(L, -2, "__call");
    // The setters table is still empty here, so every assignment that reaches PathNewIndex raises.
    lua_pushvalue(L, setters);
    lua_pushstring(L, path.c_str());
    lua_pushcclosure(L, PathNewIndex, 2);
    lua_setfield(L, -2, "__newindex");
    // Lets TypeFromValue recognise the class table, also when the kind is unavailable.
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(type));
    lua_rawsetp(L, -2, &kTypeOfTableKey);
    lua_setmetatable(L, table);
    lua_settop(L, table);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, path.c_str());
    lua_remove(L, -2);
    return;
  }
  if (type) {
    for (const TypeInfo* t : Lineage(type)) {
      for (const Member& m : t->members) {
        switch (m.kind) {
          case MemberKind::Function:
            lua_pushcfunction(L, m.get);
            lua_setfield(L, table, m.name.c_str());
            // Only the type's own New makes the class callable; an inherited one would construct
            // the base.
            if (t == type && m.name == "New") make = m.get;
            break;
          case MemberKind::Enum:
            lua_pushinteger(L, static_cast<lua_Integer>(m.value));
            lua_setfield(L, table, m.name.c_str());
            break;
          case MemberKind::StaticField:
          case MemberKind::StaticProperty:
            lua_pushcfunction(L, m.get);
            lua_setfield(L, getters, m.name.c_str());
            if (m.set) {
              lua_pushcfunction(L, m.set);
            } else {
              lua_pushboolean(L, false);
            }
            lua_setfield(L, setters, m.name.c_str());
            break;
          default:
            break;
        }
      }
    }
    // Instance methods are reachable through the class too, receiver first
    // (`skald.GameObject.SetActive(go, true)`), where no static member has the name.
    for (const TypeInfo* t : Lineage(type)) {
      for (const Member& m : t->members) {
        if (m.kind != MemberKind::Method) continue;
        lua_getfield(L, table, m.name.c_str());
        bool taken = !lua_isnil(L, -1);
        lua_pop(L, 1);
        lua_getfield(L, getters, m.name.c_str());
        taken = taken || !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (taken) continue;
        lua_pushcfunction(L, m.get);
        lua_setfield(L, table, m.name.c_str());
      }
    }
  }
  lua_createtable(L, 0, 5);
  lua_pushvalue(L, getters);
  lua_pushnil(L);  // spare upvalue
  lua_pushstring(L, path.c_str());
  lua_pushcclosure(L, PathIndex, 3);
  lua_setfield(L, -2, "__index");
  lua_pushvalue(L, setters);
  lua_pushstring(L, path.c_str());
  lua_pushcclosure(L, PathNewIndex, 2);
  lua_setfield(L, -2, "__newindex");
  if (make) {
    lua_pushcfunction(L, make);
    lua_pushcclosure(L, ConstructorCall, 1);
    lua_setfield(L, -2, "__call");
  }
  if (type) {
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(type));
    lua_rawsetp(L, -2, &kTypeOfTableKey);
  }
  // Attached after the table is filled, so the writes above do not pass through PathNewIndex.
  lua_setmetatable(L, table);
  lua_settop(L, table);
  lua_pushvalue(L, -1);
  lua_setfield(L, -3, path.c_str());
  lua_remove(L, -2);
}

// skald.IsNull(v): nil, or a host object that is gone.
int IsNullFunction(lua_State* L) {
  if (lua_isnoneornil(L, 1)) {
    lua_pushboolean(L, true);
    return 1;
  }
  Box* box = ToBox(L, 1);
  bool wrong = false;
  // Plain Lua values such as numbers and tables have no box and are therefore not null.
  lua_pushboolean(L, box && !Resolve(box, box->type, &wrong));
  return 1;
}

}  // namespace

void PushRootTable(lua_State* L) {
  PushPathTable(L, "");
  lua_pushstring(L, "IsNull");
  lua_pushcfunction(L, IsNullFunction);
  // The root already has its metatable, so a raw write is needed to get past PathNewIndex.
  // Repeating it on a later call changes nothing.
  lua_rawset(L, -3);
}

}  // namespace detail
}  // namespace skald::lua

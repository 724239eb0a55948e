// Script bindings of the language-runtime kinds: type objects, arrays, lists, dictionaries.
#include "scripting/lua_host_types.h"

#include "core/logger.h"
#include "scripting/lua_api.h"
#include "scripting/lua_class.h"

namespace skald::lua {
namespace {

// The primitive kinds, by the host types that stand for them.
const TypeInfo* Boolean() {
  // The code below compares these pointers by address, so it relies on TypeOf handing back the
  // same object for a type each time.
  return &TypeOf<bool>();
}
const TypeInfo* Integer() {
  return &TypeOf<int64_t>();
}
const TypeInfo* Number() {
  return &TypeOf<double>();
}
const TypeInfo* String() {
  return &TypeOf<std::string>();
}
const TypeInfo* Bytes() {
  return &TypeOf<std::vector<uint8_t>>();
}
const TypeInfo* Function() {
  return &TypeOf<FunctionKind>();
}
const TypeInfo* Any() {
  return &TypeOf<AnyKind>();
}

// Whether the value at `index` may be stored as `t`.
bool Accepts(lua_State* L, int index, const HostType& t) {
  int kind = lua_type(L, index);
  // For containers only the kind of container is compared, not its element types: a slot for a
  // list of integers takes a list of strings too. Nil passes for every shape that is not plain.
  if (t.shape != HostType::Shape::Plain) {
    if (kind == LUA_TNIL) return true;
    if (t.shape == HostType::Shape::Action) return kind == LUA_TFUNCTION;
    detail::Box* box = detail::ToBox(L, index);
    if (!box) return false;
    const TypeInfo* want = t.shape == HostType::Shape::Array  ? &TypeOf<ScriptArray>()
                           : t.shape == HostType::Shape::List ? &TypeOf<ScriptList>()
                                                              : &TypeOf<ScriptDictionary>();
    // IsA lets derived kinds through, so a ScriptIntList fits where a ScriptList is wanted.
    return box->type->IsA(want);
  }
  const TypeInfo* type = t.type;
  // A missing type means no restriction, and nil passes here as well.
  if (!type || type == Any()) return true;
  if (type == Boolean()) return kind == LUA_TBOOLEAN;
  if (type == Integer()) return detail::IsInteger(L, index);
  if (type == Number()) return kind == LUA_TNUMBER;
  // The test is on the actual Lua type, so a number is refused although Lua itself would convert
  // it to a string.
  if (type == String() || type == Bytes()) return kind == LUA_TSTRING;
  if (type == Function()) return kind == LUA_TFUNCTION;
  // Nil is accepted only from here on, for other host types. The primitive kinds have returned
  // above, so nil is refused for them.
  if (kind == LUA_TNIL) return true;
  detail::Box* box = detail::ToBox(L, index);
  return box && box->type->IsA(type);
}

// Pushes exactly one value. A new array of three integers therefore reads 0, 0, 0, while kinds
// without a case here start as nil.
void PushDefault(lua_State* L, const HostType& t) {
  if (t.shape == HostType::Shape::Plain) {
    if (t.type == Boolean()) {
      lua_pushboolean(L, false);
      return;
    }
    if (t.type == Integer()) {
      lua_pushinteger(L, 0);
      return;
    }
    if (t.type == Number()) {
      lua_pushnumber(L, 0);
      return;
    }
    if (t.type == String() || t.type == Bytes()) {
      lua_pushliteral(L, "");
      return;
    }
  }
  lua_pushnil(L);
}

// The index also serves as the argument number in the error, so pass the position of an argument
// and not of a temporary on the stack.
void CheckItem(lua_State* L, int index, const HostType& t) {
  if (!Accepts(L, index, t)) {
    std::string want = t.Name();
    detail::RaiseArgError(L, index, want.c_str());
  }
}

// The items table of the container at 1.
void PushItems(lua_State* L) {
  // Leaves exactly one table on the stack, whether it was found or made here. The container must
  // be at 1, because the slot is fixed.
  if (lua_getuservalue(L, 1) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    // lua_setuservalue pops what it stores, so a second reference is pushed to leave one for the
    // caller.
    lua_pushvalue(L, -1);
    lua_setuservalue(L, 1);
  }
}

ScriptCollection* Collection(lua_State* L) {
  return static_cast<ScriptCollection*>(detail::CheckSelf(L, 1, &TypeOf<ScriptCollection>()));
}
ScriptIDictionary* Dictionary(lua_State* L) {
  return static_cast<ScriptIDictionary*>(detail::CheckSelf(L, 1, &TypeOf<ScriptIDictionary>()));
}

// A 0-based index of the collection at 1, from argument `arg`; `end` allows count itself.
int64_t CheckIndex(lua_State* L, int arg, const ScriptCollection* c, bool end = false) {
  // The full integer range is allowed here so that a bad index gets the message below, which names
  // the valid range.
  int64_t i = detail::CheckInteger(L, arg, INT64_MIN, INT64_MAX);
  // With three items the valid indexes are 0 to 2, or 0 to 3 when end is set, which lets an insert
  // append. An empty collection has no valid index unless end is set.
  if (i < 0 || i > c->count || (!end && i == c->count)) {
    luaL_error(L, "index %I out of range (0 to %I)", static_cast<lua_Integer>(i),
               static_cast<lua_Integer>(end ? c->count : c->count - 1));
  }
  return i;
}

int CollectionGet(lua_State* L) {
  ScriptCollection* c = Collection(L);
  int64_t i = CheckIndex(L, 2, c);
  PushItems(L);
  // Scripts count from 0 and the items table from 1, so index 0 lives in slot 1. The same shift
  // appears wherever an index meets the table.
  lua_rawgeti(L, -1, i + 1);
  return 1;
}

int CollectionSet(lua_State* L) {
  ScriptCollection* c = Collection(L);
  int64_t i = CheckIndex(L, 2, c);
  // Index and item are both checked before the table is touched, so a failed call leaves the
  // collection as it was.
  CheckItem(L, 3, c->element);
  PushItems(L);
  lua_pushvalue(L, 3);
  lua_rawseti(L, -2, i + 1);
  return 0;
}

int CollectionCount(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(Collection(L)->count));
  return 1;
}

int CollectionIndexOf(lua_State* L) {
  ScriptCollection* c = Collection(L);
  // Cutting the stack to two values puts the items table at 3. The loop reads it there, and
  // ListRemove relies on the same place afterwards.
  lua_settop(L, 2);
  PushItems(L);
  for (int64_t i = 1; i <= c->count; ++i) {
    lua_rawgeti(L, 3, i);
    // This comparison honours an __eq metamethod and so may run script code, unlike the raw key
    // lookup of the dictionaries.
    bool same = lua_compare(L, -1, 2, LUA_OPEQ);
    lua_pop(L, 1);
    if (same) {
      lua_pushinteger(L, static_cast<lua_Integer>(i - 1));
      return 1;
    }
  }
  lua_pushinteger(L, -1);
  return 1;
}

int CollectionContains(lua_State* L) {
  // Called as a plain function, it leaves its result on top of the stack: the index, or -1 when
  // nothing matched.
  CollectionIndexOf(L);
  lua_pushboolean(L, lua_tointeger(L, -1) >= 0);
  return 1;
}

// A 1-based Lua table with the items.
int CollectionToTable(lua_State* L) {
  ScriptCollection* c = Collection(L);
  PushItems(L);
  // The size is only a hint for preallocation. The cap keeps it within int, and a longer
  // collection simply makes the table grow.
  lua_createtable(L, static_cast<int>(std::min<int64_t>(c->count, 1 << 20)), 0);
  for (int64_t i = 1; i <= c->count; ++i) {
    lua_rawgeti(L, -2, i);
    // A nil item leaves a hole, so the length operator on the result can differ from the
    // collection's count.
    lua_rawseti(L, -2, i);
  }
  return 1;
}

// c[i] for integer keys (0-based); other keys not in the list read as nil.
int CollectionIndex(lua_State* L) {
  // Returning no results reads as nil in Lua. An integer key out of range raises an error instead,
  // through CollectionGet.
  if (!detail::IsInteger(L, 2)) return 0;
  return CollectionGet(L);
}
int CollectionNewIndex(lua_State* L) {
  if (!detail::IsInteger(L, 2)) {
    // luaL_tolstring turns a key of any type into text, so the message also works for tables and
    // booleans.
    return luaL_error(L, "a collection has no member '%s' to set", luaL_tolstring(L, 2, nullptr));
  }
  return CollectionSet(L);
}

int ListAdd(lua_State* L) {
  ScriptCollection* c = Collection(L);
  CheckItem(L, 2, c->element);
  PushItems(L);
  lua_pushvalue(L, 2);
  // The count is kept in the host object and not taken from the table's length, because nil items
  // would make that length unreliable. Each change to the table must therefore update the count
  // too.
  lua_rawseti(L, -2, c->count + 1);
  ++c->count;
  return 0;
}

int ListInsert(lua_State* L) {
  ScriptCollection* c = Collection(L);
  int64_t at = CheckIndex(L, 2, c, true);
  CheckItem(L, 3, c->element);
  PushItems(L);
  // Items move up starting from the last one, so none is overwritten before it is copied. With
  // three items and at = 1, slot 3 goes to 4 and slot 2 to 3, and the new item then takes slot 2.
  for (int64_t i = c->count; i > at; --i) {
    lua_rawgeti(L, -1, i);
    lua_rawseti(L, -2, i + 1);
  }
  lua_pushvalue(L, 3);
  lua_rawseti(L, -2, at + 1);
  ++c->count;
  return 0;
}

// Closes the gap from the front: with four items and at = 1, slot 3 goes to 2, slot 4 to 3, slot 4
// is cleared and the count becomes 3. The caller must pass a valid position, and items must be an
// absolute stack index, because the loop pushes values.
void RemoveAt(lua_State* L, ScriptCollection* c, int64_t at, int items) {
  for (int64_t i = at + 1; i < c->count; ++i) {
    lua_rawgeti(L, items, i + 1);
    lua_rawseti(L, items, i);
  }
  lua_pushnil(L);
  lua_rawseti(L, items, c->count);
  --c->count;
}

int ListRemoveAt(lua_State* L) {
  ScriptCollection* c = Collection(L);
  int64_t at = CheckIndex(L, 2, c);
  PushItems(L);
  RemoveAt(L, c, at, lua_gettop(L));
  return 0;
}

int ListRemove(lua_State* L) {
  ScriptCollection* c = Collection(L);
  CollectionIndexOf(L);
  int64_t at = lua_tointeger(L, -1);
  lua_pop(L, 1);
  // 3 is where CollectionIndexOf left the items table. Only the first equal item is removed, and a
  // missing one gives false without an error.
  if (at >= 0) RemoveAt(L, c, at, 3);
  lua_pushboolean(L, at >= 0);
  return 1;
}

int ListClear(lua_State* L) {
  ScriptCollection* c = Collection(L);
  // A fresh table replaces the old one, so no slot has to be cleared one by one.
  lua_newtable(L);
  lua_setuservalue(L, 1);
  c->count = 0;
  return 0;
}

// ---- dictionaries: keys must not be nil (nor NaN) ----

void CheckKey(lua_State* L, int index, const ScriptIDictionary* d) {
  if (lua_isnoneornil(L, index)) luaL_argerror(L, index, "a key cannot be nil");
  // NaN is the only number that differs from itself. Lua refuses it as a table key, so it is
  // caught here with a clearer message.
  if (lua_type(L, index) == LUA_TNUMBER && lua_tonumber(L, index) != lua_tonumber(L, index)) {
    luaL_argerror(L, index, "a key cannot be NaN");
  }
  CheckItem(L, index, d->key);
}

// Pushes the item table of the dictionary at 1: whether key 2 is in it.
bool PushItemsHaveKey(lua_State* L) {
  PushItems(L);
  lua_pushvalue(L, 2);
  // A key stored with a nil value still counts as present, because its slot holds the marker and
  // not nil. Only the looked-up value is popped; the items table stays on top for the caller.
  bool had = lua_rawget(L, -2) != LUA_TNIL;
  lua_pop(L, 1);
  return had;
}

// Pushes the raw slot: nil means the key is missing, the marker means it is there with a nil
// value. Callers must look at this difference before they call Unmark.
int DictGet(lua_State* L) {
  ScriptIDictionary* d = Dictionary(L);
  CheckKey(L, 2, d);
  PushItems(L);
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  return 1;
}

int DictSet(lua_State* L) {
  ScriptIDictionary* d = Dictionary(L);
  CheckKey(L, 2, d);
  CheckItem(L, 3, d->value);
  bool had = PushItemsHaveKey(L);
  // Stored as given; nil values are kept as a marker so the key stays.
  lua_pushvalue(L, 2);
  if (lua_isnil(L, 3)) {
    // The address of a type descriptor serves as the marker, since only its identity matters and
    // it is never read through.
    lua_pushlightuserdata(L, &TypeOf<AnyKind>());
  } else {
    lua_pushvalue(L, 3);
  }
  lua_rawset(L, -3);
  // The Lua table does not report how many keys it has, so the count rises only for a new key;
  // overwriting leaves it alone.
  if (!had) ++d->count;
  return 0;
}

int DictAdd(lua_State* L) {
  ScriptIDictionary* d = Dictionary(L);
  CheckKey(L, 2, d);
  bool had = PushItemsHaveKey(L);
  // Takes the items table off again, so that DictSet starts with just the arguments on the stack
  // and pushes its own.
  lua_pop(L, 1);
  if (had) return luaL_error(L, "an item with the same key has already been added");
  return DictSet(L);
}

// The stored value at the top, with the nil marker turned back into nil.
void Unmark(lua_State* L) {
  // lua_touserdata gives null for values that are not userdata, so ordinary items pass through
  // unchanged.
  if (lua_touserdata(L, -1) == static_cast<void*>(&TypeOf<AnyKind>())) {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
}

int DictGetValue(lua_State* L) {
  DictGet(L);
  Unmark(L);
  return 1;
}

int DictContainsKey(lua_State* L) {
  DictGet(L);
  lua_pushboolean(L, !lua_isnil(L, -1));
  return 1;
}

int DictTryGetValue(lua_State* L) {
  DictGet(L);
  // Must be read before Unmark, which makes a stored nil look the same as a missing key.
  bool found = !lua_isnil(L, -1);
  Unmark(L);
  lua_pushboolean(L, found);
  // Moves the flag below the value, so the script receives found first and the value second.
  lua_insert(L, -2);
  return 2;
}

int DictRemove(lua_State* L) {
  ScriptIDictionary* d = Dictionary(L);
  CheckKey(L, 2, d);
  bool had = PushItemsHaveKey(L);
  if (had) {
    lua_pushvalue(L, 2);
    lua_pushnil(L);
    lua_rawset(L, -3);
    // Lowered only when the key was there, so removing an unknown key cannot push the count below
    // the real number.
    --d->count;
  }
  lua_pushboolean(L, had);
  return 1;
}

int DictClear(lua_State* L) {
  ScriptIDictionary* d = Dictionary(L);
  lua_newtable(L);
  lua_setuservalue(L, 1);
  d->count = 0;
  return 0;
}

int DictCount(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(Dictionary(L)->count));
  return 1;
}

// Keys (or values) as a 1-based Lua table, in no particular order.
int DictList(lua_State* L, bool keys) {
  Dictionary(L);
  PushItems(L);
  int items = lua_gettop(L);
  lua_newtable(L);
  int out = lua_gettop(L);
  lua_Integer n = 0;
  lua_pushnil(L);
  while (lua_next(L, items)) {
    if (keys) {
      // lua_next needs the key left on the stack to go on, and lua_rawseti pops what it stores, so
      // a copy of the key is stored.
      lua_pop(L, 1);
      lua_pushvalue(L, -1);
    } else {
      Unmark(L);
    }
    // With values, a stored nil still uses up a number and leaves a hole there, so later values
    // keep their places.
    lua_rawseti(L, out, ++n);
  }
  return 1;
}
int DictKeys(lua_State* L) {
  return DictList(L, true);
}
int DictValues(lua_State* L) {
  return DictList(L, false);
}

int DictIndex(lua_State* L) {
  // Reading with a nil key gives nil here and not the error of CheckKey. A NaN key or one of the
  // wrong type still raises.
  if (lua_isnil(L, 2)) return 0;
  return DictGetValue(L);
}
int DictNewIndex(lua_State* L) {
  return DictSet(L);
}

// ---- type objects ----

std::string TypeName(const HostType& t) {
  return t.Name();
}
bool IsGeneric(const HostType& t) {
  return t.shape != HostType::Shape::Plain;
}
std::vector<HostType> GenericArguments(const HostType& t) {
  return t.args;
}
bool TypeEquals(const HostType& a, const HostType& b) {
  return a == b;
}
// Gives its argument back as it is: whatever the script passed has already become a HostType by
// the time this runs.
HostType TypeOfName(HostType t) {
  return t;
}

int NewIntList(lua_State* L) {
  auto list = std::make_shared<ScriptIntList>();
  // The element type is fixed before the list reaches the script, so Add, Insert and Set refuse
  // items that are not integers.
  list->element = PrimitiveType(Integer());
  Traits<std::shared_ptr<ScriptIntList>>::Push(L, list);
  lua_newtable(L);
  lua_setuservalue(L, -2);
  return 1;
}

int64_t CollectionLength(const void* p) {
  // A cast from void does not adjust the address, so p must point at the ScriptCollection part of
  // the object.
  return static_cast<const ScriptCollection*>(p)->count;
}
int64_t CountOf(ScriptCollection& c) {
  return c.count;
}
int64_t DictCountOf(ScriptIDictionary& d) {
  return d.count;
}

}  // namespace

// Builds the name recursively from the arguments. If these are named K and V, a dictionary gives
// Host.Dictionary<K, V>, and an array of K gives K[]. A missing type reads as Host.Object.
std::string HostType::Name() const {
  auto join = [this] {
    std::string s;
    for (size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + args[i].Name();
    return s;
  };
  switch (shape) {
    case Shape::Plain:
      return type ? type->DisplayName() : "Host.Object";
    case Shape::Array:
      return (args.empty() ? std::string("Host.Object") : args[0].Name()) + "[]";
    case Shape::List:
      return "Host.List<" + join() + ">";
    case Shape::Dictionary:
      return "Host.Dictionary<" + join() + ">";
    case Shape::Action:
      return args.empty() ? "Host.Action" : "Host.Action<" + join() + ">";
  }
  return "Host.Object";
}

HostType PrimitiveType(const TypeInfo* type) {
  HostType t;
  t.type = type;
  return t;
}

namespace detail {

bool IsHostType(lua_State* L, int index) {
  // Tables and strings are looked up as types; any other value must be a boxed HostType itself.
  if (lua_type(L, index) == LUA_TTABLE || lua_type(L, index) == LUA_TSTRING) {
    return TypeFromValue(L, index) != nullptr;
  }
  Box* box = ToBox(L, index);
  return box && box->type == &TypeOf<HostType>();
}

HostType ReadHostType(lua_State* L, int index) {
  if (Box* box = ToBox(L, index); box && box->type == &TypeOf<HostType>()) {
    // Returns a copy, so the result stays valid after the box is collected.
    return *static_cast<HostType*>(box->ptr);
  }
  const TypeInfo* type = TypeFromValue(L, index);
  if (!type) RaiseArgError(L, index, "type");
  return PrimitiveType(type);
}

}  // namespace detail

void PushNewArray(lua_State* L, const HostType& element, int64_t count) {
  // Also on failure one value is pushed, nil, so the caller finds the stack one higher in either
  // case.
  if (count < 0 || count > kMaxScriptArray) {
    Logger::LogError("CreateArrayInstance: {0} items is not 0 to {1}", count, kMaxScriptArray);
    lua_pushnil(L);
    return;
  }
  auto array = std::make_shared<ScriptArray>();
  array->element = element;
  array->count = count;
  Traits<std::shared_ptr<ScriptArray>>::Push(L, array);
  // The hint stops at 65536 slots, though the loop below still fills every item.
  lua_createtable(L, static_cast<int>(std::min<int64_t>(count, 1 << 16)), 0);
  for (int64_t i = 1; i <= count; ++i) {
    PushDefault(L, element);
    lua_rawseti(L, -2, i);
  }
  // Attaches the table to the array object just beneath it and pops it, leaving only the object on
  // the stack.
  lua_setuservalue(L, -2);
}

void PushNewList(lua_State* L, const HostType& element) {
  auto list = std::make_shared<ScriptList>();
  list->element = element;
  Traits<std::shared_ptr<ScriptList>>::Push(L, list);
  lua_newtable(L);
  lua_setuservalue(L, -2);
}

void PushNewDictionary(lua_State* L, const HostType& key, const HostType& value) {
  auto dict = std::make_shared<ScriptDictionary>();
  // The key and value types are set before any script can use the object, since CheckKey and
  // DictSet check each entry against them.
  dict->key = key;
  dict->value = value;
  Traits<std::shared_ptr<ScriptDictionary>>::Push(L, dict);
  lua_newtable(L);
  lua_setuservalue(L, -2);
}

void RegisterHostTypes() {
  Class<bool>("Host.Boolean");
  Class<int64_t>("Host.Integer");
  Class<double>("Host.Number");
  Class<std::string>("Host.String");
  Class<std::vector<uint8_t>>("Host.Bytes");
  Class<FunctionKind>("Host.Function");
  Class<AnyKind>("Host.Object");
  Class<HostType>("Host.Type")
      .Property<&TypeName>("Name")
      .Property<&IsGeneric>("IsGenericType")
      .Method<&GenericArguments>("GetGenericArguments")
      .Method<&TypeEquals>("Equals")
      .Function<&TypeOfName>("GetType")
      .Meta<&TypeEquals>("__eq");
  Class<ScriptCollection> collection("Host.IList");
  collection.Property<&CountOf>("Count")
      .RawMethod("Get", CollectionGet)
      .RawMethod("Set", CollectionSet)
      .RawMethod("IndexOf", CollectionIndexOf)
      .RawMethod("Contains", CollectionContains)
      .RawMethod("ToTable", CollectionToTable)
      .RawMeta("__len", CollectionCount)
      .RawMeta("__index", CollectionIndex)
      .RawMeta("__newindex", CollectionNewIndex);
  // Set on the type descriptor, so the length can be read from the object alone, without a Lua
  // stack.
  TypeOf<ScriptCollection>().containerLength = &CollectionLength;
  // Arrays get none of the methods that change the count, so from a script their length stays as
  // created.
  Class<ScriptArray>("Host.Array").Base<ScriptCollection>().Property<&CountOf>("Length");
  Class<ScriptList>("Host.List")
      .Base<ScriptCollection>()
      .RawMethod("Add", ListAdd)
      .RawMethod("Insert", ListInsert)
      .RawMethod("RemoveAt", ListRemoveAt)
      .RawMethod("Remove", ListRemove)
      .RawMethod("Clear", ListClear);
  Class<ScriptIntList>("Host.IntList").Base<ScriptList>().RawFunction("New", NewIntList);
  // Get is bound to DictGetValue and not to DictGet, which would hand the nil marker to scripts.
  Class<ScriptIDictionary>("Host.IDictionary")
      .Property<&DictCountOf>("Count")
      .RawMethod("Get", DictGetValue)
      .RawMethod("Set", DictSet)
      .RawMethod("Add", DictAdd)
      .RawMethod("ContainsKey", DictContainsKey)
      .RawMethod("TryGetValue", DictTryGetValue)
      .RawMethod("Remove", DictRemove)
      .RawMethod("Clear", DictClear)
      .RawMethod("Keys", DictKeys)
      .RawMethod("Values", DictValues)
      .RawMeta("__len", DictCount)
      .RawMeta("__index", DictIndex)
      .RawMeta("__newindex", DictNewIndex);
  Class<ScriptDictionary>("Host.Dictionary").Base<ScriptIDictionary>();
  // Apart from Default, each value is a separate bit, so flags combine by adding: Instance with
  // Public is 4 + 16 = 20.
  Kind("Host.BindingFlags", false)
      .Enum("Default", 0)
      .Enum("Instance", 4)
      .Enum("Static", 8)
      .Enum("Public", 16)
      .Enum("NonPublic", 32)
      .Enum("FlattenHierarchy", 64);
}

}  // namespace skald::lua

// The language-runtime kinds scripts meet under `skald.Host`: type objects, typed arrays,
// lists and dictionaries, and the primitive kinds that name element types. Containers are
// script-side: their items live in the userdata's Lua value, checked against the element
// type on every write; host functions that take lists accept arrays and lists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scripting/lua_env.h"

namespace skald::lua {

// A type as scripts name it: a registered type or primitive kind, or one built from them.
struct HostType {
  enum class Shape : uint8_t { Plain, Array, List, Dictionary, Action };
  Shape shape = Shape::Plain;
  const TypeInfo* type = nullptr;  // Plain
  std::vector<HostType> args;      // element; key and value; action parameters
  std::string Name() const;
  friend bool operator==(const HostType& a, const HostType& b) {
    return a.shape == b.shape && a.type == b.type && a.args == b.args;
  }
};

namespace detail {
template <>
struct IsSpecial<HostType> : std::true_type {};
// A HostType from a class table (`skald.GameObject`), a registered name, or a type object;
// raises an argument error otherwise.
HostType ReadHostType(lua_State* L, int index);
bool IsHostType(lua_State* L, int index);
}  // namespace detail

template <>
struct Traits<HostType> {
  static void Push(lua_State* L, const HostType& v) {
    detail::PushValue(L, &v, &TypeOf<HostType>());
  }
  static HostType Read(lua_State* L, int i) { return detail::ReadHostType(L, i); }
  static bool Is(lua_State* L, int i) { return detail::IsHostType(L, i); }
};

// The containers. `count` is the number of items (an array's fixed length).
struct ScriptCollection {
  HostType element;
  int64_t count = 0;
  virtual ~ScriptCollection() = default;
};
struct ScriptArray : ScriptCollection {};
struct ScriptList : ScriptCollection {};
struct ScriptIntList : ScriptList {};
struct ScriptIDictionary {
  HostType key, value;
  int64_t count = 0;
  virtual ~ScriptIDictionary() = default;
};
struct ScriptDictionary : ScriptIDictionary {};

// Arrays longer than this are refused.
inline constexpr int64_t kMaxScriptArray = int64_t{1} << 24;

// The primitive kinds: Host.Boolean, Host.Integer, Host.Number, Host.String, Host.Bytes,
// Host.Function and Host.Object (anything).
HostType PrimitiveType(const TypeInfo* type);

// Pushes a new container (nil with an error line for a bad count). Used by SkaldHelper.
void PushNewArray(lua_State* L, const HostType& element, int64_t count);
void PushNewList(lua_State* L, const HostType& element);
void PushNewDictionary(lua_State* L, const HostType& key, const HostType& value);

// Registers the kinds above.
void RegisterHostTypes();

}  // namespace skald::lua

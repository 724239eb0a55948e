// The "rapidjson" module: JSON text to Lua values and back, on RapidJSON.
//
//   rapidjson.encode(value [, {pretty = b, sort_keys = b, empty_table_as_array = b}]) -> text
//   rapidjson.decode(text) -> value
//   rapidjson.null                  the value of JSON null (decoded, and encoded as null)
//   rapidjson.array(t), rapidjson.object(t)   mark a table (an empty one says which it is)
//   rapidjson.isarray(t), rapidjson.isobject(t)
//
// Decoded arrays and objects carry the marks, so they encode back as they came. An unmarked
// table is an array when its keys are exactly 1..n (n > 0), an object otherwise. Nesting is
// limited to 128 levels both ways (an encoded cycle hits it). Malformed text, text that is
// not UTF-8, NaN and infinities, and values JSON cannot hold are Lua errors.
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "scripting/lua_api.h"
#include "scripting/modules/modules.h"
#include "scripting/modules/utf8.h"

namespace skald::lua::modules {
namespace {

constexpr int kMaxDepth = 128;
constexpr const char* kArrayMeta = "skald.rapidjson.array";
constexpr const char* kObjectMeta = "skald.rapidjson.object";

void PushNull(lua_State* L) {
  lua_pushlightuserdata(L, nullptr);
}

bool IsNull(lua_State* L, int index) {
  return lua_type(L, index) == LUA_TLIGHTUSERDATA && lua_touserdata(L, index) == nullptr;
}

// ---- decoding ----

class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
 public:
  // The array and object metatables are at stack slots `array_meta` and `array_meta + 1`.
  Builder(lua_State* L, int array_meta) : L_(L), array_meta_(array_meta) {}
  bool tooDeep() const { return too_deep_; }

  bool Null() {
    PushNull(L_);
    return Add();
  }
  bool Bool(bool b) {
    lua_pushboolean(L_, b);
    return Add();
  }
  bool Int(int i) { return Integer(i); }
  bool Uint(unsigned u) { return Integer(u); }
  bool Int64(int64_t i) { return Integer(i); }
  bool Uint64(uint64_t u) {
    if (u > static_cast<uint64_t>(INT64_MAX)) {
      lua_pushnumber(L_, static_cast<double>(u));
      return Add();
    }
    return Integer(static_cast<int64_t>(u));
  }
  bool Double(double d) {
    lua_pushnumber(L_, d);
    return Add();
  }
  bool String(const char* s, rapidjson::SizeType len, bool) {
    lua_pushlstring(L_, s, len);
    return Add();
  }
  bool Key(const char* s, rapidjson::SizeType len, bool) {
    lua_pushlstring(L_, s, len);
    return true;
  }
  bool StartObject() { return Open(false); }
  bool EndObject(rapidjson::SizeType) {
    --depth_;
    return Add();
  }
  bool StartArray() { return Open(true); }
  bool EndArray(rapidjson::SizeType) {
    --depth_;
    return Add();
  }

 private:
  bool Integer(int64_t v) {
    lua_pushinteger(L_, static_cast<lua_Integer>(v));
    return Add();
  }
  bool Open(bool array) {
    if (depth_ >= kMaxDepth) {
      too_deep_ = true;
      return false;
    }
    luaL_checkstack(L_, 4, "JSON nesting");
    lua_newtable(L_);
    lua_pushvalue(L_, array ? array_meta_ : array_meta_ + 1);
    lua_setmetatable(L_, -2);
    frames_[depth_++] = {array, 0};
    return true;
  }
  // The value on top goes into the open container, if any.
  bool Add() {
    if (depth_ == 0) return true;
    Frame& f = frames_[depth_ - 1];
    if (f.array) {
      lua_rawseti(L_, -2, ++f.count);
    } else {
      lua_rawset(L_, -3);
    }
    return true;
  }

  struct Frame {
    bool array;
    lua_Integer count;
  };
  lua_State* L_;
  int array_meta_;
  Frame frames_[kMaxDepth];
  int depth_ = 0;
  bool too_deep_ = false;
};

int Decode(lua_State* L) {
  size_t len = 0;
  const char* text = luaL_checklstring(L, 1, &len);
  if (const void* zero = std::memchr(text, '\0', len)) {
    return luaL_error(L, "rapidjson.decode: a zero byte at offset %d",
                      static_cast<int>(static_cast<const char*>(zero) - text));
  }
  lua_settop(L, 1);
  luaL_getmetatable(L, kArrayMeta);
  luaL_getmetatable(L, kObjectMeta);
  int top = lua_gettop(L);
  rapidjson::MemoryStream stream(text, len);
  rapidjson::Reader reader;
  Builder builder(L, 2);
  constexpr unsigned kFlags =
      rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
  rapidjson::ParseResult ok = reader.Parse<kFlags>(stream, builder);
  if (!ok) {
    lua_settop(L, top);
    if (builder.tooDeep()) {
      return luaL_error(L, "rapidjson.decode: nesting deeper than %d levels at offset %d",
                        kMaxDepth, static_cast<int>(ok.Offset()));
    }
    return luaL_error(L, "rapidjson.decode: %s at offset %d",
                      rapidjson::GetParseError_En(ok.Code()), static_cast<int>(ok.Offset()));
  }
  return 1;
}

// ---- encoding ----

struct Options {
  bool pretty = false;
  bool sort_keys = false;
  bool empty_table_as_array = false;
};

// "array", "object" or null, from the table's mark: the module's own metatables (found at
// stack slots `array_meta` and `array_meta + 1`), or any metatable with a __jsontype field.
const char* Mark(lua_State* L, int index, int array_meta) {
  if (!lua_getmetatable(L, index)) return nullptr;
  const char* mark = nullptr;
  if (lua_rawequal(L, -1, array_meta)) {
    mark = "array";
  } else if (lua_rawequal(L, -1, array_meta + 1)) {
    mark = "object";
  } else if (lua_getfield(L, -1, "__jsontype") == LUA_TSTRING) {
    const char* s = lua_tostring(L, -1);
    if (std::strcmp(s, "array") == 0) mark = "array";
    if (std::strcmp(s, "object") == 0) mark = "object";
    lua_pop(L, 1);
  } else {
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return mark;
}

// The length of the table as an array (its keys are exactly 1..n), or -1.
lua_Integer ArrayLength(lua_State* L, int index) {
  lua_Integer count = 0;
  lua_Integer max = 0;
  lua_pushnil(L);
  while (lua_next(L, index)) {
    lua_pop(L, 1);
    if (!lua_isinteger(L, -1)) {
      lua_pop(L, 1);
      return -1;
    }
    lua_Integer k = lua_tointeger(L, -1);
    if (k < 1) {
      lua_pop(L, 1);
      return -1;
    }
    max = std::max(max, k);
    ++count;
  }
  return max == count ? count : -1;
}

template <class Writer>
class Encoder {
 public:
  Encoder(lua_State* L, Writer& w, const Options& o, int array_meta)
      : L_(L), w_(w), options_(o), array_meta_(array_meta) {}

  void Value(int index, int depth) {
    switch (lua_type(L_, index)) {
      case LUA_TNIL:
        w_.Null();
        return;
      case LUA_TBOOLEAN:
        w_.Bool(lua_toboolean(L_, index) != 0);
        return;
      case LUA_TNUMBER:
        if (lua_isinteger(L_, index)) {
          w_.Int64(static_cast<int64_t>(lua_tointeger(L_, index)));
        } else {
          double d = lua_tonumber(L_, index);
          if (!std::isfinite(d)) Fail("cannot encode NaN or infinity");
          w_.Double(d);
        }
        return;
      case LUA_TSTRING: {
        size_t len = 0;
        const char* s = lua_tolstring(L_, index, &len);
        if (!ValidUtf8(s, len)) Fail("a string is not UTF-8");
        w_.String(s, static_cast<rapidjson::SizeType>(len));
        return;
      }
      case LUA_TLIGHTUSERDATA:
        if (IsNull(L_, index)) {
          w_.Null();
          return;
        }
        break;
      case LUA_TTABLE:
        Table(index, depth);
        return;
      default:
        break;
    }
    Fail(lua_pushfstring(L_, "cannot encode a %s", luaL_typename(L_, index)));
  }

 private:
  [[noreturn]] void Fail(const char* what) {
    luaL_error(L_, "rapidjson.encode: %s", what);
    std::abort();
  }

  void Table(int index, int depth) {
    if (depth >= kMaxDepth) Fail("nesting deeper than 128 levels (a cycle?)");
    luaL_checkstack(L_, 6, "JSON nesting");
    index = lua_absindex(L_, index);
    const char* mark = Mark(L_, index, array_meta_);
    lua_Integer n = -1;
    if (mark && std::strcmp(mark, "array") == 0) {
      n = static_cast<lua_Integer>(lua_rawlen(L_, index));
    } else if (!mark) {
      n = ArrayLength(L_, index);
      if (n == 0 && !options_.empty_table_as_array) n = -1;
    }
    if (n >= 0) {
      w_.StartArray();
      for (lua_Integer i = 1; i <= n; ++i) {
        lua_rawgeti(L_, index, i);
        Value(-1, depth + 1);
        lua_pop(L_, 1);
      }
      w_.EndArray();
      return;
    }
    w_.StartObject();
    if (options_.sort_keys) {
      SortedObject(index, depth);
    } else {
      lua_pushnil(L_);
      while (lua_next(L_, index)) {
        Key(-2);
        Value(-1, depth + 1);
        lua_pop(L_, 1);
      }
    }
    w_.EndObject();
  }

  void SortedObject(int index, int depth) {
    // The original keys in a Lua array; their texts sorted on the host side.
    lua_newtable(L_);
    int keys = lua_gettop(L_);
    lua_Integer count = 0;
    lua_pushnil(L_);
    while (lua_next(L_, index)) {
      lua_pop(L_, 1);
      lua_pushvalue(L_, -1);
      lua_rawseti(L_, keys, ++count);
    }
    std::vector<std::pair<std::string, lua_Integer>> order;
    order.reserve(static_cast<size_t>(count));
    for (lua_Integer i = 1; i <= count; ++i) {
      lua_rawgeti(L_, keys, i);
      KeyText(-1);
      size_t len = 0;
      const char* s = lua_tolstring(L_, -1, &len);
      order.emplace_back(std::string(s, len), i);
      lua_pop(L_, 1);
    }
    std::sort(order.begin(), order.end());
    for (auto& [name, i] : order) {
      if (!ValidUtf8(name.data(), name.size())) Fail("a key is not UTF-8");
      w_.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
      lua_rawgeti(L_, keys, i);
      lua_rawget(L_, index);
      Value(-1, depth + 1);
      lua_pop(L_, 1);
    }
    lua_settop(L_, keys - 1);
  }

  // Replaces the key at `index` by its text: strings as they are, integers in decimal.
  void KeyText(int index) {
    index = lua_absindex(L_, index);
    int t = lua_type(L_, index);
    if (t == LUA_TSTRING) return;
    if (t == LUA_TNUMBER && lua_isinteger(L_, index)) {
      lua_pushfstring(L_, "%I", static_cast<LUAI_UACINT>(lua_tointeger(L_, index)));
      lua_replace(L_, index);
      return;
    }
    Fail(lua_pushfstring(L_, "cannot encode a %s as an object key", luaL_typename(L_, index)));
  }

  void Key(int index) {
    lua_pushvalue(L_, index);  // a copy: converting the key itself would break lua_next
    KeyText(-1);
    size_t len = 0;
    const char* s = lua_tolstring(L_, -1, &len);
    if (!ValidUtf8(s, len)) Fail("a key is not UTF-8");
    w_.Key(s, static_cast<rapidjson::SizeType>(len));
    lua_pop(L_, 1);
  }

  lua_State* L_;
  Writer& w_;
  const Options& options_;
  int array_meta_;
};

template <class Writer>
void EncodeInto(lua_State* L, rapidjson::StringBuffer& buffer, const Options& options) {
  // The level depth is given: this library version's pretty writer cannot default it.
  Writer writer(buffer, nullptr, 32);
  Encoder<Writer> encoder(L, writer, options, 2);
  encoder.Value(1, 0);
}

int Encode(lua_State* L) {
  luaL_checkany(L, 1);
  Options options;
  if (lua_istable(L, 2)) {
    lua_getfield(L, 2, "pretty");
    options.pretty = lua_toboolean(L, -1);
    lua_getfield(L, 2, "sort_keys");
    options.sort_keys = lua_toboolean(L, -1);
    lua_getfield(L, 2, "empty_table_as_array");
    options.empty_table_as_array = lua_toboolean(L, -1);
    lua_pop(L, 3);
  }
  lua_settop(L, 1);
  luaL_getmetatable(L, kArrayMeta);
  luaL_getmetatable(L, kObjectMeta);
  rapidjson::StringBuffer buffer;
  // Strings are checked for UTF-8 before they are written.
  using Plain = rapidjson::Writer<rapidjson::StringBuffer>;
  using Pretty = rapidjson::PrettyWriter<rapidjson::StringBuffer>;
  std::string error;
  bool failed = false;
  // A Lua error raised inside unwinds through the writer; only host exceptions are caught.
  try {
    if (options.pretty) {
      EncodeInto<Pretty>(L, buffer, options);
    } else {
      EncodeInto<Plain>(L, buffer, options);
    }
  } catch (const std::exception& e) {
    failed = true;
    error = e.what();
  }
  if (failed) return luaL_error(L, "rapidjson.encode: %s", error.c_str());
  lua_pushlstring(L, buffer.GetString(), buffer.GetSize());
  return 1;
}

int MarkTable(lua_State* L, const char* meta) {
  if (lua_isnoneornil(L, 1)) {
    lua_settop(L, 0);
    lua_newtable(L);
  }
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 1);
  luaL_setmetatable(L, meta);
  return 1;
}

int Array(lua_State* L) {
  return MarkTable(L, kArrayMeta);
}
int Object(lua_State* L) {
  return MarkTable(L, kObjectMeta);
}

int IsMarked(lua_State* L, const char* want) {
  lua_settop(L, 1);
  luaL_getmetatable(L, kArrayMeta);
  luaL_getmetatable(L, kObjectMeta);
  const char* mark = lua_istable(L, 1) ? Mark(L, 1, 2) : nullptr;
  lua_pushboolean(L, mark && std::strcmp(mark, want) == 0);
  return 1;
}

int IsArray(lua_State* L) {
  return IsMarked(L, "array");
}
int IsObject(lua_State* L) {
  return IsMarked(L, "object");
}

}  // namespace

int luaopen_rapidjson(lua_State* L) {
  luaL_newmetatable(L, kArrayMeta);
  lua_pushstring(L, "array");
  lua_setfield(L, -2, "__jsontype");
  luaL_newmetatable(L, kObjectMeta);
  lua_pushstring(L, "object");
  lua_setfield(L, -2, "__jsontype");
  lua_pop(L, 2);
  const luaL_Reg functions[] = {{"encode", Encode}, {"decode", Decode},   {"array", Array},
                                {"object", Object}, {"isarray", IsArray}, {"isobject", IsObject},
                                {nullptr, nullptr}};
  luaL_newlib(L, functions);
  PushNull(L);
  lua_setfield(L, -2, "null");
  lua_pushstring(L, "rapidjson");
  lua_setfield(L, -2, "_NAME");
  lua_pushstring(L, RAPIDJSON_VERSION_STRING);
  lua_setfield(L, -2, "_VERSION");
  return 1;
}

}  // namespace skald::lua::modules

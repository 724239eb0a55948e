// The "pb" module: protocol buffers on libprotobuf's descriptor pool and dynamic messages.
//
//   pb.load(bytes)           adds the files of a serialized FileDescriptorSet (as written by
//                            `protoc --include_imports --descriptor_set_out`); true, #bytes
//   pb.encode(type, table)   the message of that type (".pkg.Msg" or "pkg.Msg") as bytes
//   pb.decode(type, bytes)   a table of the fields that are set
//   pb.clear()               forgets every loaded file
//   pb.type(name)            full name, short name, "message" or "enum"; nil if unknown
//   pb.types()               iterator over the loaded types (full name, short name, kind)
//   pb.fields(type)          iterator over a message's fields (name, number, type)
//   pb.field(type, name)     name, number, type, default, label
//   pb.enum(type, v)         the number of a name or the name of a number
//   pb.defaults(type)        a table of the default values of its singular scalar fields
//   pb.option(name)          "enum_as_name" (default) / "enum_as_value",
//                            "int64_as_number" (default) / "int64_as_string",
//                            "no_default_values" (default) / "use_default_values"
//   pb.tohex(bytes), pb.fromhex(text)
//
// Tables: repeated fields are arrays, maps are tables, nested messages are tables, enums
// are names (or numbers). 64-bit integers are Lua integers (a uint64 above 2^63 keeps its bits
// as a negative integer) or, with "int64_as_string", decimal strings; both are accepted when
// encoding. Unknown keys of a table are ignored; a value of the wrong kind, an unknown enum
// name, bytes that do not parse and nesting deeper than 100 levels are Lua errors.
#include <google/protobuf/arena.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "scripting/lua_api.h"
#include "scripting/modules/modules.h"
#include "scripting/modules/utf8.h"

namespace skald::lua::modules {
namespace {

namespace gp = google::protobuf;

// Moves data between Lua tables and protobuf messages whose types become known only at run time.
// Load feeds descriptors into the pool of a PbState, which the module's functions share as their
// first upvalue. Encode and Decode look a type up there, create a message through the state's
// factory and let Filler or Pusher walk its fields by reflection, recursing into nested messages.
// The lookup functions read the same pool, so a type must be loaded before it is used, and Clear
// invalidates all descriptors at once. Guard turns C++ exceptions into Lua errors on the way.
constexpr int kMaxDepth = 100;
constexpr const char* kStateMeta = "skald.pb.state";

// Owns the loaded descriptors and the options of one opened module. The factory refers to the pool
// and must be destroyed before it, both here and in Reset. The three flags are not touched by
// Reset, so options set by a script outlive pb.clear.
struct PbState {
  std::unique_ptr<gp::DescriptorPool> pool;
  std::unique_ptr<gp::DynamicMessageFactory> factory;
  // Names of the loaded files in load order; Types finds its way into the pool through them.
  std::vector<std::string> files;
  bool enum_as_value = false;
  bool int64_as_string = false;
  bool use_default_values = false;

  PbState() { Reset(); }
  ~PbState() { factory.reset(); }
  void Reset() {
    factory.reset();  // its prototypes point into the pool
    pool = std::make_unique<gp::DescriptorPool>();
    factory = std::make_unique<gp::DynamicMessageFactory>(pool.get());
    // Keeps the factory to messages built from this pool's descriptors, not classes compiled into
    // the program.
    factory->SetDelegateToGeneratedFactory(false);
    files.clear();
  }
};

// Works only in functions registered by luaopen_pb, which gives each of them the state userdata as
// upvalue 1. That reference also keeps the state alive for as long as one of the functions is.
PbState* State(lua_State* L) {
  return static_cast<PbState*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Runs host code that may throw (allocation); its exception becomes a Lua error afterwards.
template <class F>
void Guard(lua_State* L, const char* what, F&& f) {
  std::string error;
  bool failed = false;
  try {
    f();
  } catch (const std::exception& e) {
    failed = true;
    error = e.what();
  }
  // Raised only after the catch block has ended, because luaL_error leaves the function without
  // returning and the exception has to be released first. The text is copied into a Lua string
  // before the jump.
  if (failed) luaL_error(L, "%s: %s", what, error.c_str());
}

// The pool knows names without a leading dot, while pb.type and pb.types return them with one.
// Dropping it lets their results be passed back in: ".pkg.Msg" becomes "pkg.Msg".
std::string TypeName(lua_State* L, int index) {
  size_t len = 0;
  const char* s = luaL_checklstring(L, index, &len);
  std::string name(s, len);
  if (!name.empty() && name[0] == '.') name.erase(0, 1);
  return name;
}

// Never returns null, since an unknown name raises an error. The descriptor belongs to the pool
// and is valid until the next Reset.
const gp::Descriptor* CheckMessage(lua_State* L, PbState* state, int index, const char* what) {
  std::string name = TypeName(L, index);
  const gp::Descriptor* d = state->pool->FindMessageTypeByName(name);
  if (!d) luaL_error(L, "%s: unknown message type '%s'", what, name.c_str());
  return d;
}

// Keeps the first problem reported for a file and drops the later ones. Load makes a new one for
// each file, so messages do not mix.
class Collector : public gp::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string& filename, const std::string& element_name, const gp::Message*,
                ErrorLocation, const std::string& message) override {
    if (text.empty()) text = filename + ": " + element_name + ": " + message;
  }
  std::string text;
};

// Files are built in the order of the set, and each needs its imports in the pool already, so
// dependencies must come first. When one fails, those built before it stay loaded.
int Load(lua_State* L) {
  PbState* state = State(L);
  size_t len = 0;
  const char* data = luaL_checklstring(L, 1, &len);
  std::string error;
  Guard(L, "pb.load", [&] {
    gp::FileDescriptorSet set;
    // The parser takes its length as an int, so a larger size has to be refused before the cast.
    if (len > INT_MAX || !set.ParseFromArray(data, static_cast<int>(len))) {
      // Only noted here and raised after the lambda, so that the parsed set is destroyed first.
      error = "not a serialized FileDescriptorSet";
      return;
    }
    for (const gp::FileDescriptorProto& file : set.file()) {
      Collector collector;
      if (!state->pool->BuildFileCollectingErrors(file, &collector)) {
        error = "cannot load " + file.name() + ": " + collector.text;
        return;
      }
      state->files.push_back(file.name());
    }
  });
  if (!error.empty()) return luaL_error(L, "pb.load: %s", error.c_str());
  lua_pushboolean(L, 1);
  lua_pushinteger(L, static_cast<lua_Integer>(len));
  return 2;
}

// ---- encoding: Lua values into a message through reflection ----

class Filler {
 public:
  Filler(lua_State* L, PbState* state) : L_(L), state_(state) {}

  // Fills m from the table at index. It walks the fields of the type and not the keys of the
  // table, which is why unknown keys go unnoticed. The stack is left as it was found.
  void Message(int index, gp::Message* m, int depth) {
    // The outermost message has depth 0. The limit also ends the recursion for a table that
    // contains itself.
    if (depth > kMaxDepth) luaL_error(L_, "pb.encode: nesting deeper than %d levels", kMaxDepth);
    if (!lua_istable(L_, index)) {
      luaL_error(L_, "pb.encode: %s: table expected, got %s",
                 m->GetDescriptor()->full_name().c_str(), luaL_typename(L_, index));
    }
    luaL_checkstack(L_, 8, "pb.encode");
    // A relative index would point elsewhere once the field values are pushed.
    index = lua_absindex(L_, index);
    const gp::Descriptor* d = m->GetDescriptor();
    const gp::Reflection* r = m->GetReflection();
    // Fields are set in the order they are declared, so if a table holds several members of a
    // oneof, the last declared one wins.
    for (int i = 0; i < d->field_count(); ++i) {
      const gp::FieldDescriptor* f = d->field(i);
      if (lua_getfield(L_, index, f->name().c_str()) == LUA_TNIL) {
        lua_pop(L_, 1);
        continue;
      }
      // Must come before the repeated case, because a map field also counts as repeated.
      if (f->is_map()) {
        Map(-1, m, r, f, depth);
      } else if (f->is_repeated()) {
        if (!lua_istable(L_, -1)) Fail(f, "table expected", -1);
        // Raw length and raw reads ignore metamethods here. A hole within the counted length
        // reaches Value as nil and fails there.
        lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L_, -1));
        for (lua_Integer k = 1; k <= n; ++k) {
          lua_rawgeti(L_, -1, k);
          Value(-1, m, r, f, true, depth);
          lua_pop(L_, 1);
        }
      } else {
        Value(-1, m, r, f, false, depth);
      }
      lua_pop(L_, 1);
    }
  }

 private:
  [[noreturn]] void Fail(const gp::FieldDescriptor* f, const char* what, int index) {
    luaL_error(L_, "pb.encode: %s: %s, got %s", f->full_name().c_str(), what,
               luaL_typename(L_, index));
    // Not reached, as luaL_error does not return; it satisfies the noreturn promise that the
    // callers' missing return statements rely on.
    std::abort();
  }

  // Returns 64 bits that the caller interprets; for unsigned64, text above the signed maximum
  // comes back as a negative number with the same bits. Floats pass only with an integral value:
  // 3.0 gives 3, 3.5 fails.
  int64_t Integer(int index, const gp::FieldDescriptor* f, bool unsigned64) {
    bool wide = f->cpp_type() == gp::FieldDescriptor::CPPTYPE_INT64 ||
                f->cpp_type() == gp::FieldDescriptor::CPPTYPE_UINT64;
    if (lua_type(L_, index) == LUA_TNUMBER) {
      int ok = 0;
      lua_Integer v = lua_tointegerx(L_, index, &ok);
      if (!ok) Fail(f, "integer expected", index);
      return v;
    }
    // Text is taken for 64-bit fields only, so a 32-bit or enum field rejects "5".
    if (wide && lua_type(L_, index) == LUA_TSTRING) {
      // 64-bit values may come as decimal text ("#" in front is accepted as well).
      size_t len = 0;
      const char* s = lua_tolstring(L_, index, &len);
      const char* end = s + len;
      if (len && *s == '#') ++s;
      if (unsigned64) {
        uint64_t u = 0;
        auto [p, ec] = std::from_chars(s, end, u);
        // Requiring p == end refuses trailing characters such as "12x". The largest value,
        // 18446744073709551615, is returned as -1 and turned back by the cast in Value.
        if (ec == std::errc() && p == end && s != end) return static_cast<int64_t>(u);
      } else {
        int64_t v = 0;
        auto [p, ec] = std::from_chars(s, end, v);
        if (ec == std::errc() && p == end && s != end) return v;
      }
      Fail(f, "integer text out of range or malformed", index);
    }
    Fail(f, "integer expected", index);
  }

  int32_t Int32(int index, const gp::FieldDescriptor* f) {
    int64_t v = Integer(index, f, false);
    if (v < INT32_MIN || v > INT32_MAX) Fail(f, "value out of range for a 32-bit integer", index);
    return static_cast<int32_t>(v);
  }
  // The range test works because Integer returns a signed 64-bit value: -1 is still negative here
  // and is not mistaken for 4294967295.
  uint32_t Uint32(int index, const gp::FieldDescriptor* f) {
    int64_t v = Integer(index, f, false);
    if (v < 0 || v > UINT32_MAX)
      Fail(f, "value out of range for an unsigned 32-bit integer", index);
    return static_cast<uint32_t>(v);
  }
  double Number(int index, const gp::FieldDescriptor* f) {
    if (lua_type(L_, index) != LUA_TNUMBER) Fail(f, "number expected", index);
    return lua_tonumber(L_, index);
  }
  bool Bool(int index, const gp::FieldDescriptor* f) {
    if (lua_type(L_, index) != LUA_TBOOLEAN) Fail(f, "boolean expected", index);
    return lua_toboolean(L_, index) != 0;
  }
  std::string String(int index, const gp::FieldDescriptor* f) {
    // The type is tested first because lua_tolstring would turn a number into a string in place,
    // and doing that to a key would confuse the lua_next loop in Map.
    if (lua_type(L_, index) != LUA_TSTRING) Fail(f, "string expected", index);
    size_t len = 0;
    const char* s = lua_tolstring(L_, index, &len);
    // Bytes fields and proto2 strings may hold anything, but proto3 parsers refuse text that is
    // not UTF-8.
    if (f->type() == gp::FieldDescriptor::TYPE_STRING &&
        f->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3 && !ValidUtf8(s, len)) {
      Fail(f, "UTF-8 text expected (use bytes for binary data)", index);
    }
    std::string out;
    Guard(L_, "pb.encode", [&] { out.assign(s, len); });
    return out;
  }
  // A string is looked up as a name, anything else must be a 32-bit integer. An open enum accepts
  // an unlisted number such as 7, which pb.decode later returns as the number 7.
  int Enum(int index, const gp::FieldDescriptor* f) {
    const gp::EnumDescriptor* e = f->enum_type();
    if (lua_type(L_, index) == LUA_TSTRING) {
      const gp::EnumValueDescriptor* v = e->FindValueByName(lua_tostring(L_, index));
      if (!v) Fail(f, "a name of the enum expected", index);
      return v->number();
    }
    int32_t n = Int32(index, f);
    // Closed (proto2) enums hold only their listed values.
    bool closed = e->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO2;
    if (!e->FindValueByNumber(n) && closed) Fail(f, "a value of the enum expected", index);
    return n;
  }

  // Converts the value at index to the C++ type of the field. With add set it is appended to a
  // repeated field, otherwise it replaces the single value. Conversion comes before the write, so
  // a bad scalar leaves the message unchanged.
  void Value(int index, gp::Message* m, const gp::Reflection* r, const gp::FieldDescriptor* f,
             bool add, int depth) {
    using CT = gp::FieldDescriptor::CppType;
    switch (f->cpp_type()) {
      case CT::CPPTYPE_INT32: {
        int32_t v = Int32(index, f);
        add ? r->AddInt32(m, f, v) : r->SetInt32(m, f, v);
        break;
      }
      case CT::CPPTYPE_INT64: {
        int64_t v = Integer(index, f, false);
        add ? r->AddInt64(m, f, v) : r->SetInt64(m, f, v);
        break;
      }
      case CT::CPPTYPE_UINT32: {
        uint32_t v = Uint32(index, f);
        add ? r->AddUInt32(m, f, v) : r->SetUInt32(m, f, v);
        break;
      }
      case CT::CPPTYPE_UINT64: {
        auto v = static_cast<uint64_t>(Integer(index, f, true));
        add ? r->AddUInt64(m, f, v) : r->SetUInt64(m, f, v);
        break;
      }
      case CT::CPPTYPE_DOUBLE: {
        double v = Number(index, f);
        add ? r->AddDouble(m, f, v) : r->SetDouble(m, f, v);
        break;
      }
      case CT::CPPTYPE_FLOAT: {
        auto v = static_cast<float>(Number(index, f));
        add ? r->AddFloat(m, f, v) : r->SetFloat(m, f, v);
        break;
      }
      case CT::CPPTYPE_BOOL: {
        bool v = Bool(index, f);
        add ? r->AddBool(m, f, v) : r->SetBool(m, f, v);
        break;
      }
      case CT::CPPTYPE_ENUM: {
        int v = Enum(index, f);
        add ? r->AddEnumValue(m, f, v) : r->SetEnumValue(m, f, v);
        break;
      }
      case CT::CPPTYPE_STRING: {
        std::string v = String(index, f);
        Guard(L_, "pb.encode",
              [&] { add ? r->AddString(m, f, std::move(v)) : r->SetString(m, f, std::move(v)); });
        break;
      }
      case CT::CPPTYPE_MESSAGE: {
        // Checked before the submessage is made, and reported under the name of the field rather
        // than of its type.
        if (!lua_istable(L_, index)) Fail(f, "table expected", index);
        gp::Message* sub = nullptr;
        Guard(L_, "pb.encode", [&] {
          // Merely obtaining the submessage marks the field as present, so an empty table is
          // encoded as an empty message. It belongs to m and must not be deleted.
          sub = add ? r->AddMessage(m, f, state_->factory.get())
                    : r->MutableMessage(m, f, state_->factory.get());
        });
        Message(index, sub, depth + 1);
        break;
      }
    }
  }

  // Reflection shows a map as a repeated field of entry messages with a key and a value, so each
  // Lua pair adds one entry.
  void Map(int index, gp::Message* m, const gp::Reflection* r, const gp::FieldDescriptor* f,
           int depth) {
    if (!lua_istable(L_, index)) Fail(f, "table expected", index);
    index = lua_absindex(L_, index);
    const gp::Descriptor* entry = f->message_type();
    const gp::FieldDescriptor* key = entry->map_key();
    const gp::FieldDescriptor* value = entry->map_value();
    lua_pushnil(L_);
    while (lua_next(L_, index)) {
      gp::Message* e = nullptr;
      Guard(L_, "pb.encode", [&] { e = r->AddMessage(m, f, state_->factory.get()); });
      const gp::Reflection* er = e->GetReflection();
      // lua_next leaves the key at -2 and the value at -1. The entry counts as a level of its own:
      // a message value in a map of a message at depth 3 is at depth 5.
      Value(-2, e, er, key, false, depth + 1);
      Value(-1, e, er, value, false, depth + 1);
      // Drops the value only; lua_next needs the key to find the next pair.
      lua_pop(L_, 1);
    }
  }

  lua_State* L_;
  PbState* state_;
};

int Encode(lua_State* L) {
  PbState* state = State(L);
  const gp::Descriptor* d = CheckMessage(L, state, 1, "pb.encode");
  luaL_checktype(L, 2, LUA_TTABLE);
  // Holds the message with all its submessages and frees them together, so nothing here deletes m.
  gp::Arena arena;
  gp::Message* m = nullptr;
  Guard(L, "pb.encode", [&] { m = state->factory->GetPrototype(d)->New(&arena); });
  Filler(L, state).Message(2, m, 0);
  std::string out;
  bool ok = false;
  // The partial form does not insist on required fields, so a proto2 message that lacks some is
  // still encoded.
  Guard(L, "pb.encode", [&] { ok = m->SerializePartialToString(&out); });
  if (!ok)
    return luaL_error(L, "pb.encode: '%s' is too large to serialize", d->full_name().c_str());
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

// ---- decoding: a message into Lua values ----

class Pusher {
 public:
  Pusher(lua_State* L, PbState* state) : L_(L), state_(state) {}

  // Pushes one table for m, leaving it on top of the stack. Each nested call reserves its own
  // stack slots.
  void Message(const gp::Message& m, int depth) {
    if (depth > kMaxDepth) luaL_error(L_, "pb.decode: nesting deeper than %d levels", kMaxDepth);
    luaL_checkstack(L_, 8, "pb.decode");
    const gp::Reflection* r = m.GetReflection();
    const gp::Descriptor* d = m.GetDescriptor();
    std::vector<const gp::FieldDescriptor*> fields;
    // Lists only fields that are set; a proto3 field without presence is missing from the list
    // when it holds zero or is empty.
    Guard(L_, "pb.decode", [&] { r->ListFields(m, &fields); });
    lua_createtable(L_, 0, static_cast<int>(fields.size()));
    for (const gp::FieldDescriptor* f : fields) {
      lua_pushstring(L_, f->name().c_str());
      if (f->is_map()) {
        const gp::FieldDescriptor* key = f->message_type()->map_key();
        const gp::FieldDescriptor* value = f->message_type()->map_value();
        int n = r->FieldSize(m, f);
        lua_createtable(L_, 0, n);
        for (int j = 0; j < n; ++j) {
          const gp::Message& e = r->GetRepeatedMessage(m, f, j);
          // Keys go through Field like other values, so with "int64_as_string" a map with 64-bit
          // keys gets string keys. pb.encode accepts them in that form.
          Field(e, key, -1, depth + 1);
          Field(e, value, -1, depth + 1);
          lua_rawset(L_, -3);
        }
      } else if (f->is_repeated()) {
        int n = r->FieldSize(m, f);
        lua_createtable(L_, n, 0);
        for (int j = 0; j < n; ++j) {
          Field(m, f, j, depth);
          // Reflection counts elements from 0, Lua arrays from 1.
          lua_rawseti(L_, -2, j + 1);
        }
      } else {
        Field(m, f, -1, depth);
      }
      lua_rawset(L_, -3);
    }
    // Second pass for single scalars that the first left out; reading an unset field yields its
    // default. Absent repeated, map and message fields stay nil.
    if (state_->use_default_values) {
      for (int i = 0; i < d->field_count(); ++i) {
        const gp::FieldDescriptor* f = d->field(i);
        if (f->is_repeated() || f->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE) continue;
        if (lua_getfield(L_, -1, f->name().c_str()) != LUA_TNIL) {
          lua_pop(L_, 1);
          continue;
        }
        lua_pop(L_, 1);
        lua_pushstring(L_, f->name().c_str());
        Field(m, f, -1, depth);
        lua_rawset(L_, -3);
      }
    }
  }

  // Pushes field `f` of `m` (element `j` of a repeated field, or -1).
  void Field(const gp::Message& m, const gp::FieldDescriptor* f, int j, int depth) {
    using CT = gp::FieldDescriptor::CppType;
    const gp::Reflection* r = m.GetReflection();
    bool rep = j >= 0;
    switch (f->cpp_type()) {
      case CT::CPPTYPE_INT32:
        lua_pushinteger(L_, rep ? r->GetRepeatedInt32(m, f, j) : r->GetInt32(m, f));
        break;
      case CT::CPPTYPE_UINT32:
        lua_pushinteger(L_, rep ? r->GetRepeatedUInt32(m, f, j) : r->GetUInt32(m, f));
        break;
      case CT::CPPTYPE_INT64: {
        int64_t v = rep ? r->GetRepeatedInt64(m, f, j) : r->GetInt64(m, f);
        if (state_->int64_as_string) {
          // "%I" formats a full lua_Integer.
          lua_pushfstring(L_, "%I", static_cast<LUAI_UACINT>(v));
        } else {
          lua_pushinteger(L_, static_cast<lua_Integer>(v));
        }
        break;
      }
      case CT::CPPTYPE_UINT64: {
        uint64_t v = rep ? r->GetRepeatedUInt64(m, f, j) : r->GetUInt64(m, f);
        if (state_->int64_as_string) {
          // The largest uint64 has 20 digits, so the conversion always fits. No terminator is
          // needed because the length is passed on.
          char buf[24];
          auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
          lua_pushlstring(L_, buf, static_cast<size_t>(end - buf));
        } else {
          lua_pushinteger(L_, static_cast<lua_Integer>(v));
        }
        break;
      }
      case CT::CPPTYPE_DOUBLE:
        lua_pushnumber(L_, rep ? r->GetRepeatedDouble(m, f, j) : r->GetDouble(m, f));
        break;
      case CT::CPPTYPE_FLOAT:
        lua_pushnumber(L_, rep ? r->GetRepeatedFloat(m, f, j) : r->GetFloat(m, f));
        break;
      case CT::CPPTYPE_BOOL:
        lua_pushboolean(L_, rep ? r->GetRepeatedBool(m, f, j) : r->GetBool(m, f));
        break;
      case CT::CPPTYPE_ENUM: {
        int v = rep ? r->GetRepeatedEnumValue(m, f, j) : r->GetEnumValue(m, f);
        const gp::EnumValueDescriptor* e = f->enum_type()->FindValueByNumber(v);
        // A number without a name is pushed as an integer even when names are wanted, so values
        // from a newer schema are not lost.
        if (e && !state_->enum_as_value) {
          lua_pushstring(L_, e->name().c_str());
        } else {
          lua_pushinteger(L_, v);
        }
        break;
      }
      case CT::CPPTYPE_STRING: {
        // The reference may point to this string instead of into the message, so it has to live
        // outside the lambda until the bytes have been pushed.
        std::string scratch;
        const std::string* s = nullptr;
        Guard(L_, "pb.decode", [&] {
          s = rep ? &r->GetRepeatedStringReference(m, f, j, &scratch)
                  : &r->GetStringReference(m, f, &scratch);
        });
        lua_pushlstring(L_, s->data(), s->size());
        break;
      }
      case CT::CPPTYPE_MESSAGE:
        Message(rep ? r->GetRepeatedMessage(m, f, j) : r->GetMessage(m, f, state_->factory.get()),
                depth + 1);
        break;
    }
  }

 private:
  lua_State* L_;
  PbState* state_;
};

int Decode(lua_State* L) {
  PbState* state = State(L);
  const gp::Descriptor* d = CheckMessage(L, state, 1, "pb.decode");
  size_t len = 0;
  const char* data = luaL_checklstring(L, 2, &len);
  gp::Arena arena;
  gp::Message* m = nullptr;
  bool parsed = false;
  Guard(L, "pb.decode", [&] {
    m = state->factory->GetPrototype(d)->New(&arena);
    // The size test comes first and short-circuits, so the cast never sees a length beyond int.
    // Missing required fields do not make this fail.
    parsed = len <= INT_MAX && m->ParsePartialFromArray(data, static_cast<int>(len));
  });
  if (!parsed) {
    return luaL_error(L, "pb.decode: %d bytes do not parse as '%s'", static_cast<int>(len),
                      d->full_name().c_str());
  }
  Pusher(L, state).Message(*m, 0);
  return 1;
}

// ---- introspection ----

int Clear(lua_State* L) {
  // Also destroys the factory and its prototypes. Iterators handed out earlier keep working,
  // because they hold copies in Lua tables.
  Guard(L, "pb.clear", [&] { State(L)->Reset(); });
  return 0;
}

int Type(lua_State* L) {
  PbState* state = State(L);
  std::string name = TypeName(L, 1);
  if (const gp::Descriptor* d = state->pool->FindMessageTypeByName(name)) {
    lua_pushfstring(L, ".%s", d->full_name().c_str());
    lua_pushstring(L, d->name().c_str());
    // Map fields have a generated entry type, which is told apart from ordinary messages as "map".
    lua_pushstring(L, d->options().map_entry() ? "map" : "message");
    return 3;
  }
  if (const gp::EnumDescriptor* e = state->pool->FindEnumTypeByName(name)) {
    lua_pushfstring(L, ".%s", e->full_name().c_str());
    lua_pushstring(L, e->name().c_str());
    lua_pushstring(L, "enum");
    return 3;
  }
  lua_pushnil(L);
  return 1;
}

// Iterates an array of {a, b, c} triples held as upvalue 1, position in upvalue 2.
int TripleIterator(lua_State* L) {
  lua_Integer i = lua_tointeger(L, lua_upvalueindex(2)) + 1;
  lua_pushinteger(L, i);
  lua_replace(L, lua_upvalueindex(2));
  if (lua_rawgeti(L, lua_upvalueindex(1), i) != LUA_TTABLE) return 0;
  // The triple sinks one slot with each push, so it is at -1, -2 and -3 in turn, the same number
  // as the element to fetch.
  for (int k = 1; k <= 3; ++k) lua_rawgeti(L, -k, k);
  return 3;
}

// Appends at the raw length plus one. The list index must be absolute, since the triple pushed on
// top would shift a relative one.
void AddTriple(lua_State* L, int list, const std::string& a, const std::string& b,
               const std::string& c) {
  lua_createtable(L, 3, 0);
  lua_pushstring(L, a.c_str());
  lua_rawseti(L, -2, 1);
  lua_pushstring(L, b.c_str());
  lua_rawseti(L, -2, 2);
  lua_pushstring(L, c.c_str());
  lua_rawseti(L, -2, 3);
  lua_rawseti(L, list, static_cast<lua_Integer>(lua_rawlen(L, list)) + 1);
}

void PushIterator(lua_State* L, int list) {
  lua_pushvalue(L, list);
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, TripleIterator, 2);
}

// Lists a type ahead of the types nested in it, then its own enums, recursing to any level.
void AddMessageTypes(lua_State* L, int list, const gp::Descriptor* d) {
  AddTriple(L, list, "." + d->full_name(), d->name(), d->options().map_entry() ? "map" : "message");
  for (int i = 0; i < d->nested_type_count(); ++i) AddMessageTypes(L, list, d->nested_type(i));
  for (int i = 0; i < d->enum_type_count(); ++i) {
    const gp::EnumDescriptor* e = d->enum_type(i);
    AddTriple(L, list, "." + e->full_name(), e->name(), "enum");
  }
}

int Types(lua_State* L) {
  PbState* state = State(L);
  lua_newtable(L);
  int list = lua_gettop(L);
  Guard(L, "pb.types", [&] {
    for (const std::string& name : state->files) {
      const gp::FileDescriptor* file = state->pool->FindFileByName(name);
      if (!file) continue;
      for (int i = 0; i < file->message_type_count(); ++i) {
        AddMessageTypes(L, list, file->message_type(i));
      }
      for (int i = 0; i < file->enum_type_count(); ++i) {
        const gp::EnumDescriptor* e = file->enum_type(i);
        AddTriple(L, list, "." + e->full_name(), e->name(), "enum");
      }
    }
  });
  PushIterator(L, list);
  return 1;
}

// Message and enum types carry a leading dot as in pb.types; scalars give their plain protobuf
// name, such as "int32".
std::string FieldTypeName(const gp::FieldDescriptor* f) {
  if (f->message_type()) return "." + f->message_type()->full_name();
  if (f->enum_type()) return "." + f->enum_type()->full_name();
  return f->type_name();
}

int Fields(lua_State* L) {
  PbState* state = State(L);
  const gp::Descriptor* d = CheckMessage(L, state, 1, "pb.fields");
  lua_newtable(L);
  int list = lua_gettop(L);
  Guard(L, "pb.fields", [&] {
    for (int i = 0; i < d->field_count(); ++i) {
      const gp::FieldDescriptor* f = d->field(i);
      AddTriple(L, list, f->name(), std::to_string(f->number()), FieldTypeName(f));
    }
  });
  PushIterator(L, list);
  return 1;
}

const char* LabelName(const gp::FieldDescriptor* f) {
  // Asked first, because a map field is also repeated and would otherwise be labelled so.
  if (f->is_map()) return "map";
  if (f->is_repeated()) return f->is_packed() ? "packed" : "repeated";
  if (f->is_required()) return "required";
  return "optional";
}

// Gives five values, or a single nil when the message has no such field. The fourth is nil unless
// the schema states a default explicitly.
int Field(lua_State* L) {
  PbState* state = State(L);
  const gp::Descriptor* d = CheckMessage(L, state, 1, "pb.field");
  const char* name = luaL_checkstring(L, 2);
  const gp::FieldDescriptor* f = d->FindFieldByName(name);
  if (!f) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushstring(L, f->name().c_str());
  lua_pushinteger(L, f->number());
  std::string type;
  Guard(L, "pb.field", [&] { type = FieldTypeName(f); });
  lua_pushstring(L, type.c_str());
  if (f->has_default_value()) {
    // The prototype holds no fields, so reading one gives its default.
    const gp::Message* proto = nullptr;
    Guard(L, "pb.field", [&] { proto = state->factory->GetPrototype(d); });
    Pusher(L, state).Field(*proto, f, -1, 0);
  } else {
    lua_pushnil(L);
  }
  lua_pushstring(L, LabelName(f));
  return 5;
}

// Looks up in the direction given by the type of the second argument. A name or number that the
// enum lacks yields no values, while an unknown enum type is an error.
int Enum(lua_State* L) {
  PbState* state = State(L);
  std::string name = TypeName(L, 1);
  const gp::EnumDescriptor* e = state->pool->FindEnumTypeByName(name);
  if (!e) return luaL_error(L, "pb.enum: unknown enum type '%s'", name.c_str());
  if (lua_type(L, 2) == LUA_TSTRING) {
    const gp::EnumValueDescriptor* v = e->FindValueByName(lua_tostring(L, 2));
    if (!v) return 0;
    lua_pushinteger(L, v->number());
    return 1;
  }
  lua_Integer n = luaL_checkinteger(L, 2);
  // Without this test the cast would cut the number down: 4294967296 would become 0 and find the
  // wrong name.
  if (n < INT32_MIN || n > INT32_MAX) return 0;
  const gp::EnumValueDescriptor* v = e->FindValueByNumber(static_cast<int>(n));
  if (!v) return 0;
  lua_pushstring(L, v->name().c_str());
  return 1;
}

int Defaults(lua_State* L) {
  PbState* state = State(L);
  const gp::Descriptor* d = CheckMessage(L, state, 1, "pb.defaults");
  const gp::Message* proto = nullptr;
  Guard(L, "pb.defaults", [&] { proto = state->factory->GetPrototype(d); });
  lua_newtable(L);
  for (int i = 0; i < d->field_count(); ++i) {
    const gp::FieldDescriptor* f = d->field(i);
    if (f->is_repeated() || f->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    lua_pushstring(L, f->name().c_str());
    // Reading through Pusher makes defaults follow the enum and 64-bit options, just as decoded
    // values do.
    Pusher(L, state).Field(*proto, f, -1, 0);
    lua_rawset(L, -3);
  }
  return 1;
}

int Option(lua_State* L) {
  PbState* state = State(L);
  std::string name = luaL_checkstring(L, 1);
  if (name == "enum_as_name") {
    state->enum_as_value = false;
  } else if (name == "enum_as_value") {
    state->enum_as_value = true;
  } else if (name == "int64_as_number") {
    state->int64_as_string = false;
  } else if (name == "int64_as_string") {
    state->int64_as_string = true;
  } else if (name == "no_default_values") {
    state->use_default_values = false;
  } else if (name == "use_default_values") {
    state->use_default_values = true;
  } else {
    return luaL_error(L, "pb.option: unknown option '%s'", name.c_str());
  }
  return 0;
}

int ToHex(lua_State* L) {
  size_t len = 0;
  // Bytes must be unsigned here, or those from 80 up could turn negative and index outside the
  // digits. AF gives 10 and 15, hence "af".
  const auto* s = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &len));
  static const char digits[] = "0123456789abcdef";
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (size_t i = 0; i < len; ++i) {
    luaL_addchar(&b, digits[s[i] >> 4]);
    luaL_addchar(&b, digits[s[i] & 0xf]);
  }
  luaL_pushresult(&b);
  return 1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int FromHex(lua_State* L) {
  size_t len = 0;
  const char* s = luaL_checklstring(L, 1, &len);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  size_t i = 0;
  while (i < len) {
    // Spaces may stand between pairs but not inside one: "4a 4B" gives "JK", while "4 1" is
    // malformed.
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    int hi = HexValue(s[i]);
    // A lone digit at the end gets -1 and is reported like any other bad pair.
    int lo = i + 1 < len ? HexValue(s[i + 1]) : -1;
    if (hi < 0 || lo < 0)
      return luaL_error(L, "pb.fromhex: malformed hex at offset %d", static_cast<int>(i));
    luaL_addchar(&b, static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  luaL_pushresult(&b);
  return 1;
}

// Runs the destructor only, since the memory belongs to Lua and is freed by it.
int StateGc(lua_State* L) {
  auto* state = static_cast<PbState*>(luaL_checkudata(L, 1, kStateMeta));
  state->~PbState();
  return 0;
}

void SilenceLibraryLog() {
  // Failures come back to the script as errors; the library's own log lines go nowhere.
  static std::once_flag once;
  // The handler is global to the process, so this silences the library for the whole program and
  // not just for one Lua state.
  std::call_once(once, [] { gp::SetLogHandler(nullptr); });
}

}  // namespace

int luaopen_pb(lua_State* L) {
  SilenceLibraryLog();
  // Lua owns this memory and the state is constructed in place. The metatable with __gc is
  // attached only after construction has succeeded, so the collector never runs the destructor on
  // raw memory.
  void* mem = lua_newuserdata(L, sizeof(PbState));
  bool failed = false;
  try {
    ::new (mem) PbState();
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed) return luaL_error(L, "pb: not enough memory");
  // The metatable is pushed in either case; the result is true only the first time in a Lua state,
  // when __gc still has to be set.
  if (luaL_newmetatable(L, kStateMeta)) {
    lua_pushcfunction(L, StateGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  const luaL_Reg functions[] = {{"load", Load},         {"encode", Encode}, {"decode", Decode},
                                {"clear", Clear},       {"type", Type},     {"types", Types},
                                {"fields", Fields},     {"field", Field},   {"enum", Enum},
                                {"defaults", Defaults}, {"option", Option}, {"tohex", ToHex},
                                {"fromhex", FromHex},   {nullptr, nullptr}};
  luaL_newlibtable(L, functions);
  // The state lies just below the new table. luaL_setfuncs takes this copy as an upvalue shared by
  // all the functions and pops it, leaving the table on top to be returned.
  lua_pushvalue(L, -2);
  luaL_setfuncs(L, functions, 1);
  return 1;
}

}  // namespace skald::lua::modules

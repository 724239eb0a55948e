// The native modules of the Lua host, registered as built-ins "pb", "pack" and "rapidjson".
// Each raises a Lua error that names the fault on malformed input.
#pragma once

struct lua_State;

namespace skald::lua::modules {

// Protocol buffers on libprotobuf: pb.load(descriptor set bytes), pb.encode(type, table),
// pb.decode(type, bytes), pb.clear(), pb.type(name), pb.types(), pb.fields(type),
// pb.field(type, name), pb.enum(type, name or number), pb.defaults(type), pb.option(name),
// pb.tohex(bytes), pb.fromhex(text).
int luaopen_pb(lua_State* L);
// Binary packing: pack.pack(format, ...) and pack.unpack(bytes, format [, init]) -> next, ...
int luaopen_pack(lua_State* L);
// JSON on RapidJSON: rapidjson.encode(value [, options]), rapidjson.decode(text),
// rapidjson.null, rapidjson.array(t), rapidjson.object(t), rapidjson.isarray(t),
// rapidjson.isobject(t).
int luaopen_rapidjson(lua_State* L);

}  // namespace skald::lua::modules

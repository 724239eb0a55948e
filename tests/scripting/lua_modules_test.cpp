// The native modules "pb", "pack" and "rapidjson": round trips, the edges of their value
// ranges, and a clear error for every kind of malformed input. Checks run as Lua; the C++
// libraries read the modules' output where the wire format matters.
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <filesystem>

#include "engine/log.h"
#include "scripting/lua_env.h"
#include "scripting/modules/modules.h"
#include "tests/support/temp_dir.h"

namespace skald::lua {
namespace {

// Exercises the native modules mostly from Lua: every test runs chunks in a new environment whose
// prelude defines check, eq and fails, so a wrong result surfaces as a Lua error that fails Run.
// Protobuf tests first load compiled descriptor files, found through the path built here, because
// the module knows message types only from such data. Some results are also kept in a global and
// parsed by the C++ protobuf or rapidjson library, which shows that they are right on the wire and
// not just readable by the module that wrote them.
std::string DescriptorPath(const char* file) {
  return (std::filesystem::path(SKALD_TEST_DESCRIPTORS) / file).string();
}

// check(cond, what) and fails(f, piece): a failed check is a Lua error naming it.
constexpr const char* kPrelude = R"(
  function check(cond, what) if not cond then error('check failed: ' .. what, 2) end end
  function eq(a, b, what) check(a == b, what .. ': ' .. tostring(a) .. ' ~= ' .. tostring(b)) end
  function fails(f, piece)
    local ok, err = pcall(f)
    check(not ok, 'no error, expected ' .. piece)
    check(string.find(tostring(err), piece, 1, true), 'error "' .. tostring(err) .. '" lacks "' .. piece .. '"')
  end
  pb = require('pb'); pack = require('pack'); json = require('rapidjson')
)";

struct ModulesTest : ::testing::Test {
  std::shared_ptr<LuaEnv> env;
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    env = LuaEnv::Create();
    ASSERT_TRUE(env);
    // The modules must be added before the prelude runs, since it calls require for all three. The
    // prelude stores them, and its helper functions, in globals, so later chunks in the same test
    // can use them directly.
    env->AddBuildin("pb", &modules::luaopen_pb);
    env->AddBuildin("pack", &modules::luaopen_pack);
    env->AddBuildin("rapidjson", &modules::luaopen_rapidjson);
    Run(kPrelude);
  }
  void Run(const std::string& chunk) {
    LuaError error;
    // The leading = makes Lua show the chunk name as plain test in messages. check raises at level
    // 2, so the reported position is that of its caller, not of check itself.
    ASSERT_TRUE(env->DoString(chunk, "=test", &error)) << error.Text();
  }
  void LoadDescriptors(const char* file) {
    std::string bytes = skald::testing::ReadFile(DescriptorPath(file));
    // Passed as a std::string with its length, because descriptor data is binary and may contain
    // zero bytes.
    ASSERT_TRUE(env->Set("descriptors", bytes));
    // Turns a false or nil result of the load into a Lua error, so a test does not go on without
    // its types.
    Run("assert(pb.load(descriptors))");
  }
};

// ---- pb ----

TEST_F(ModulesTest, PbRoundTripsEveryKindOfField) {
  LoadDescriptors("test_messages.pb");
  // Lua integers are signed 64-bit, so u64 = -1 stands for the bits of 18446744073709551615:
  // decoding gives -1 as a number and the long text with int64_as_string. The value f is compared
  // on its own against 1.5, which a 32-bit float holds exactly. Only text was set in its oneof, so
  // code must come back nil. Options stay in force between calls, which is why the chunk switches
  // back to names and numbers after each trial.
  Run(R"(
    local msg = {
      i32 = -5, i64 = math.mininteger, u32 = 4294967295, u64 = -1, s32 = -7,
      s64 = math.maxinteger, f64 = -2, d = 0.1, f = 1.5, b = true,
      s = 'héllo', raw = 'bin\0\255', color = 'GREEN',
      point = { x = 1, y = -2 },
      numbers = { 1, 2, 3 }, points = { { x = 1 }, { y = 2 } }, names = { 'a', '' },
      scores = { alice = 10, bob = -1 }, places = { [7] = { x = 7 }, [-1] = { y = 1 } },
      text = 'chosen',
    }
    local bytes = pb.encode('skald.test.Everything', msg)
    wire = bytes
    local out = pb.decode('.skald.test.Everything', bytes)
    for _, k in ipairs({ 'i32', 'i64', 'u32', 'u64', 's32', 's64', 'f64', 'd', 'b', 's', 'raw',
                         'color', 'text' }) do
      eq(out[k], msg[k], k)
    end
    eq(out.f, 1.5, 'f')
    eq(out.point.x, 1, 'point.x'); eq(out.point.y, -2, 'point.y')
    eq(#out.numbers, 3, '#numbers'); eq(out.numbers[3], 3, 'numbers[3]')
    eq(out.points[1].x, 1, 'points[1]'); eq(out.points[2].y, 2, 'points[2]')
    eq(out.points[1].y, nil, 'unset field')
    eq(out.names[2], '', 'empty string element')
    eq(out.scores.alice, 10, 'map'); eq(out.scores.bob, -1, 'map')
    eq(out.places[7].x, 7, 'map of messages'); eq(out.places[-1].y, 1, 'negative key')
    eq(out.code, nil, 'other oneof member')

    -- Numbers for enums go in as well; options change what comes out.
    eq(pb.decode('skald.test.Everything', pb.encode('skald.test.Everything', { color = 1 })).color,
       'RED', 'enum by number')
    pb.option('enum_as_value')
    eq(pb.decode('skald.test.Everything', wire).color, 2, 'enum_as_value')
    pb.option('enum_as_name')
    pb.option('int64_as_string')
    local s = pb.decode('skald.test.Everything', wire)
    eq(s.u64, '18446744073709551615', 'uint64 as text')
    eq(s.i64, '-9223372036854775808', 'int64 as text')
    local back = pb.decode('skald.test.Everything', pb.encode('skald.test.Everything', s))
    eq(back.u64, '18446744073709551615', 'text encodes back')
    pb.option('int64_as_number')
    eq(pb.decode('skald.test.Everything', pb.encode('skald.test.Everything', { u64 = '#42' })).u64,
       42, "'#' text")
  )");
  // The library itself reads the same bytes: the 64-bit values kept every bit.
  std::string wire = env->Get<std::string>("wire").value();
  namespace gp = google::protobuf;
  gp::FileDescriptorSet set;
  ASSERT_TRUE(set.ParseFromString(skald::testing::ReadFile(DescriptorPath("test_messages.pb"))));
  gp::DescriptorPool pool;
  // A file can be built only once the files it imports are in the pool, so the set must list
  // dependencies first.
  for (const auto& f : set.file()) ASSERT_TRUE(pool.BuildFile(f));
  // The message uses the factory and the factory uses the pool, so they are declared in this order
  // and destroyed in the reverse one.
  gp::DynamicMessageFactory factory(&pool);
  const gp::Descriptor* d = pool.FindMessageTypeByName("skald.test.Everything");
  std::unique_ptr<gp::Message> m(factory.GetPrototype(d)->New());
  ASSERT_TRUE(m->ParseFromString(wire));
  const gp::Reflection* r = m->GetReflection();
  // The -1 from Lua arrives as the largest unsigned value; likewise the -2 in f64 is 2^64 - 2.
  EXPECT_EQ(r->GetUInt64(*m, d->FindFieldByName("u64")), UINT64_MAX);
  EXPECT_EQ(r->GetInt64(*m, d->FindFieldByName("i64")), INT64_MIN);
  EXPECT_EQ(r->GetUInt64(*m, d->FindFieldByName("f64")), static_cast<uint64_t>(-2));
}

TEST_F(ModulesTest, PbRefusesMalformedInput) {
  LoadDescriptors("test_messages.pb");
  // Each refusal is matched by a fragment, searched as plain text, so dots and brackets in it have
  // no pattern meaning. 2^31 is 2147483648, one above the largest 32-bit signed integer. The byte
  // '\8' is the tag of field 1 as a varint with no value after it, and three '\255' bytes are a
  // varint that does not end. The chain of 150 nodes passes the limit of 100 levels; a cycle has
  // no end of its own and is stopped by that same limit. The last line marks the other side: bytes
  // fields need not be UTF-8, and an unknown key is ignored.
  Run(R"(
    local E = 'skald.test.Everything'
    fails(function() pb.load('not a descriptor set') end, 'pb.load: not a serialized')
    fails(function() pb.encode('no.Such', {}) end, "unknown message type 'no.Such'")
    fails(function() pb.decode('no.Such', '') end, "unknown message type 'no.Such'")
    fails(function() pb.decode(E, '\255\255\255') end, "do not parse as 'skald.test.Everything'")
    fails(function() pb.decode('skald.test.Point', '\8') end, 'do not parse')
    fails(function() pb.encode(E, { i32 = 'x' }) end, 'skald.test.Everything.i32: integer expected, got string')
    fails(function() pb.encode(E, { i32 = 2^31 }) end, 'out of range for a 32-bit integer')
    fails(function() pb.encode(E, { u32 = -1 }) end, 'out of range for an unsigned 32-bit')
    fails(function() pb.encode(E, { i64 = 1.5 }) end, 'integer expected')
    fails(function() pb.encode(E, { i64 = '99999999999999999999' }) end, 'integer text out of range')
    fails(function() pb.encode(E, { b = 1 }) end, 'boolean expected')
    fails(function() pb.encode(E, { d = '1' }) end, 'number expected')
    fails(function() pb.encode(E, { color = 'BLUE' }) end, 'a name of the enum expected')
    fails(function() pb.encode(E, { s = '\255' }) end, 'UTF-8 text expected')
    fails(function() pb.encode(E, { point = 5 }) end, 'table expected')
    fails(function() pb.encode(E, { numbers = 5 }) end, 'table expected')
    fails(function() pb.encode(E, { numbers = { 1, 'two' } }) end, 'integer expected')
    fails(function() pb.encode(E, { scores = { [1] = 2 } }) end, 'string expected')
    -- Nesting: a deep chain and a cycle end in an error, not a crash.
    local deep = {}
    local node = deep
    for i = 1, 150 do node.child = {}; node = node.child end
    fails(function() pb.encode('skald.test.Node', deep) end, 'nesting deeper than 100')
    local cycle = {}
    cycle.child = cycle
    fails(function() pb.encode('skald.test.Node', cycle) end, 'nesting deeper than 100')
    -- Binary bytes fields and unknown keys are fine.
    eq(pb.decode(E, pb.encode(E, { raw = '\255\0', unknown = 1 })).raw, '\255\0', 'bytes')
  )");
}

TEST_F(ModulesTest, PbDescribesLoadedTypes) {
  LoadDescriptors("test_messages.pb");
  // A second load adds to the first: the types() loop below must find names from both files.
  LoadDescriptors("legacy.pb");
  // Type names work with or without the leading dot, but come back with it. Mode is a closed
  // proto2 enum, so the number 5 is refused, while a message lacking its required id still encodes
  // and decodes. Declared defaults show up in a decoded message only while use_default_values is
  // set: the empty input then yields the title 'untitled'. fromhex skips spaces and accepts upper
  // case, whereas tohex writes lower case. pb.clear comes last because it drops the types that the
  // earlier checks need.
  Run(R"(
    local full, name, kind = pb.type('skald.test.Point')
    eq(full, '.skald.test.Point', 'type'); eq(name, 'Point', 'name'); eq(kind, 'message', 'kind')
    eq(select(3, pb.type('.skald.test.Color')), 'enum', 'enum kind')
    eq(pb.type('no.Such'), nil, 'unknown type')
    local seen = {}
    for full, _, kind in pb.types() do seen[full] = kind end
    eq(seen['.skald.test.Node'], 'message', 'types()'); eq(seen['.skald.legacy.Mode'], 'enum', 'types()')
    local fields = {}
    for name, number, type in pb.fields('skald.test.Point') do fields[#fields + 1] = name .. number .. type end
    eq(table.concat(fields, ','), 'x1int32,y2int32', 'fields()')
    eq(pb.enum('skald.test.Color', 'GREEN'), 2, 'enum by name')
    eq(pb.enum('skald.test.Color', 1), 'RED', 'enum by number')
    eq(pb.enum('skald.test.Color', 9), nil, 'unknown number')
    -- proto2: declared defaults, closed enums, missing required fields are not checked.
    local d = pb.defaults('skald.legacy.Settings')
    eq(d.volume, 7, 'default'); eq(d.mode, 'ON', 'enum default'); eq(d.title, 'untitled', 'string default')
    local name, number, type, default, label = pb.field('skald.legacy.Settings', 'volume')
    eq(number, 1, 'field number'); eq(default, 7, 'field default'); eq(label, 'optional', 'label')
    eq(select(5, pb.field('skald.legacy.Settings', 'id')), 'required', 'required label')
    fails(function() pb.encode('skald.legacy.Settings', { mode = 5 }) end, 'a value of the enum expected')
    local bytes = pb.encode('skald.legacy.Settings', { volume = 3 })
    eq(pb.decode('skald.legacy.Settings', bytes).volume, 3, 'partial message')
    pb.option('use_default_values')
    eq(pb.decode('skald.legacy.Settings', '').title, 'untitled', 'use_default_values')
    pb.option('no_default_values')
    fails(function() pb.option('bogus') end, "unknown option 'bogus'")
    eq(pb.tohex('\1\171'), '01ab', 'tohex'); eq(pb.fromhex('01 AB'), '\1\171', 'fromhex')
    fails(function() pb.fromhex('0g') end, 'malformed hex')
    pb.clear()
    eq(pb.type('skald.test.Point'), nil, 'cleared')
  )");
}

// ---- pack ----

TEST_F(ModulesTest, PackRoundTripsEveryFormat) {
  // unpack returns the next position first and then the values. For '<i3 b' that is three 4-byte
  // integers and one byte, 13 in all, so next is 14. 'A5' from position 3 of 'xxhello' covers
  // bytes 3 to 7 and gives 8. The case of 300 characters uses 'P', whose two-byte length can hold
  // it; 'p' has a single length byte. '<L' with -1 returns the same 64 bits, read as signed. The
  // value 1.5 suits 'f' because a 32-bit float stores it exactly, where 0.1 would come back
  // changed.
  Run(R"(
    local cases = {
      { '<b', 255 }, { '<b', 0 }, { '<c', -128 }, { '>c', 127 },
      { '<h', -32768 }, { '>H', 65535 }, { '<i', -2147483648 }, { '>I', 4294967295 },
      { '<l', math.mininteger }, { '>l', math.maxinteger }, { '<L', -1 },
      { 'f', 1.5 }, { '>d', 0.1 }, { '<n', -1e300 },
      { 'z', 'hello' }, { 'z', '' }, { 'p', 'abc' }, { '>P', string.rep('x', 300) },
      { '<a', 'bin\0ary' }, { 'p', '' },
    }
    for _, c in ipairs(cases) do
      local bytes = pack.pack(c[1], c[2])
      local next, v = pack.unpack(bytes, c[1])
      eq(v, c[2], c[1]); eq(next, #bytes + 1, c[1] .. ' next')
    end
    -- Exact bytes in both orders.
    eq(pack.pack('>h', 1), '\0\1', '>h'); eq(pack.pack('<h', 1), '\1\0', '<h')
    eq(pack.pack('>i', 0x01020304), '\1\2\3\4', '>i'); eq(pack.pack('<I', 0x01020304), '\4\3\2\1', '<I')
    eq(pack.pack('>L', 1), '\0\0\0\0\0\0\0\1', '>L')
    eq(pack.pack('p', 'ab'), '\2ab', 'p'); eq(pack.pack('>P', 'ab'), '\0\2ab', '>P')
    eq(pack.pack('z', 'ab'), 'ab\0', 'z'); eq(pack.pack('A', 'ab'), 'ab', 'A')
    -- Counts repeat; 'A' takes its count as a length; unpack starts where asked.
    local bytes = pack.pack('<i3 b', 1, -2, 3, 9)
    local n, a, b, c, d = pack.unpack(bytes, '<i3 b')
    eq(n, 14, 'next'); eq(a, 1, 'a'); eq(b, -2, 'b'); eq(c, 3, 'c'); eq(d, 9, 'd')
    local n2, s = pack.unpack('xxhello', 'A5', 3)
    eq(s, 'hello', 'A5'); eq(n2, 8, 'next after A5')
    local n3, x, y = pack.unpack(pack.pack('>hh', 7, 8), '>h', 3)
    eq(x, 8, 'init'); eq(y, nil, 'one value')
  )");
}

TEST_F(ModulesTest, PackRefusesWhatDoesNotFit) {
  // The numbers sit just outside each range: 'b' holds 0 to 255, 'c' ends at 127, 'H' at 65535 and
  // 'i' at 2^31 - 1. 'p' stores its length in one byte, so 256 characters are one too many. 'i2'
  // asks for two values and gets one, hence the complaint about the missing number. In 'ii' over
  // five bytes the first integer uses bytes 1 to 4, and the second, starting at byte 5, has one
  // byte left. '\5ab' announces five characters but carries two. Positions count from 1, so 0 is
  // refused as well as 4 on a two-byte string.
  Run(R"(
    fails(function() pack.pack('b', 256) end, "value out of range for 'b'")
    fails(function() pack.pack('b', -1) end, "value out of range for 'b'")
    fails(function() pack.pack('c', 128) end, "value out of range for 'c'")
    fails(function() pack.pack('H', 65536) end, "value out of range for 'H'")
    fails(function() pack.pack('i', 2^31) end, "value out of range for 'i'")
    fails(function() pack.pack('i', 1.5) end, 'number has no integer representation')
    fails(function() pack.pack('q', 1) end, "invalid format letter 'q'")
    fails(function() pack.pack('i2', 1) end, 'number expected')
    fails(function() pack.pack('z', 'a\0b') end, "string contains zeros for 'z'")
    fails(function() pack.pack('p', string.rep('x', 256)) end, "string too long for 'p'")
    fails(function() pack.pack('i99999999', 1) end, 'count after')
    fails(function() pack.unpack('\1', 'i') end, "data too short for 'i' at byte 1")
    fails(function() pack.unpack('\1\2\3\4\5', 'ii') end, "data too short for 'i' at byte 5")
    fails(function() pack.unpack('abc', 'z') end, "no terminating zero for 'z'")
    fails(function() pack.unpack('\5ab', 'p') end, "data too short for 'p'")
    fails(function() pack.unpack('ab', 'A3') end, "data too short for 'A'")
    fails(function() pack.unpack('ab', 'b', 4) end, 'initial position out of range')
    fails(function() pack.unpack('ab', 'b', 0) end, 'initial position out of range')
    fails(function() pack.unpack('ab', 'y') end, "invalid format letter 'y'")
  )");
}

// ---- rapidjson ----

TEST_F(ModulesTest, JsonRoundTripsValuesAndKeepsArraysApartFromObjects) {
  // The C++ raw string hands backslashes to Lua untouched, and Lua turns each doubled one into the
  // single one that JSON sees. A Lua nil would leave a hole in flags, so null becomes a sentinel
  // and the length stays 3. An empty table does not show whether it was an array or an object, so
  // decoded containers carry a mark; an unmarked one encodes as {} unless the option says
  // otherwise. Tables with gaps become objects with text keys. sort_keys gives a fixed order to
  // compare, as Lua's own key order is unspecified.
  Run(R"(
    local text = '{"name":"Sk\\u00e5ld \\"q\\"\\n","n":[1,-2.5,1e3,9223372036854775807],' ..
                 '"flags":[true,false,null],"empty_a":[],"empty_o":{},"nested":{"a":{"b":[[]]}}}'
    local v = json.decode(text)
    eq(v.name, 'Skåld "q"\n', 'string'); eq(v.n[1], 1, 'int'); eq(v.n[2], -2.5, 'float')
    eq(v.n[3], 1000.0, 'exponent'); eq(v.n[4], math.maxinteger, 'int64')
    check(math.type(v.n[1]) == 'integer', 'integers stay integers')
    eq(v.flags[3], json.null, 'null sentinel'); eq(#v.flags, 3, 'null keeps its place')
    check(json.isarray(v.empty_a) and json.isobject(v.empty_o), 'empty containers keep their kind')
    eq(json.encode(v.empty_a), '[]', 'empty array'); eq(json.encode(v.empty_o), '{}', 'empty object')
    local again = json.decode(json.encode(v))
    eq(again.name, v.name, 'round trip'); eq(again.nested.a.b[1][1], nil, 'nested')
    check(json.isarray(again.nested.a.b[1]), 'nested empty array')

    eq(json.encode({ 1, 2, 3 }), '[1,2,3]', 'array'); eq(json.encode({ a = 1 }), '{"a":1}', 'object')
    eq(json.encode({}), '{}', 'unmarked empty table'); eq(json.encode({}, { empty_table_as_array = true }), '[]', 'option')
    eq(json.encode(json.array({})), '[]', 'marked'); eq(json.encode(json.object({ 1 })), '{"1":1}', 'marked object')
    eq(json.encode({ [1] = 'a', [3] = 'c' }, { sort_keys = true }), '{"1":"a","3":"c"}', 'sparse')
    eq(json.encode({ b = 1, a = 2, c = { z = 0, y = 1 } }, { sort_keys = true }), '{"a":2,"b":1,"c":{"y":1,"z":0}}', 'sorted')
    check(json.encode({ a = { 1 } }, { pretty = true }):find('\n'), 'pretty')
    eq(json.encode(math.mininteger), '-9223372036854775808', 'min int')
    eq(json.encode('\0'), '"\\u0000"', 'zero in a string'); eq(json.decode('"\\u0000"'), '\0', 'zero back')
    eq(json.encode(nil), 'null', 'nil'); eq(json.encode(json.null), 'null', 'null')
    eq(json.decode('  7  '), 7, 'scalar root')
    local ok = pcall(json.decode, string.rep('[', 100) .. string.rep(']', 100))
    check(ok, '100 levels decode')
    encoded = json.encode({ list = { 1, 'two', { three = 3 } }, text = 'é' })
  )");
  rapidjson::Document doc;
  doc.Parse(env->Get<std::string>("encoded").value().c_str());
  // Fatal, because indexing a document that failed to parse would trip an assertion inside
  // rapidjson.
  ASSERT_FALSE(doc.HasParseError());
  ASSERT_TRUE(doc["list"].IsArray());
  // Positions count from 0 here, so the third Lua element is at index 2.
  EXPECT_EQ(doc["list"][2]["three"].GetInt(), 3);
  EXPECT_STREQ(doc["text"].GetString(), "é");
}

TEST_F(ModulesTest, JsonRefusesMalformedTextAndUnencodableValues) {
  // Offsets count from 0: '{' ends at offset 1, where a key was due, and in '[1]\0' the three
  // characters before the zero byte take 0 to 2. 1e400 is beyond the largest double, about
  // 1.8e308. JSON has no way to write NaN or infinity, so the encoder refuses both instead of
  // writing text that no parser must accept. Whole-number keys become text, as the round-trip test
  // shows, but a boolean or 1.5 as a key is an error. The limit of 128 levels holds both ways: it
  // stops 200 brackets when decoding and a table that contains itself when encoding.
  Run(R"(
    fails(function() json.decode('{') end, 'rapidjson.decode: ')
    fails(function() json.decode('{') end, 'at offset 1')
    fails(function() json.decode('[1,]') end, 'Invalid value')
    fails(function() json.decode('nul') end, 'Invalid value')
    fails(function() json.decode('"\\x"') end, 'Invalid escape')
    fails(function() json.decode('1 2') end, 'root must not be followed by other values')
    fails(function() json.decode('') end, 'The document is empty')
    fails(function() json.decode('[1]\0') end, 'a zero byte at offset 3')
    fails(function() json.decode('"\255"') end, 'Invalid encoding')
    fails(function() json.decode('NaN') end, 'Invalid value')
    fails(function() json.decode('1e400') end, 'Number too big')
    fails(function() json.decode(string.rep('[', 200) .. string.rep(']', 200)) end, 'nesting deeper than 128')
    fails(function() json.encode(print) end, 'cannot encode a function')
    fails(function() json.encode({ f = coroutine.create(print) }) end, 'cannot encode a thread')
    fails(function() json.encode(0 / 0) end, 'NaN or infinity')
    fails(function() json.encode(math.huge) end, 'NaN or infinity')
    fails(function() json.encode({ [true] = 1 }) end, 'cannot encode a boolean as an object key')
    fails(function() json.encode({ [1.5] = 1 }) end, 'as an object key')
    fails(function() json.encode('\255') end, 'not UTF-8')
    fails(function() json.encode({ ['\255'] = 1 }) end, 'not UTF-8')
    local cycle = {}
    cycle[1] = cycle
    fails(function() json.encode(cycle) end, 'nesting deeper than 128')
    fails(function() json.array(5) end, 'table expected')
  )");
}

}  // namespace
}  // namespace skald::lua

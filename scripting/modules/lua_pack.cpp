// The "pack" module: values into byte strings and back, by format strings.
//
//   pack.pack(format, v1, v2, ...)       -> bytes
//   pack.unpack(bytes, format [, init])  -> next position, v1, v2, ...
//
// Format letters: '<' little endian, '>' big endian, '=' native (the default); integers 'c'
// (signed) and 'b' (unsigned) of 1 byte, 'h' / 'H' of 2, 'i' / 'I' of 4, 'l' / 'L' of 8;
// 'f' float, 'd' and 'n' double; 'z' zero-terminated string; 'p', 'P', 'a' string after a
// 1, 2 or 4 byte length; 'A' raw string (when unpacking, the count is its length). A count
// after a letter repeats it; spaces are ignored. Anything that does not fit (a value out of
// range, data too short, an unknown letter) is a Lua error.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "scripting/lua_api.h"
#include "scripting/modules/modules.h"

namespace skald::lua::modules {
namespace {

// Pack and Unpack each walk a format string with NextOp, which hands out one letter and its count
// at a time, and both keep the current byte order in a Format that starts out native. Byte-order
// letters change only that state, for the letters after them. Integers, floats (as bit patterns)
// and length prefixes go through PutUint or GetUint. Pack gathers its bytes in a luaL_Buffer,
// while Unpack keeps a read offset that must not pass the end of the data. Errors leave through
// Lua, so the script gets no partial result.
constexpr lua_Integer kMaxCount = 1 << 20;

struct Format {
  const char* p;
  bool little = std::endian::native == std::endian::little;
};

// The next letter and its count (1 when none); false at the end.
bool NextOp(lua_State* L, Format& f, char* op, lua_Integer* count, bool* has_count) {
  while (*f.p == ' ') ++f.p;
  if (!*f.p) return false;
  *op = *f.p++;
  *count = 1;
  *has_count = false;
  // The count must follow its letter directly, because spaces are skipped only in front of a
  // letter: in "i 4" the 4 is taken as a letter of its own and rejected.
  if (*f.p >= '0' && *f.p <= '9') {
    lua_Integer n = 0;
    while (*f.p >= '0' && *f.p <= '9') {
      n = n * 10 + (*f.p++ - '0');
      // Testing after each digit ends the loop while n is still small, so a long row of digits
      // cannot overflow it. 1048576 is the largest count accepted.
      if (n > kMaxCount) luaL_error(L, "pack: count after '%c' is too large", *op);
    }
    *count = n;
    *has_count = true;
  }
  return true;
}

// Gives 0 for letters that are not integers. Both callers come from the integer cases of their
// switch, so the shifts they derive from the size stay in range.
int IntSize(char op) {
  switch (op) {
    case 'c':
    case 'b':
      return 1;
    case 'h':
    case 'H':
      return 2;
    case 'i':
    case 'I':
      return 4;
    case 'l':
    case 'L':
      return 8;
    default:
      return 0;
  }
}

bool IntSigned(char op) {
  return op == 'c' || op == 'h' || op == 'i' || op == 'l';
}

// Emits the low size bytes of v (at most 8). For v = 0x0102 and size 2, little endian shifts by 0
// then 8 and writes 02 01; big endian shifts by 8 then 0 and writes 01 02.
void PutUint(luaL_Buffer* b, uint64_t v, int size, bool little) {
  char bytes[8];
  for (int k = 0; k < size; ++k) {
    int shift = 8 * (little ? k : size - 1 - k);
    bytes[k] = static_cast<char>((v >> shift) & 0xff);
  }
  luaL_addlstring(b, bytes, static_cast<size_t>(size));
}

// The inverse of PutUint; the caller must have checked that size bytes are there. The result is
// zero-extended, so a signed letter still needs its sign bit spread afterwards.
uint64_t GetUint(const unsigned char* s, int size, bool little) {
  uint64_t v = 0;
  for (int k = 0; k < size; ++k) {
    int shift = 8 * (little ? k : size - 1 - k);
    // Without the cast the byte would be promoted to int, which is too narrow for shifts of 32 and
    // more.
    v |= static_cast<uint64_t>(s[k]) << shift;
  }
  return v;
}

void PackInteger(lua_State* L, luaL_Buffer* b, int arg, char op, bool little) {
  lua_Integer v = luaL_checkinteger(L, arg);
  int size = IntSize(op);
  if (size < 8) {
    // With 'c' bits is 8, which gives -128 to 127; with 'b' the range is 0 to 255. Eight-byte
    // letters skip this, as every lua_Integer fits and a shift by 64 would be undefined.
    int bits = 8 * size;
    lua_Integer lo = IntSigned(op) ? -(lua_Integer(1) << (bits - 1)) : 0;
    lua_Integer hi =
        IntSigned(op) ? (lua_Integer(1) << (bits - 1)) - 1 : (lua_Integer(1) << bits) - 1;
    if (v < lo || v > hi) {
      luaL_argerror(L, arg, lua_pushfstring(L, "value out of range for '%c'", op));
    }
  }
  // 8-byte values keep their bits: 'L' of a negative integer is its two's complement.
  PutUint(b, static_cast<uint64_t>(v), size, little);
}

void PackLengthString(lua_State* L, luaL_Buffer* b, int arg, char op, bool little) {
  size_t len = 0;
  const char* s = luaL_checklstring(L, arg, &len);
  int size = op == 'p' ? 1 : op == 'P' ? 2 : 4;
  uint64_t max = size == 4 ? 0xffffffffull : (1ull << (8 * size)) - 1;
  // A longer string would have its length cut to the low bytes: 300 bytes under 'p' would be
  // announced as 44. The test comes before anything is appended.
  if (len > max) luaL_argerror(L, arg, lua_pushfstring(L, "string too long for '%c'", op));
  PutUint(b, len, size, little);
  luaL_addlstring(b, s, len);
}

int Pack(lua_State* L) {
  Format f{luaL_checkstring(L, 1)};
  int arg = 2;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  char op;
  lua_Integer count;
  bool has_count;
  while (NextOp(L, f, &op, &count, &has_count)) {
    switch (op) {
      case '<':
        f.little = true;
        // This continues the outer loop, so a byte-order letter uses up no argument.
        continue;
      case '>':
        f.little = false;
        continue;
      case '=':
        f.little = std::endian::native == std::endian::little;
        continue;
      default:
        break;
    }
    // Each repetition takes the next argument: "i3" uses three, and a count of 0 uses none.
    for (lua_Integer k = 0; k < count; ++k, ++arg) {
      switch (op) {
        case 'c':
        case 'b':
        case 'h':
        case 'H':
        case 'i':
        case 'I':
        case 'l':
        case 'L':
          PackInteger(L, &b, arg, op, f.little);
          break;
        case 'f': {
          float v = static_cast<float>(luaL_checknumber(L, arg));
          PutUint(&b, std::bit_cast<uint32_t>(v), 4, f.little);
          break;
        }
        case 'd':
        case 'n': {
          double v = static_cast<double>(luaL_checknumber(L, arg));
          PutUint(&b, std::bit_cast<uint64_t>(v), 8, f.little);
          break;
        }
        case 'z': {
          size_t len = 0;
          const char* s = luaL_checklstring(L, arg, &len);
          // Unpack stops at the first zero, so an embedded one would cut the string short and
          // shift all that follows.
          if (std::memchr(s, '\0', len)) luaL_argerror(L, arg, "string contains zeros for 'z'");
          luaL_addlstring(&b, s, len);
          luaL_addchar(&b, '\0');
          break;
        }
        case 'p':
        case 'P':
        case 'a':
          PackLengthString(L, &b, arg, op, f.little);
          break;
        case 'A': {
          size_t len = 0;
          const char* s = luaL_checklstring(L, arg, &len);
          luaL_addlstring(&b, s, len);
          break;
        }
        default:
          return luaL_error(L, "pack: invalid format letter '%c'", op);
      }
    }
  }
  luaL_pushresult(&b);
  return 1;
}

// Takes a zero-based offset and reports it one-based, as Lua counts. luaL_error does not return
// but is not declared that way, hence the abort.
[[noreturn]] void TooShort(lua_State* L, char op, size_t at) {
  luaL_error(L, "pack.unpack: data too short for '%c' at byte %d", op, static_cast<int>(at + 1));
  std::abort();
}

int Unpack(lua_State* L) {
  size_t len = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &len));
  Format f{luaL_checkstring(L, 2)};
  lua_Integer init = luaL_optinteger(L, 3, 1);
  // One past the last byte is allowed and means that nothing is left to read.
  if (init < 1 || static_cast<size_t>(init) > len + 1) {
    luaL_argerror(L, 3, "initial position out of range");
  }
  size_t i = static_cast<size_t>(init - 1);
  lua_pushnil(L);  // replaced by the next position
  // Counts the nil placeholder too, so it equals the number of values returned.
  int results = 1;
  char op;
  lua_Integer count;
  bool has_count;
  while (NextOp(L, f, &op, &count, &has_count)) {
    switch (op) {
      case '<':
        f.little = true;
        continue;
      case '>':
        f.little = false;
        continue;
      case '=':
        f.little = std::endian::native == std::endian::little;
        continue;
      // Handled ahead of the repeat loop because the count is a length here: "A5" gives one string
      // of five bytes, and a bare 'A' one of a single byte.
      case 'A': {
        size_t n = static_cast<size_t>(count);
        // Since i never exceeds len, the subtraction cannot wrap, whereas i + n might. The other
        // length checks take the same form.
        if (len - i < n) TooShort(L, op, i);
        luaL_checkstack(L, 1, "too many results");
        lua_pushlstring(L, reinterpret_cast<const char*>(s + i), n);
        i += n;
        ++results;
        continue;
      }
      default:
        break;
    }
    for (lua_Integer k = 0; k < count; ++k) {
      luaL_checkstack(L, 1, "too many results");
      switch (op) {
        case 'c':
        case 'b':
        case 'h':
        case 'H':
        case 'i':
        case 'I':
        case 'l':
        case 'L': {
          int size = IntSize(op);
          if (len - i < static_cast<size_t>(size)) TooShort(L, op, i);
          uint64_t v = GetUint(s + i, size, f.little);
          // Spreads the sign bit: byte FE under 'c' has bit 7 set, so the bits from 8 up are
          // filled and the result is -2. Under 'b' it stays 254.
          if (IntSigned(op) && size < 8 && (v >> (8 * size - 1))) v |= ~uint64_t(0) << (8 * size);
          lua_pushinteger(L, static_cast<lua_Integer>(v));
          i += static_cast<size_t>(size);
          break;
        }
        case 'f':
          if (len - i < 4) TooShort(L, op, i);
          lua_pushnumber(L,
                         std::bit_cast<float>(static_cast<uint32_t>(GetUint(s + i, 4, f.little))));
          i += 4;
          break;
        case 'd':
        case 'n':
          if (len - i < 8) TooShort(L, op, i);
          lua_pushnumber(L, std::bit_cast<double>(GetUint(s + i, 8, f.little)));
          i += 8;
          break;
        case 'z': {
          const void* end = std::memchr(s + i, '\0', len - i);
          if (!end)
            luaL_error(L, "pack.unpack: no terminating zero for 'z' at byte %d",
                       static_cast<int>(i + 1));
          size_t n = static_cast<size_t>(static_cast<const unsigned char*>(end) - (s + i));
          lua_pushlstring(L, reinterpret_cast<const char*>(s + i), n);
          // Steps over the terminator as well, which is not part of the string.
          i += n + 1;
          break;
        }
        case 'p':
        case 'P':
        case 'a': {
          int size = op == 'p' ? 1 : op == 'P' ? 2 : 4;
          if (len - i < static_cast<size_t>(size)) TooShort(L, op, i);
          uint64_t n = GetUint(s + i, size, f.little);
          // The length prefix is known to fit by now, so subtracting its size cannot wrap either.
          if (len - i - static_cast<size_t>(size) < n) TooShort(L, op, i);
          lua_pushlstring(L, reinterpret_cast<const char*>(s + i + size), static_cast<size_t>(n));
          i += static_cast<size_t>(size) + static_cast<size_t>(n);
          break;
        }
        default:
          return luaL_error(L, "pack.unpack: invalid format letter '%c'", op);
      }
      ++results;
    }
  }
  lua_pushinteger(L, static_cast<lua_Integer>(i + 1));
  // After the push the placeholder lies results + 1 slots from the top. Writing the position there
  // puts it ahead of the values, which are already in order.
  lua_replace(L, -results - 1);
  return results;
}

}  // namespace

int luaopen_pack(lua_State* L) {
  const luaL_Reg functions[] = {{"pack", Pack}, {"unpack", Unpack}, {nullptr, nullptr}};
  luaL_newlib(L, functions);
  return 1;
}

}  // namespace skald::lua::modules

// Lua string literal escaping.
#include "scripting/lua_snippet.h"

namespace skald {

// Escapes byte by byte: named escapes where Lua has them, decimal ones for other control bytes,
// and everything else, UTF-8 included, unchanged.
std::string LuaEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  // Unsigned, so bytes from 0x80 up do not turn negative and pass for control bytes.
  for (unsigned char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          // Three digits always, so a digit that follows cannot join the escape.
          out += '\\';
          // Byte 7 gives \007 and byte 127 gives \127.
          out += static_cast<char>('0' + c / 100);
          out += static_cast<char>('0' + c / 10 % 10);
          out += static_cast<char>('0' + c % 10);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string LuaQuote(std::string_view text) {
  return "\"" + LuaEscape(text) + "\"";
}

}  // namespace skald

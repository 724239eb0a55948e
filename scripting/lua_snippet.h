// Lua snippets that carry outside text (server answers, user-facing texts, module names):
// the text goes in as a string literal that nothing can end early, so it reaches the script
// byte for byte and never runs as code.
#pragma once

#include <string>
#include <string_view>

#include "util/text.h"

namespace skald {

// The inside of a Lua string literal for either quote: backslash, both quotes, line breaks,
// every other control byte and NUL are escaped.
std::string LuaEscape(std::string_view text);
// `text` as a double-quoted Lua string literal.
std::string LuaQuote(std::string_view text);

// `format` with each "{n}" replaced by argument n escaped; the format supplies the quotes,
// as in "LauncherMain.ShowCheck('{0}','{1}','{2}','IEnumerator')".
template <class... Args>
std::string LuaSnippet(std::string_view format, const Args&... args) {
  return text::Format(format, LuaEscape(text::ToText(args))...);
}

}  // namespace skald

// UTF-8 validation shared by the native modules: well-formed sequences only (no overlong
// forms, no surrogates, nothing above U+10FFFF).
#pragma once

#include <cstddef>

#include "util/utf8.h"

namespace skald::lua::modules {

inline bool ValidUtf8(const char* s, size_t len) {
  return utf8::IsValid({s, len});
}

}  // namespace skald::lua::modules

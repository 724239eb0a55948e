// The Lua 5.3 C API, for the binding layer only (logic files never include it). The library is
// Debian's C++ build: errors are C++ exceptions, so raising one unwinds host frames with their
// destructors; its symbols keep C linkage, hence the extern "C" wrapper.
#pragma once

#include <lua.hpp>

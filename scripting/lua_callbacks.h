// The callable shapes into which the binding turns script functions for callbacks that the
// host stores and calls. Each converts both ways: a script function becomes a host callable,
// and a host callable handed to a script is a Lua function (the script's own function again
// when it came from one). Byte arrays are Lua strings with their zeros.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/game_object.h"
#include "engine/math.h"

namespace skald::lua::callbacks {

using Bytes = std::vector<uint8_t>;

using Action = std::function<void()>;
using ActionBool = std::function<void(bool)>;
using ActionBytes = std::function<void(Bytes)>;
using ActionFloat = std::function<void(float)>;
using ActionString = std::function<void(std::string)>;
using ActionDouble = std::function<void(double)>;
using ActionFloatFloat = std::function<void(float, float)>;
using ActionObjectIntString = std::function<void(engine::GameObject*, int32_t, std::string)>;
using ActionBytesIntInt = std::function<void(Bytes, int32_t, int32_t)>;
// An easing: (elapsed, duration) to the eased fraction.
using EaseFunction = std::function<double(double, double)>;
// The UI lists: the item address for an index, and the hook that fills an item.
using ListItemProvider = std::function<std::string(int32_t)>;
using ListItemRenderer = std::function<void(int32_t, engine::GameObject*)>;
// The engine UI's events.
using UiAction = std::function<void()>;
using UiActionVector2 = std::function<void(engine::Vec2)>;

}  // namespace skald::lua::callbacks

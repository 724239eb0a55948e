// The frame clocks' storage, written by the frame loop (internal to the engine).
#pragma once

#include <cstdint>

#include "engine/application.h"
#include "engine/clock.h"

namespace skald::engine {

struct Time::State {
  Clock* clock = nullptr;
  double time = 0;
  double unscaled_time = 0;
  double fixed_time = 0;
  float delta = 0;
  float unscaled_delta = 0;
  float fixed_delta = 0.02f;
  float maximum_delta = 1.0f / 3.0f;
  float time_scale = 1.0f;
  int64_t frame_count = 0;
  bool in_fixed = false;
};

}  // namespace skald::engine

// Animation controller parameters.
#include "engine/anim/animator.h"

namespace skald::engine {

// Writing creates a named float parameter on first use; reading a missing one never adds it.
void Animator::SetFloat(std::string_view name, float value) {
  // The map's transparent comparator accepts the view directly, so only new names allocate a
  // string.
  auto it = parameters_.find(name);
  if (it == parameters_.end()) {
    parameters_.emplace(std::string(name), value);
  } else {
    it->second = value;
  }
}

float Animator::GetFloat(std::string_view name) const {
  auto it = parameters_.find(name);
  return it == parameters_.end() ? 0.0f : it->second;
}

bool Animator::HasParameter(std::string_view name) const {
  return parameters_.find(name) != parameters_.end();
}

}  // namespace skald::engine

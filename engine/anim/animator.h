// Animation controller: the named float parameters that behaviours set and the animation
// graph reads. The graph itself comes with the presentation layer.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "engine/game_object.h"

namespace skald::engine {

class Animator : public Behaviour {
 public:
  using Parameters = std::map<std::string, float, std::less<>>;

  // Sets a parameter, creating it on first use.
  void SetFloat(std::string_view name, float value);
  // The parameter's value; 0 for one never set.
  float GetFloat(std::string_view name) const;
  bool HasParameter(std::string_view name) const;
  const Parameters& parameters() const { return parameters_; }

 private:
  Parameters parameters_;
};

}  // namespace skald::engine

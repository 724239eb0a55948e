// Named string parameters for behaviour scripts, read by name with typed parsing.
#pragma once

#include <string>
#include <vector>

#include "engine/game_object.h"

namespace skald {

// Named string parameters for behaviour scripts.
class LuaScriptParms : public engine::Behaviour {
 public:
  struct ParmInfo {
    std::string name;
    std::string value;
  };

  std::vector<ParmInfo> parms;

  // The first entry of that name whose value is a decimal number (invariant format); 0 if none.
  double getNumberParm(const std::string& parmName) const;
  // The first entry of that name whose value is "true" or "false" in any letter case.
  bool getBoolParm(const std::string& parmName) const;
  // The value of the first entry of that name; "" if none.
  std::string getStringParm(const std::string& parmName) const;
};

}  // namespace skald

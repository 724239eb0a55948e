// Behaviour script parameters.
#include "scripting/lua_script_parms.h"

#include <cmath>

#include "util/text.h"

namespace skald {

// Scans the list in order, so the first usable entry of a name decides; the number and boolean
// readers pass over entries that do not parse.
double LuaScriptParms::getNumberParm(const std::string& parmName) const {
  for (const ParmInfo& p : parms) {
    if (p.name != parmName) continue;
    double v = 0;
    // Text that parses to infinity or NaN counts as unparsable.
    if (text::ParseDouble(p.value, &v) && std::isfinite(v)) return v;
  }
  return 0;
}

bool LuaScriptParms::getBoolParm(const std::string& parmName) const {
  for (const ParmInfo& p : parms) {
    if (p.name != parmName) continue;
    // Surrounding blanks are ignored, so " True " reads as true.
    std::string v = text::ToLowerAscii(text::Trim(p.value));
    if (v == "true") return true;
    if (v == "false") return false;
  }
  return false;
}

std::string LuaScriptParms::getStringParm(const std::string& parmName) const {
  for (const ParmInfo& p : parms) {
    if (p.name == parmName) return p.value;
  }
  return "";
}

}  // namespace skald

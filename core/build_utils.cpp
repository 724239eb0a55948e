// Resource version comparison.
#include "core/build_utils.h"

#include "core/logger.h"
#include "engine/log.h"
#include "util/text.h"

namespace skald {

// Splits both versions, parses three parts of each, then lets the first differing part decide. All
// six are parsed before any comparison, so a bad patch part is reported even when the major parts
// differ.
bool BuildUtils::CheckIsNewVersion(std::string_view sourceVersion, std::string_view targetVersion) {
  auto source = text::Split(sourceVersion, ".");
  auto target = text::Split(targetVersion, ".");
  if (source.size() < 3 || target.size() < 3) return false;
  int64_t s[3], t[3];
  // Source parts first, then target parts, as the report names them.
  for (int i = 0; i < 6; ++i) {
    const std::string& part = i < 3 ? source[i] : target[i - 3];
    if (!text::ParseInt(part, i < 3 ? &s[i] : &t[i - 3])) {
      Logger::LogError("parse version error. clientversion: {0} serverversion: {1}\n {2}\n{3}",
                       sourceVersion, targetVersion,
                       "Input string was not in a correct format: '" + part + "'",
                       engine::EngineLog::StackTrace(0));
      return false;
    }
  }
  for (int i = 0; i < 3; ++i) {
    // 1.9.0 to 1.10.0 is newer, as 10 > 9; 2.0.5 to 1.9.9 stops at the major part and is not.
    if (s[i] != t[i]) return t[i] > s[i];
  }
  return false;
}

}  // namespace skald

// Process-wide settings: values a build or an operator supplies (addresses, ids, keys),
// read by name with a default. Loaded from "key = value" files and command-line overrides.
#pragma once

#include <string>
#include <string_view>

namespace skald {

class Config {
 public:
  // The value of `key`, or `fallback` when it was never set.
  static std::string Get(std::string_view key, std::string_view fallback = {});
  static double GetNumber(std::string_view key, double fallback);
  static bool Has(std::string_view key);
  static void Set(std::string_view key, std::string_view value);
  static void Clear();

  // Reads "key = value" lines ('#' starts a comment). False with `error` set on an unreadable
  // file or a line without '='; lines read before the fault stay applied.
  static bool LoadFile(const std::string& path, std::string* error);
  // Applies one "key=value" override; false when there is no '='.
  static bool ApplyOverride(std::string_view assignment);
};

}  // namespace skald

// Command-line option reader.
#include "tools/options.h"

#include "util/text.h"

namespace skald::tools {

// Reads a command line by claiming words: a lookup finds the first unclaimed word equal to a name
// and marks it and its values in used_, which hides them from later calls. Callers read the named
// options first, then Positional, which would otherwise take option values as its own, and Finish
// last, when an unclaimed word is an error.
int Options::Find(const std::string& name) {
  for (size_t i = 0; i < args_.size(); ++i) {
    if (!used_[i] && args_[i] == name) return static_cast<int>(i);
  }
  return -1;
}

bool Options::Flag(const std::string& name) {
  int i = Find(name);
  if (i < 0) return false;
  used_[static_cast<size_t>(i)] = true;
  return true;
}

std::string Options::Value(const std::string& name, const std::string& fallback) {
  auto all = Values(name);
  // A repeated option is no error; the last value wins.
  return all.empty() ? fallback : all.back();
}

std::vector<std::string> Options::Values(const std::string& name) {
  std::vector<std::string> out;
  for (int i = Find(name); i >= 0; i = Find(name)) {
    auto at = static_cast<size_t>(i);
    used_[at] = true;
    if (at + 1 >= args_.size()) {
      error_ = name + " needs a value";
      break;
    }
    used_[at + 1] = true;
    out.push_back(args_[at + 1]);
  }
  return out;
}

std::vector<std::vector<std::string>> Options::Groups(const std::string& name, size_t count) {
  std::vector<std::vector<std::string>> out;
  for (int i = Find(name); i >= 0; i = Find(name)) {
    auto at = static_cast<size_t>(i);
    used_[at] = true;
    // With count 4 and the name at index 2, the last value is at index 6, so at least seven words
    // are needed.
    if (at + count >= args_.size()) {
      error_ = name + " needs " + std::to_string(count) + " value(s)";
      break;
    }
    std::vector<std::string> group;
    for (size_t k = 1; k <= count; ++k) {
      used_[at + k] = true;
      group.push_back(args_[at + k]);
    }
    out.push_back(std::move(group));
  }
  return out;
}

bool Options::Int(const std::string& name, int64_t* out) {
  std::string v = Value(name, "");
  // An absent option leaves *out alone, so the caller's default stands. The result is still false
  // if an error is already recorded, such as a name without its value.
  if (v.empty()) return error_.empty();
  if (!text::ParseInt(v, out)) {
    error_ = name + " expects a whole number, got '" + v + "'";
    return false;
  }
  return true;
}

bool Options::Double(const std::string& name, double* out) {
  std::string v = Value(name, "");
  if (v.empty()) return error_.empty();
  if (!text::ParseDouble(v, out)) {
    error_ = name + " expects a number, got '" + v + "'";
    return false;
  }
  return true;
}

std::vector<std::string> Options::Positional() {
  std::vector<std::string> out;
  for (size_t i = 0; i < args_.size(); ++i) {
    // A single dash does not exclude a word, so a negative number such as -5 can be positional.
    if (!used_[i] && !text::StartsWith(args_[i], "--")) {
      used_[i] = true;
      out.push_back(args_[i]);
    }
  }
  return out;
}

bool Options::Finish() {
  if (!error_.empty()) return false;
  for (size_t i = 0; i < args_.size(); ++i) {
    if (!used_[i]) {
      error_ = "unknown argument '" + args_[i] + "'";
      return false;
    }
  }
  return true;
}

}  // namespace skald::tools

// Process-wide settings registry.
#include "util/config.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "util/text.h"

namespace skald {
namespace {

// Keeps settings as text in one process-wide map behind a mutex, so several threads can read and
// write it. Files and overrides both go through ApplyOverride, which splits and trims an
// assignment and hands it to Set, so a later assignment to a key replaces an earlier one. Numbers
// are parsed from the stored text at each read.
struct Store {
  std::mutex mutex;
  // std::less<> lets find take a string_view without building a std::string.
  std::map<std::string, std::string, std::less<>> values;
};

Store& store() {
  static Store s;
  return s;
}

}  // namespace

std::string Config::Get(std::string_view key, std::string_view fallback) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  auto it = s.values.find(key);
  return it == s.values.end() ? std::string(fallback) : it->second;
}

double Config::GetNumber(std::string_view key, double fallback) {
  std::string v = Get(key);
  // An empty value counts as unset here, although Has reports the key as present.
  if (v.empty()) return fallback;
  double out = 0;
  return text::ParseDouble(v, &out) ? out : fallback;
}

bool Config::Has(std::string_view key) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  return s.values.find(key) != s.values.end();
}

void Config::Set(std::string_view key, std::string_view value) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  s.values.insert_or_assign(std::string(key), std::string(value));
}

void Config::Clear() {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  s.values.clear();
}

bool Config::ApplyOverride(std::string_view assignment) {
  // The first '=' splits the text, so "mode=a=b" stores "a=b" under "mode".
  auto eq = assignment.find('=');
  if (eq == std::string_view::npos) return false;
  Set(text::Trim(assignment.substr(0, eq)), text::Trim(assignment.substr(eq + 1)));
  return true;
}

bool Config::LoadFile(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    if (error) *error = "cannot read settings file " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string_view view = text::Trim(line);
    if (view.empty() || view.front() == '#') continue;
    if (!ApplyOverride(view)) {
      if (error) *error = path + ":" + std::to_string(number) + ": expected key = value";
      return false;
    }
  }
  return true;
}

}  // namespace skald

// Text helpers shared by every layer: trimming, splitting, locale-free number parsing and
// the composite "{0}" formatting that the framework's messages use.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace skald::text {

std::string_view Trim(std::string_view s);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
std::string ToLowerAscii(std::string_view s);
// Equal when ASCII letters are folded to lower case (hex digests from different tools).
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// Splits at every occurrence of `sep`; empty fields are kept.
std::vector<std::string> Split(std::string_view s, std::string_view sep);

// Whole-text parses that ignore the process locale; blanks around the number are accepted.
bool ParseInt(std::string_view s, int64_t* out);
bool ParseDouble(std::string_view s, double* out);

// Text form of values in messages: integers in decimal, floating point in the shortest form
// that reads back exactly, booleans as "True"/"False".
inline std::string ToText(std::string_view v) {
  return std::string(v);
}
inline std::string ToText(const std::string& v) {
  return v;
}
inline std::string ToText(const char* v) {
  return v ? std::string(v) : std::string();
}
inline std::string ToText(char v) {
  return std::string(1, v);
}
inline std::string ToText(bool v) {
  return v ? "True" : "False";
}
std::string ToText(double v);
inline std::string ToText(float v) {
  return ToText(static_cast<double>(v));
}
template <class T>
requires std::is_integral_v<T> std::string ToText(T v) {
  return std::to_string(v);
}

// Composite formatting: "{n}" takes argument n, "{{" and "}}" are literal braces.
// With no arguments the format is returned unchanged. A malformed format or an index
// without an argument never throws: `ok` (when given) turns false and the result is the raw
// format followed by the arguments.
std::string FormatList(std::string_view format, const std::vector<std::string>& args,
                       bool* ok = nullptr);

template <class... Args>
std::string Format(std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return std::string(format);
  } else {
    return FormatList(format, std::vector<std::string>{ToText(args)...});
  }
}

}  // namespace skald::text

// Text helpers: trimming, splitting, number parsing and composite formatting.
#include "util/text.h"

#include <charconv>
#include <cmath>

namespace skald::text {

// Trims, compares, splits, parses and formats text without keeping state. Trim returns a view into
// the caller's characters, valid only as long as they are; the other text results are new strings.
// Both parsers trim first and then require from_chars to consume everything left, so "12x" fails,
// and FormatList reads its placeholder indexes the same way.
std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r\n\v\f";
  auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  // The size test must come first, or the subtraction would wrap for a suffix longer than the
  // text.
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Only A to Z change, so the bytes of multi-byte UTF-8 characters pass through intact.
std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty `from` would match at every position without advancing, and the loop would never end.
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (true) {
    size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s, pos, hit - pos);
    out.append(to);
    // The search resumes after the match in the source, so inserted text is not searched again:
    // replacing "aa" by "a" in "aaa" gives "aa".
    pos = hit + from.size();
  }
  out.append(s, pos);
  return out;
}

std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  if (sep.empty()) {
    out.emplace_back(s);
    return out;
  }
  size_t pos = 0;
  while (true) {
    size_t hit = s.find(sep, pos);
    // The rest after the last separator is a field even when empty: "a,,b," split at "," gives
    // "a", "", "b", "". An empty text gives one empty field.
    if (hit == std::string_view::npos) {
      out.emplace_back(s.substr(pos));
      return out;
    }
    out.emplace_back(s.substr(pos, hit - pos));
    pos = hit + sep.size();
  }
}

bool ParseInt(std::string_view s, int64_t* out) {
  s = Trim(s);
  // from_chars accepts a minus sign but not a plus sign.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Overflow shows in `ec` and leftover characters in `end`; either way `*out` keeps its old
  // value.
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  *out = v;
  return true;
}

bool ParseDouble(std::string_view s, double* out) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  *out = v;
  return true;
}

std::string ToText(double v) {
  // Handled here because to_chars would spell these values "nan" and "inf".
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

std::string FormatList(std::string_view format, const std::vector<std::string>& args, bool* ok) {
  if (ok) *ok = true;
  // Returned before any scanning, so doubled braces stay doubled in this case.
  if (args.empty()) return std::string(format);
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  bool malformed = false;
  for (size_t i = 0; i < format.size() && !malformed; ++i) {
    char c = format[i];
    // Doubled braces are tested before placeholders, so "{{0}}" comes out as "{0}".
    if ((c == '{' || c == '}') && i + 1 < format.size() && format[i + 1] == c) {
      out.push_back(c);
      ++i;
    } else if (c == '}') {
      malformed = true;
    } else if (c == '{') {
      // "{n}", "{n,width}" or "{n:format}": only the index is honoured.
      size_t close = format.find('}', i);
      if (close == std::string_view::npos) {
        malformed = true;
        break;
      }
      std::string_view body = format.substr(i + 1, close - i - 1);
      // Cuts at the first comma or colon, or keeps the whole body when there is none: "1,-8"
      // leaves "1".
      std::string_view digits = Trim(body.substr(0, body.find_first_of(",:")));
      size_t index = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
          index >= args.size()) {
        malformed = true;
        break;
      }
      out += args[index];
      // Continues after the closing brace of the format; braces inside an argument are never
      // interpreted.
      i = close;
    } else {
      out.push_back(c);
    }
  }
  if (!malformed) return out;
  if (ok) *ok = false;
  // The partial output is dropped: "{0} {5}" with the argument "a" gives "{0} {5} | a".
  std::string raw(format);
  for (const auto& a : args) {
    raw += " | ";
    raw += a;
  }
  return raw;
}

}  // namespace skald::text

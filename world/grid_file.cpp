// Grid files and the benchmark map import.
#include "world/grid_file.h"

#include "util/text.h"

namespace skald {
namespace {

// The text's lines without their line ends.
std::vector<std::string_view> Lines(std::string_view text) {
  // The views point into the caller's text, so they are usable only while that text's storage
  // lives.
  std::vector<std::string_view> out;
  size_t at = 0;
  // `<=` gives text that ends in a line end one more, empty line: for "a\n" the first pass takes
  // "a" and sets `at` to 2, the size, and the second takes "". The pop after the loop removes it,
  // so "a" and "a\n" both give one line and empty text gives none.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    at = end + 1;
  }
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Returns nullopt so a parser can report and leave in one statement; a caller that doesn't want
// the reason may pass null.
std::optional<std::string> Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return std::nullopt;
}

// "key value" with value a whole number in 1 .. 32767.
bool SizeLine(std::string_view line, std::string_view key, int32_t* out) {
  line = text::Trim(line);
  // The key must be followed by a space or tab, so "heights 5" is not read as a height. The size
  // test comes first and keeps `line[key.size()]` in range.
  if (!text::StartsWith(line, key) || line.size() <= key.size() ||
      (line[key.size()] != ' ' && line[key.size()] != '\t')) {
    return false;
  }
  int64_t v = 0;
  // 32767 is the largest value the grid file's signed 16-bit sizes can hold. On failure `*out`
  // keeps its old value.
  if (!text::ParseInt(line.substr(key.size()), &v) || v < 1 || v > 32767) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

std::string EncodeGridFile(int32_t width, int32_t height, const std::vector<uint8_t>& flags) {
  std::string out(4, '\0');
  // Each size is stored low byte first: a width of 300 (0x012c) becomes the bytes 0x2c, 0x01. The
  // sizes are not compared with the number of flags; that is the caller's duty.
  out[0] = static_cast<char>(width & 0xff);
  out[1] = static_cast<char>((width >> 8) & 0xff);
  out[2] = static_cast<char>(height & 0xff);
  out[3] = static_cast<char>((height >> 8) & 0xff);
  out.append(reinterpret_cast<const char*>(flags.data()), flags.size());
  return out;
}

bool LooksLikeOctileMap(std::string_view text) {
  return text::StartsWith(text, "type ") || text::StartsWith(text, "type\t");
}

std::optional<std::string> ImportOctileMap(std::string_view text, std::string* error) {
  const std::vector<std::string_view> lines = Lines(text);
  // Empty text gives no lines, so this must be tested before `lines[0]` is read. Passing the test
  // also means the line has at least the five characters that `substr(5)` skips below.
  if (lines.empty() || !LooksLikeOctileMap(lines[0])) {
    return Fail(error, "line 1: expected 'type octile'");
  }
  if (text::Trim(lines[0].substr(5)) != "octile") {
    return Fail(error, "line 1: only 'type octile' maps can be imported, not '" +
                           std::string(text::Trim(lines[0])) + "'");
  }
  int32_t height = 0, width = 0;
  size_t at = 1;
  // "height" and "width" in either order, each once.
  for (int i = 0; i < 2; ++i, ++at) {
    if (at >= lines.size()) return Fail(error, "the header ends before 'height', 'width', 'map'");
    std::string_view line = text::Trim(lines[at]);
    // Zero means "not read yet", which works because SizeLine accepts nothing below 1. A second
    // "height" line therefore matches neither test and ends in the error. `continue` still
    // advances both `i` and `at`.
    if (text::StartsWith(line, "height") && !height && SizeLine(line, "height", &height)) continue;
    if (text::StartsWith(line, "width") && !width && SizeLine(line, "width", &width)) continue;
    return Fail(error, "line " + std::to_string(at + 1) +
                           ": expected 'height N' and 'width N' with N from 1 to 32767, got '" +
                           std::string(line) + "'");
  }
  if (at >= lines.size() || text::Trim(lines[at]) != "map") {
    return Fail(error, "line " + std::to_string(at + 1) + ": expected 'map'");
  }
  ++at;
  std::vector<uint8_t> flags;
  flags.reserve(size_t(width) * height);
  for (int32_t n = 0; n < height; ++n, ++at) {
    // `n` counts the complete rows read so far, so a header height of 4 with three rows present
    // reports 3.
    if (at >= lines.size()) {
      return Fail(error, "the map has " + std::to_string(n) + " rows; its header says " +
                             std::to_string(height));
    }
    std::string_view row = lines[at];
    // Rows are compared untrimmed, unlike the header lines: a trailing space counts as a cell and
    // makes the row too long.
    if (row.size() != static_cast<size_t>(width)) {
      return Fail(error, "line " + std::to_string(at + 1) + ": row " + std::to_string(n) + " has " +
                             std::to_string(row.size()) + " cells; the header says " +
                             std::to_string(width));
    }
    for (int32_t m = 0; m < width; ++m) {
      switch (row[m]) {
        case '.':
        case 'G':
        case 'S':
          flags.push_back(0);
          break;
        case '@':
        case 'O':
        case 'T':
        case 'W':
          flags.push_back(1);
          break;
        default: {
          const unsigned char c = static_cast<unsigned char>(row[m]);
          std::string shown =
              c >= 0x20 && c < 0x7f ? std::string(1, char(c)) : "\\x" + std::to_string(int(c));
          return Fail(error, "line " + std::to_string(at + 1) + ", column " + std::to_string(m) +
                                 ": unknown cell '" + shown + "'");
        }
      }
    }
  }
  // `at` now stands just past the last row. Blank lines may follow; other text means the header's
  // height is too small, and the map is refused rather than cut short.
  for (; at < lines.size(); ++at) {
    if (!text::Trim(lines[at]).empty()) {
      return Fail(error, "line " + std::to_string(at + 1) + ": more rows than the header's " +
                             std::to_string(height));
    }
  }
  return EncodeGridFile(width, height, flags);
}

std::optional<std::vector<ScenarioQuery>> ParseScenario(std::string_view text, std::string* error) {
  std::vector<ScenarioQuery> out;
  const std::vector<std::string_view> lines = Lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = text::Trim(lines[i]);
    // The version line is skipped only as the very first line of the text; further down it would
    // fail the field count.
    if (line.empty() || (i == 0 && text::StartsWith(line, "version"))) continue;
    std::vector<std::string> f;
    // Splits at tabs, then at spaces, and drops empty parts, so runs of separators count as one. A
    // map name containing a space would give ten fields and be refused.
    for (const std::string& w : text::Split(line, "\t")) {
      for (const std::string& part : text::Split(w, " ")) {
        if (!part.empty()) f.push_back(part);
      }
    }
    int64_t v[7];
    ScenarioQuery q;
    // The count is tested first so that no index into `f` can pass its end; once `ok` is false,
    // the loops below don't run and unset entries of `v` are not read.
    bool ok = f.size() == 9 && text::ParseInt(f[0], &v[0]) && text::ParseDouble(f[8], &q.optimal);
    // Fields: bucket, map, width, height, start column, start row, goal column, goal row.
    for (int k = 2; ok && k < 8; ++k) ok = text::ParseInt(f[k], &v[k - 1]);
    // Makes the narrowing casts below lossless. The map name is skipped, so field k lands in v[k -
    // 1]: the start column, field 4, is v[3]. Width and height must be valid numbers but are not
    // kept.
    for (int k = 0; ok && k < 7; ++k) ok = v[k] >= INT32_MIN && v[k] <= INT32_MAX;
    if (!ok) {
      // One bad line refuses the whole text; queries already read are dropped.
      if (error) *error = "line " + std::to_string(i + 1) + ": not a scenario line";
      return std::nullopt;
    }
    q.bucket = int32_t(v[0]);
    q.startM = int32_t(v[3]);
    q.startN = int32_t(v[4]);
    q.goalM = int32_t(v[5]);
    q.goalN = int32_t(v[6]);
    out.push_back(q);
  }
  return out;
}

}  // namespace skald

// File lists, progress records and the update's number and text formats.
#include "update/file_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "scripting/lua_snippet.h"
#include "util/safe_file.h"
#include "util/text.h"

namespace skald {
namespace {

// Files the update itself keeps beside the bundles; a list must not overwrite them.
constexpr const char* kInstalledStateFiles[] = {"res_map.txt", "res_version_tiko.bytes"};

// Takes an optional sign and decimal digits only, so spaces, hex and a lone "-" are refused before
// text::ParseInt sees them. At most 12 characters means the value fits easily in 64 bits, and the
// range test then does the real limiting: "2147483648" parses but fails against INT32_MAX. `out`
// is written only on success.
bool ParseInt32(std::string_view s, int64_t lo, int64_t hi, int64_t* out) {
  if (s.empty() || s.size() > 12) return false;
  size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
  if (i == s.size()) return false;
  for (size_t k = i; k < s.size(); ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
  }
  int64_t v = 0;
  if (!text::ParseInt(s, &v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

// The pointer goes into the entries vector, so a later Add or Set that appends can leave it
// dangling.
const FileListEntry* BundleList::Find(std::string_view name) const {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? nullptr : &entries_[it->second];
}

bool BundleList::Add(FileListEntry entry) {
  if (index_.count(entry.name)) return false;
  // Indexed before the push, while size() is still the position the new entry will get and its
  // name has not been moved away.
  index_.emplace(entry.name, entries_.size());
  entries_.push_back(std::move(entry));
  return true;
}

void BundleList::Set(FileListEntry entry) {
  if (auto it = index_.find(entry.name); it != index_.end()) {
    // The name equals the key already indexed, so the position stays right and file order is kept.
    entries_[it->second] = std::move(entry);
    return;
  }
  Add(std::move(entry));
}

// Writes four fields even for an entry read from a three-field line: "a.ab,ff,10" comes back as
// "a.ab,ff,10,0".
std::string BundleList::ToText() const {
  std::string out;
  for (const auto& e : entries_) {
    out +=
        e.name + "," + e.md5 + "," + std::to_string(e.size) + "," + std::to_string(e.flag) + "\n";
  }
  return out;
}

bool IsStorableBundleName(std::string_view name) {
  if (!files::IsConfinedRelativePath(name)) return false;
  // Both characters are separators in the progress record, and the comma also in the list, so a
  // name holding one would be split when read back.
  if (name.find('|') != std::string_view::npos || name.find(',') != std::string_view::npos) {
    return false;
  }
  // "a//b", "a/" and "./a" would name folders or the folder itself.
  for (const std::string& part : text::Split(name, "/")) {
    if (part.empty() || part == ".") return false;
  }
  // The whole relative name is compared, ignoring ASCII case: "RES_MAP.TXT" is refused,
  // "sub/res_map.txt" is not.
  for (const char* state : kInstalledStateFiles) {
    if (text::ToLowerAscii(name) == state) return false;
  }
  return true;
}

// The first unsound line ends a server list, while an installed list drops that line and goes on,
// so kInstalled never returns nullopt. Skipped lines still count towards the number in `error`.
std::optional<BundleList> ParseFileList(std::string_view text, FileListMode mode,
                                        std::string* error) {
  BundleList list;
  std::string body = text::ReplaceAll(text, "\r", "");
  int line_number = 0;
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(line_number) + ": " + why;
  };
  for (const std::string& line : text::Split(body, "\n")) {
    ++line_number;
    if (line.empty()) continue;
    auto fields = text::Split(line, ",");
    if (fields.size() < 3) continue;
    FileListEntry entry;
    entry.name = fields[0];
    entry.md5 = fields[1];
    int64_t size = 0;
    int64_t flag = 0;
    std::string why;
    if (!IsStorableBundleName(entry.name)) {
      why = "the name '" + text::ReplaceAll(entry.name, "\n", " ") + "' cannot be stored";
    } else if (entry.md5.empty() || entry.md5.find('|') != std::string::npos) {
      why = "the md5 of " + entry.name + " is empty or holds '|'";
    } else if (!ParseInt32(fields[2], 0, INT32_MAX, &size)) {
      why = "the size of " + entry.name + " is not a number from 0 to 2147483647";
    } else if (fields.size() >= 4 && !ParseInt32(fields[3], 0, 255, &flag)) {
      why = "the flag of " + entry.name + " is not a number from 0 to 255";
    }
    if (!why.empty()) {
      if (mode == FileListMode::kInstalled) continue;
      fail(why);
      return std::nullopt;
    }
    // The ranges checked above make both casts lossless.
    entry.size = static_cast<int32_t>(size);
    entry.flag = static_cast<uint8_t>(flag);
    // Copied first because the move into Add empties the entry even when Add refuses it, and the
    // message needs the name.
    std::string name = entry.name;
    if (!list.Add(std::move(entry)) && mode == FileListMode::kServer) {
      fail("the bundle " + name + " is listed twice");
      return std::nullopt;
    }
  }
  return list;
}

std::optional<std::string> CleanTargetVersion(std::string_view body) {
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
  if (body.empty()) return std::nullopt;
  // Only trailing breaks were stripped, so "1.2\n" gives "1.2" but "1\n2" fails here. Reading the
  // bytes as unsigned keeps those above 0x7f from counting as control characters.
  for (unsigned char c : body) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return std::nullopt;
  }
  if (body.find("..") != std::string_view::npos) return std::nullopt;
  return std::string(body);
}

std::unordered_map<std::string, std::string> ParseProgressRecord(std::string_view record) {
  std::unordered_map<std::string, std::string> map;
  for (const std::string& part : text::Split(record, "|")) {
    if (part.empty()) continue;
    auto fields = text::Split(part, ",");
    if (fields.size() < 2) continue;
    // emplace leaves an existing key alone: "a,1|b|a,2" yields only a -> 1, as "b" has no md5.
    map.emplace(fields[0], fields[1]);
  }
  return map;
}

std::string FormatOneDecimal(double value) {
  // Formatting 0.25 directly would give "0.2", since printf rounds the exact tie to even; here 2.5
  // tenths become 3 and the text is "0.3".
  double tenths = std::round(value * 10.0);  // std::round rounds midpoints away from zero
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", tenths / 10.0);
  return buffer;
}

std::string FormatOneDecimalOptional(double value) {
  std::string s = FormatOneDecimal(value);
  if (text::EndsWith(s, ".0")) s.resize(s.size() - 2);
  // A small negative such as -0.04 rounds to negative zero, which prints as "-0.0".
  if (s == "-0") s = "0";
  return s;
}

std::string KBSizeToString(double kbSize) {
  if (kbSize < 1024) return text::ToText(kbSize) + "K";
  return FormatOneDecimal(kbSize / 1024) + "M";
}

std::string DownloadStatusText(std::string_view word, std::string_view countLabel, double val,
                               int64_t doneKB, double totalKB, int stored, int totalFiles) {
  // Rounded up, so any progress above zero shows at least 1%. With val 0.5, 1536 KB done and 2048
  // KB in total, the middle reads "50%(1.5M/2M)".
  auto percent = static_cast<int64_t>(std::ceil(val * 100.0));
  std::string out(word);
  out += std::to_string(percent) + "%(" +
         FormatOneDecimalOptional(static_cast<double>(doneKB) / 1024.0) + "M/" +
         FormatOneDecimalOptional(totalKB / 1024.0) + "M)     ";
  out += countLabel;
  out += "(" + std::to_string(stored) + "/" + std::to_string(totalFiles) + ")";
  return out;
}

std::string LuaStringLiteral(std::string_view text, char quote) {
  return quote + LuaEscape(text) + quote;
}

bool StoreBundleFile(const std::string& path, std::string_view bytes, std::string* error) {
  // Not flushed here: the whole folder is flushed once before the list claims the bundles.
  return files::AtomicWrite(path, bytes, error, {.durable = false, .tempSuffix = ".part"});
}

bool SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;  // nothing was written there
#ifdef __linux__
  // Flushes the whole file system that holds the folder, which covers bundles in subfolders too.
  bool ok = ::syncfs(fd) == 0;
#else
  ::sync();
  bool ok = ::fsync(fd) == 0;
#endif
  ::close(fd);
  return ok;
}

int64_t FileSize(const std::string& path) {
  std::error_code ec;
  // The error_code overloads report failure without throwing. A folder gives -1 as well, and so
  // does a file that vanishes between the two calls, while an empty file gives 0.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return -1;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

}  // namespace skald

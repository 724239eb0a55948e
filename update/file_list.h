// The resource file list ("res_map.txt"), the download progress records and the texts the
// update shows: parsing with the checks that outside input needs, and the formatting rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace skald {

enum class UpdateErrorCode { NONE = 0, WRITE_FAILED = 1, DOWNLOAD_FAILED = 2, TIME_OUT = 3 };

// One entry of a file list: a bundle file, its content digest, size in bytes and flags
// (bit 0: fetched by the background download).
struct FileListEntry {
  std::string name;
  std::string md5;
  int32_t size = 0;
  uint8_t flag = 0;
  bool background() const { return (flag & 1) != 0; }
  friend bool operator==(const FileListEntry&, const FileListEntry&) = default;
};

// Entries in file order with a lookup by name.
class BundleList {
 public:
  const std::vector<FileListEntry>& entries() const { return entries_; }
  const FileListEntry* Find(std::string_view name) const;
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  // False when the name is already present (the first entry stays).
  bool Add(FileListEntry entry);
  void Set(FileListEntry entry);  // adds, or replaces the entry of that name in place
  // The list as "res_map.txt" text: "name,md5,size,flag" lines ending in "\n".
  std::string ToText() const;

 private:
  std::vector<FileListEntry> entries_;
  std::unordered_map<std::string, size_t> index_;
};

// How a file list text is read.
enum class FileListMode {
  // A list from the server: any line that is not a sound entry, a name that could leave the
  // download folder or names an installed-state file, or a name given twice fails the whole
  // list.
  kServer,
  // The installed list: such lines are skipped (the first entry of a name counts).
  kInstalled,
};

// CR removed, lines split at LF, empty lines and lines of fewer than three fields skipped.
// Nullopt (with `error` naming the line) for a malformed server list.
std::optional<BundleList> ParseFileList(std::string_view text, FileListMode mode,
                                        std::string* error = nullptr);

// True for a bundle name that may be stored in the download folder.
bool IsStorableBundleName(std::string_view name);

// The target version text with trailing line breaks removed; nullopt when it is empty or holds
// anything that cannot be part of an address segment (control characters, "/", "\", "..").
std::optional<std::string> CleanTargetVersion(std::string_view body);

// "name,md5|name,md5": name -> md5, empty parts skipped, the first entry of a name counting.
std::unordered_map<std::string, std::string> ParseProgressRecord(std::string_view record);

// Below 1024: the kilobytes in general number format + "K" (500.5K); otherwise megabytes with
// one decimal + "M" (1.5M).
std::string KBSizeToString(double kbSize);
// A number with at most one decimal, trailing ".0" dropped ("0.#"); midpoints away from zero.
std::string FormatOneDecimalOptional(double value);
// A number with exactly one decimal ("0.0"); midpoints away from zero.
std::string FormatOneDecimal(double value);

// The download status line: temp16, percent, "%(", done MB, "M/", total MB, "M)     ",
// temp17, "(", stored, "/", total files, ")".
std::string DownloadStatusText(std::string_view word, std::string_view countLabel, double val,
                               int64_t doneKB, double totalKB, int stored, int totalFiles);

// `text` as a Lua string literal in the given quotes: backslash, both quotes, line breaks,
// other control bytes and NUL escaped, so no outside text can end the literal.
std::string LuaStringLiteral(std::string_view text, char quote);

// Stores a downloaded bundle: written to a temporary file beside `path` and renamed over it,
// so a process killed at any moment leaves the old file or the whole new one. Not synced to
// the disk: SyncFolder does that once for many files before anything claims them installed.
bool StoreBundleFile(const std::string& path, std::string_view bytes, std::string* error);
// Makes what was written under `folder` durable (one file-system flush); false on failure.
bool SyncFolder(const std::string& folder);
// The size of the file at `path`, or -1 when there is none.
int64_t FileSize(const std::string& path);

}  // namespace skald

// Entries of a resource file list ("res_map.txt") and the list itself: name, md5, size and flag
// per line, kept in file order with lookup by name.
//
// Text form: carriage returns are dropped, lines split at line feeds, empty lines skipped; each
// line is "name,md5,size[,flag]" with size a decimal 32-bit integer and flag a decimal byte (0
// when absent, bit 0: background download); a line with fewer than three fields is skipped and
// fields after the fourth are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace skald {

struct DownloadItem {
  std::string name;
  std::string md5;
  int32_t size = 0;
  uint8_t flag = 0;

  DownloadItem() = default;
  DownloadItem(std::string name, std::string md5, int32_t size, uint8_t flag)
      : name(std::move(name)), md5(std::move(md5)), size(size), flag(flag) {}
  bool isBackground() const { return (flag & 1) != 0; }
  friend bool operator==(const DownloadItem&, const DownloadItem&) = default;
};

// A map from name to item that iterates in the order the items were added.
class DownloadItemMap {
 public:
  using const_iterator = std::vector<DownloadItem>::const_iterator;

  // False (nothing changed) when the name is present already.
  bool Add(DownloadItem item);
  // Adds or replaces in place.
  void Set(DownloadItem item);
  bool Remove(std::string_view name);
  void Clear();
  const DownloadItem* Find(std::string_view name) const;
  bool Contains(std::string_view name) const { return Find(name) != nullptr; }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  const std::vector<DownloadItem>& items() const { return items_; }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<DownloadItem> items_;
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> index_;
};

class FileList {
 public:
  // The installed list: a malformed line (size or flag not a number in range) is skipped with
  // one error line, and a repeated name keeps its first entry with one error line, so a damaged
  // list never stops the start.
  static DownloadItemMap ParseLenient(std::string_view text);
  // A list fetched from a server: nullopt with `error` naming the line for a size that is not a
  // 32-bit integer, a flag that is not 0 to 255, or a repeated name.
  static std::optional<DownloadItemMap> ParseStrict(std::string_view text, std::string* error);
  // One "name,md5,size,flag" line per item, each ending in "\n".
  static std::string Write(const DownloadItemMap& items);
};

}  // namespace skald

// File list entries and parsing.
#include "resources/download_item.h"

#include "core/logger.h"
#include "util/text.h"

namespace skald {

// Keeps file-list entries in a vector, in the order added, beside a hash index from name to vector
// position, and converts them from and to text. Changes must keep the two in step, because Find
// uses the stored position unchecked. Both parsers run ForEachLine and ParseLine and differ in how
// they treat a bad or repeated line: ParseLenient logs it and goes on, ParseStrict stops and gives
// up the whole list.
bool DownloadItemMap::Add(DownloadItem item) {
  if (index_.find(std::string_view(item.name)) != index_.end()) return false;
  // The index entry comes first: size() is still the new item's position, and the name is copied
  // before the item is moved away.
  index_.emplace(item.name, items_.size());
  items_.push_back(std::move(item));
  return true;
}

void DownloadItemMap::Set(DownloadItem item) {
  auto it = index_.find(std::string_view(item.name));
  if (it != index_.end()) {
    // The new item has the same name, so the index entry stays right and the iteration order does
    // not change.
    items_[it->second] = std::move(item);
    return;
  }
  Add(std::move(item));
}

bool DownloadItemMap::Remove(std::string_view name) {
  auto it = index_.find(name);
  if (it == index_.end()) return false;
  const size_t at = it->second;
  index_.erase(it);
  items_.erase(items_.begin() + static_cast<ptrdiff_t>(at));
  // Erasing moved later items down by one, so their positions must follow: after removing position
  // 1 of four, 2 and 3 become 1 and 2. This makes a removal linear in the list size.
  for (auto& [key, pos] : index_) {
    if (pos > at) --pos;
  }
  return true;
}

void DownloadItemMap::Clear() {
  items_.clear();
  index_.clear();
}

// The pointer goes into the vector, so do not keep it across Add, Set, Remove or Clear.
const DownloadItem* DownloadItemMap::Find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &items_[it->second];
}

namespace {

enum class LineResult { kItem, kSkip, kBad };

// One line of the list; `why` says what is wrong with a bad one.
LineResult ParseLine(std::string_view line, DownloadItem* out, std::string* why) {
  if (line.empty()) return LineResult::kSkip;
  std::vector<std::string> f = text::Split(line, ",");
  if (f.size() < 3) return LineResult::kSkip;
  int64_t size = 0;
  // Parsing into 64 bits lets a size such as 3000000000 be read and then refused, instead of being
  // changed by the narrowing cast below.
  if (!text::ParseInt(f[2], &size) || size < INT32_MIN || size > INT32_MAX) {
    *why = "size '" + f[2] + "' is not a 32-bit integer";
    return LineResult::kBad;
  }
  int64_t flag = 0;
  if (f.size() >= 4 && (!text::ParseInt(f[3], &flag) || flag < 0 || flag > 255)) {
    *why = "flag '" + f[3] + "' is not a number from 0 to 255";
    return LineResult::kBad;
  }
  *out = DownloadItem(std::move(f[0]), std::move(f[1]), static_cast<int32_t>(size),
                      static_cast<uint8_t>(flag));
  return LineResult::kItem;
}

template <class OnLine>
void ForEachLine(std::string_view text, OnLine&& on_line) {
  std::string clean = text::ReplaceAll(text, "\r", "");
  // Blank and skipped lines are counted too, so the number in a message matches the line's place
  // in the text.
  size_t number = 0;
  size_t pos = 0;
  while (pos <= clean.size()) {
    size_t end = clean.find('\n', pos);
    if (end == std::string::npos) end = clean.size();
    ++number;
    if (!on_line(std::string_view(clean).substr(pos, end - pos), number)) return;
    pos = end + 1;
  }
}

}  // namespace

DownloadItemMap FileList::ParseLenient(std::string_view text) {
  DownloadItemMap out;
  ForEachLine(text, [&](std::string_view line, size_t number) {
    DownloadItem item;
    std::string why;
    switch (ParseLine(line, &item, &why)) {
      case LineResult::kSkip:
        break;
      case LineResult::kBad:
        Logger::LogError("res_map.txt line {0} skipped: {1}", number, why);
        break;
      case LineResult::kItem: {
        // Add takes the item by value, so its name is gone even when Add refuses it; the copy is
        // for the message.
        std::string name = item.name;
        if (!out.Add(std::move(item))) {
          Logger::LogError("res_map.txt line {0} skipped: {1} is listed twice", number, name);
        }
        break;
      }
    }
    return true;
  });
  return out;
}

std::optional<DownloadItemMap> FileList::ParseStrict(std::string_view text, std::string* error) {
  DownloadItemMap out;
  bool ok = true;
  ForEachLine(text, [&](std::string_view line, size_t number) {
    DownloadItem item;
    std::string why;
    switch (ParseLine(line, &item, &why)) {
      case LineResult::kSkip:
        return true;
      case LineResult::kBad:
        break;
      case LineResult::kItem: {
        std::string name = item.name;
        if (out.Add(std::move(item))) return true;
        why = name + " is listed twice";
        break;
      }
    }
    if (error) *error = text::Format("file list line {0}: {1}", number, why);
    ok = false;
    return false;
  });
  if (!ok) return std::nullopt;
  return out;
}

std::string FileList::Write(const DownloadItemMap& items) {
  std::string out;
  for (const auto& i : items) {
    out += text::Format("{0},{1},{2},{3}\n", i.name, i.md5, i.size, static_cast<int>(i.flag));
  }
  return out;
}

}  // namespace skald

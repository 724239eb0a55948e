// Writes bundle files (docs/bundle-format.md). The output depends only on what was added, never
// on the order of Add calls, the time or the machine, so an unchanged bundle keeps its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace skald::engine::bundle {

class BundleWriter {
 public:
  enum class Compression {
    kAuto,    // zlib when the asset is at least 256 bytes and shrinks by an eighth or more
    kAlways,  // zlib whatever it saves
    kNever,
  };

  // False with `error` set for a malformed or repeated name, a malformed kind or an asset too
  // large for the format.
  bool Add(std::string name, std::string kind, std::string bytes, Compression compression,
           std::string* error);
  size_t size() const { return assets_.size(); }

  // The whole file. Clears nothing: calling it twice gives the same bytes.
  std::vector<uint8_t> Finish() const;

 private:
  struct Pending {
    std::string name;
    std::string kind;
    uint8_t flags;
    std::string stored;
    uint64_t raw_size;
  };
  std::vector<Pending> assets_;
  std::unordered_set<std::string> names_;
};

}  // namespace skald::engine::bundle

// The bundle file format: header, index and data (docs/bundle-format.md), verified and parsed
// without creating any asset. Every check a corrupt or truncated file can fail is made here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skald::engine::bundle {

inline constexpr char kMagic[8] = {'S', 'K', 'L', 'D', 'B', 'N', 'D', 'L'};
inline constexpr uint16_t kVersion = 1;
inline constexpr uint16_t kHeaderSize = 40;
// Entry flags.
inline constexpr uint8_t kFlagZlib = 1;
// Limits a reader enforces before it allocates anything.
inline constexpr size_t kMaxNameBytes = 4096;
inline constexpr size_t kMaxKindBytes = 32;
inline constexpr uint64_t kMaxAssetBytes = uint64_t(1) << 30;

struct Entry {
  std::string name;  // asset path inside the bundle, e.g. "Assets/AssetsPackage/Lua/a.lua.bytes"
  std::string kind;  // "text", "image", "atlas", "manifest", or a kind registered later
  uint8_t flags = 0;
  uint64_t offset = 0;  // from the start of the data section
  uint64_t stored_size = 0;
  uint64_t raw_size = 0;
  bool compressed() const { return (flags & kFlagZlib) != 0; }
};

struct Layout {
  std::vector<Entry> entries;  // sorted by name, names unique
  size_t data_offset = 0;      // where the data section starts in the file
  size_t data_size = 0;
};

// Verifies the whole file (magic, version, sizes, both checksums) and parses its index. Nullopt
// with `error` set to one clear sentence otherwise; never reads outside `file`.
std::optional<Layout> Parse(std::span<const uint8_t> file, std::string* error);

// The raw bytes of one entry of a file that Parse accepted: inflated when compressed, checked
// against the recorded size. Nullopt with `error` set when the stream does not inflate to it.
std::optional<std::string> ExtractEntry(std::span<const uint8_t> file, const Layout& layout,
                                        const Entry& entry, std::string* error);

// The entry named `name`, or null (binary search).
const Entry* FindEntry(const Layout& layout, std::string_view name);

// CRC-32 (the zlib/IEEE polynomial) as the format uses it.
uint32_t Crc32(std::span<const uint8_t> bytes);

// A well-formed kind name: 1 to 32 characters of [a-z0-9_-].
bool IsValidKind(std::string_view kind);
// A well-formed asset name: 1 to 4096 bytes, no NUL or other control character.
bool IsValidName(std::string_view name);

}  // namespace skald::engine::bundle

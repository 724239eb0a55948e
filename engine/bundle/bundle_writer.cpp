// The bundle writer.
#include "engine/bundle/bundle_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "engine/bundle/bundle_format.h"
#include "util/text.h"

namespace skald::engine::bundle {
namespace {

// Collects assets in memory and serialises them into one little-endian image: a fixed header, an
// index, then the stored data in index order. Add validates an asset, decides between raw and zlib
// storage and queues it. Finish sorts the queue by name, which removes any trace of the order of
// Add calls. Offsets in the index count from the start of the data area, not of the file. The
// header's sizes and checksums are patched in once the parts they describe are known.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Patch32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// zlib at its default level: the same input gives the same stream with the same zlib.
std::optional<std::string> Deflate(std::string_view raw) {
  // The worst-case size gives compress2 enough room. It then overwrites bound with the real
  // length, which the resize below trims to.
  uLongf bound = compressBound(static_cast<uLong>(raw.size()));
  std::string out(bound, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    return std::nullopt;
  }
  out.resize(bound);
  return out;
}

}  // namespace

bool BundleWriter::Add(std::string name, std::string kind, std::string bytes,
                       Compression compression, std::string* error) {
  auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  if (!IsValidName(name)) return fail("malformed asset name '" + name + "'");
  if (!IsValidKind(kind)) return fail("malformed asset kind '" + kind + "' for " + name);
  if (bytes.size() > kMaxAssetBytes) {
    return fail(text::Format("asset {0} is larger than {1} bytes", name, kMaxAssetBytes));
  }
  // The name is claimed only after the other checks, so a rejected asset leaves it free for a
  // later Add.
  if (!names_.insert(name).second) return fail("asset " + name + " added twice");
  Pending p{std::move(name), std::move(kind), 0, {}, bytes.size()};
  bool deflate = compression == Compression::kAlways ||
                 (compression == Compression::kAuto && bytes.size() >= 256);
  // The size test matters where zlib's length type is narrower than size_t; anything longer is
  // stored raw.
  if (deflate && bytes.size() <= uLong(-1)) {
    if (auto packed = Deflate(bytes)) {
      // For 1000 bytes the limit is 1000 - 125 = 875: a packed size of 875 is kept, 876 is stored
      // raw.
      if (compression == Compression::kAlways ||
          packed->size() <= bytes.size() - bytes.size() / 8) {
        p.flags = kFlagZlib;
        p.stored = std::move(*packed);
      }
    }
  }
  // Reached with no flag when packing was not wanted, failed or saved too little, so even kAlways
  // can end up raw.
  if (p.flags == 0) p.stored = std::move(bytes);
  assets_.push_back(std::move(p));
  return true;
}

std::vector<uint8_t> BundleWriter::Finish() const {
  std::vector<const Pending*> sorted;
  sorted.reserve(assets_.size());
  for (const auto& a : assets_) sorted.push_back(&a);
  // Names are unique, so an unstable sort still has just one possible result.
  std::sort(sorted.begin(), sorted.end(),
            [](const Pending* a, const Pending* b) { return a->name < b->name; });

  std::vector<uint8_t> index;
  uint64_t offset = 0;
  for (const Pending* a : sorted) {
    Put16(index, static_cast<uint16_t>(a->name.size()));
    index.insert(index.end(), a->name.begin(), a->name.end());
    index.push_back(static_cast<uint8_t>(a->kind.size()));
    index.insert(index.end(), a->kind.begin(), a->kind.end());
    index.push_back(a->flags);
    // Stored sizes of 100 and 40 give offsets 0 and 100.
    Put64(index, offset);
    Put64(index, a->stored.size());
    Put64(index, a->raw_size);
    offset += a->stored.size();
  }

  std::vector<uint8_t> out(kHeaderSize, 0);
  out.reserve(kHeaderSize + index.size() + offset);
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  out[8] = static_cast<uint8_t>(kVersion);
  out[9] = static_cast<uint8_t>(kVersion >> 8);
  out[10] = static_cast<uint8_t>(kHeaderSize);
  out[11] = static_cast<uint8_t>(kHeaderSize >> 8);
  // Bytes 12..15: flags, none.
  Patch32(out, 16, static_cast<uint32_t>(sorted.size()));
  Patch32(out, 20, static_cast<uint32_t>(index.size()));
  const uint64_t total = kHeaderSize + index.size() + offset;
  Patch32(out, 24, static_cast<uint32_t>(total));
  Patch32(out, 28, static_cast<uint32_t>(total >> 32));
  // Bytes 32..39: the two checksums, patched below.
  out.insert(out.end(), index.begin(), index.end());
  for (const Pending* a : sorted) out.insert(out.end(), a->stored.begin(), a->stored.end());

  std::span<const uint8_t> all(out);
  // This checksum goes in first because the header checksum covers bytes 0..35, which include it.
  Patch32(out, 32, Crc32(all.subspan(kHeaderSize)));
  Patch32(out, 36, Crc32(all.first(36)));
  return out;
}

}  // namespace skald::engine::bundle

// Verification and parsing of bundle files.
#include "engine/bundle/bundle_format.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include "util/pack_transform.h"
#include "util/text.h"

namespace skald::engine::bundle {
namespace {

// Checks a bundle file held in memory and reads its index, then finds and extracts single entries.
// Parse goes from the header to the checksums to the index, and each step relies on the ones
// before it. FindEntry needs the name order that Parse enforces, and ExtractEntry needs the ranges
// it has checked, so both must be given a layout that Parse returned for the same file. Nothing
// here keeps state between calls except one decompressor per thread.
uint16_t Read16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Read32(const uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would shift
  // into the sign bit.
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t Read64(const uint8_t* p) {
  return uint64_t(Read32(p)) | (uint64_t(Read32(p + 4)) << 32);
}

// A null error pointer is allowed and drops the message.
bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// Why a file that does not start with the magic is not a bundle, as helpfully as we can say.
std::string BadMagic(std::span<const uint8_t> file) {
  // Works on a copy because the transform rewrites its buffer in place. The caller must have
  // checked that the file holds at least the eight signature bytes.
  uint8_t head[sizeof kMagic];
  std::memcpy(head, file.data(), sizeof head);
  PackTool::SimpleEncrypt(head, sizeof head);
  if (std::memcmp(head, kMagic, sizeof head) == 0) {
    return "not a readable bundle: it is still scrambled (the pack transform was not undone, "
           "or was applied twice)";
  }
  return "not a bundle (unknown file signature)";
}

// A cursor over the index that refuses to step past its end.
struct Reader {
  const uint8_t* p;
  size_t left;
  // On refusal neither the cursor nor the output pointer moves. Comparing with the bytes left,
  // rather than adding to the pointer, keeps a huge length from running past the end. A length of
  // 0 succeeds, so empty names and kinds are caught later by the validity checks.
  bool Take(size_t n, const uint8_t** out) {
    if (n > left) return false;
    *out = p;
    p += n;
    left -= n;
    return true;
  }
};

}  // namespace

uint32_t Crc32(std::span<const uint8_t> bytes) {
  // The same CRC-32 as zlib's, computed with the processor's carry-less multiply where it
  // has one: several times faster on a whole bundle file.
  return libdeflate_crc32(0, bytes.data(), bytes.size());
}

bool IsValidKind(std::string_view kind) {
  if (kind.empty() || kind.size() > kMaxKindBytes) return false;
  return std::all_of(kind.begin(), kind.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

bool IsValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  // The cast matters where char is signed: bytes of 0x80 and up, as in UTF-8 names, would
  // otherwise be negative and count as control characters.
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::optional<Layout> Parse(std::span<const uint8_t> file, std::string* error) {
  const size_t size = file.size();
  if (size < sizeof kMagic) {
    Fail(error, text::Format("truncated bundle: {0} bytes, not even a header", size));
    return std::nullopt;
  }
  // Tested before the full header length, so a short file of another type is reported as not a
  // bundle rather than as truncated.
  if (std::memcmp(file.data(), kMagic, sizeof kMagic) != 0) {
    Fail(error, BadMagic(file));
    return std::nullopt;
  }
  if (size < kHeaderSize) {
    Fail(error,
         text::Format("truncated bundle: {0} bytes, the header alone is {1}", size, kHeaderSize));
    return std::nullopt;
  }
  const uint8_t* h = file.data();
  // The header's last field, at byte 36, covers the 36 bytes before it. It is checked first so
  // that no size or count from a damaged header is used.
  if (Crc32(file.first(36)) != Read32(h + 36)) {
    Fail(error, "damaged bundle: the header checksum does not match");
    return std::nullopt;
  }
  const uint16_t version = Read16(h + 8);
  const uint16_t header_size = Read16(h + 10);
  const uint32_t flags = Read32(h + 12);
  const uint32_t count = Read32(h + 16);
  const uint32_t index_size = Read32(h + 20);
  const uint64_t file_size = Read64(h + 24);
  if (version != kVersion) {
    Fail(error, text::Format("unsupported bundle format version {0} (this build reads {1})",
                             version, kVersion));
    return std::nullopt;
  }
  // A header longer than 40 bytes is accepted, and the index then starts after its recorded
  // length.
  if (header_size < kHeaderSize || flags != 0) {
    Fail(error, "damaged bundle: the header describes features this build does not know");
    return std::nullopt;
  }
  if (file_size > size) {
    Fail(error, text::Format("truncated bundle: {0} of {1} bytes", size, file_size));
    return std::nullopt;
  }
  if (file_size < size) {
    Fail(error, text::Format("damaged bundle: {0} bytes follow its end at {1}", size - file_size,
                             file_size));
    return std::nullopt;
  }
  // The first test keeps the subtraction in the second from wrapping below zero. From here on
  // file_size equals the real size.
  if (header_size > file_size || index_size > file_size - header_size) {
    Fail(error, "damaged bundle: the index does not fit in the file");
    return std::nullopt;
  }
  // Covers index and data together, from the end of the header to the end of the file.
  if (Crc32(file.subspan(header_size)) != Read32(h + 32)) {
    Fail(error, "damaged bundle: the content checksum does not match");
    return std::nullopt;
  }

  Layout layout;
  // With a 40-byte header and a 90-byte index in a 1000-byte file, data starts at 130 and is 870
  // bytes long.
  layout.data_offset = size_t(header_size) + index_size;
  layout.data_size = size - layout.data_offset;
  // The smallest entry: two length fields, one byte of name and kind, flags, three sizes.
  constexpr size_t kMinEntry = 2 + 1 + 1 + 1 + 1 + 24;
  // Bounds the reserve below by the real index size: at 30 bytes per smallest entry, a 90-byte
  // index can hold 3, so a count of 4 is refused before any allocation.
  if (count > index_size / kMinEntry) {
    Fail(error, "damaged bundle: more index entries than the index can hold");
    return std::nullopt;
  }
  layout.entries.reserve(count);
  Reader r{h + header_size, index_size};
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = nullptr;
    Entry e;
    // An entry cut short leaves the loop here or at a later Take; the count comparison after the
    // loop then reports it.
    if (!r.Take(2, &p)) break;
    const uint16_t name_len = Read16(p);
    if (!r.Take(name_len, &p)) break;
    e.name.assign(reinterpret_cast<const char*>(p), name_len);
    if (!r.Take(1, &p)) break;
    const uint8_t kind_len = *p;
    if (!r.Take(kind_len, &p)) break;
    e.kind.assign(reinterpret_cast<const char*>(p), kind_len);
    if (!r.Take(1 + 24, &p)) break;
    e.flags = p[0];
    e.offset = Read64(p + 1);
    e.stored_size = Read64(p + 9);
    e.raw_size = Read64(p + 17);
    if (!IsValidName(e.name) || !IsValidKind(e.kind)) {
      Fail(error, text::Format("damaged bundle: index entry {0} has a malformed name or kind", i));
      return std::nullopt;
    }
    if ((e.flags & ~kFlagZlib) != 0) {
      Fail(error, text::Format("damaged bundle: asset {0} has unknown flags", e.name));
      return std::nullopt;
    }
    // Offset is tested first so the subtraction cannot wrap, and no sum is formed that could
    // overflow. With 100 data bytes, offset 90 and stored size 20 fail because only 10 remain. The
    // raw size limit caps what ExtractEntry will allocate.
    if (e.offset > layout.data_size || e.stored_size > layout.data_size - e.offset ||
        e.raw_size > kMaxAssetBytes || (!e.compressed() && e.stored_size != e.raw_size)) {
      Fail(error, text::Format("damaged bundle: asset {0} lies outside the data", e.name));
      return std::nullopt;
    }
    // Strictly ascending order rules out duplicates as well, and the binary search in FindEntry
    // depends on it.
    if (!layout.entries.empty() && !(layout.entries.back().name < e.name)) {
      Fail(error, text::Format("damaged bundle: asset {0} is out of order or repeated", e.name));
      return std::nullopt;
    }
    layout.entries.push_back(std::move(e));
  }
  // Bytes left over after the last entry are refused too, so count and index size must agree
  // exactly.
  if (layout.entries.size() != count || r.left != 0) {
    Fail(error, "damaged bundle: the index does not match its recorded size");
    return std::nullopt;
  }
  return layout;
}

const Entry* FindEntry(const Layout& layout, std::string_view name) {
  auto it = std::lower_bound(layout.entries.begin(), layout.entries.end(), name,
                             [](const Entry& e, std::string_view n) { return e.name < n; });
  // lower_bound gives the first name not less than the wanted one, which may be a different name
  // or the end. The returned pointer refers into the layout and lasts only as long as its entries
  // stay in place.
  return it != layout.entries.end() && it->name == name ? &*it : nullptr;
}

std::optional<std::string> ExtractEntry(std::span<const uint8_t> file, const Layout& layout,
                                        const Entry& entry, std::string* error) {
  // No range check here: Parse has already proved that offset and stored size lie within the data
  // section.
  const uint8_t* stored = file.data() + layout.data_offset + entry.offset;
  std::string out;
  if (!entry.compressed()) {
    out.assign(reinterpret_cast<const char*>(stored), entry.stored_size);
    return out;
  }
  out.resize(entry.raw_size);
  // One decompressor per thread: making one costs more than inflating a small asset does.
  // libdeflate inflates a whole buffer in one call, in about half the work zlib's streaming
  // inflate needs for the small entries bundles are mostly made of.
  struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() {
      if (d) libdeflate_free_decompressor(d);
    }
  };
  // A libdeflate decompressor must not be used by two threads at once, so each thread keeps its
  // own until it ends.
  thread_local Decompressor decompressor;
  if (!decompressor.d) {
    Fail(error, "cannot start decompression");
    return std::nullopt;
  }
  size_t in_used = 0, out_made = 0;
  const libdeflate_result rc = libdeflate_zlib_decompress_ex(
      decompressor.d, stored, entry.stored_size, out.data(), entry.raw_size, &in_used, &out_made);
  // Exactly the recorded size from exactly the stored bytes, checksum included: a stream that
  // ends early, needs more room or leaves bytes over is damaged.
  if (rc != LIBDEFLATE_SUCCESS || out_made != entry.raw_size || in_used != entry.stored_size) {
    Fail(error, text::Format("damaged asset {0}: its compressed bytes do not inflate to {1} bytes",
                             entry.name, entry.raw_size));
    return std::nullopt;
  }
  return out;
}

}  // namespace skald::engine::bundle

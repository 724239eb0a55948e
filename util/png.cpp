// Minimal PNG codec on zlib.
#include "util/png.h"

#include <zlib.h>

#include <cstring>

#include "util/safe_file.h"

namespace skald::png {
namespace {

// Turns RGBA images into PNG bytes and back, leaving compression and CRC-32 to zlib. Encode emits
// the signature, a header, one compressed block of unfiltered rows and an end chunk, each chunk
// framed by Chunk; Write checks the pixel buffer first and hands the bytes to files::AtomicWrite.
// Decode walks the chunks to gather header fields, palette, transparency and compressed data, and
// only then inflates them, undoes each row's filter with the help of the row above and widens
// every pixel to four bytes. No state survives a call.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The length field counts the data alone, while the CRC covers type and data, so `start` is taken
// after the length is written. Empty data, as for IEND, still gives 12 bytes.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  PutU32(out, static_cast<uint32_t>(crc));
}

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Picks whichever of a, b and c lies nearest to a + b - c. Ties go to a, then b, an order the PNG
// format fixes. For a = 10, b = 20, c = 12 the target is 18 and the distances are 8, 2 and 6, so b
// is returned.
int Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

}  // namespace

// Expects `rgba` to hold width * height * 4 bytes, since rows are copied by pointer without a
// bounds check. Write verifies this; a direct caller must do it itself.
std::vector<uint8_t> Encode(const Image& image) {
  std::vector<uint8_t> out(kSignature, kSignature + 8);
  std::vector<uint8_t> header;
  PutU32(header, static_cast<uint32_t>(image.width));
  PutU32(header, static_cast<uint32_t>(image.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  Chunk(out, "IHDR", header);
  const size_t row = static_cast<size_t>(image.width) * 4;
  std::vector<uint8_t> raw;
  // Each row carries one extra byte for its filter type: a 2 by 3 image gives (8 + 1) * 3 = 27
  // bytes before compression.
  raw.reserve((row + 1) * static_cast<size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);  // no filter
    const uint8_t* src = image.rgba.data() + row * static_cast<size_t>(y);
    raw.insert(raw.end(), src, src + row);
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(size);
  compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
  packed.resize(size);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", {});
  return out;
}

bool Write(const std::string& path, const Image& image, std::string* error) {
  // The sign tests come first because a negative dimension cast to size_t would become huge.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() !=
          static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
    if (error) *error = "image size does not match its pixels";
    return false;
  }
  auto bytes = Encode(image);
  return files::AtomicWrite(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                            error);
}

std::optional<Image> Decode(const std::vector<uint8_t>& bytes, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<Image> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) return fail("not a PNG");
  size_t pos = 8;
  Image img;
  int depth = 0, color = 0;
  std::vector<uint8_t> idat, palette, trns;
  // Length, type and CRC take 12 bytes, the least a chunk can occupy. This condition also keeps
  // the subtraction in the length check below from wrapping.
  while (pos + 12 <= bytes.size()) {
    uint32_t len = GetU32(&bytes[pos]);
    if (len > bytes.size() - pos - 12) return fail("truncated chunk");
    std::string type(reinterpret_cast<const char*>(&bytes[pos + 4]), 4);
    const uint8_t* data = &bytes[pos + 8];
    if (crc32(crc32(0, &bytes[pos + 4], 4), data, len) != GetU32(data + len))
      return fail("bad chunk checksum");
    if (type == "IHDR") {
      if (len < 13) return fail("bad header");
      img.width = static_cast<int>(GetU32(data));
      // A value above the int range turns negative here and is refused by the size check after the
      // loop.
      img.height = static_cast<int>(GetU32(data + 4));
      depth = data[8];
      color = data[9];
      if (data[12] != 0) return fail("interlaced images are not supported");
    } else if (type == "PLTE") {
      palette.assign(data, data + len);
    } else if (type == "tRNS") {
      trns.assign(data, data + len);
    } else if (type == "IDAT") {
      // The compressed stream may be split over several IDAT chunks, so the pieces are joined
      // before inflating.
      idat.insert(idat.end(), data, data + len);
    } else if (type == "IEND") {
      break;
    }
    pos += 12 + len;
  }
  int channels = color == 0   ? 1
                 : color == 2 ? 3
                 : color == 3 ? 1
                 : color == 4 ? 2
                 : color == 6 ? 4
                              : 0;
  // A file without a header chunk also ends here, because `depth` is then still 0.
  if (depth != 8 || channels == 0) return fail("only 8-bit images are supported");
  // The cap bounds the allocations that follow: the pixels take at most 16384 * 16384 * 4 bytes,
  // which is 1 GiB.
  if (img.width <= 0 || img.height <= 0 || img.width > 16384 || img.height > 16384)
    return fail("bad image size");
  const size_t stride = static_cast<size_t>(img.width) * static_cast<size_t>(channels);
  std::vector<uint8_t> raw((stride + 1) * static_cast<size_t>(img.height));
  uLongf raw_size = static_cast<uLongf>(raw.size());
  // uncompress fails when the data does not fit in `raw`, and the size comparison catches a stream
  // that ends early, so every row below is complete.
  if (uncompress(raw.data(), &raw_size, idat.data(), static_cast<uLong>(idat.size())) != Z_OK ||
      raw_size != raw.size()) {
    return fail("corrupt image data");
  }
  // The row above the first one counts as zeros.
  std::vector<uint8_t> prev(stride, 0), cur(stride);
  img.rgba.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4);
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* line = &raw[(stride + 1) * static_cast<size_t>(y)];
    uint8_t filter = line[0];
    for (size_t i = 0; i < stride; ++i) {
      // Filters work on bytes one whole pixel apart, so for RGB the left neighbour is i - 3. It
      // must be the already restored value, hence the left-to-right order.
      int a = i >= size_t(channels) ? cur[i - channels] : 0;
      int b = prev[i];
      int c = i >= size_t(channels) ? prev[i - channels] : 0;
      int x = line[1 + i];
      switch (filter) {
        case 0:
          break;
        case 1:
          x += a;
          break;
        case 2:
          x += b;
          break;
        case 3:
          x += (a + b) / 2;
          break;
        case 4:
          x += Paeth(a, b, c);
          break;
        default:
          return fail("bad row filter");
      }
      // Filter sums wrap modulo 256: 200 + 100 is stored as 44.
      cur[i] = static_cast<uint8_t>(x);
    }
    for (int px = 0; px < img.width; ++px) {
      uint8_t* o = &img.rgba[(static_cast<size_t>(y) * static_cast<size_t>(img.width) +
                              static_cast<size_t>(px)) *
                             4];
      const uint8_t* s = &cur[static_cast<size_t>(px) * static_cast<size_t>(channels)];
      switch (color) {
        case 0:
          o[0] = o[1] = o[2] = s[0];
          o[3] = 255;
          break;
        case 4:
          o[0] = o[1] = o[2] = s[0];
          o[3] = s[1];
          break;
        case 2:
          o[0] = s[0];
          o[1] = s[1];
          o[2] = s[2];
          o[3] = 255;
          break;
        case 6:
          std::memcpy(o, s, 4);
          break;
        case 3: {
          size_t k = s[0];
          // All three colour bytes must exist: with a 6-byte palette index 1 passes (5 < 6) and
          // index 2 fails (8 >= 6).
          if (k * 3 + 2 >= palette.size()) return fail("palette index out of range");
          o[0] = palette[k * 3];
          o[1] = palette[k * 3 + 1];
          o[2] = palette[k * 3 + 2];
          // The transparency table may be shorter than the palette; entries past its end are
          // opaque.
          o[3] = k < trns.size() ? trns[k] : 255;
          break;
        }
      }
    }
    std::swap(prev, cur);
  }
  return img;
}

}  // namespace skald::png

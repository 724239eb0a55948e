// Glyph atlases, the fixed-advance test font, the FreeType face and UTF-8 decoding.
#include "engine/ui/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "engine/log.h"

namespace skald::engine {

// Keeps glyph coverage in one byte-per-pixel atlas per font and converts between UTF-8 and code
// points. A GetGlyph call on the FreeType font looks in its cache, and on a miss renders the
// character, reserves a box through Allocate, copies the pixels there and stores the metrics. The
// shelf position that Allocate advances is shared by all sizes of a font, and no box is ever given
// back. The fixed-advance font needs none of this: its small atlas is solid.
Font::Font(std::string name, int atlas_w, int atlas_h)
    : atlas_(size_t(atlas_w) * atlas_h, 0),
      atlas_w_(atlas_w),
      atlas_h_(atlas_h),
      name_(std::move(name)) {}

// Reads the nearest pixel without blending. The clamp matters at the far edge: u = 1 gives x =
// atlas_w_, one past the row, and is pulled back to the last column.
uint8_t Font::Coverage(float u, float v) const {
  int x = int(u * atlas_w_), y = int(v * atlas_h_);
  x = std::clamp(x, 0, atlas_w_ - 1);
  y = std::clamp(y, 0, atlas_h_ - 1);
  return atlas_[size_t(y) * atlas_w_ + x];
}

bool Font::Allocate(int w, int h, int* x, int* y) {
  // Shelves with a one-pixel gutter so sampling never bleeds into a neighbour.
  if (w + 2 > atlas_w_ || h + 2 > atlas_h_) return false;
  // The current shelf has no room left. With a 1024-pixel atlas, shelf_x_ at 1015 and w = 10, 1015
  // + 10 + 1 exceeds 1024, so a new shelf opens below the tallest box of the old one.
  if (shelf_x_ + w + 1 > atlas_w_) {
    shelf_y_ += shelf_h_ + 1;
    shelf_x_ = 1;
    shelf_h_ = 0;
  }
  // A failure here may already have closed the previous shelf, but repeated failures do not move
  // shelf_y_ further, because shelf_x_ is then 1 and the wrap above is not taken again.
  if (shelf_y_ + h + 1 > atlas_h_) return false;
  *x = shelf_x_;
  *y = shelf_y_;
  shelf_x_ += w + 1;
  shelf_h_ = std::max(shelf_h_, h);
  return true;
}

Font* Font::Default() {
  // The lambda runs once, on the first call, so a failed load is not retried later. The static
  // owns the font; callers must not delete the pointer.
  static std::unique_ptr<Font> font = [] {
    std::unique_ptr<Font> f;
    const char* paths[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    std::string error;
    for (const char* p : paths) {
      if ((f = FreeTypeFont::Load(p, &error))) return f;
    }
    EngineLog::Error("UI: the default font cannot be loaded (" + error +
                     "); text is drawn as boxes");
    return std::unique_ptr<Font>(std::make_unique<FixedAdvanceFont>());
  }();
  return font.get();
}

// A ratio that is not positive falls back to 0.5, so advances stay positive for positive sizes.
FixedAdvanceFont::FixedAdvanceFont(float advanceRatio)
    : Font("fixed", 4, 4), ratio_(advanceRatio > 0 ? advanceRatio : 0.5f) {
  std::fill(atlas_.begin(), atlas_.end(), uint8_t(255));
}

bool FixedAdvanceFont::GetGlyph(char32_t cp, int size, GlyphInfo* out) {
  GlyphInfo g;
  g.advance = ratio_ * float(size);
  g.visible = cp != U' ' && cp != U'\n' && cp != U'\r' && cp != U'\t';
  if (g.visible) {
    g.minX = 0, g.maxX = g.advance, g.minY = 0, g.maxY = float(size);
    // The whole atlas is 255, so this inner area samples as full coverage. At size 20 and ratio
    // 0.5 the box is 10 wide and 20 high.
    g.u0 = g.v0 = 0.25f, g.u1 = g.v1 = 0.75f;
  }
  *out = g;
  return true;
}

// Owns the FreeType handles. Both start as null so that the destructor also works after a Load
// that stopped halfway.
struct FreeTypeFont::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int size = 0;
  ~Face() {
    // The face must go first: closing the library also destroys its faces, and the face handle
    // would then dangle.
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
  bool SetSize(int px) {
    // size changes only after FreeType accepts the new value, so a failed call is tried again next
    // time.
    if (px == size) return true;
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(px)) != 0) return false;
    size = px;
    return true;
  }
};

FreeTypeFont::FreeTypeFont(std::string name, std::unique_ptr<Face> face)
    : Font(std::move(name), 1024, 1024), face_(std::move(face)) {}

// Defined here because Face is incomplete in the header and unique_ptr needs the full type to
// delete it.
FreeTypeFont::~FreeTypeFont() = default;

std::unique_ptr<FreeTypeFont> FreeTypeFont::Load(const std::string& path, std::string* error) {
  auto face = std::make_unique<Face>();
  if (FT_Init_FreeType(&face->library) != 0) {
    if (error) *error = "the font library cannot start";
    return nullptr;
  }
  // On failure the local Face closes the library that was started above.
  if (FT_New_Face(face->library, path.c_str(), 0, &face->face) != 0) {
    if (error) *error = "cannot read the font '" + path + "'";
    return nullptr;
  }
  std::string name = face->face->family_name ? face->face->family_name : path;
  return std::unique_ptr<FreeTypeFont>(new FreeTypeFont(std::move(name), std::move(face)));
}

float FreeTypeFont::Ascent(int size) const {
  FT_Face f = face_->face;
  // Scales font units to pixels: an ascender of 1536 with 2048 units per em gives 12 at size 16.
  // Without an em size the pixel size itself is used.
  return f->units_per_EM ? float(f->ascender) * size / f->units_per_EM : float(size);
}

float FreeTypeFont::Descent(int size) const {
  FT_Face f = face_->face;
  return f->units_per_EM ? float(f->descender) * size / f->units_per_EM : 0;
}

bool FreeTypeFont::GetGlyph(char32_t cp, int size, GlyphInfo* out) {
  // The upper bound also keeps the size within the low 16 bits of the cache key, so 'A' (0x41) at
  // size 16 becomes 0x410010 and no two pairs share a key.
  if (size <= 0 || size > 512) return false;
  uint64_t key = uint64_t(cp) << 16 | uint64_t(size);
  if (auto it = glyphs_.find(key); it != glyphs_.end()) {
    *out = it->second;
    return true;
  }
  // One face serves every size, so the size must be set before the glyph is loaded. Failures
  // return before the cache is written and are tried again on the next call.
  if (!face_->SetSize(size)) return false;
  FT_Face f = face_->face;
  if (FT_Load_Char(f, FT_ULong(cp), FT_LOAD_RENDER) != 0) return false;
  FT_GlyphSlot slot = f->glyph;
  GlyphInfo g;
  // FreeType advances are in 1/64 pixel: 640 means 10 pixels.
  g.advance = float(slot->advance.x) / 64.0f;
  const FT_Bitmap& bm = slot->bitmap;
  int w = int(bm.width), h = int(bm.rows);
  if (w > 0 && h > 0 && bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
    int ax = 0, ay = 0;
    if (Allocate(w, h, &ax, &ay)) {
      for (int row = 0; row < h; ++row) {
        // Rows are pitch bytes apart, which may differ from the width, so each row is copied on
        // its own.
        const uint8_t* src = bm.buffer + ptrdiff_t(row) * bm.pitch;
        std::copy(src, src + w, &atlas_[size_t(ay + row) * atlas_w_ + ax]);
      }
      g.visible = true;
      g.minX = float(slot->bitmap_left);
      g.maxX = g.minX + float(w);
      g.maxY = float(slot->bitmap_top);
      // bitmap_top is the height of the top row above the baseline. A top of 12 with 15 rows gives
      // minY = -3, a descender.
      g.minY = g.maxY - float(h);
      g.u0 = float(ax) / atlas_w_, g.v0 = float(ay) / atlas_h_;
      g.u1 = float(ax + w) / atlas_w_, g.v1 = float(ay + h) / atlas_h_;
    } else if (!full_reported_) {
      full_reported_ = true;
      EngineLog::Error("UI: the glyph atlas of " + name() + " is full; new glyphs are not drawn");
    }
  }
  // Blank glyphs and those that found no room are cached too, with visible false, so they keep
  // their advance and are not rendered again.
  glyphs_[key] = g;
  *out = g;
  return true;
}

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  // Each code point uses at least one byte, so the byte count is enough.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int extra;
    if (c < 0x80) {
      cp = c, extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, extra = 3;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; ok && k <= extra; ++k) {
      if (i + k >= s.size()) {
        ok = false;
        break;
      }
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      cp = cp << 6 | (cc & 0x3F);
    }
    static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // kMin rejects overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte sequence must
    // reach. Surrogates and values above 0x10FFFF are refused as well.
    if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      // Only the lead byte is skipped, so the bytes after it are examined again. E2 82 41 gives
      // U+FFFD, U+FFFD, 'A'.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += size_t(extra) + 1;
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  for (char32_t cp : text) {
    // Values with no valid UTF-8 form are written as U+FFFD (EF BF BD).
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace skald::engine

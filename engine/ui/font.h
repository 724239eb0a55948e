// Fonts for text labels: glyph metrics and coverage in one alpha atlas per font. A FreeType
// face for real text, and a fixed-advance font whose every glyph is a solid box, for exact tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace skald::engine {

struct GlyphInfo {
  float advance = 0;
  // The glyph's box relative to the pen on the baseline, y up.
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  // Atlas coordinates of the box's top-left and bottom-right corners (0..1, v down).
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  bool visible = false;  // false: advance only (spaces, missing coverage)
};

class Font {
 public:
  virtual ~Font() = default;
  // Metrics of a code point at a pixel size; false when the font cannot give any.
  virtual bool GetGlyph(char32_t cp, int size, GlyphInfo* out) = 0;
  virtual float Ascent(int size) const = 0;
  virtual float Descent(int size) const = 0;  // below the baseline: zero or negative
  float LineHeight(int size) const { return Ascent(size) - Descent(size); }
  const std::string& name() const { return name_; }

  // Coverage atlas, one byte a pixel, rows top to bottom.
  int atlasWidth() const { return atlas_w_; }
  int atlasHeight() const { return atlas_h_; }
  const std::vector<uint8_t>& atlas() const { return atlas_; }
  uint8_t Coverage(float u, float v) const;

  // The default font: DejaVu Sans from the system fonts, or the fixed-advance font when it
  // cannot be loaded (one error line).
  static Font* Default();

 protected:
  Font(std::string name, int atlas_w, int atlas_h);
  // Reserves a w x h box in the atlas; false when it is full.
  bool Allocate(int w, int h, int* x, int* y);
  std::vector<uint8_t> atlas_;
  int atlas_w_, atlas_h_;

 private:
  std::string name_;
  int shelf_x_ = 1, shelf_y_ = 1, shelf_h_ = 0;
};

// Every glyph but space and line breaks is a solid box `advanceRatio` x size wide and
// `size` high sitting on the baseline (ascent = size, descent = 0).
class FixedAdvanceFont final : public Font {
 public:
  explicit FixedAdvanceFont(float advanceRatio = 0.5f);
  bool GetGlyph(char32_t cp, int size, GlyphInfo* out) override;
  float Ascent(int size) const override { return float(size); }
  float Descent(int) const override { return 0; }

 private:
  float ratio_;
};

class FreeTypeFont final : public Font {
 public:
  // Null with `error` set when the file cannot be read as a font.
  static std::unique_ptr<FreeTypeFont> Load(const std::string& path, std::string* error);
  ~FreeTypeFont() override;
  bool GetGlyph(char32_t cp, int size, GlyphInfo* out) override;
  float Ascent(int size) const override;
  float Descent(int size) const override;

 private:
  struct Face;
  FreeTypeFont(std::string name, std::unique_ptr<Face> face);
  std::unique_ptr<Face> face_;
  std::unordered_map<uint64_t, GlyphInfo> glyphs_;
  bool full_reported_ = false;
};

// UTF-8 to code points; an invalid byte becomes U+FFFD.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);

}  // namespace skald::engine

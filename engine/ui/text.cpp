// Text layout into glyph quads.
#include "engine/ui/text.h"

#include <vector>

namespace skald::engine {
namespace {

// Lays out a UTF-8 string as one textured quad for each visible glyph. The string is split at
// newlines, lines are measured by summing glyph advances, and OnPopulateMesh places the block
// vertically and each line horizontally by the alignment. Setters store a value and mark the
// vertices dirty, leaving layout to the next mesh build. The preferred size comes from the same
// splitting and measuring as the drawn text.
std::vector<std::u32string> SplitLines(const std::string& text) {
  std::vector<std::u32string> lines(1);
  for (char32_t cp : DecodeUtf8(text)) {
    if (cp == U'\n') {
      lines.emplace_back();
    } else if (cp != U'\r') {
      lines.back().push_back(cp);
    }
  }
  return lines;
}

float LineWidth(Font* font, int size, const std::u32string& line) {
  float w = 0;
  GlyphInfo g;
  for (char32_t cp : line) {
    // Glyphs the font cannot supply add no width, matching OnPopulateMesh, which skips them
    // without advancing.
    if (font->GetGlyph(cp, size, &g)) w += g.advance;
  }
  return w;
}

}  // namespace

void Text::SetText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  SetVerticesDirty();
}

void Text::SetFont(Font* font) {
  font_ = font;
  SetVerticesDirty();
}

void Text::SetFontSize(int size) {
  if (size < 1 || size == font_size_) return;
  font_size_ = size;
  SetVerticesDirty();
}

void Text::SetAlignment(TextAnchor a) {
  alignment_ = a;
  SetVerticesDirty();
}

void Text::SetLineSpacing(float s) {
  line_spacing_ = s;
  SetVerticesDirty();
}

float Text::preferredWidth() const {
  float w = 0;
  for (const auto& line : SplitLines(text_)) w = std::max(w, LineWidth(font(), font_size_, line));
  return w;
}

float Text::preferredHeight() const {
  if (text_.empty()) return 0;
  return float(SplitLines(text_).size()) * font()->LineHeight(font_size_) * line_spacing_;
}

void Text::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  if (text_.empty()) return;
  Font* f = font();
  UIRect r = rectTransform() ? rectTransform()->rect() : UIRect{};
  auto lines = SplitLines(text_);
  float line_h = f->LineHeight(font_size_) * line_spacing_;
  float block_h = float(lines.size()) * line_h;
  // TextAnchor is a 3 by 3 grid listed row by row, so its order matters here: MiddleRight is 5,
  // giving column 2 and row 1.
  int col = int(alignment_) % 3, row = int(alignment_) / 3;
  // y grows upwards. In a rectangle from 0 to 100 a 40 high block centred vertically starts at 50
  // + 20 = 70.
  float top = row == 0 ? r.yMax() : row == 1 ? r.center().y + block_h / 2 : r.yMin() + block_h;
  Color32 c = ToColor32(color());
  GlyphInfo g;
  for (size_t li = 0; li < lines.size(); ++li) {
    const std::u32string& line = lines[li];
    float w = LineWidth(f, font_size_, line);
    float x = col == 0 ? r.xMin() : col == 1 ? r.center().x - w / 2 : r.xMax() - w;
    float baseline = top - float(li) * line_h - f->Ascent(font_size_);
    for (char32_t cp : line) {
      if (!f->GetGlyph(cp, font_size_, &g)) continue;
      if (g.visible) {
        float x0 = x + g.minX, x1 = x + g.maxX, y0 = baseline + g.minY, y1 = baseline + g.maxY;
        // The bottom vertices take v1 and the top ones v0, because v runs downwards in the atlas.
        UIVertex q[4] = {{{x0, y0, 0}, c, {g.u0, g.v1}},
                         {{x0, y1, 0}, c, {g.u0, g.v0}},
                         {{x1, y1, 0}, c, {g.u1, g.v0}},
                         {{x1, y0, 0}, c, {g.u1, g.v1}}};
        vh.AddUIVertexQuad(q);
      }
      // Invisible glyphs such as spaces still move the pen.
      x += g.advance;
    }
  }
}

}  // namespace skald::engine

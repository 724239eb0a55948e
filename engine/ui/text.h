// Text labels: glyph quads (4 vertices and 6 indices a visible glyph) laid out line by line
// with alignment inside the rectangle, whose pivot places it.
#pragma once

#include <string>

#include "engine/ui/font.h"
#include "engine/ui/graphic.h"

namespace skald::engine {

enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

class Text : public Graphic {
 public:
  const std::string& text() const { return text_; }
  void SetText(std::string text);
  Font* font() const { return font_ ? font_ : Font::Default(); }
  void SetFont(Font* font);
  int fontSize() const { return font_size_; }
  // Sizes below 1 are refused.
  void SetFontSize(int size);
  TextAnchor alignment() const { return alignment_; }
  void SetAlignment(TextAnchor a);
  float lineSpacing() const { return line_spacing_; }
  void SetLineSpacing(float s);

  // The size the text needs (widest line, line count x line height).
  float preferredWidth() const;
  float preferredHeight() const;

  Font* coverageFont() const override { return font(); }

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;

 private:
  std::string text_;
  Font* font_ = nullptr;
  int font_size_ = 14;
  TextAnchor alignment_ = TextAnchor::UpperLeft;
  float line_spacing_ = 1;
};

}  // namespace skald::engine

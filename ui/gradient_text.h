// Two-colour gradients on text labels, recolouring the glyph vertices at every rebuild: left
// to right (GradientTextH) or bottom to top (GradientTextV), optionally following the label's
// alpha.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/ui/graphic.h"
#include "engine/ui/text.h"

namespace skald {

// A + (B - A) x t per channel, truncated toward zero.
engine::Color32 LerpUnclamped32(engine::Color32 a, engine::Color32 b, float t);

class GradientTextBase : public engine::BaseMeshEffect {
 public:
  bool animationAlpha = false;
  engine::Text* txt() const { return txt_.get(); }

 protected:
  void OnEnable() override;
  // Sets `color` from an HTML colour text; a null text keeps it, one that does not parse keeps
  // it and logs.
  static void ParseInto(std::optional<std::string_view> text, engine::Color32* color,
                        const char* who);
  // With the label known: both colours take its alpha x 255, truncated.
  void FollowAlpha(engine::Color32* a, engine::Color32* b) const;

 private:
  engine::Ref<engine::Text> txt_;
};

class GradientTextH : public GradientTextBase {
 public:
  engine::Color32 leftColor{0, 0, 0, 255};
  engine::Color32 rightColor{0, 0, 0, 255};

  void SetColor(std::optional<std::string_view> first, std::optional<std::string_view> second);
  void ModifyMesh(engine::VertexHelper& vh) override;
  void ApplyGradient(std::vector<engine::UIVertex>& list, int start, int end);
};

class GradientTextV : public GradientTextBase {
 public:
  engine::Color32 topColor{255, 255, 255, 255};
  engine::Color32 bottomColor{0, 0, 0, 255};

  void SetColor(std::optional<std::string_view> first, std::optional<std::string_view> second);
  void ModifyMesh(engine::VertexHelper& vh) override;
};

}  // namespace skald

// An image graphic: a texture stretched over the rectangle, cut into a nine-slice grid, or
// tiled at its own size.
#pragma once

#include <memory>
#include <optional>

#include "engine/ui/graphic.h"
#include "engine/ui/texture.h"

namespace skald::engine {

class Image : public Graphic {
 public:
  enum class Type { Simple, Sliced, Tiled };

  // The image takes one reference of the texture and releases it when the texture changes or
  // the image is destroyed.
  const std::shared_ptr<UITexture>& texture() const { return texture_; }
  void SetTexture(std::shared_ptr<UITexture> texture);
  // The nine-slice grid in texture pixels (x, y from the top-left); none: no grid.
  const std::optional<UIRect>& scale9Grid() const { return grid_; }
  void SetScale9Grid(std::optional<UIRect> grid);
  bool tiling() const { return tiling_; }
  void SetTiling(bool on);
  // Sliced when a grid is set, else tiled when tiling, else simple.
  Type type() const;
  // Whether an image without a texture draws its colour over the rectangle (the default) or
  // nothing.
  bool drawWhenEmpty() const { return draw_when_empty_; }
  void SetDrawWhenEmpty(bool on);
  // Sets the rectangle's size to the texture's.
  void SetNativeSize();

  const UITexture* mainTexture() const override { return texture_.get(); }

 protected:
  void OnDestroy() override;
  void OnPopulateMesh(VertexHelper& vh) override;

 private:
  std::shared_ptr<UITexture> texture_;
  std::optional<UIRect> grid_;
  bool tiling_ = false;
  bool draw_when_empty_ = true;
};

}  // namespace skald::engine

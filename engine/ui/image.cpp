// Image meshes: simple, nine-slice and tiled quads.
#include "engine/ui/image.h"

#include <algorithm>

namespace skald::engine {
namespace {

// Turns an image's rectangle, colour and texture into quads. The setters store a value and mark
// the vertices dirty; the later rebuild calls OnPopulateMesh, which chooses one stretched quad, up
// to nine slices or a run of tiles. The image also holds one counted reference on its texture,
// separate from the shared_ptr.
void Quad(VertexHelper& vh, Color32 c, float x0, float y0, float x1, float y1, float u0, float v0,
          float u1, float v1) {
  // uv: v grows downwards (texture rows top to bottom); y grows upwards.
  UIVertex q[4] = {{{x0, y0, 0}, c, {u0, v1}},
                   {{x0, y1, 0}, c, {u0, v0}},
                   {{x1, y1, 0}, c, {u1, v0}},
                   {{x1, y0, 0}, c, {u1, v1}}};
  vh.AddUIVertexQuad(q);
}

}  // namespace

void Image::SetTexture(std::shared_ptr<UITexture> texture) {
  if (texture == texture_) return;
  // The new reference is taken before the old one is released; setting the same texture has
  // already returned, so the count stays balanced.
  if (texture) texture->AddRef();
  if (texture_) texture_->Release();
  texture_ = std::move(texture);
  SetVerticesDirty();
}

void Image::SetScale9Grid(std::optional<UIRect> grid) {
  grid_ = grid;
  SetVerticesDirty();
}

void Image::SetTiling(bool on) {
  tiling_ = on;
  SetVerticesDirty();
}

void Image::SetDrawWhenEmpty(bool on) {
  draw_when_empty_ = on;
  SetVerticesDirty();
}

Image::Type Image::type() const {
  if (grid_) return Type::Sliced;
  return tiling_ ? Type::Tiled : Type::Simple;
}

void Image::SetNativeSize() {
  if (!texture_ || !rectTransform()) return;
  rectTransform()->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, texture_->width());
  rectTransform()->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, texture_->height());
  SetVerticesDirty();
}

void Image::OnDestroy() {
  if (texture_) texture_->Release();
  // Cleared so that the reference cannot be given back twice.
  texture_.reset();
}

void Image::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  UIRect r = rectTransform() ? rectTransform()->rect() : UIRect{};
  Color32 c = ToColor32(color());
  float tw = texture_ ? float(texture_->width()) : 0, th = texture_ ? float(texture_->height()) : 0;
  Type t = type();
  if (!texture_ && !draw_when_empty_) return;
  // A missing texture has size 0 and ends here as a plain coloured quad. This also keeps zero out
  // of the divisions and loop steps below.
  if (tw <= 0 || th <= 0 || t == Type::Simple) {
    Quad(vh, c, r.xMin(), r.yMin(), r.xMax(), r.yMax(), 0, 0, 1, 1);
    return;
  }
  if (t == Type::Sliced) {
    UIRect g = *grid_;
    float left = std::clamp(g.x, 0.0f, tw), top = std::clamp(g.y, 0.0f, th);
    // The right border is what the grid leaves over: a texture 100 wide with x = 20 and width = 50
    // gives left 20 and right 30. The clamps stop the two borders from exceeding the texture.
    float right = std::clamp(tw - (g.x + g.width), 0.0f, tw - left);
    float bottom = std::clamp(th - (g.y + g.height), 0.0f, th - top);
    // Borders shrink together when the rectangle is smaller than they are.
    float sx = left + right > r.width && left + right > 0 ? r.width / (left + right) : 1;
    // For example, borders of 20 and 30 in a rectangle 25 wide scale by 0.5 to 10 and 15, leaving
    // no middle column.
    float sy = top + bottom > r.height && top + bottom > 0 ? r.height / (top + bottom) : 1;
    float xs[4] = {r.xMin(), r.xMin() + left * sx, r.xMax() - right * sx, r.xMax()};
    float ys[4] = {r.yMax(), r.yMax() - top * sy, r.yMin() + bottom * sy, r.yMin()};  // top down
    // Texture coordinates use the unscaled borders, so a shrunken border still shows its whole
    // strip.
    float us[4] = {0, left / tw, 1 - right / tw, 1};
    float vs[4] = {0, top / th, 1 - bottom / th, 1};
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        // Cells without area are skipped, such as those of a zero border or a squeezed-out middle.
        if (xs[col + 1] <= xs[col] || ys[row] <= ys[row + 1]) continue;
        Quad(vh, c, xs[col], ys[row + 1], xs[col + 1], ys[row], us[col], vs[row], us[col + 1],
             vs[row + 1]);
      }
    }
    return;
  }
  // Tiled from the top-left corner; the last row and column are cut.
  constexpr int kMaxTiles = 100000;
  // Counts across all rows and bounds the mesh when small tiles meet a large rectangle.
  int tiles = 0;
  for (float y = r.yMax(); y > r.yMin() && tiles < kMaxTiles; y -= th) {
    float y0 = std::max(r.yMin(), y - th);
    // A bottom row 30 high with 40-pixel tiles gets v1 = 0.75: the top of the texture stays and
    // the rest is cut.
    float v1 = (y - y0) / th;
    for (float x = r.xMin(); x < r.xMax() && tiles < kMaxTiles; x += tw, ++tiles) {
      // In a rectangle 250 wide, 100-pixel tiles start at 0, 100 and 200; the last ends at 250
      // with u = 0.5.
      float x1 = std::min(r.xMax(), x + tw);
      Quad(vh, c, x, y0, x1, y, 0, 0, (x1 - x) / tw, v1);
    }
  }
}

}  // namespace skald::engine

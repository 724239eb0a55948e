// Software painting of canvases and the overlay.
#include "engine/ui/ui_paint.h"

#include <algorithm>
#include <cmath>

#include "engine/frame_capture.h"
#include "engine/ui/font.h"
#include "engine/ui/overlay.h"
#include "engine/ui/text.h"
#include "engine/ui/texture.h"

namespace skald::engine {
namespace {

// Paints the UI into an image on the CPU. Two layers are registered with FrameCapture, one for
// canvases and one for the overlay, and both break their content into triangles in image pixels
// with y running down. PaintTriangle fills these with interpolated colour, an optional texture and
// a clip rectangle, blending each pixel into the image. Canvas meshes are flipped from y-up screen
// coordinates first. Edge gives twice the signed area of a triangle, from which both the inside
// test and the weights come.
float Edge(float ax, float ay, float bx, float by, float px, float py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// Picks the nearest texel and clamps at the borders: with width 4, u = 1 floors to 4 and becomes
// 3. Width and height must be above zero, which PaintTriangle checks first. A one-channel texture
// is read as white with that channel as alpha, so the vertex colour tints it.
Color32 Sample(const PaintTexture& t, float u, float v) {
  int x = std::clamp(int(std::floor(u * t.width)), 0, t.width - 1);
  int y = std::clamp(int(std::floor(v * t.height)), 0, t.height - 1);
  const uint8_t* p = t.pixels + (size_t(y) * t.width + x) * t.channels;
  if (t.channels == 1) return {255, 255, 255, p[0]};
  return {p[0], p[1], p[2], p[3]};
}

PaintTexture FromTexture(const UITexture* tex) {
  PaintTexture t;
  // A texture whose last reference was released has null pixels and is passed on as a default
  // PaintTexture.
  if (!tex || !tex->pixels()) return t;
  t.width = tex->width();
  t.height = tex->height();
  t.channels = 4;
  t.pixels = tex->pixels();
  return t;
}

PaintTexture FromFont(Font* f) {
  PaintTexture t;
  if (!f) return t;
  t.width = f->atlasWidth();
  t.height = f->atlasHeight();
  t.channels = 1;
  t.pixels = f->atlas().data();
  return t;
}

void FillRect(png::Image& image, UIRect r, Color c, const UIRect* clip) {
  Color32 k = ToColor32(c);
  PaintVertex a{r.xMin(), r.yMin(), k, 0, 0}, b{r.xMax(), r.yMin(), k, 0, 0},
      cc{r.xMax(), r.yMax(), k, 0, 0}, d{r.xMin(), r.yMax(), k, 0, 0};
  // Two triangles share the diagonal from a to cc; the null texture leaves the flat colour.
  PaintTriangle(image, a, b, cc, nullptr, clip);
  PaintTriangle(image, cc, d, a, nullptr, clip);
}

// Overlay text: glyph quads in overlay coordinates, left-aligned from the top, or centred.
void PaintText(png::Image& image, std::string_view text, int size, UIRect r, Color color,
               bool centred, const UIRect* clip) {
  Font* f = Font::Default();
  PaintTexture tex = FromFont(f);
  Color32 k = ToColor32(color);
  Vec2 extent = Overlay::TextSize(text, size);
  float line_h = f->LineHeight(size);
  float x0 = centred ? r.center().x - extent.x / 2 : r.x + 2;
  float y = centred ? r.center().y - extent.y / 2 : r.y + 2;
  float x = x0;
  float baseline = y + f->Ascent(size);
  GlyphInfo g;
  for (char32_t cp : DecodeUtf8(text)) {
    if (cp == U'\n') {
      x = x0;
      baseline += line_h;
      // baseline - line_h is the baseline of the line just finished. Once that lies below the
      // clip, the lines after it are lower still, so the rest of the text is dropped.
      if (clip && baseline - line_h > clip->yMax()) break;
      continue;
    }
    if (!f->GetGlyph(cp, size, &g)) continue;
    // Skips drawing for lines well above the clip: with clip top 200, line height 16 and baseline
    // 170, 174 is less than 184. The pen still advances, and PaintTriangle does the exact
    // clipping.
    if (g.visible && !(clip && (baseline + 4 < clip->yMin() - line_h))) {
      // y runs down here, so the glyph's maxY gives the smaller coordinate, which pairs with v0.
      float gx0 = x + g.minX, gx1 = x + g.maxX, gy0 = baseline - g.maxY, gy1 = baseline - g.minY;
      PaintVertex a{gx0, gy0, k, g.u0, g.v0}, b{gx1, gy0, k, g.u1, g.v0},
          c{gx1, gy1, k, g.u1, g.v1}, d{gx0, gy1, k, g.u0, g.v1};
      PaintTriangle(image, a, b, c, &tex, clip);
      PaintTriangle(image, c, d, a, &tex, clip);
    }
    x += g.advance;
  }
}

}  // namespace

void PaintTriangle(png::Image& image, const PaintVertex& a, const PaintVertex& b,
                   const PaintVertex& c, const PaintTexture* texture, const UIRect* clip) {
  float area = Edge(a.x, a.y, b.x, b.y, c.x, c.y);
  // A triangle with no area would divide by zero below, and infinite or NaN corners have no usable
  // bounds.
  if (area == 0 || !std::isfinite(area)) return;
  float minx = std::min({a.x, b.x, c.x}), maxx = std::max({a.x, b.x, c.x});
  float miny = std::min({a.y, b.y, c.y}), maxy = std::max({a.y, b.y, c.y});
  // The loop range starts from the image size and the clip can only narrow it, so no pixel outside
  // the image is touched.
  float lox = 0, loy = 0, hix = float(image.width), hiy = float(image.height);
  if (clip) {
    lox = std::max(lox, clip->xMin()), loy = std::max(loy, clip->yMin());
    hix = std::min(hix, clip->xMax()), hiy = std::min(hiy, clip->yMax());
  }
  int x0 = int(std::floor(std::max(minx, lox))), x1 = int(std::ceil(std::min(maxx, hix)));
  int y0 = int(std::floor(std::max(miny, loy))), y1 = int(std::ceil(std::min(maxy, hiy)));
  bool textured = texture && texture->pixels && texture->width > 0 && texture->height > 0;
  for (int y = y0; y < y1; ++y) {
    // Pixels are tested at their centres: pixel 3 is judged at 3.5, so a clip starting at 3.6
    // leaves it out.
    float py = y + 0.5f;
    if (py < loy || py > hiy) continue;
    for (int x = x0; x < x1; ++x) {
      float px = x + 0.5f;
      if (px < lox || px > hix) continue;
      // Dividing by the signed area makes the weights positive inside for either winding. For
      // corners (0,0), (4,0), (0,4) and the centre (1.5, 0.5), area is 16 and the weights are 8/16
      // = 0.5, 6/16 = 0.375 and 0.125.
      float w0 = Edge(b.x, b.y, c.x, c.y, px, py) / area;
      float w1 = Edge(c.x, c.y, a.x, a.y, px, py) / area;
      float w2 = 1 - w0 - w1;
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      auto lerp = [&](float p, float q, float r) { return p * w0 + q * w1 + r * w2; };
      float r = lerp(a.color.r, b.color.r, c.color.r);
      float g = lerp(a.color.g, b.color.g, c.color.g);
      float bl = lerp(a.color.b, b.color.b, c.color.b);
      float al = lerp(a.color.a, b.color.a, c.color.a);
      if (textured) {
        Color32 t = Sample(*texture, lerp(a.u, b.u, c.u), lerp(a.v, b.v, c.v));
        // The texel scales the vertex colour per channel, 255 leaving it unchanged: a vertex alpha
        // of 255 with glyph coverage 128 gives 128.
        r = r * t.r / 255, g = g * t.g / 255, bl = bl * t.b / 255, al = al * t.a / 255;
      }
      // Adding a half makes the truncating cast round to nearest, and the clamp stops 255.5 from
      // overflowing the byte.
      auto byte = [](float v) { return uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
      FrameCapture::BlendPixel(image, x, y, byte(r), byte(g), byte(bl), byte(al));
    }
  }
}

void PaintCanvas(Canvas* canvas, png::Image& image) {
  float h = float(image.height);
  VisitCanvas(canvas, [&](const CanvasNodeVisit& v) {
    for (Graphic* g : v.rect->gameObject()->GetComponents<Graphic>()) {
      if (!g->isActiveAndEnabled()) continue;
      // Setters may have just marked the mesh dirty, so it is brought up to date before its
      // vertices and indices are read.
      g->EnsureMesh();
      const auto& verts = g->meshVertices();
      const auto& idx = g->meshIndices();
      if (idx.empty()) continue;
      PaintTexture tex;
      // Graphics that name a coverage font are drawn from its one-channel atlas, others from their
      // main texture.
      if (Font* f = g->coverageFont()) {
        tex = FromFont(f);
      } else {
        tex = FromTexture(g->mainTexture());
      }
      UIRect clip_img;
      if (v.clipped) {
        Vec2 p0 = canvas->WorldToScreen({v.clip.xMin(), v.clip.yMin()});
        Vec2 p1 = canvas->WorldToScreen({v.clip.xMax(), v.clip.yMax()});
        // The mapped corners may come in either order, hence min, max and fabs. Flipping turns the
        // upper edge into the start: at image height 100, screen y 20..50 becomes y 50 with height
        // 30.
        clip_img = {std::min(p0.x, p1.x), h - std::max(p0.y, p1.y), std::fabs(p1.x - p0.x),
                    std::fabs(p1.y - p0.y)};
      }
      std::vector<PaintVertex> pv;
      pv.reserve(verts.size());
      for (const UIVertex& u : verts) {
        // Node space goes to canvas world, then to screen, and y is flipped last. Triangles share
        // these results by index.
        Vec2 s = canvas->WorldToScreen(v.world.Apply({u.position.x, u.position.y}));
        pv.push_back({s.x, h - s.y, u.color, u.uv0.x, u.uv0.y});
      }
      for (size_t i = 0; i + 2 < idx.size(); i += 3) {
        int a = idx[i], b = idx[i + 1], c = idx[i + 2];
        // A triangle with an index outside the vertex list is skipped instead of reading past pv.
        if (a < 0 || b < 0 || c < 0 || a >= int(pv.size()) || b >= int(pv.size()) ||
            c >= int(pv.size())) {
          continue;
        }
        PaintTriangle(image, pv[a], pv[b], pv[c], tex.pixels ? &tex : nullptr,
                      v.clipped ? &clip_img : nullptr);
      }
    }
  });
}

void PaintCanvases(png::Image& image) {
  CanvasUpdateRegistry::PerformUpdate();
  auto canvases = Canvas::ActiveRootCanvases();
  // Goes from the last canvas in the list to the first, so the first one ends up on top.
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) PaintCanvas(*it, image);
}

void PaintOverlay(png::Image& image) {
  std::vector<UIRect> clips;
  for (const OverlayCommand& c : Overlay::lastRepaint()) {
    // Fetched anew for every command, because a push or pop can invalidate a pointer into the
    // vector. The innermost rectangle clips; with none open, the image bounds are the limit.
    const UIRect* clip = clips.empty() ? nullptr : &clips.back();
    switch (c.kind) {
      case OverlayCommand::Kind::ClipPush:
        clips.push_back(c.rect);
        break;
      case OverlayCommand::Kind::ClipPop:
        // A pop without a matching push is ignored.
        if (!clips.empty()) clips.pop_back();
        break;
      case OverlayCommand::Kind::Window:
        FillRect(image, c.rect, {0.1f, 0.1f, 0.12f, 0.85f}, clip);
        PaintText(image, c.text, 14, {c.rect.x, c.rect.y, c.rect.width, 20}, Color::White(), true,
                  clip);
        break;
      case OverlayCommand::Kind::ScrollView:
        FillRect(image, c.rect, {0, 0, 0, 0.35f}, clip);
        break;
      case OverlayCommand::Kind::Button:
        FillRect(image, c.rect, {0.3f, 0.3f, 0.34f, 0.9f}, clip);
        PaintText(image, c.text, c.fontSize, c.rect, c.color, true, clip);
        break;
      case OverlayCommand::Kind::Toggle: {
        // The box is centred vertically: in a row 20 high it starts 3 down. The mark is inset by 3
        // on each side (3 + 8 + 3 = 14), and the label begins at 20, past the box's right edge at
        // 16.
        UIRect box{c.rect.x + 2, c.rect.y + (c.rect.height - 14) / 2, 14, 14};
        FillRect(image, box, {0.3f, 0.3f, 0.34f, 0.95f}, clip);
        if (c.on) FillRect(image, {box.x + 3, box.y + 3, 8, 8}, {0.9f, 0.9f, 0.9f, 1}, clip);
        PaintText(image, c.text, c.fontSize,
                  {c.rect.x + 20, c.rect.y, c.rect.width - 20, c.rect.height}, c.color, false,
                  clip);
        break;
      }
      case OverlayCommand::Kind::Label:
        PaintText(image, c.text, c.fontSize, c.rect, c.color, false, clip);
        break;
    }
  }
}

void EnsureUiPaintLayer() {
  // The static initialiser runs once per process, so repeated calls do not add the layer again and
  // paint everything twice.
  static bool done = [] {
    FrameCapture::AddLayer(FrameCapture::kUiOrder, "ui canvases",
                           [](png::Image& image) { PaintCanvases(image); });
    return true;
  }();
  (void)done;
}

void EnsureOverlayPaintLayer() {
  static bool done = [] {
    FrameCapture::AddLayer(FrameCapture::kUiOrder + 100, "ui overlay", [](png::Image& image) {
      // The repaint pass runs right before painting, as PaintOverlay draws whatever
      // Overlay::lastRepaint() returns.
      Overlay::RunPass(OverlayEventType::Repaint);
      PaintOverlay(image);
    });
    return true;
  }();
  (void)done;
}

}  // namespace skald::engine

// Painting the UI into the frame picture (engine/frame_capture.h): canvases at the UI order,
// the overlay above them. Software triangles with interpolated vertex colours and nearest
// texture samples; meshes that are dirty are rebuilt first.
#pragma once

#include <vector>

#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "util/png.h"

namespace skald::engine {

// Registered once per process; further calls do nothing.
void EnsureUiPaintLayer();
void EnsureOverlayPaintLayer();

// Paints every active root canvas, bottom first.
void PaintCanvases(png::Image& image);
void PaintCanvas(Canvas* canvas, png::Image& image);
// Paints the last repaint pass of the overlay.
void PaintOverlay(png::Image& image);

// Image coordinates: pixels from the top-left corner, y down. `clip` limits the pixels
// touched (null: the whole image). The texture is RGBA (4 bytes a pixel) or coverage (1 byte).
struct PaintTexture {
  int width = 0, height = 0, channels = 4;
  const uint8_t* pixels = nullptr;
};
struct PaintVertex {
  float x, y;
  Color32 color;
  float u, v;
};
void PaintTriangle(png::Image& image, const PaintVertex& a, const PaintVertex& b,
                   const PaintVertex& c, const PaintTexture* texture, const UIRect* clip);

}  // namespace skald::engine

// The picture of one frame for screenshots: layers registered with an order each paint into
// the same RGBA image, lowest order first, so scene layers end up under UI layers.
//
// Registering the scene picture (cameras): add one layer per camera at an order below
// `kUiOrder`, for example `kSceneOrder + camera depth`, and paint the camera's view into the
// image (write or `BlendPixel` into `image.rgba`, rows top to bottom, 4 bytes a pixel; the
// image is the screen's size, cleared to opaque black). Remove the layer when the camera goes:
//
//   int id = engine::FrameCapture::AddLayer(engine::FrameCapture::kSceneOrder, "camera Main",
//                                            [this](png::Image& image) { Paint(image); });
//   ...
//   engine::FrameCapture::RemoveLayer(id);
//
// UI canvases register at `kUiOrder` and above. Painters run on the main thread inside
// Compose (the screenshot calls it at the end of a frame, after every update).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/png.h"

namespace skald::engine {

class FrameCapture {
 public:
  using Painter = std::function<void(png::Image& image)>;
  static constexpr int kSceneOrder = -1000;
  static constexpr int kUiOrder = 0;

  // Returns an id for RemoveLayer. Equal orders paint in registration order.
  static int AddLayer(int order, std::string name, Painter paint);
  static void RemoveLayer(int id);
  // Names of the registered layers in painting order.
  static std::vector<std::string> LayerNames();

  // Paints every layer into a `width` x `height` image cleared to opaque black.
  static png::Image Compose(int width, int height);
  // Compose at the screen's size and write it as a PNG; false with `error` set on failure.
  static bool WritePng(const std::string& path, std::string* error);

  // Source-over blend of a straight-alpha colour into one pixel; outside the image is ignored.
  static void BlendPixel(png::Image& image, int x, int y, uint8_t r, uint8_t g, uint8_t b,
                         uint8_t a);
};

}  // namespace skald::engine

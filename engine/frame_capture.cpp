// Layered composition of a frame's picture.
#include "engine/frame_capture.h"

#include <algorithm>

#include "engine/application.h"

namespace skald::engine {
namespace {

// Keeps a process-wide list of paint callbacks and runs them over one RGBA image to build a
// frame's picture. AddLayer inserts at the sorted position, so LayerNames and Compose simply walk
// the list. WritePng composes at the screen's size and passes the image to the PNG writer, while
// BlendPixel is a helper for painters. The list has no lock, so registering and composing belong
// on one thread.
struct Layer {
  int id;
  int order;
  std::string name;
  FrameCapture::Painter paint;
};

std::vector<Layer>& layers() {
  static std::vector<Layer> l;
  return l;
}
int next_id = 1;

}  // namespace

int FrameCapture::AddLayer(int order, std::string name, Painter paint) {
  // Ids count up and are not reused after a removal, so an old id cannot remove a newer layer.
  int id = next_id++;
  auto& l = layers();
  // Stable: after every layer of the same or a lower order.
  auto at = std::upper_bound(l.begin(), l.end(), order,
                             [](int o, const Layer& layer) { return o < layer.order; });
  l.insert(at, Layer{id, order, std::move(name), std::move(paint)});
  return id;
}

void FrameCapture::RemoveLayer(int id) {
  auto& l = layers();
  std::erase_if(l, [id](const Layer& layer) { return layer.id == id; });
}

std::vector<std::string> FrameCapture::LayerNames() {
  std::vector<std::string> names;
  for (const Layer& layer : layers()) names.push_back(layer.name);
  return names;
}

png::Image FrameCapture::Compose(int width, int height) {
  png::Image image;
  // Negative sizes become 0 and give an empty image, which WritePng refuses.
  image.width = std::max(width, 0);
  image.height = std::max(height, 0);
  image.rgba.assign(size_t(image.width) * image.height * 4, 0);
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  // A painter may add or remove layers; paint the ones registered when composing began.
  std::vector<Layer> now = layers();
  for (const Layer& layer : now) {
    if (layer.paint) layer.paint(image);
  }
  return image;
}

bool FrameCapture::WritePng(const std::string& path, std::string* error) {
  png::Image image = Compose(Screen::width(), Screen::height());
  if (image.width == 0 || image.height == 0) {
    if (error) *error = "the screen has no size";
    return false;
  }
  return png::Write(path, image, error);
}

void FrameCapture::BlendPixel(png::Image& image, int x, int y, uint8_t r, uint8_t g, uint8_t b,
                              uint8_t a) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height || a == 0) return;
  // The size_t cast comes before the multiplication, so a large image does not overflow int.
  uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
  if (a == 255) {
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    return;
  }
  // Straight alpha, integer source-over with rounding.
  auto mix = [a](uint8_t src, uint8_t dst) {
    // Adding 127 rounds to nearest: 10 over 0 at alpha 200 is 2127 / 255 = 8, where plain division
    // gives 7.
    return uint8_t((src * a + dst * (255 - a) + 127) / 255);
  };
  float da = p[3] / 255.0f, sa = a / 255.0f;
  // a is at least 1 here, so oa is above zero and the division in ch is defined.
  float oa = sa + da * (1 - sa);
  // An opaque pixel stays opaque, so its alpha byte is left alone and integers suffice.
  if (p[3] == 255) {
    p[0] = mix(r, p[0]), p[1] = mix(g, p[1]), p[2] = mix(b, p[2]);
    return;
  }
  auto ch = [&](uint8_t src, uint8_t dst) {
    // Each colour counts by its alpha share. Over a fully transparent pixel da is 0 and the source
    // colour comes out unchanged.
    return uint8_t(std::clamp((src * sa + dst * da * (1 - sa)) / oa + 0.5f, 0.0f, 255.0f));
  };
  p[0] = ch(r, p[0]), p[1] = ch(g, p[1]), p[2] = ch(b, p[2]);
  p[3] = uint8_t(oa * 255 + 0.5f);
}

}  // namespace skald::engine

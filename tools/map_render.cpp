// `skald map render`: the grid as a PNG, one K x K square a cell, with a route over it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/map_tool.h"
#include "tools/options.h"
#include "util/png.h"
#include "util/text.h"
#include "world/map_manager.h"

namespace skald::tools {
namespace {

// Draws a grid as a picture of coloured squares and, if asked, paints one route on top. The grid
// is loaded into the shared MapManager instance, so LoadGrid has to succeed before the drawing
// loop or the finder runs. The ground is painted before the route because a later square
// overwrites an earlier one. The picture is written last, so an error before that returns 1
// without a file.
struct Rgb {
  uint8_t r, g, b;
};

// Walkable ground light, blocked cells dark, the scripts' other flag values in colours.
Rgb CellColour(int32_t flag) {
  // The whole value is compared, not single bits, so a combination such as 3 (1 plus 2) gets the
  // default grey.
  switch (flag) {
    case 0:
      return {236, 233, 222};
    case 1:
      return {38, 40, 48};
    case 2:
      return {126, 170, 226};  // R_SLOPE
    case 4:
      return {124, 204, 150};  // L_SLOPE
    case 8:
      return {230, 168, 86};  // VER_BLOCK
    case 64:
      return {196, 124, 200};  // INVALID
    default:
      return {160, 160, 160};
  }
}

constexpr Rgb kRoute{214, 32, 40};
constexpr Rgb kStart{255, 204, 0};
constexpr Rgb kEnd{0, 160, 255};
constexpr int64_t kMaxSide = 16384;
// Needed beside the side limit: a 16384 x 16384 picture passes that one yet has four times the
// 67108864 pixels allowed here. At four bytes a pixel the buffer stays within 256 MiB.
constexpr int64_t kMaxPixels = 64LL << 20;

int Fail(const std::string& message) {
  std::fprintf(stderr, "skald map render: %s\n", message.c_str());
  return 1;
}

// Nothing is clipped, so cell (m, n) must lie inside the image. With k = 4 and an image 40 pixels
// wide, cell (2, 1) covers rows 4 to 7 and starts at byte (4 * 40 + 8) * 4 = 672.
void Fill(png::Image& img, int32_t m, int32_t n, int k, Rgb c) {
  for (int y = n * k; y < (n + 1) * k; ++y) {
    uint8_t* row = img.rgba.data() + (size_t(y) * img.width + size_t(m) * k) * 4;
    for (int x = 0; x < k; ++x, row += 4) {
      row[0] = c.r;
      row[1] = c.g;
      row[2] = c.b;
      row[3] = 255;
    }
  }
}

}  // namespace

int MapRenderMain(const std::vector<std::string>& args) {
  Options opts(args);
  const std::string out = opts.Value("-o", "");
  const std::string finder_name = opts.Value("--finder", "astar");
  auto routes = opts.Groups("--route", 4);
  int64_t scale = 0;
  if (!opts.Int("--scale", &scale)) return Fail(opts.error());
  std::vector<std::string> pos = opts.Positional();
  if (!opts.Finish()) return Fail(opts.error());
  if (pos.size() != 1) return Fail("expected MAPFILE -o OUT.png (see skald map --help)");
  if (out.empty()) return Fail("-o OUT.png is required");
  std::optional<map::Finder> finder = map::ParseFinder(finder_name);
  if (!finder) return Fail("--finder takes astar, bfs or bfs-ex, not '" + finder_name + "'");
  if (routes.size() > 1) return Fail("give --route once");
  map::Query query;
  std::string error;
  if (!routes.empty() && !map::ParseQuery(routes[0], &query, &error)) return Fail(error);
  if (!map::LoadGrid(pos[0], &error)) return Fail(error);

  const MapManager* grid = MapManager::instance();
  const int64_t w = grid->width, h = grid->height;
  // Zero stands for no --scale, and the longer side is then fitted to about 1024 pixels: 300 cells
  // give 1024 / 300 = 3, 50 give 20 cut to 8, and 2000 give 0 raised to 1.
  if (scale == 0) scale = std::clamp<int64_t>(1024 / std::max(w, h), 1, 8);
  if (scale < 1 || scale > 64) return Fail("--scale takes a whole number from 1 to 64");
  if (w * scale > kMaxSide || h * scale > kMaxSide || w * h * scale * scale > kMaxPixels) {
    return Fail("a " + std::to_string(w) + " x " + std::to_string(h) + " grid at scale " +
                std::to_string(scale) + " makes too large a picture; lower --scale");
  }
  const int k = static_cast<int>(scale);
  png::Image img;
  img.width = static_cast<int>(w * k);
  img.height = static_cast<int>(h * k);
  img.rgba.assign(size_t(img.width) * img.height * 4, 0);
  for (int32_t n = 0; n < h; ++n) {
    for (int32_t m = 0; m < w; ++m) Fill(img, m, n, k, CellColour(grid->getMNFlag(m, n)));
  }

  std::string summary;
  if (!routes.empty()) {
    map::ErrorLines lines;
    map::Answer a = map::Run(*finder, query);
    for (size_t i = 0; i < a.cells.size(); ++i) {
      auto [m, n] = a.cells[i];
      // Cells outside the grid are skipped, since Fill would write to the wrong pixels or past the
      // buffer.
      if (m < 0 || n < 0 || m >= w || n >= h) continue;
      // The start test comes first, so a route of one cell shows the start colour.
      Fill(img, m, n, k, i == 0 ? kStart : i + 1 == a.cells.size() ? kEnd : kRoute);
    }
    summary = a.null ? ", no route" : ", route of " + std::to_string(a.cells.size()) + " cells";
  }
  if (!png::Write(out, img, &error)) return Fail(error);
  std::printf("wrote %s: %d x %d pixels for %lld x %lld cells%s\n", out.c_str(), img.width,
              img.height, static_cast<long long>(w), static_cast<long long>(h), summary.c_str());
  return 0;
}

}  // namespace skald::tools

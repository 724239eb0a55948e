// Map grid, height and shadow files and the per-cell queries.
#include "world/map_manager.h"

#include <cstring>

#include "core/logger.h"
#include "world/map_asset_source.h"

namespace skald {
namespace {

// Turns grid, height and shadow files into per-cell arrays and answers queries about single cells.
// The by-code loaders share LoadByCode, which fetches a cached asset and passes its bytes to the
// matching parser; the by-asset loaders call the same parsers directly. Each parser checks the
// header first and replaces its array last, so a refused file leaves the earlier data in place.
// Tile queries go through CellIndex, while height and shadow queries index with the current grid
// width, so the grid has to be loaded for them to find the right row.
constexpr const char* kLoadMapLog = "锟斤拷锟截碉拷图锟侥硷拷";
constexpr const char* kLoadShadowLog = "锟斤拷锟截碉拷图影锟斤拷锟侥硷拷";

int16_t ReadInt16(const unsigned char* p) {
  // Low byte first, put together byte by byte, so neither the host's byte order nor the alignment
  // of p matters. The result is signed: FF FF reads as -1, which ReadHeader then refuses as a
  // size.
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

int32_t ReadInt32(const unsigned char* p) {
  // Each byte is widened to unsigned before shifting, because a top byte of 0x80 or more shifted
  // as an int would run into the sign bit.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

// Reads the 4-byte header and checks that the body of `cell_bytes` per cell is all there.
bool ReadHeader(std::string_view bytes, std::string_view name, const char* what, int64_t cell_bytes,
                int32_t* cols, int32_t* rows) {
  // Has to come before the two reads below, which touch bytes 0 to 3.
  if (bytes.size() < 4) {
    Logger::LogError("MapManager: {0} file '{1}' is {2} bytes, shorter than its 4-byte header",
                     what, name, bytes.size());
    return false;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  *cols = ReadInt16(p);
  *rows = ReadInt16(p + 2);
  if (*cols <= 0 || *rows <= 0) {
    Logger::LogError("MapManager: {0} file '{1}' gives a size of {2} x {3}; both must be positive",
                     what, name, *cols, *rows);
    return false;
  }
  // Computed in 64 bits: two sizes of up to 32767 with 16 bytes per cell go far beyond 32 bits. A
  // 200 x 100 height file needs 4 + 200 * 100 * 16 = 320004 bytes. Extra bytes after that are
  // accepted and ignored.
  const int64_t need = 4 + int64_t(*cols) * *rows * cell_bytes;
  if (static_cast<int64_t>(bytes.size()) < need) {
    Logger::LogError("MapManager: {0} file '{1}' is {2} bytes; its {3} x {4} header needs {5}",
                     what, name, bytes.size(), *cols, *rows, need);
    return false;
  }
  return true;
}

}  // namespace

bool MapManager::LoadByCode(std::string_view path, std::string_view log_prefix,
                            bool (MapManager::*parse)(std::string_view, std::string_view)) {
  Logger::Log(std::string(log_prefix) + std::string(path));
  std::string error;
  std::shared_ptr<engine::TextAsset> asset = MapAssetSource::CachedTextAsset(path, &error);
  if (!asset) {
    Logger::LogError("MapManager: cannot load '{0}': {1}", path, error);
    return false;
  }
  // The parser only gets views of the bytes, so asset must stay in scope until it returns. The
  // path stands in for an unnamed asset in error lines.
  return (this->*parse)(asset->bytes(), asset->name().empty() ? path : asset->name());
}

bool MapManager::LoadMap(std::string_view code) {
  return LoadByCode("MapAttr/" + std::string(code) + ".bytes", kLoadMapLog,
                    &MapManager::LoadMapBytes);
}

bool MapManager::LoadHeightMap(std::string_view code) {
  return LoadByCode("MapAttr/" + std::string(code) + ".z.bytes", kLoadMapLog,
                    &MapManager::LoadHeightMapBytes);
}

bool MapManager::LoadShadowMap(std::string_view code) {
  return LoadByCode("MapAttr/shadow/" + std::string(code) + ".shadow.bytes", kLoadShadowLog,
                    &MapManager::LoadShadowMapBytes);
}

bool MapManager::LoadMapByAsset(const engine::TextAsset* asset) {
  return !asset || LoadMapBytes(asset->bytes(), asset->name());
}

bool MapManager::LoadHeightMapByAsset(const engine::TextAsset* asset) {
  return !asset || LoadHeightMapBytes(asset->bytes(), asset->name());
}

bool MapManager::LoadShadowMapByAsset(const engine::TextAsset* asset) {
  return !asset || LoadShadowMapBytes(asset->bytes(), asset->name());
}

bool MapManager::LoadMapBytes(std::string_view bytes, std::string_view name) {
  int32_t w = 0, h = 0;
  if (!ReadHeader(bytes, name, "grid", 1, &w, &h)) return false;
  const size_t count = size_t(w) * size_t(h);
  // A block of the same size that nobody else holds is refilled in place; a tile a script
  // still holds keeps its old block and value.
  std::shared_ptr<MapTileAttr[]> block;
  // Pointers from getMapTileRef share the block's count, so a single held tile makes it 2 and
  // forces a new block. The size must match too, since the block cannot grow.
  if (tiles && tiles.use_count() == 1 && tile_count_ == count) {
    block = std::move(tiles);
  } else {
    block = std::make_shared_for_overwrite<MapTileAttr[]>(count);
  }
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data()) + 4;
  MapTileAttr* dst = block.get();
  // Flags come from unsigned bytes, so a loaded flag lies in 0 to 255.
  for (size_t i = 0; i < count; ++i) dst[i].flag = src[i];
  width = w;
  height = h;
  // A grid 200 cells wide gives -50000. This is set only here, so a later script write to width
  // does not move it.
  startx = -250 * w;
  starty = -250 * h;
  tiles = std::move(block);
  tile_count_ = count;
  return true;
}

bool MapManager::LoadHeightMapBytes(std::string_view bytes, std::string_view name) {
  int32_t c = 0, r = 0;
  // 16 bytes per cell are four 32-bit values, the four that GetHeight averages.
  if (!ReadHeader(bytes, name, "height", 16, &c, &r)) return false;
  std::vector<int32_t> values(size_t(c) * size_t(r) * 4);
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data()) + 4;
  for (size_t i = 0; i < values.size(); ++i) values[i] = ReadInt32(src + 4 * i);
  heights = std::move(values);
  return true;
}

bool MapManager::LoadShadowMapBytes(std::string_view bytes, std::string_view name) {
  int32_t c = 0, r = 0;
  if (!ReadHeader(bytes, name, "shadow", 1, &c, &r)) return false;
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data()) + 4;
  shadows = std::vector<uint8_t>(src, src + size_t(c) * size_t(r));
  return true;
}

int64_t MapManager::CellIndex(int32_t m, int32_t n) const {
  // The column needs its own check: with a width of 200, cell (200, 0) would otherwise land on
  // index 200, which is cell (0, 1).
  if (m < 0 || n < 0 || m >= width || n >= height) return -1;
  // With a width of 200, cell (3, 2) gives 3 + 2 * 200 = 403.
  const int64_t i = int64_t(m) + int64_t(n) * width;
  // Scripts may write `width` and `height`; the block's size is what bounds the index.
  return i < static_cast<int64_t>(tile_count_) && tiles ? i : -1;
}

MapTileAttr* MapManager::getMapTile(int32_t m, int32_t n) const {
  const int64_t i = CellIndex(m, n);
  return i < 0 ? nullptr : &tiles[i];
}

std::shared_ptr<MapTileAttr> MapManager::getMapTileRef(int32_t m, int32_t n) const {
  const int64_t i = CellIndex(m, n);
  if (i < 0) return nullptr;
  // The aliasing constructor points at one tile but shares ownership of the whole block, which is
  // what keeps a held tile valid after another grid is loaded.
  return std::shared_ptr<MapTileAttr>(tiles, &tiles[i]);
}

int32_t MapManager::getMNFlag(int32_t m, int32_t n) const {
  const MapTileAttr* t = getMapTile(m, n);
  // 1 is HOR_BLOCK, so a caller that looks only at flags sees a solid border around the grid.
  return t ? t->flag : 1;
}

bool MapManager::isMNBlocked(int32_t m, int32_t n) const {
  // Applies even where the grid is larger: on a grid 1300 wide, cell (1250, 0) counts as blocked
  // although getMNFlag still returns its stored flag.
  if (m < 0 || m >= M_MAX || n < 0 || n >= N_MAX) return true;
  const MapTileAttr* t = getMapTile(m, n);
  return !t || t->flag == 1;
}

bool MapManager::setMapTitle(int32_t m, int32_t n, int32_t value) {
  MapTileAttr* t = getMapTile(m, n);
  if (!t) return false;
  t->flag = value;
  return true;
}

float MapManager::GetHeight(int32_t m, int32_t n) const {
  if (!heights) return 0.0f;
  // Uses the grid's width, as the column count in the height file is not kept; the two files must
  // agree on it for the right cell to be read.
  const int64_t i = 4 * (int64_t(m) + int64_t(n) * width);
  // Outside the height array there is no height.
  if (i < 0 || i + 3 >= static_cast<int64_t>(heights->size())) return 0.0f;
  const int32_t* v = heights->data() + i;
  // Summed in 64 bits because four 32-bit values can overflow an int. Values 10, 20, 30 and 41
  // give 101 / 4 = 25, so the result is 125.
  const int64_t sum = int64_t(v[0]) + v[1] + v[2] + v[3];
  return static_cast<float>(static_cast<int32_t>(sum / 4)) + 100.0f;
}

int32_t MapManager::GetShadowValue(int32_t m, int32_t n) const {
  if (!shadows) return 255;
  const int64_t i = int64_t(m) + int64_t(n) * width;
  if (i < 0 || i >= static_cast<int64_t>(shadows->size())) return 255;
  return (*shadows)[i];
}

bool MapManager::isMNTrans(int32_t m, int32_t n) const {
  return m < 0 || m >= M_MAX || n < 0 || n >= N_MAX;
}

void MapManager::setMNTrans(int32_t, int32_t, bool) {}

void MapManager::DrawMap() {}

}  // namespace skald

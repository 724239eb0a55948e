// The loaded map's cell grid, height field and shadow field, and the per-cell queries that the
// scripts and both path finders use.
//
// Cells are (m, n): column and row. Per-cell arrays run row by row, index m + n * width. The
// tile objects are the flat flag array itself (one 4-byte `MapTileAttr` per cell, in one
// block), so a script that changes a tile's flag changes what every later query and search
// reads, and the finders read flags without indirection. A held tile keeps its grid's block
// alive; loading another grid does not change tiles of the previous one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/singleton.h"
#include "engine/asset.h"
#include "engine/game_object.h"

namespace skald {

struct MapTileAttr {
  int32_t flag = 0;
  bool getBlocked() const { return flag == 1; }
};

class MapManager : public Singleton<MapManager> {
 public:
  // Cell flag values as stored in grid files. Only HOR_BLOCK blocks; the others mean
  // something to the scripts only. (`NULL_` is "NULL" to the scripts.)
  enum class BLOCK : int32_t {
    NULL_ = 0,
    HOR_BLOCK = 1,
    R_SLOPE = 2,
    L_SLOPE = 4,
    VER_BLOCK = 8,
    INVALID = 64,
  };

  // The coordinate space of all map code: cells outside 0 .. 1199 are off the map for
  // several queries and for both path finders, whatever the grid's size.
  static constexpr int32_t M_MAX = 1200;
  static constexpr int32_t N_MAX = 1200;

  int32_t mapCode = 0;  // the scripts' own; nothing here reads it
  int32_t width = 0;
  int32_t height = 0;
  int32_t startx = 0;  // -250 * width, set at each grid load
  int32_t starty = 0;  // -250 * height
  // `width` * `height` tiles; null before the first grid load.
  std::shared_ptr<MapTileAttr[]> tiles;
  // 4 values per cell of the height file; none until one is loaded.
  std::optional<std::vector<int32_t>> heights;
  // 1 value per cell of the shadow file; none until one is loaded.
  std::optional<std::vector<uint8_t>> shadows;
  // Left to the scripts.
  std::map<int32_t, std::vector<std::shared_ptr<MapTileAttr>>> dicLine;

  // Loads by map code through the bundle manager's asset cache: "MapAttr/{0}.bytes",
  // "MapAttr/{0}.z.bytes", "MapAttr/shadow/{0}.shadow.bytes". The asset must be cached
  // already; otherwise one error line and false, nothing changed.
  bool LoadMap(std::string_view code);
  bool LoadHeightMap(std::string_view code);
  bool LoadShadowMap(std::string_view code);
  // A null asset is ignored (true, nothing changed). A file whose header gives a size of 0
  // or less, or that is shorter than its header implies, is refused with one error line and
  // false; the arrays loaded before stay whole.
  bool LoadMapByAsset(const engine::TextAsset* asset);
  bool LoadHeightMapByAsset(const engine::TextAsset* asset);
  bool LoadShadowMapByAsset(const engine::TextAsset* asset);
  // The same on raw file bytes; `name` names the source in error lines.
  bool LoadMapBytes(std::string_view bytes, std::string_view name);
  bool LoadHeightMapBytes(std::string_view bytes, std::string_view name);
  bool LoadShadowMapBytes(std::string_view bytes, std::string_view name);

  // The cell's tile, or null off the grid. Valid while this grid is loaded; hold it with
  // getMapTileRef to keep it beyond.
  MapTileAttr* getMapTile(int32_t m, int32_t n) const;
  std::shared_ptr<MapTileAttr> getMapTileRef(int32_t m, int32_t n) const;
  // The cell's flag; 1 off the grid.
  int32_t getMNFlag(int32_t m, int32_t n) const;
  // True off 0 .. 1199, off the grid, or for flag 1.
  bool isMNBlocked(int32_t m, int32_t n) const;
  // Sets the flag of a cell on the grid; false (nothing changed) off it.
  bool setMapTitle(int32_t m, int32_t n, int32_t value);
  // 0 with no height file or outside it; else the integer mean of the cell's four values
  // (truncated toward zero) plus 100.
  float GetHeight(int32_t m, int32_t n) const;
  // 255 with no shadow file or outside it; else the cell's byte.
  int32_t GetShadowValue(int32_t m, int32_t n) const;
  // True exactly off 0 .. 1199.
  bool isMNTrans(int32_t m, int32_t n) const;
  void setMNTrans(int32_t m, int32_t n, bool isTrans);
  void DrawMap();

  // Tiles in the block (width * height at load; fixed for the block's life).
  size_t tileCount() const { return tile_count_; }
  // Index of a cell in the per-cell arrays, or -1 off the grid.
  int64_t CellIndex(int32_t m, int32_t n) const;

  void Dispose() override {}

 private:
  bool LoadByCode(std::string_view path, std::string_view log_prefix,
                  bool (MapManager::*parse)(std::string_view, std::string_view));
  size_t tile_count_ = 0;
};

// Scene-side data components: values set on scene objects that nothing in the host reads.
class GridAttr : public engine::Behaviour {
 public:
  int32_t width = 0, height = 0, pWidth = 0, pHeight = 0, mapCode = 0;
  std::vector<std::vector<int32_t>> grid;
};

class TileAttr : public engine::Behaviour {
 public:
  int16_t m = 0, n = 0, flag = 0;
};

class PlayerGrid : public engine::Behaviour {};

}  // namespace skald

// Script bindings of MapManager and its tiles. A tile handed to a script is the grid's own
// cell (changing its flag changes what the queries and path finders read) and keeps its
// grid's block alive. The grid's sizes and arrays are read-only; `tiles` may be written whole
// with exactly width x height flags (or tiles), nothing else.
#include "scripting/lua_api.h"
#include "scripting/lua_class.h"
#include "world/lua_world.h"
#include "world/map_manager.h"

namespace skald::lua {

// The tiles of one grid block, as scripts see `MapManager.tiles`: 0-based, read through.
struct MapTiles {
  // Shared ownership: the block lives as long as a script holds this view, whatever grid the
  // manager has by then.
  std::shared_ptr<MapTileAttr[]> block;
  int64_t count = 0;
};

// What a script may write to `tiles`: flags, or tiles, one per cell.
struct TileFlags {
  // Plain values copied out of the script's argument, so nothing here refers to Lua objects or to
  // a grid block.
  std::vector<int32_t> flags;
};

namespace detail {
template <>
struct IsSpecial<TileFlags> : std::true_type {};
}  // namespace detail

template <>
struct Traits<TileFlags> {
  static TileFlags Read(lua_State* L, int i) {
    TileFlags out;
    // Assigning a tiles view, from this grid or an earlier one, copies its flags in cell order. A
    // boxed object of another type falls through to the table check and raises an error there.
    if (detail::Box* box = detail::ToBox(L, i); box && box->type == &TypeOf<MapTiles>()) {
      const auto* view = static_cast<const MapTiles*>(box->ptr);
      out.flags.reserve(static_cast<size_t>(view->count));
      for (int64_t k = 0; k < view->count; ++k) out.flags.push_back(view->block[k].flag);
      return out;
    }
    luaL_checktype(L, i, LUA_TTABLE);
    size_t n = lua_rawlen(L, i);
    out.flags.reserve(n);
    // Lua tables count from 1 and cells from 0, so t[1] becomes flag 0, the first cell. Numbers
    // and tiles may be mixed in one table.
    for (size_t k = 1; k <= n; ++k) {
      lua_rawgeti(L, i, static_cast<lua_Integer>(k));
      // Tests the actual Lua type, so a string such as "1" is not converted to a flag; it goes to
      // the tile check instead.
      if (lua_type(L, -1) == LUA_TNUMBER) {
        out.flags.push_back(
            static_cast<int32_t>(detail::CheckInteger(L, -1, INT32_MIN, INT32_MAX)));
      } else {
        auto* tile = static_cast<MapTileAttr*>(detail::CheckHandle(L, -1, &TypeOf<MapTileAttr>()));
        if (!tile) luaL_error(L, "tiles[%d] is neither a flag nor a tile", static_cast<int>(k));
        out.flags.push_back(tile->flag);
      }
      // Takes the entry off again, or the Lua stack would grow by one slot for each cell of the
      // grid.
      lua_pop(L, 1);
    }
    return out;
  }
  // Only a coarse test: a table or boxed object of whatever kind passes, and Read makes the exact
  // check of type and contents.
  static bool Is(lua_State* L, int i) { return detail::IsTable(L, i) || detail::ToBox(L, i); }
};

namespace {

using Map = MapManager;

std::shared_ptr<Map> Instance() {
  return Lasting(Map::instance());
}
int32_t Width(Map& m) {
  return m.width;
}
int32_t Height(Map& m) {
  return m.height;
}
int32_t StartX(Map& m) {
  return m.startx;
}
int32_t StartY(Map& m) {
  return m.starty;
}
std::optional<MapTiles> Tiles(Map& m) {
  // Before a grid is loaded there is no block, and the property has no value instead of an empty
  // view.
  if (!m.tiles) return std::nullopt;
  return MapTiles{m.tiles, static_cast<int64_t>(m.tileCount())};
}
void SetTiles(Map& m, TileFlags t) {
  // Widened before multiplying so the product is formed in 64 bits.
  const int64_t want = static_cast<int64_t>(m.width) * m.height;
  if (!m.tiles || static_cast<int64_t>(m.tileCount()) != want) {
    throw std::invalid_argument("tiles cannot be written before a grid is loaded");
  }
  // Checked before the first write, so a list of the wrong length leaves the grid as it was: a 3 x
  // 2 grid takes exactly 6 flags.
  if (static_cast<int64_t>(t.flags.size()) != want) {
    throw std::invalid_argument("tiles must hold width x height = " + std::to_string(want) +
                                " cells, not " + std::to_string(t.flags.size()));
  }
  // Writes into the existing block instead of replacing it, so tiles and views of this grid that
  // scripts already hold show the new flags.
  for (int64_t k = 0; k < want; ++k) m.tiles[k].flag = t.flags[static_cast<size_t>(k)];
}
std::optional<std::vector<int32_t>> Heights(Map& m) {
  // Returned by value: the script's side is built from a copy, and changing it does not change the
  // map's heights. Shadows works the same way.
  return m.heights;
}
std::optional<std::vector<uint8_t>> Shadows(Map& m) {
  return m.shadows;
}
bool LoadMap(Map& m, std::string code) {
  return m.LoadMap(code);
}
bool LoadHeightMap(Map& m, std::string code) {
  return m.LoadHeightMap(code);
}
bool LoadShadowMap(Map& m, std::string code) {
  return m.LoadShadowMap(code);
}
bool LoadMapByAsset(Map& m, engine::TextAsset* a) {
  return m.LoadMapByAsset(a);
}
bool LoadHeightMapByAsset(Map& m, engine::TextAsset* a) {
  return m.LoadHeightMapByAsset(a);
}
bool LoadShadowMapByAsset(Map& m, engine::TextAsset* a) {
  return m.LoadShadowMapByAsset(a);
}
std::shared_ptr<MapTileAttr> GetTile(Map& m, int32_t mm, int32_t n) {
  return m.getMapTileRef(mm, n);
}
int32_t Flag(Map& m, int32_t mm, int32_t n) {
  return m.getMNFlag(mm, n);
}
bool Blocked(Map& m, int32_t mm, int32_t n) {
  return m.isMNBlocked(mm, n);
}
bool Trans(Map& m, int32_t mm, int32_t n) {
  return m.isMNTrans(mm, n);
}
void SetTrans(Map& m, int32_t mm, int32_t n, bool on) {
  m.setMNTrans(mm, n, on);
}
bool SetTitle(Map& m, int32_t mm, int32_t n, int32_t v) {
  return m.setMapTitle(mm, n, v);
}
float GetHeight(Map& m, int32_t mm, int32_t n) {
  return m.GetHeight(mm, n);
}
int32_t GetShadow(Map& m, int32_t mm, int32_t n) {
  return m.GetShadowValue(mm, n);
}
void Dispose(Map& m) {
  m.Dispose();
}

bool TileBlocked(MapTileAttr& t) {
  return t.getBlocked();
}

int64_t ViewLength(MapTiles& v) {
  return v.count;
}
std::shared_ptr<MapTileAttr> ViewGet(MapTiles& v, int64_t i) {
  // Get raises an error for an index outside the grid, whereas indexing with brackets, handled by
  // ViewIndex, gives nothing for it.
  if (i < 0 || i >= v.count) {
    throw std::out_of_range("tile " + std::to_string(i) + " is not 0 to " +
                            std::to_string(v.count - 1));
  }
  // The aliasing constructor: the pointer aims at one cell but shares ownership of the whole
  // block. A script that keeps a single tile therefore keeps the entire grid's tiles in memory.
  return std::shared_ptr<MapTileAttr>(v.block, &v.block[i]);
}
int ViewIndex(lua_State* L) {
  // Keys that are not integers push no result, and neither do indexes outside 0 .. count - 1, so a
  // script can probe past the end without an error.
  if (!detail::IsInteger(L, 2)) return 0;
  auto* view = static_cast<MapTiles*>(detail::CheckSelf(L, 1, &TypeOf<MapTiles>()));
  int64_t i = detail::CheckInteger(L, 2, INT64_MIN, INT64_MAX);
  if (i < 0 || i >= view->count) return 0;
  Traits<std::shared_ptr<MapTileAttr>>::Push(
      L, std::shared_ptr<MapTileAttr>(view->block, &view->block[i]));
  return 1;
}
int ViewLen(lua_State* L) {
  auto* view = static_cast<MapTiles*>(detail::CheckSelf(L, 1, &TypeOf<MapTiles>()));
  // The length is the cell count while indexes start at 0, so scripts must loop from 0 to #tiles -
  // 1; a loop from 1 to #tiles would miss the first cell and end on an index with no tile.
  lua_pushinteger(L, static_cast<lua_Integer>(view->count));
  return 1;
}

}  // namespace

void RegisterMapManager() {
  Class<MapTileAttr>("MapTileAttr")
      .Field<&MapTileAttr::flag>("flag")
      .Method<&TileBlocked>("getBlocked");
  Class<MapTiles>("MapManager.Tiles")
      .Property<&ViewLength>("Length")
      .Method<&ViewGet>("Get")
      .RawMeta("__index", ViewIndex)
      .RawMeta("__len", ViewLen);
  // A property given a getter alone is read-only to scripts. `tiles` also names a setter,
  // SetTiles, which keeps the block and its size fixed. `mapCode` and `dicLine` are bound straight
  // to the members, with no function in between.
  Class<Map>("MapManager")
      .StaticProperty<&Instance>("instance")
      .Field<&Map::mapCode>("mapCode")
      .Property<&Width>("width")
      .Property<&Height>("height")
      .Property<&StartX>("startx")
      .Property<&StartY>("starty")
      .Property<&Tiles, &SetTiles>("tiles")
      .Property<&Heights>("heights")
      .Property<&Shadows>("shadows")
      .Field<&Map::dicLine>("dicLine")
      .Method<&LoadMap>("LoadMap")
      .Method<&LoadMapByAsset>("LoadMapByAsset")
      .Method<&LoadHeightMap>("LoadHeightMap")
      .Method<&LoadHeightMapByAsset>("LoadHeightMapByAsset")
      .Method<&LoadShadowMap>("LoadShadowMap")
      .Method<&LoadShadowMapByAsset>("LoadShadowMapByAsset")
      .Method<&Map::DrawMap>("DrawMap")
      .Method<&GetTile>("getMapTile")
      .Method<&Flag>("getMNFlag")
      .Method<&Blocked>("isMNBlocked")
      .Method<&Trans>("isMNTrans")
      .Method<&SetTrans>("setMNTrans")
      .Method<&SetTitle>("setMapTitle")
      .Method<&GetHeight>("GetHeight")
      .Method<&GetShadow>("GetShadowValue")
      .Method<&Dispose>("Dispose");
}

}  // namespace skald::lua

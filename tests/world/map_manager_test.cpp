// Tests of the map grid, height and shadow files and the per-cell queries.
#include "world/map_manager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/asset.h"
#include "engine/runtime.h"
#include "resources/asset_bundle_manager.h"
#include "tests/world/world_test_support.h"

namespace skald {
namespace {

using testing::GridBytes;
using testing::LoadGrid;
using testing::LogCapture;

// Feeds hand-built grid, height and shadow bytes to the one shared MapManager and reads the result
// back through its per-cell queries and its public fields. Grids come first in most tests, because
// heights and shadows are looked up with an index built from the grid's width. Some tests expect
// no grid at their start, so they need a manager that carries no state from an earlier test. The
// last two tests load through assets and by map code, where the asset bundle manager's path map
// and cache supply the bytes.
MapManager* Map() {
  return MapManager::instance();
}

// The 4 bytes that start all three file kinds: columns, then rows, as 16-bit integers in the
// machine's own byte order. Zero and negative sizes pass through unchecked, which the tests of
// refused files rely on.
std::string Header(int16_t c, int16_t r) {
  std::string h(4, '\0');
  std::memcpy(h.data(), &c, 2);
  std::memcpy(h.data() + 2, &r, 2);
  return h;
}

// A cell takes four 32-bit values, so a well-formed file has c * r * 4 of them. The count is not
// checked here; the caller must match it to the header.
std::string HeightFile(int16_t c, int16_t r, const std::vector<int32_t>& values) {
  std::string out = Header(c, r);
  out.append(reinterpret_cast<const char*>(values.data()), values.size() * 4);
  return out;
}

TEST(MapManagerTest, BeforeAnyGridEveryCellIsMissingAndBlocked) {
  // (1199, 1199) is the last cell of the coordinate space and (-1, 0) lies outside it; with no
  // grid loaded both must give the same defaults.
  for (auto [m, n] : {std::pair{0, 0}, {5, 5}, {-1, 0}, {1199, 1199}}) {
    EXPECT_EQ(Map()->getMapTile(m, n), nullptr);
    EXPECT_EQ(Map()->getMNFlag(m, n), 1);
    EXPECT_TRUE(Map()->isMNBlocked(m, n));
    EXPECT_EQ(Map()->GetHeight(m, n), 0.0f);
    EXPECT_EQ(Map()->GetShadowValue(m, n), 255);
  }
  EXPECT_EQ(Map()->tiles, nullptr);
  EXPECT_FALSE(Map()->heights);
  EXPECT_FALSE(Map()->shadows);
}

TEST(MapManagerTest, OnlyFlagOneBlocks) {
  // One cell per value: 0 1 2 4 8 64 3 255.
  std::vector<uint8_t> values = {0, 1, 2, 4, 8, 64, 3, 255};
  ASSERT_TRUE(Map()->LoadMapBytes(EncodeGridFile(8, 1, values), "flags"));
  EXPECT_EQ(Map()->width, 8);
  EXPECT_EQ(Map()->height, 1);
  // The start offsets are -250 for each cell along the axis: 8 columns give -2000 and 1 row gives
  // -250.
  EXPECT_EQ(Map()->startx, -2000);
  EXPECT_EQ(Map()->starty, -250);
  for (int m = 0; m < 8; ++m) {
    SCOPED_TRACE(values[m]);
    ASSERT_NE(Map()->getMapTile(m, 0), nullptr);
    EXPECT_EQ(Map()->getMNFlag(m, 0), values[m]);
    EXPECT_EQ(Map()->isMNBlocked(m, 0), values[m] == 1);
    // The tile's own answer has to agree with the manager's, as callers may hold a tile and ask it
    // directly.
    EXPECT_EQ(Map()->getMapTile(m, 0)->getBlocked(), values[m] == 1);
  }
}

TEST(MapManagerTest, CellsOffTheGridAndOffTheCoordinateSpace) {
  // 1300 columns: past column 1199 the tiles exist but the map code treats them as off.
  testing::LoadOpenGrid(1300, 3);
  // The three answers are independent. (0, 3) has no tile and is blocked, yet isMNTrans is false
  // because row 3 is still inside the coordinate space; (1200, 0) has a tile but is blocked and
  // trans.
  struct Case {
    int32_t m, n;
    bool tile, blocked, trans;
  } cases[] = {
      {0, 0, true, false, false},  {1199, 2, true, false, false},
      {1200, 0, true, true, true}, {1250, 0, true, true, true},
      {1299, 2, true, true, true}, {1300, 0, false, true, true},
      {0, 3, false, true, false},  {-1, 0, false, true, true},
      {0, -1, false, true, true},  {INT32_MIN, INT32_MAX, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.m << "," << c.n);
    EXPECT_EQ(Map()->getMapTile(c.m, c.n) != nullptr, c.tile);
    // The flag follows the tile alone, so column 1200 reports 0 here even though isMNBlocked is
    // true for it.
    EXPECT_EQ(Map()->getMNFlag(c.m, c.n), c.tile ? 0 : 1);
    EXPECT_EQ(Map()->isMNBlocked(c.m, c.n), c.blocked);
    EXPECT_EQ(Map()->isMNTrans(c.m, c.n), c.trans);
  }
}

TEST(MapManagerTest, TilesAreSharedObjectsThatScriptsChange) {
  LoadGrid({"..........", "..........", "..........", "..........", "..........", "..........",
            "..........", "..........", "..........", ".........."});
  // The return value tells whether the cell exists: (5, 5) is on the 10 x 10 grid, while (10, 0)
  // and (0, -1) below are off it and must be refused.
  EXPECT_TRUE(Map()->setMapTitle(5, 5, 1));
  EXPECT_TRUE(Map()->isMNBlocked(5, 5));
  EXPECT_FALSE(Map()->setMapTitle(10, 0, 1));
  EXPECT_FALSE(Map()->setMapTitle(0, -1, 1));
  // The tile handed out is the cell itself: writing it changes every later query.
  MapTileAttr* tile = Map()->getMapTile(2, 3);
  EXPECT_EQ(tile, Map()->getMapTile(2, 3));
  tile->flag = 1;
  EXPECT_TRUE(Map()->isMNBlocked(2, 3));
  // Tiles lie row by row: (2, 3) is at 2 + 3 * 10 = 32.
  EXPECT_EQ(&Map()->tiles[2 + 3 * 10], tile);
  // A held tile outlives a reload and stays what it was; the new grid is separate.
  std::shared_ptr<MapTileAttr> held = Map()->getMapTileRef(2, 3);
  LoadGrid({"...", "..."});
  EXPECT_EQ(held->flag, 1);
  held->flag = 8;
  EXPECT_EQ(Map()->getMNFlag(2, 1), 0);
  // The same for a grid of the same size: the held tile's block stays apart ...
  std::shared_ptr<MapTileAttr> same = Map()->getMapTileRef(1, 1);
  same->flag = 4;
  LoadGrid({"...", "..."});
  EXPECT_EQ(same->flag, 4);
  EXPECT_EQ(Map()->getMNFlag(1, 1), 0);
  // The held tile keeps its old block alive, so the new block cannot reuse that address and the
  // comparison is meaningful.
  EXPECT_NE(Map()->getMapTile(1, 1), same.get());
  // ... while a block nobody holds is refilled in place.
  same.reset();
  held.reset();
  // A raw pointer on purpose: a shared copy would count as a holder and the next load could not
  // refill the block in place.
  const MapTileAttr* block = Map()->tiles.get();
  LoadGrid({".#.", "..."});
  EXPECT_EQ(Map()->tiles.get(), block);
  EXPECT_TRUE(Map()->isMNBlocked(1, 0));
  // Scripts may write the size fields; queries never read past the tiles.
  Map()->width = 50;
  Map()->height = 50;
  // With the width set to 50 this cell would have index 40 + 40 * 50 = 2040, while the block holds
  // 6 tiles.
  EXPECT_EQ(Map()->getMapTile(40, 40), nullptr);
  EXPECT_TRUE(Map()->isMNBlocked(40, 40));
}

TEST(MapManagerTest, BadFilesAreRefusedAndTheLoadedMapStaysWhole) {
  LoadGrid({"#.", ".#"});
  // Sixteen values are four for each of the 2 x 2 cells. All of them are 4, so every cell's height
  // is 104, which the loop below checks after each refusal.
  ASSERT_TRUE(Map()->LoadHeightMapBytes(HeightFile(2, 2, std::vector<int32_t>(16, 4)), "h"));
  ASSERT_TRUE(Map()->LoadShadowMapBytes(Header(2, 2) + "\x01\x02\x03\x04", "s"));
  // Kept to show later that a refused file does not replace the tile block, not even with an equal
  // copy.
  const MapTileAttr* before = Map()->tiles.get();

  // The needed sizes include the header: 3 * 3 + 4 = 13 for a grid, 2 * 2 * 16 + 4 = 68 for
  // heights, 4 * 4 + 4 = 20 for shadows. Headers with a negative size come without any cell data,
  // so the sign has to be judged before the length.
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"grid", "", "MapManager: grid file 'bad' is 0 bytes, shorter than its 4-byte header"},
      {"grid", Header(0, 5) + "xxxxx",
       "MapManager: grid file 'bad' gives a size of 0 x 5; both must be positive"},
      {"grid", Header(-3, 2),
       "MapManager: grid file 'bad' gives a size of -3 x 2; both must be positive"},
      {"grid", Header(3, 3) + "12345678",
       "MapManager: grid file 'bad' is 12 bytes; its 3 x 3 header needs 13"},
      {"height", Header(2, -1),
       "MapManager: height file 'bad' gives a size of 2 x -1; both must be positive"},
      {"height", Header(2, 2) + std::string(63, '\0'),
       "MapManager: height file 'bad' is 67 bytes; its 2 x 2 header needs 68"},
      {"shadow", "\x02",
       "MapManager: shadow file 'bad' is 1 bytes, shorter than its 4-byte header"},
      {"shadow", Header(4, 4) + "abc",
       "MapManager: shadow file 'bad' is 7 bytes; its 4 x 4 header needs 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Opened anew for each case, so the comparison below sees just the error of this load.
    LogCapture log;
    std::string what = c.what;
    bool ok = what == "grid"     ? Map()->LoadMapBytes(c.bytes, "bad")
              : what == "height" ? Map()->LoadHeightMapBytes(c.bytes, "bad")
                                 : Map()->LoadShadowMapBytes(c.bytes, "bad");
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.errors, std::vector<std::string>{c.error});
    // The count must be 1 in every turn, so reports of earlier cases may not pile up.
    EXPECT_EQ(Logger::PendingReports().size(), 1u);
    // All three data sets are checked whichever kind was refused, so a bad height or shadow file
    // must not disturb the grid either.
    EXPECT_EQ(Map()->width, 2);
    EXPECT_EQ(Map()->height, 2);
    EXPECT_EQ(Map()->startx, -500);
    EXPECT_EQ(Map()->tiles.get(), before);
    EXPECT_TRUE(Map()->isMNBlocked(0, 0));
    EXPECT_FALSE(Map()->isMNBlocked(1, 0));
    EXPECT_EQ(Map()->heights->size(), 16u);
    EXPECT_EQ(Map()->GetHeight(1, 1), 104.0f);
    // Index 1 + 1 * 2 = 3, the fourth shadow byte.
    EXPECT_EQ(Map()->GetShadowValue(1, 1), 4);
  }
}

TEST(MapManagerTest, HeightsAreTheTruncatedMeanPlusOneHundred) {
  LoadGrid({"...", "..."});
  // Cells (0,0) (1,0) (2,0) (0,1); the file holds only 4 cells of the grid's 6.
  ASSERT_TRUE(Map()->LoadHeightMapBytes(HeightFile(2, 2,
                                                   {10, 11, 11, 11, -1, -1, -1, -2, 0, 0, 0, 0,
                                                    INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}),
                                        "z"));
  // Cell (0, 0) sums to 43, and 43 / 4 truncates to 10, giving 110. Cell (1, 0) sums to -5, which
  // truncates toward zero to -1 and gives 99; rounding down would give 98. The index uses the
  // grid's width of 3, not the file's 2, so (0, 1) reads entry 3 and (1, 1) is past the data. Past
  // the data the height is 0, not 100.
  struct Case {
    int32_t m, n;
    float height;
  } cases[] = {
      {0, 0, 110.0f},     {1, 0, 99.0f},
      {2, 0, 100.0f},     {0, 1, static_cast<float>(INT32_MAX) + 100.0f},  // no overflow in the sum
      {1, 1, 0.0f},       {2, 1, 0.0f},
      {-1, 0, 0.0f},      {0, -1, 0.0f},
      {5000, 5000, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Map()->GetHeight(c.m, c.n), c.height) << c.m << "," << c.n;
  }
}

TEST(MapManagerTest, ShadowsPastTheFileAreFullyLit) {
  LoadGrid({"...", "..."});
  // The explicit length of 4 is needed because the first byte is a NUL, which would otherwise end
  // the string.
  ASSERT_TRUE(Map()->LoadShadowMapBytes(Header(2, 2) + std::string("\x00\x7f\x80\xff", 4), "s"));
  EXPECT_EQ(Map()->GetShadowValue(0, 0), 0);
  EXPECT_EQ(Map()->GetShadowValue(1, 0), 127);
  // The grid's width sets the index, so (2, 0) reads byte 2. Its value 0x80 must come back as 128,
  // not as a negative number.
  EXPECT_EQ(Map()->GetShadowValue(2, 0), 128);
  EXPECT_EQ(Map()->GetShadowValue(0, 1), 255);
  EXPECT_EQ(Map()->GetShadowValue(1, 1), 255);  // index 4: past the 4 bytes
  EXPECT_EQ(Map()->GetShadowValue(-1, 0), 255);
}

TEST(MapManagerTest, ANewGridKeepsThePreviousHeightAndShadow) {
  LoadGrid({"..", ".."});
  ASSERT_TRUE(Map()->LoadHeightMapBytes(HeightFile(2, 2, std::vector<int32_t>(16, 8)), "z"));
  ASSERT_TRUE(Map()->LoadShadowMapBytes(Header(2, 2) + "\x09\x09\x09\x09", "s"));
  // A single cell replaces the 2 x 2 grid. Index 0 is valid in both, so (0, 0) still finds the old
  // height, 8 + 100, and the old shadow.
  LoadGrid({"#"});
  EXPECT_EQ(Map()->width, 1);
  EXPECT_EQ(Map()->heights->size(), 16u);
  EXPECT_EQ(Map()->GetHeight(0, 0), 108.0f);
  EXPECT_EQ(Map()->GetShadowValue(0, 0), 9);
}

TEST(MapManagerTest, AssetsAndCodes) {
  LogCapture log;
  // A null asset is ignored; a text asset is parsed like the file.
  EXPECT_TRUE(Map()->LoadMapByAsset(nullptr));
  // Still no grid: the null asset reported success but loaded nothing.
  EXPECT_EQ(Map()->tiles, nullptr);
  engine::TextAsset grid("MapAttr/7.bytes", GridBytes({".#."}));
  EXPECT_TRUE(Map()->LoadMapByAsset(&grid));
  EXPECT_EQ(Map()->width, 3);
  EXPECT_TRUE(Map()->isMNBlocked(1, 0));
  engine::TextAsset shadow("MapAttr/shadow/7.shadow.bytes", Header(1, 1) + "\x05");
  EXPECT_TRUE(Map()->LoadShadowMapByAsset(&shadow));
  EXPECT_EQ(Map()->GetShadowValue(0, 0), 5);

  // By code without a bundle manager: the log line, then an error and false.
  EXPECT_FALSE(Map()->LoadMap("7"));
  // Asserted, not just expected, because the next line reads the first entry.
  ASSERT_EQ(log.infos.size(), 1u);
  EXPECT_NE(log.infos[0].find(" -- 锟斤拷锟截碉拷图锟侥硷拷MapAttr/7.bytes"), std::string::npos);
  EXPECT_EQ(log.errors, std::vector<std::string>{
                            "MapManager: cannot load 'MapAttr/7.bytes': the asset bundle manager "
                            "is not running"});
  // The failed load by code leaves the three-column grid from the asset in place.
  EXPECT_EQ(Map()->width, 3);
}

TEST(MapManagerTest, LoadsByCodeFromTheBundleManagersCache) {
  engine::Runtime rt;
  LogCapture log;
  AssetBundleManager* mgr = AssetBundleManager::Instance();
  mgr->assetsPathMapping = std::make_unique<AssetsPathMapping>();
  // Each line pairs a bundle with an asset path. 7 and 8 are listed, but only the files of 7 are
  // put in the cache below, and 9 is in neither; the three loads by code depend on this
  // difference.
  mgr->assetsPathMapping->Initialize(
      "mapattr.assetbundle,MapAttr/7.bytes\n"
      "mapattr.assetbundle,MapAttr/7.z.bytes\n"
      "mapattr.assetbundle,MapAttr/shadow/7.shadow.bytes\n"
      "mapattr.assetbundle,MapAttr/8.bytes\n");
  mgr->AddAssetCache("MapAttr/7.bytes",
                     std::make_shared<engine::TextAsset>("7", GridBytes({"#.", ".."})));
  // The mean of 4, 4, 4 and 8 is 5, hence the height 105 below.
  mgr->AddAssetCache("MapAttr/7.z.bytes",
                     std::make_shared<engine::TextAsset>("7z", HeightFile(1, 1, {4, 4, 4, 8})));
  mgr->AddAssetCache("MapAttr/shadow/7.shadow.bytes",
                     std::make_shared<engine::TextAsset>("7s", Header(1, 1) + "\x21"));
  EXPECT_TRUE(Map()->LoadMap("7"));
  EXPECT_TRUE(Map()->LoadHeightMap("7"));
  EXPECT_TRUE(Map()->LoadShadowMap("7"));
  // The message is evaluated only when the check fails, so errors[0] is not read from an empty
  // list.
  EXPECT_TRUE(log.errors.empty()) << log.errors[0];
  EXPECT_EQ(Map()->width, 2);
  EXPECT_TRUE(Map()->isMNBlocked(0, 0));
  EXPECT_EQ(Map()->GetHeight(0, 0), 105.0f);
  EXPECT_EQ(Map()->GetShadowValue(0, 0), 0x21);
  EXPECT_EQ(mgr->GetReferenceCount("mapattr.assetbundle"), 0);  // the loaders were disposed

  // Listed but not cached: an error and false, the loaded map untouched, no reference kept.
  EXPECT_FALSE(Map()->LoadMap("8"));
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(log.errors[0],
            "MapManager: cannot load 'MapAttr/8.bytes': the asset is not in the asset cache; "
            "load it before the map");
  // The bundle request the loader started ends on its own (there is no such bundle here).
  EXPECT_TRUE(rt.StepUntil(
      [&] { return mgr->QueuedRequestCount() == 0 && !mgr->IsProsessRunning(); }, 600));
  EXPECT_EQ(mgr->GetReferenceCount("mapattr.assetbundle"), 0);
  EXPECT_EQ(Map()->width, 2);
  // Not listed at all: the manager's own line, then ours.
  EXPECT_FALSE(Map()->LoadMap("9"));
  // The last entry is compared, since the manager logs its own error before this one.
  EXPECT_EQ(log.errors.back(),
            "MapManager: cannot load 'MapAttr/9.bytes': the asset path map does not list it");
}

}  // namespace
}  // namespace skald

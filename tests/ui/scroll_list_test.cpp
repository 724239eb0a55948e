// Recycling scroll lists: the documented edge cases, the mended faults, and a randomised run
// against an oracle of the visible range.
#include <gtest/gtest.h>

#include "ui/scroll_list.h"

#include <random>
#include <set>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"

namespace skald {
namespace {

using namespace engine;

// The fixture sets up a masked 200 x 300 view with a scroll rect and a 200 x 50 template, and each
// test attaches its own list to them. Changes to a list's data or position take effect on its
// views at the next frame, so tests step the runtime before they look at what is shown. The list
// lays entries out by their heights, makes views only for the visible range and keeps a limited
// number of left-over views for reuse. Later tests cover grids, random changes and horizontal
// lists.
class ScrollListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineLog::SetTerminal(false);
    Logger::Reset();
    Screen::SetResolution(400, 300);
    GameObject* c = GameObject::Create("Canvas");
    c->AddComponent<Canvas>();
    root = c->GetComponent<RectTransform>();
    GameObject* view = CreateUiObject("view", root);
    view_rect = view->GetComponent<RectTransform>();
    view_rect->SetSizeDelta({200, 300});
    view->AddComponent<RectMask2D>();
    GameObject* content = CreateUiObject("content", view_rect);
    scroll = view->AddComponent<ScrollRect>();
    scroll->SetContent(content->GetComponent<RectTransform>());
    // The template hangs under the canvas and not under the content, so it never counts among the
    // content's children.
    prefab = CreateUiObject("template", root);
    prefab->GetComponent<RectTransform>()->SetSizeDelta({200, 50});
    prefab->AddComponent<Image>();
  }
  // Indices come out in the order in which the list holds its shown views, so comparing them also
  // checks that order.
  std::vector<int> Shown(BaseScrollList& list) {
    std::vector<int> out;
    for (ScrollListItem* i : list.ShowingItems()) out.push_back(i->index);
    return out;
  }

  Runtime rt;
  RectTransform* root = nullptr;
  RectTransform* view_rect = nullptr;
  ScrollRect* scroll = nullptr;
  GameObject* prefab = nullptr;
};

TEST_F(ScrollListTest, AListWaitsForItsViewportThenShowsWhatFits) {
  view_rect->SetSizeDelta({0, 0});
  VerticalScrollList list(scroll, prefab, VerticalLayoutSettings{10, 10, 5});
  list.SetItemCount(3);
  // SetItemCount fills the entries with numbers from 1, so index 2 holds 3. Later tests rely on
  // this offset of one.
  EXPECT_EQ(list.itemModels()[2]->data, ScrollData(int64_t(3)));
  rt.Step();
  EXPECT_TRUE(Shown(list).empty());
  view_rect->SetSizeDelta({200, 100});
  rt.Step();
  // Items start at 10 and 65: both begin inside the 100 high view; the third at 120 does not.
  EXPECT_EQ(Shown(list), (std::vector<int>{0, 1}));
  // Top padding 10, three entries of 50 + 5, less the gap after the last one, plus bottom padding
  // 10: 180.
  EXPECT_FLOAT_EQ(list.ContentHeight(), 10 + 3 * 55 - 5 + 10);
  // Entries run downwards from the top, so their y is negative: 10 + 55 = 65.
  EXPECT_FLOAT_EQ(list.GetCellByIdx(1)->rectTransform()->anchoredPosition().y, -65);
  EXPECT_EQ(list.GetCellByIdx(1)->gameObject()->name(), "item_1");
}

TEST_F(ScrollListTest, EmptyListsHaveNoNegativeSizeAndOutOfRangeChangesAreRefused) {
  // The gap of 8 matters here: taking off one trailing gap with no entries would give a height of
  // -8.
  VerticalScrollList list(scroll, prefab, VerticalLayoutSettings{0, 0, 8});
  list.SetItemCount(0);
  rt.Step();
  EXPECT_FLOAT_EQ(list.ContentHeight(), 0);
  // Each of these three calls has an index outside the empty list. It must change nothing and
  // leave one report.
  list.Insert(1, int64_t(5));
  list.RemoveAt(0);
  list.Insert(-1, int64_t(5));
  EXPECT_EQ(list.ItemCount(), 0);
  EXPECT_EQ(Logger::PendingReports().size(), 3u);
  list.Add(std::string("x"));
  EXPECT_TRUE(list.Remove(std::string("x")));
  EXPECT_FALSE(list.Remove(std::string("x")));
  list.ScrollToItem(7);  // nothing to scroll to: stays at the top
  EXPECT_EQ(list.content()->anchoredPosition(), (Vec2{0, 0}));
}

TEST_F(ScrollListTest, ScrollingClampsAndScrollingBackReusesTheSameView) {
  VerticalScrollList list(scroll, prefab);
  int reused = 0;
  list.SetOnItemBeforeReuse([&](ScrollListItem*) { ++reused; });
  list.SetItemCount(20);  // 1000 high, view 300
  rt.Step();
  ScrollListItem* first = list.GetCellByIdx(0);
  list.ScrollToPosition(5000.0f);
  // The content is 1000 high and the view 300, so the furthest position is 700.
  EXPECT_FLOAT_EQ(list.content()->anchoredPosition().y, 700);
  rt.Step();
  // An entry ending exactly at the top edge still counts as shown.
  EXPECT_EQ(Shown(list), (std::vector<int>{13, 14, 15, 16, 17, 18, 19}));
  EXPECT_FALSE(list.CheckItemShowing(0));
  reused = 0;
  list.ScrollToPosition(-30.0f);
  EXPECT_FLOAT_EQ(list.content()->anchoredPosition().y, 0);
  rt.Step();
  // The jump left six views over, fewer than the limit of 10, so the view of entry 0 was still
  // there to be taken back.
  EXPECT_EQ(list.GetCellByIdx(0), first);  // taken back from the recycled views
  EXPECT_EQ(list.GetCellByIdx(0)->isFresh, false);
  list.ScrollToItem(-4);
  EXPECT_FLOAT_EQ(list.content()->anchoredPosition().y, 0);
  list.ScrollToItem(3);
  EXPECT_FLOAT_EQ(list.content()->anchoredPosition().y, 150);
}

TEST_F(ScrollListTest, InsertingAboveKeepsTheVisibleEntriesInPlace) {
  VerticalScrollList list(scroll, prefab);
  list.SetItemCount(30);
  rt.Step();
  list.ScrollToPosition(500.0f);  // entry 9 ends at the top edge
  rt.Step();
  // The index comes from the last rendered frame, which is why a frame is stepped between
  // scrolling and inserting.
  ASSERT_EQ(list.lastStartIndex, 9);
  list.Insert(2, int64_t(100));
  rt.Step();
  // The new entry is 50 high and lies above the view, so the position moves from 500 to 550 and
  // the visible entries stay where they were.
  EXPECT_FLOAT_EQ(list.content()->anchoredPosition().y, 550);
  // This entry was at index 10 with data 11; the insertion moved it to index 11, which starts at
  // 11 * 50 = 550.
  EXPECT_EQ(list.GetCellByIdx(11)->data, ScrollData(int64_t(11)));  // the same entry on top
  list.Insert(25, int64_t(200));                                    // below: the view does not move
  rt.Step();
  EXPECT_FLOAT_EQ(list.content()->anchoredPosition().y, 550);
}

TEST_F(ScrollListTest, AGrowingViewResizesOnceAndThenStaysStable) {
  VerticalScrollList list(scroll, prefab);
  list.SetOnRenderItem([](ScrollListItem* item) {
    // Data 1 belongs to index 0, so the first entry grows from 50 to 120 while it is being
    // rendered.
    if (std::get<int64_t>(item->data) == 1) item->SetHeight(120);
  });
  list.SetItemCount(10);
  int rebuilds = 0;
  list.onRebuildContent.AddListener([&] { ++rebuilds; });
  rt.Step();
  // The first frame still lays out with the template's height; the new one is known only after
  // rendering and counts from the next frame: 500 + 70 = 570.
  EXPECT_FLOAT_EQ(list.ContentHeight(), 500);
  rt.Step();
  EXPECT_FLOAT_EQ(list.ContentHeight(), 570);
  EXPECT_FLOAT_EQ(list.GetCellByIdx(1)->rectTransform()->anchoredPosition().y, -120);
  // The render callback may set the same height again. An unchanged height must not ask for
  // another rebuild, or the list would never come to rest.
  int settled = rebuilds;
  rt.Step();
  rt.Step();
  EXPECT_EQ(rebuilds, settled);
}

TEST_F(ScrollListTest, RecyclingKeepsAtMostTheLimitAndDestroysTheRest) {
  GameObject* tall = CreateUiObject("tall", root);
  tall->GetComponent<RectTransform>()->SetSizeDelta({200, 20});  // 15 views fill the 300 view
  VerticalScrollList list(scroll, tall);
  list.SetItemCount(100);
  rt.Step();
  ASSERT_EQ(list.showingCount(), 15u);
  // Far away: 16 new views are made and the 15 old ones left over; 10 are kept, 5 destroyed.
  list.ScrollToPosition(1000.0f);
  rt.Step();
  rt.Step();
  // At 1000, entry 49 ends exactly at the top edge and counts as shown, so the range is 49 to 64:
  // one more than the 15 that fill the view.
  EXPECT_EQ(list.showingCount(), 16u);
  EXPECT_EQ(list.recycledCount(), 10u);
  // The 16 shown views and the 10 kept ones both stay under the content.
  EXPECT_EQ(list.content()->transform()->childCount(), 26);
}

TEST_F(ScrollListTest, CallbacksChangingTheListDuringTheUpdateWaitForItsEnd) {
  VerticalScrollList list(scroll, prefab);
  bool once = false;
  list.SetOnRenderItem([&](ScrollListItem* item) {
    // The guard is needed because the new entry also gets index 0; without it, its rendering would
    // clear the list again.
    if (!once && item->index == 0) {
      once = true;
      list.Clear();  // would pull the entries out from under the walk
      list.Add(int64_t(42));
    }
  });
  list.SetItemCount(10);
  rt.Step();
  rt.Step();
  EXPECT_EQ(list.ItemCount(), 1);
  EXPECT_EQ(Shown(list), (std::vector<int>{0}));
  EXPECT_EQ(list.GetCellByIdx(0)->data, ScrollData(int64_t(42)));
}

TEST_F(ScrollListTest, DestroyStopsTheFrameHookAndTheScrollListener) {
  auto list = std::make_unique<VerticalScrollList>(scroll, prefab);
  list->SetItemCount(5);
  list->Destroy();
  rt.Step();
  EXPECT_EQ(list->showingCount(), 0u);
  list.reset();  // and a list gone without Destroy leaves no listener behind
  auto other = std::make_unique<VerticalScrollList>(scroll, prefab);
  other.reset();
  // Moving the scroll rect calls its listeners, so one left by the destroyed list would run on an
  // object that no longer exists.
  scroll->SetNormalizedPosition({0, 0.5f});
  rt.Step();
}

TEST_F(ScrollListTest, GridCountsAndPitchesAreGuarded) {
  GameObject* cell = CreateUiObject("cell", root);
  cell->GetComponent<RectTransform>()->SetSizeDelta({100, 100});
  view_rect->SetSizeDelta({330, 300});
  // With flexible columns, (330 + 10) / 110 gives 3, and 10 entries need 4 rows. Rows start at 0,
  // 110, 220 and 330; the last lies outside the 300 high view, so 9 cells show. A gap of -100 on
  // cells 100 wide makes the column pitch 0, which could not be divided by, so nothing is drawn.
  struct Case {
    const char* name;
    GridLayoutSettings layout;
    int entries;
    int cols, rows;
    size_t shown;
  } cases[] = {
      {"flexible: 330 wide holds 3 of 100 + 10", {0, 0, 0, 0, 10, 10}, 10, 3, 4, 9},
      {"fixed columns", {0, 0, 0, 0, 0, 0, EGridConstraint::FIXED_COLUMN_COUNT, 2}, 5, 2, 3, 5},
      {"fixed rows go column by column",
       {0, 0, 0, 0, 0, 0, EGridConstraint::FIXED_ROW_COUNT, 2},
       7,
       4,
       2,
       7},
      {"a count of zero still makes one column",
       {0, 0, 0, 0, 0, 0, EGridConstraint::FIXED_COLUMN_COUNT, 0},
       3,
       1,
       3,
       3},
      {"no entries", {5, 5, 5, 5, 10, 10, EGridConstraint::FIXED_ROW_COUNT, 2}, 0, 0, 0, 0},
      {"a pitch of zero draws nothing", {0, 0, 0, 0, -100, 0}, 4, 1, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridScrollList grid(scroll, cell, c.layout);
    grid.SetItemCount(c.entries);
    rt.Step();
    EXPECT_EQ(grid.colCount, c.cols);
    EXPECT_EQ(grid.rowCount, c.rows);
    EXPECT_EQ(grid.showingCount(), c.shown);
    // Padding and gaps without entries must not turn into a negative size.
    EXPECT_GE(grid.ContentWidth(), 0);
    EXPECT_GE(grid.ContentHeight(), 0);
    grid.Clear();
    // Both counts drop to zero inside Clear, before a frame is stepped.
    EXPECT_EQ(grid.colCount, 0);
    EXPECT_EQ(grid.rowCount, 0);
    rt.Step();
    grid.Destroy();
  }
  GridScrollList grid(scroll, cell, GridLayoutSettings{0, 0, 0, 0, 10, 10});
  grid.SetItemCount(40);
  rt.Step();
  grid.ScrollToItem(13);  // row 4 of 3 columns
  EXPECT_FLOAT_EQ(grid.content()->anchoredPosition().y, 4 * 110);
  grid.ScrollToItem(1000);  // clamped to the last entry, then to the content's end
  rt.Step();
  // The last entry's row starts at 13 * 110 = 1430, but the content is 14 * 110 - 10 = 1530 high,
  // so the position stops at 1230.
  EXPECT_FLOAT_EQ(grid.content()->anchoredPosition().y, grid.ContentHeight() - 300);
  EXPECT_TRUE(grid.CheckItemShowing(39));
}

// The oracle: the entries whose span meets [pos, pos + view), from the first one reaching pos.
std::vector<int> ExpectedShown(const BaseScrollList& list, float pad, float gap, float pos,
                               float view) {
  std::vector<int> out;
  // The sum is kept in double so that rounding does not build up over many entries.
  double y = pad;
  int n = list.ItemCount();
  int i = 0;
  for (; i < n; ++i) {
    double h = list.itemModels()[i]->height;
    // An entry that ends exactly at pos is included, as in the list itself: with heights of 50 and
    // pos 500, entry 9 is the first.
    if (y + h >= pos) break;
    y += h + gap;
  }
  // The lower edge is strict: an entry that starts exactly at pos + view is not shown.
  for (; i < n && y - pos < view; ++i) {
    out.push_back(i);
    y += list.itemModels()[i]->height + gap;
  }
  return out;
}

TEST_F(ScrollListTest, RandomChangesAlwaysShowTheOraclesVisibleRange) {
  // The fixed seed repeats the same changes on each run, so a failing round can be replayed.
  std::mt19937 rng(1234);
  VerticalScrollList list(scroll, prefab, VerticalLayoutSettings{7, 3, 4});
  // Rendered height follows the data, so sizes differ and change after rendering.
  list.SetOnRenderItem([](ScrollListItem* item) {
    // Heights run from 20 to 110 in steps of 15; data 8 gives 8 % 7 = 1 and so 35.
    item->SetHeight(float(20 + std::get<int64_t>(item->data) % 7 * 15));
  });
  list.SetItemCount(60);
  // New entries start at 1000, which keeps them apart from the first 60, numbered 1 to 60.
  int64_t next = 1000;
  for (int round = 0; round < 300; ++round) {
    int n = list.ItemCount();
    switch (rng() % 6) {
      case 0:
        list.Add(next++);
        break;
      case 1:
        // The index can be n itself, which inserts at the end.
        list.Insert(int32_t(rng() % (n + 1)), next++);
        break;
      case 2:
        if (n > 0) list.RemoveAt(int32_t(rng() % n));
        break;
      case 3:
        list.ScrollToPosition(float(rng() % 6000));
        break;
      case 4:
        EventSystem::current().Drag(0, {200, 100}, {200, float(100 + rng() % 150)});
        break;
      case 5:
        // The index runs from -1 to n, one step outside the list at both ends, so clamping is
        // tried too.
        list.ScrollToItem(int32_t(rng() % (n + 2)) - 1);
        break;
    }
    // Sizes settle within a few frames; then the shown set must be the oracle's.
    for (int f = 0; f < 4; ++f) rt.Step();
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<int> shown = Shown(list);
    std::set<int> unique(shown.begin(), shown.end());
    ASSERT_EQ(unique.size(), shown.size()) << "a view shown twice";
    // The oracle takes the position used by the list's own rendering, so both judge the same
    // range.
    float pos = list.contentRenderStartPos;
    ASSERT_EQ(shown, ExpectedShown(list, 7, 4, pos, 300));
    for (size_t k = 1; k < shown.size(); ++k) ASSERT_EQ(shown[k], shown[k - 1] + 1);
    ASSERT_LE(list.recycledCount(), size_t(list.recycleCountLimit));
    // Every shown view sits where its entry starts.
    for (ScrollListItem* item : list.ShowingItems()) {
      // The sign is turned because views hang downwards while ItemStart counts up from the top.
      ASSERT_FLOAT_EQ(-item->rectTransform()->anchoredPosition().y, list.ItemStart(item->index));
    }
  }
}

TEST_F(ScrollListTest, HorizontalListsRunAlongX) {
  GameObject* col = CreateUiObject("col", root);
  col->GetComponent<RectTransform>()->SetSizeDelta({60, 300});
  HorizontalScrollList list(scroll, col, HorizontalLayoutSettings{10, 0, 10});
  list.SetItemCount(10);
  rt.Step();
  // Left padding 10, ten columns of 60 + 10, less the last gap: 700. Entries start at 10, 80, 150
  // and 220, and the fourth is outside the 200 wide view.
  EXPECT_FLOAT_EQ(list.ContentWidth(), 10 + 10 * 70 - 10);
  EXPECT_EQ(Shown(list), (std::vector<int>{0, 1, 2}));
  list.ScrollToPosition(220.0f);
  // The content moves left, so its x is negative, while the entries inside it keep positive x.
  EXPECT_FLOAT_EQ(list.content()->anchoredPosition().x, -220);
  rt.Step();
  // Entry 2 ends at 210, before 220, and entry 6 starts at 430, past the right edge at 420.
  EXPECT_EQ(Shown(list), (std::vector<int>{3, 4, 5}));
  EXPECT_FLOAT_EQ(list.GetCellByIdx(3)->rectTransform()->anchoredPosition().x, 220);
}

}  // namespace
}  // namespace skald

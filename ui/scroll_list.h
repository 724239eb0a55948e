// Recycling scroll lists over a scroll view: any number of entries, views only for the shown
// ones, reused as the list scrolls. Vertical and horizontal lists allow entries of their own
// sizes (measured from the rendered view); a grid uses the template's size for all.
//
// The content and every item view are anchored and pivoted at their top-left corner; items go
// down and right from there, placed by their anchored position.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/ui_event.h"

namespace skald {

// The data of an entry: compared by value.
using ScrollData = std::variant<std::monostate, int64_t, double, bool, std::string>;

struct ScrollListItemModel {
  ScrollData data;
  float height = 0;
  float width = 0;
};

class ScrollListItem : public engine::Behaviour {
 public:
  engine::RectTransform* rectTransform() const { return rect_.get(); }
  bool isFresh = false;
  int32_t index = 0;
  ScrollData data;
  float width() const;
  float height() const;
  void SetWidth(float w);
  void SetHeight(float h);

 protected:
  void Awake() override;

 private:
  engine::Ref<engine::RectTransform> rect_;
};

class ScrollListAdapter : public engine::Behaviour {
 public:
  engine::UIEvent<> onUpdate;

 protected:
  void LateUpdate() override { onUpdate.Invoke(); }
};

enum class EKeepPaddingType : int32_t { NONE = 0, START = 1, END = 2 };

struct UpdateData {
  bool isResizeContent = false;
  bool isRefresh = false;
  EKeepPaddingType keepPaddingType = EKeepPaddingType::NONE;
  engine::UIRect tempLastContentRect;
};

struct VerticalLayoutSettings {
  float paddingTop = 0, paddingBottom = 0, gap = 0;
};
struct HorizontalLayoutSettings {
  float paddingLeft = 0, paddingRight = 0, gap = 0;
};
enum class EGridConstraint : int32_t { FLEXIBLE = 0, FIXED_COLUMN_COUNT = 1, FIXED_ROW_COUNT = 2 };
struct GridLayoutSettings {
  float paddingLeft = 0, paddingRight = 0, paddingTop = 0, paddingBottom = 0;
  float gapX = 0, gapY = 0;
  EGridConstraint constraint = EGridConstraint::FLEXIBLE;
  int32_t constraintCount = 2;
};

struct GridPos {
  int32_t x = 0, y = 0;
  float pixelX = 0, pixelY = 0;
  int32_t index = -1;
  int32_t rowCount = 0, colCount = 0;
  float cellWidth = 0, cellHeight = 0;
  GridPos() = default;
  GridPos(int32_t x, int32_t y, int32_t colCount, int32_t rowCount, float cellW, float cellH);
  void AxisFlip() { index = x * rowCount + y; }
};

class BaseScrollList {
 public:
  using ItemCallback = std::function<void(ScrollListItem*)>;
  // Makes an item view under the content from the template (the default copies the
  // template's rect nodes, images and labels).
  using ItemFactory =
      std::function<engine::GameObject*(engine::GameObject* prefab, engine::RectTransform* parent)>;

  virtual ~BaseScrollList();
  BaseScrollList(const BaseScrollList&) = delete;
  BaseScrollList& operator=(const BaseScrollList&) = delete;

  int32_t recycleCountLimit = 10;

  void Add(ScrollData data);
  // Out of range (below 0, above the count): nothing changes, one error line.
  void Insert(int32_t index, ScrollData data);
  void RemoveAt(int32_t index);
  bool Remove(const ScrollData& data);
  void Clear();
  void SetItemCount(int32_t count);
  int32_t ItemCount() const { return int32_t(_itemModels.size()); }
  virtual void ScrollToItem(int32_t index) = 0;
  void ScrollToPosition(engine::Vec2 position);
  engine::Vec2 GetDistanceToEnd() const;
  bool CheckItemShowing(int32_t index) const;
  ScrollListItem* GetCellByIdx(int32_t idx) const;
  float ContentWidth() const;
  float ContentHeight() const;

  engine::UIEvent<ScrollListItem*> onItemBeforeReuse;
  engine::UIEvent<ScrollListItem*> onRenderItem;
  engine::UIEvent<> onRebuildContent;
  engine::UIEvent<> onRefresh;
  void SetOnRenderItem(ItemCallback cb);
  void SetOnItemBeforeReuse(ItemCallback cb);
  void SetOnRebuildContent(std::function<void()> cb);
  void SetOnRefresh(std::function<void()> cb);
  void SetItemFactory(ItemFactory f) { factory_ = std::move(f); }

  void MarkDirty(bool isResizeContent, EKeepPaddingType keepPaddingType = EKeepPaddingType::NONE);
  void OnScroll(engine::Vec2 v);
  // Stops listening to the scroll view and the frame hook.
  void Destroy();
  // The per-frame work (called by the adapter after all per-frame updates).
  void Update();

  engine::ScrollRect* scrollRect() const { return scrollRect_.get(); }
  engine::RectTransform* content() const { return content_.get(); }
  engine::Vec2 itemDefaultfSize;
  engine::Vec2 viewportSize;
  engine::Vec2 scrollPos;
  float contentRenderStartPos = 0;
  int32_t lastStartIndex = 0;
  const std::vector<std::shared_ptr<ScrollListItemModel>>& itemModels() const {
    return _itemModels;
  }
  size_t showingCount() const { return _showingItems.size(); }
  size_t recycledCount() const { return _recycledItems.size(); }
  // Shown views, by entry index (tests, scripts).
  std::vector<ScrollListItem*> ShowingItems() const;

 protected:
  using ShowMap =
      std::unordered_map<std::shared_ptr<ScrollListItemModel>, engine::Ref<ScrollListItem>>;
  BaseScrollList(engine::ScrollRect* scrollRect, engine::GameObject* itemPrefab);
  virtual void ResizeContent(UpdateData& data) = 0;
  virtual void Refresh(UpdateData& data, int32_t* start) = 0;
  virtual bool AdjustmentItemSize(ScrollListItem* item, ScrollListItemModel& model) = 0;
  virtual void OnCleared() {}
  // Sizes of the entries changed: cached sums must be rebuilt.
  virtual void SizesChanged() {}

  ScrollListItem* CreateItem(const std::shared_ptr<ScrollListItemModel>& model, int32_t index,
                             ShowMap& previous);
  void RecycleUselessItems(ShowMap& views);
  void RenderItem(ScrollListItem* item, bool fresh);
  void SetContentSize(float width, float height);

  UpdateData _updateData;
  engine::Ref<engine::ScrollRect> scrollRect_;
  engine::Ref<engine::RectTransform> content_;
  engine::Ref<engine::GameObject> itemPrefab_;
  std::vector<std::shared_ptr<ScrollListItemModel>> _itemModels;
  ShowMap _showingItems;
  std::vector<engine::Ref<ScrollListItem>> _recycledItems;
  engine::Ref<ScrollListAdapter> _proxy;

 private:
  // Changes asked for while Update runs (from the callbacks) wait until it has finished.
  bool Defer(std::function<void()> change);
  int scroll_listener_ = 0;
  int update_listener_ = 0;
  bool updating_ = false;
  std::vector<std::function<void()>> deferred_;
  ItemFactory factory_;
};

// Vertical and horizontal lists share one walk along their axis.
class LinearScrollList : public BaseScrollList {
 public:
  void ScrollToItem(int32_t index) override;
  // Offset of entry `index` along the axis from the content's start (padding included).
  float ItemStart(int32_t index);

 protected:
  LinearScrollList(engine::ScrollRect* scrollRect, engine::GameObject* itemPrefab, bool vertical,
                   float padStart, float padEnd, float gap);
  void ResizeContent(UpdateData& data) override;
  void Refresh(UpdateData& data, int32_t* start) override;
  bool AdjustmentItemSize(ScrollListItem* item, ScrollListItemModel& model) override;
  void SizesChanged() override { sums_valid_ = false; }

 private:
  float Size(const ScrollListItemModel& m) const { return vertical_ ? m.height : m.width; }
  void BuildSums();
  int32_t FirstShown(float start);
  bool vertical_;
  float pad_start_, pad_end_, gap_;
  // prefix_[i]: the sum of (size + gap) over the entries before i.
  std::vector<double> prefix_;
  bool sums_valid_ = false;
  bool monotonic_ = true;
};

class VerticalScrollList : public LinearScrollList {
 public:
  VerticalScrollList(engine::ScrollRect* scrollRect, engine::GameObject* itemPrefab,
                     std::optional<VerticalLayoutSettings> layout = std::nullopt);
  const VerticalLayoutSettings layout;
  void ScrollToPosition(float y) { BaseScrollList::ScrollToPosition({0, y}); }
};

class HorizontalScrollList : public LinearScrollList {
 public:
  HorizontalScrollList(engine::ScrollRect* scrollRect, engine::GameObject* itemPrefab,
                       std::optional<HorizontalLayoutSettings> layout = std::nullopt);
  const HorizontalLayoutSettings layout;
  void ScrollToPosition(float x) { BaseScrollList::ScrollToPosition({x, 0}); }
};

class GridScrollList : public BaseScrollList {
 public:
  GridScrollList(engine::ScrollRect* scrollRect, engine::GameObject* itemPrefab,
                 std::optional<GridLayoutSettings> layout = std::nullopt);
  GridLayoutSettings layout;
  int32_t rowCount = 0;
  int32_t colCount = 0;
  void ScrollToItem(int32_t index) override;
  void ScrollToPosition(float x, float y) { BaseScrollList::ScrollToPosition({x, y}); }

 protected:
  void ResizeContent(UpdateData& data) override;
  void Refresh(UpdateData& data, int32_t* start) override;
  bool AdjustmentItemSize(ScrollListItem* item, ScrollListItemModel& model) override;
  void OnCleared() override { rowCount = colCount = 0; }

 private:
  // Columns and rows for `n` entries in the current viewport; the pitch as well.
  void Counts(int32_t n, int32_t* cols, int32_t* rows);
  float _bigW = 0, _bigH = 0;
};

// Scroll views that carry their list's configuration; the list is made on first GetList().
class ComVerticalScrollList : public engine::Behaviour {
 public:
  engine::Ref<engine::GameObject> itemPrefab;
  VerticalLayoutSettings layout;
  VerticalScrollList* GetList();

 protected:
  void OnDestroy() override { list_.reset(); }

 private:
  std::unique_ptr<VerticalScrollList> list_;
};

class ComHorizontalScrollList : public engine::Behaviour {
 public:
  engine::Ref<engine::GameObject> itemPrefab;
  HorizontalLayoutSettings layout;
  HorizontalScrollList* GetList();

 protected:
  void OnDestroy() override { list_.reset(); }

 private:
  std::unique_ptr<HorizontalScrollList> list_;
};

class ComGridScrollList : public engine::Behaviour {
 public:
  engine::Ref<engine::GameObject> itemPrefab;
  GridLayoutSettings layout;
  GridScrollList* GetList();

 protected:
  void OnDestroy() override { list_.reset(); }

 private:
  std::unique_ptr<GridScrollList> list_;
};

}  // namespace skald

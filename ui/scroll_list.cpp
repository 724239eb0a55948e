// Recycling scroll lists.
#include "ui/scroll_list.h"

#include <algorithm>
#include <cmath>

#include "core/logger.h"
#include "engine/ui/ui_factory.h"

namespace skald {

using engine::RectTransform;
using engine::Vec2;

// Shows long lists in a scroll view with a small set of item views. Edits to the entries and
// scrolling only mark the list dirty; the adapter's late update then calls Update(), which resizes
// the content first and places the visible entries second. Views that drop out of sight go to a
// pool, from which CreateItem() takes them again. Linear lists find the first visible entry
// through running sums of sizes, while grids compute it from a fixed cell pitch. Edits made from
// callbacks during Update() are queued and replayed at its end.
float ScrollListItem::width() const {
  return rect_ ? rect_->size().x : 0;
}
float ScrollListItem::height() const {
  return rect_ ? rect_->size().y : 0;
}
// Writes only on a real change, so setting the same width again does not touch the rectangle.
void ScrollListItem::SetWidth(float w) {
  if (rect_ && rect_->size().x != w)
    rect_->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, w);
}
void ScrollListItem::SetHeight(float h) {
  if (rect_ && rect_->size().y != h)
    rect_->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, h);
}
// rect_ is set here and nowhere else; before this has run, width() and height() return 0 and the
// setters do nothing.
void ScrollListItem::Awake() {
  rect_ = engine::EnsureRect(gameObject());
}

GridPos::GridPos(int32_t ux, int32_t uy, int32_t cols, int32_t rows, float cellW, float cellH)
    : rowCount(rows), colCount(cols), cellWidth(cellW), cellHeight(cellH) {
  // A grid without columns or rows keeps the defaults: cell 0, 0 and index -1.
  if (cols == 0 || rows == 0) return;
  x = std::min(ux, cols - 1);
  y = std::min(uy, rows - 1);
  pixelX = float(ux) * cellW;
  pixelY = float(uy) * cellH;
  index = uy * cols + ux;
}

// --- BaseScrollList ---

BaseScrollList::BaseScrollList(engine::ScrollRect* sr, engine::GameObject* prefab)
    : scrollRect_(sr), itemPrefab_(prefab) {
  if (!sr) {
    Logger::LogError("ScrollList: no scroll view given");
    return;
  }
  content_ = sr->content();
  if (RectTransform* c = content_.get()) {
    // The size is read before the anchors move and written back after, so that the content keeps
    // its size under the new top-left anchoring.
    Vec2 size = c->size();
    c->SetAnchors({0, 1}, {0, 1});
    c->SetPivot({0, 1});
    c->SetSizeDelta(size);
    c->SetAnchoredPosition({0, 0});
  } else {
    Logger::LogError("ScrollList: the scroll view {0} has no content", sr->gameObject()->name());
  }
  if (prefab) {
    // This size is given to each new entry and is the cell size of a grid. The template itself is
    // then hidden, as only its copies are shown.
    if (auto* r = prefab->GetComponent<RectTransform>()) itemDefaultfSize = r->size();
    prefab->SetActive(false);
  } else {
    Logger::LogError("ScrollList: no item template given");
  }
  scrollPos = {0, 1};
  auto* proxy = sr->GetComponent<ScrollListAdapter>();
  if (!proxy) proxy = sr->gameObject()->AddComponent<ScrollListAdapter>();
  _proxy = proxy;
  // Both listeners capture this, so they must be removed before the list goes away; the destructor
  // does so through Destroy().
  update_listener_ = proxy->onUpdate.AddListener([this] { Update(); });
  scroll_listener_ = sr->onValueChanged.AddListener([this](Vec2 v) { OnScroll(v); });
}

BaseScrollList::~BaseScrollList() {
  Destroy();
}

// Can be called more than once: the ids are zeroed at the end, and a scroll view or adapter that
// is already gone is skipped.
void BaseScrollList::Destroy() {
  if (engine::ScrollRect* sr = scrollRect_.get(); sr && scroll_listener_) {
    sr->onValueChanged.RemoveListener(scroll_listener_);
  }
  if (ScrollListAdapter* p = _proxy.get(); p && update_listener_) {
    p->onUpdate.RemoveListener(update_listener_);
  }
  scroll_listener_ = update_listener_ = 0;
}

// Returns true when the change was queued, and the caller must then return at once. On replay
// updating_ is false, so the same call passes through here and takes effect.
bool BaseScrollList::Defer(std::function<void()> change) {
  if (!updating_) return false;
  deferred_.push_back(std::move(change));
  return true;
}

void BaseScrollList::Add(ScrollData data) {
  if (Defer([this, data] { Add(data); })) return;
  auto m = std::make_shared<ScrollListItemModel>();
  m->data = std::move(data);
  m->height = itemDefaultfSize.y;
  m->width = itemDefaultfSize.x;
  _itemModels.push_back(std::move(m));
  SizesChanged();
  MarkDirty(true);
}

void BaseScrollList::Insert(int32_t index, ScrollData data) {
  if (Defer([this, index, data] { Insert(index, data); })) return;
  // The check comes after Defer(), so a queued insert is judged by the entry count at the time it
  // is replayed. An index equal to the count appends.
  if (index < 0 || index > ItemCount()) {
    Logger::LogError("ScrollList.Insert: index {0} is outside 0..{1}; nothing inserted", index,
                     ItemCount());
    return;
  }
  auto m = std::make_shared<ScrollListItemModel>();
  m->data = std::move(data);
  m->height = itemDefaultfSize.y;
  m->width = itemDefaultfSize.x;
  _itemModels.insert(_itemModels.begin() + index, std::move(m));
  SizesChanged();
  // An entry added at or before the first shown one pushes the rest along. END makes a linear list
  // move its scroll position by the same amount, so the visible entries stay where they are.
  MarkDirty(true, index <= lastStartIndex ? EKeepPaddingType::END : EKeepPaddingType::NONE);
}

void BaseScrollList::RemoveAt(int32_t index) {
  if (Defer([this, index] { RemoveAt(index); })) return;
  if (index < 0 || index >= ItemCount()) {
    Logger::LogError("ScrollList.RemoveAt: index {0} is outside 0..{1}; nothing removed", index,
                     ItemCount() - 1);
    return;
  }
  _itemModels.erase(_itemModels.begin() + index);
  SizesChanged();
  MarkDirty(true, lastStartIndex >= index ? EKeepPaddingType::END : EKeepPaddingType::NONE);
}

// Removes the first entry with equal data and leaves later duplicates. During Update() it returns
// true at once, and the queued call searches again by value because indexes may have shifted by
// then.
bool BaseScrollList::Remove(const ScrollData& data) {
  auto it = std::find_if(_itemModels.begin(), _itemModels.end(),
                         [&](const auto& m) { return m->data == data; });
  if (it == _itemModels.end()) return false;
  if (Defer([this, data] { Remove(data); })) return true;
  RemoveAt(int32_t(it - _itemModels.begin()));
  return true;
}

void BaseScrollList::Clear() {
  if (Defer([this] { Clear(); })) return;
  // Drops pending requests too, such as a kept scroll position that refers to the old entries.
  _updateData = {};
  _recycledItems.clear();
  _showingItems.clear();
  _itemModels.clear();
  if (RectTransform* c = content_.get()) {
    engine::Transform* t = c->transform();
    // Gathers the item views under the content, shown or pooled, into the pool. Both collections
    // were emptied above, so no view gets in twice. recycleCountLimit is not applied here.
    for (int i = t->childCount() - 1; i >= 0; --i) {
      engine::GameObject* child = t->GetChild(i)->gameObject();
      if (child->destroyed()) continue;
      if (auto* item = child->GetComponent<ScrollListItem>()) {
        child->SetActive(false);
        _recycledItems.push_back(item);
      }
    }
  }
  OnCleared();
  SizesChanged();
  MarkDirty(true);
}

// Replaces all entries with the numbers 1 to count: a count of 3 gives data 1, 2, 3 at indexes 0,
// 1, 2. Zero or a negative count leaves the list empty.
void BaseScrollList::SetItemCount(int32_t count) {
  if (Defer([this, count] { SetItemCount(count); })) return;
  Clear();
  _itemModels.reserve(size_t(std::max(count, 0)));
  for (int32_t i = 1; i <= count; ++i) Add(int64_t(i));
}

void BaseScrollList::ScrollToPosition(Vec2 position) {
  RectTransform* c = content_.get();
  engine::ScrollRect* sr = scrollRect_.get();
  if (!c || !sr) return;
  Vec2 view = sr->viewport() ? sr->viewport()->size() : Vec2{};
  Vec2 size = c->size();
  // Limits the target to the content size set by the last Update(): with content 1000 high and a
  // view of 400, a request for 900 ends at 600.
  float x = std::clamp(position.x, 0.0f, std::max(0.0f, size.x - view.x));
  float y = std::clamp(position.y, 0.0f, std::max(0.0f, size.y - view.y));
  // Scrolling right moves the content left, hence the negative x; scrolling down moves it up,
  // which is positive y.
  c->SetAnchoredPosition({-x, y});
  MarkDirty(false);
}

// Uses the viewport size stored by the last Update(). Content 1000 high, scrolled by 250 in a view
// of 400, has 350 left. Pulling past the start counts as no scroll, and past the end gives 0.
Vec2 BaseScrollList::GetDistanceToEnd() const {
  RectTransform* c = content_.get();
  if (!c) return {};
  Vec2 ap = c->anchoredPosition();
  Vec2 size = c->size();
  return {std::max(0.0f, size.x - viewportSize.x + std::min(ap.x, 0.0f)),
          std::max(0.0f, size.y - viewportSize.y - std::max(ap.y, 0.0f))};
}

bool BaseScrollList::CheckItemShowing(int32_t index) const {
  return GetCellByIdx(index) != nullptr;
}

// Walks the shown views, so an entry that exists but is out of sight gives null. Called from a
// render callback, it sees just the entries already placed in that pass.
ScrollListItem* BaseScrollList::GetCellByIdx(int32_t idx) const {
  for (const auto& [model, ref] : _showingItems) {
    if (ScrollListItem* v = ref.get(); v && v->index == idx) return v;
  }
  return nullptr;
}

std::vector<ScrollListItem*> BaseScrollList::ShowingItems() const {
  std::vector<ScrollListItem*> out;
  for (const auto& [model, ref] : _showingItems) {
    if (ScrollListItem* v = ref.get()) out.push_back(v);
  }
  // The map has no useful order, so the views are sorted by entry index.
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->index < b->index; });
  return out;
}

float BaseScrollList::ContentWidth() const {
  return content_ ? content_->size().x : 0;
}
float BaseScrollList::ContentHeight() const {
  return content_ ? content_->size().y : 0;
}

// Replaces every listener on the event, including those added to it directly; an empty callback
// just clears them. The three setters below work the same way.
void BaseScrollList::SetOnRenderItem(ItemCallback cb) {
  onRenderItem.RemoveAllListeners();
  if (cb) onRenderItem.AddListener(std::move(cb));
}
void BaseScrollList::SetOnItemBeforeReuse(ItemCallback cb) {
  onItemBeforeReuse.RemoveAllListeners();
  if (cb) onItemBeforeReuse.AddListener(std::move(cb));
}
void BaseScrollList::SetOnRebuildContent(std::function<void()> cb) {
  onRebuildContent.RemoveAllListeners();
  if (cb) onRebuildContent.AddListener(std::move(cb));
}
void BaseScrollList::SetOnRefresh(std::function<void()> cb) {
  onRefresh.RemoveAllListeners();
  if (cb) onRefresh.AddListener(std::move(cb));
}

// Requests add up until the next Update(): a plain refresh cancels neither a pending resize nor a
// pending keep type.
void BaseScrollList::MarkDirty(bool isResizeContent, EKeepPaddingType keep) {
  _updateData.isRefresh = true;
  _updateData.isResizeContent = _updateData.isResizeContent || isResizeContent;
  if (keep != EKeepPaddingType::NONE) _updateData.keepPaddingType = keep;
}

void BaseScrollList::OnScroll(Vec2) {
  MarkDirty(false);
}

void BaseScrollList::Update() {
  if (updating_ || !content_ || !scrollRect_) return;
  updating_ = true;
  // The request is copied and cleared before any callback runs, so marks made by callbacks are
  // kept for the next Update() instead of being wiped.
  UpdateData data = _updateData;
  _updateData.isRefresh = false;
  _updateData.isResizeContent = false;
  _updateData.keepPaddingType = EKeepPaddingType::NONE;
  engine::RectTransform* vp = scrollRect_->viewport();
  viewportSize = vp ? vp->size() : Vec2{};
  if (viewportSize == Vec2{0, 0}) {
    // Waits for a laid-out viewport.
    _updateData.isRefresh = _updateData.isRefresh || data.isRefresh;
    // The request is put back so that the next Update() tries again.
    _updateData.isResizeContent = _updateData.isResizeContent || data.isResizeContent;
    if (data.keepPaddingType != EKeepPaddingType::NONE &&
        _updateData.keepPaddingType == EKeepPaddingType::NONE) {
      _updateData.keepPaddingType = data.keepPaddingType;
      _updateData.tempLastContentRect = data.tempLastContentRect;
    }
  } else {
    if (data.isResizeContent) {
      // The old rectangle is saved before resizing; Refresh() needs it to work out how much the
      // content grew. Resizing must come first, as Refresh() relies on the new content size and
      // grid counts.
      data.tempLastContentRect = content_->rect();
      ResizeContent(data);
      onRebuildContent.Invoke();
    }
    if (data.isRefresh) {
      int32_t start = 0;
      Refresh(data, &start);
      lastStartIndex = start;
      onRefresh.Invoke();
    }
    bool changed = false;
    // Runs even without a refresh, since a view can change size at any time. The walk does not
    // stop at the first change, so all new sizes are recorded before one rebuild is requested for
    // the next Update().
    for (auto& [model, ref] : _showingItems) {
      if (ScrollListItem* v = ref.get(); v && AdjustmentItemSize(v, *model)) changed = true;
    }
    if (changed) {
      SizesChanged();
      MarkDirty(true);
    }
  }
  // Must be cleared before the replay, or each queued change would queue itself again.
  updating_ = false;
  auto later = std::move(deferred_);
  deferred_.clear();
  for (auto& change : later) change();
}

void BaseScrollList::RenderItem(ScrollListItem* item, bool fresh) {
  item->isFresh = fresh;
  onRenderItem.Invoke(item);
}

// Finds a view for the entry in order of cost: the one it had in the last pass, a pooled one
// already showing the same index and data, the longest-pooled one, and last a new one. Models are
// matched by pointer, so entries with equal data still get separate views.
ScrollListItem* BaseScrollList::CreateItem(const std::shared_ptr<ScrollListItemModel>& model,
                                           int32_t index, ShowMap& previous) {
  if (auto it = previous.find(model); it != previous.end()) {
    ScrollListItem* v = it->second.get();
    // A view kept at the same index is returned without a render callback. If its index changed,
    // it stays in previous and goes to the pool. Erasing it here keeps RecycleUselessItems() from
    // hiding it.
    if (v && v->index == index) {
      previous.erase(it);
      return v;
    }
  }
  // Drops references to destroyed views, as the code below uses pooled items without a null check.
  std::erase_if(_recycledItems, [](const engine::Ref<ScrollListItem>& r) { return !r; });
  ScrollListItem* item = nullptr;
  if (_recycledItems.empty()) {
    engine::GameObject* prefab = itemPrefab_.get();
    engine::GameObject* go = nullptr;
    // A factory that returns null falls back to cloning the template, and without a template a
    // plain object is made.
    if (factory_) go = factory_(prefab, content_.get());
    if (!go && prefab) go = engine::CloneUiObject(prefab, content_.get());
    if (!go) go = engine::CreateUiObject("item", content_.get());
    go->SetActive(true);
    item = go->GetComponent<ScrollListItem>();
    if (!item) item = go->AddComponent<ScrollListItem>();
    RectTransform* r = item->rectTransform();
    r->SetAnchors({0, 1}, {0, 1});
    r->SetPivot({0, 1});
  } else {
    for (size_t i = _recycledItems.size(); i-- > 0;) {
      ScrollListItem* r = _recycledItems[i].get();
      // This view already holds the right content, so it is rendered with isFresh false and its
      // size is left alone.
      if (r->index == index && r->data == model->data) {
        _recycledItems.erase(_recycledItems.begin() + ptrdiff_t(i));
        r->gameObject()->SetActive(true);
        RenderItem(r, false);
        return r;
      }
    }
    item = _recycledItems.front().get();
    _recycledItems.erase(_recycledItems.begin());
    // The item still carries its old index and data here, so listeners can release what belonged
    // to the previous entry.
    onItemBeforeReuse.Invoke(item);
  }
  item->gameObject()->SetName("item_" + std::to_string(index));
  item->index = index;
  item->data = model->data;
  // The stored size is applied before rendering, so a size set by a render callback wins and is
  // measured afterwards.
  item->SetWidth(model->width);
  item->SetHeight(model->height);
  item->gameObject()->SetActive(true);
  RenderItem(item, true);
  return item;
}

void BaseScrollList::RecycleUselessItems(ShowMap& views) {
  std::vector<ScrollListItem*> left;
  for (auto& [model, ref] : views) {
    if (ScrollListItem* v = ref.get()) left.push_back(v);
  }
  // Sorted because map order is arbitrary and the limit decides who stays: with an empty pool, a
  // limit of 10 and 12 views left, the 10 lowest indexes are pooled and 2 destroyed.
  std::sort(left.begin(), left.end(), [](auto* a, auto* b) { return a->index < b->index; });
  for (ScrollListItem* v : left) {
    if (int32_t(_recycledItems.size()) < recycleCountLimit) {
      v->gameObject()->SetActive(false);
      _recycledItems.push_back(v);
    } else {
      engine::GameObject::Destroy(v->gameObject());
    }
  }
  views.clear();
}

void BaseScrollList::SetContentSize(float width, float height) {
  RectTransform* c = content_.get();
  if (!c) return;
  c->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, width);
  c->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, height);
}

// --- LinearScrollList ---

LinearScrollList::LinearScrollList(engine::ScrollRect* sr, engine::GameObject* prefab,
                                   bool vertical, float padStart, float padEnd, float gap)
    : BaseScrollList(sr, prefab),
      vertical_(vertical),
      pad_start_(padStart),
      pad_end_(padEnd),
      gap_(gap) {}

// Builds one more sum than there are entries: sizes 50 and 70 with gap 10 give 0, 60, 140. The gap
// after the last entry is included.
void LinearScrollList::BuildSums() {
  if (sums_valid_ && prefix_.size() == _itemModels.size() + 1) return;
  size_t n = _itemModels.size();
  prefix_.resize(n + 1);
  prefix_[0] = 0;
  monotonic_ = true;
  for (size_t i = 0; i < n; ++i) {
    double s = Size(*_itemModels[i]);
    // A negative gap larger than an entry makes the far edges run backwards, which rules out
    // binary search in FirstShown().
    if (s + gap_ < 0) monotonic_ = false;
    prefix_[i + 1] = prefix_[i] + s + gap_;
  }
  sums_valid_ = true;
}

float LinearScrollList::ItemStart(int32_t index) {
  BuildSums();
  // The count itself is allowed and gives the point after the last entry and its gap.
  index = std::clamp(index, 0, ItemCount());
  return float(pad_start_ + prefix_[size_t(index)]);
}

int32_t LinearScrollList::FirstShown(float start) {
  BuildSums();
  int32_t n = ItemCount();
  // The first entry whose far edge reaches the start: pad + prefix[i] + size_i >= start.
  auto reaches = [&](int32_t i) {
    return pad_start_ + prefix_[size_t(i)] + Size(*_itemModels[size_t(i)]) >= start;
  };
  // Overlapping entries need a plain scan. Otherwise far edges never decrease and halving works:
  // with sizes 50 and 70, gap 10 and no padding, start 50 gives entry 0 and start 55 gives entry
  // 1. If no entry reaches, the result is n.
  if (!monotonic_) {
    for (int32_t i = 0; i < n; ++i) {
      if (reaches(i)) return i;
    }
    return n;
  }
  int32_t lo = 0, hi = n;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (reaches(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

void LinearScrollList::ResizeContent(UpdateData&) {
  BuildSums();
  size_t n = _itemModels.size();
  double along = pad_start_ + pad_end_;
  // Takes off the gap behind the last entry: sizes 50 and 70, gap 10 and padding 5 + 5 give 10 +
  // 140 - 10 = 130. An empty list is just its padding.
  if (n > 0) along += prefix_[n] - gap_;
  float length = float(std::max(0.0, along));
  if (vertical_) {
    SetContentSize(viewportSize.x, length);
  } else {
    SetContentSize(length, viewportSize.y);
  }
}

void LinearScrollList::Refresh(UpdateData& data, int32_t* start) {
  RectTransform* c = content_.get();
  Vec2 ap = c->anchoredPosition();
  Vec2 size = c->size();
  float content_len = vertical_ ? size.y : size.x;
  float view_len = vertical_ ? viewportSize.y : viewportSize.x;
  if (data.keepPaddingType == EKeepPaddingType::END) {
    float old_len = vertical_ ? data.tempLastContentRect.height : data.tempLastContentRect.width;
    // Shifts the last rendered position by the growth of the content: 1000 growing to 1050 at
    // position 200 gives 250. A removal gives a negative shift.
    float v = content_len - old_len + contentRenderStartPos;
    if (vertical_) {
      ap.y = v;
    } else {
      ap.x = -v;
    }
    c->SetAnchoredPosition(ap);
  }
  float pos = vertical_ ? ap.y : -ap.x;
  // Dragging past either end is treated as resting at that end, so the edge entries stay shown.
  pos = std::max(pos, 0.0f);
  pos = std::min(pos, std::max(0.0f, content_len - view_len));
  contentRenderStartPos = pos;
  int32_t first = FirstShown(pos);
  *start = first;
  ShowMap previous;
  // What remains in previous after the loop is no longer visible and gets recycled.
  previous.swap(_showingItems);
  int32_t n = ItemCount();
  double y = first < n ? pad_start_ + prefix_[size_t(first)] : 0;
  // Stops at the first entry beyond the view: entries of 100 without gap, position 130 and view
  // 250 show entries 1, 2 and 3, as entry 4 starts at 400, past 380.
  for (int32_t i = first; i < n && y - pos < view_len; ++i) {
    const auto& model = _itemModels[size_t(i)];
    ScrollListItem* item = CreateItem(model, i, previous);
    _showingItems[model] = item;
    if (vertical_) {
      item->rectTransform()->SetAnchoredPosition({0, float(-y)});
      // Uses the view's actual size, since rendering may have changed it; the stored sums catch up
      // at the next Update().
      y += item->height() + gap_;
    } else {
      item->rectTransform()->SetAnchoredPosition({float(y), 0});
      y += item->width() + gap_;
    }
  }
  RecycleUselessItems(previous);
}

// Copies a changed size along the axis into the model. Returning true makes Update() drop the sums
// and lay out again.
bool LinearScrollList::AdjustmentItemSize(ScrollListItem* item, ScrollListItemModel& model) {
  float measured = vertical_ ? item->height() : item->width();
  float& stored = vertical_ ? model.height : model.width;
  if (measured == stored) return false;
  stored = measured;
  return true;
}

void LinearScrollList::ScrollToItem(int32_t index) {
  int32_t n = ItemCount();
  // Out-of-range indexes go to the nearest entry. One near the end may not reach the view's start,
  // because the scroll position is limited to the content.
  index = n == 0 ? 0 : std::clamp(index, 0, n - 1);
  float position = ItemStart(index);
  BaseScrollList::ScrollToPosition(vertical_ ? Vec2{0, position} : Vec2{position, 0});
}

// The base is built before the layout member, so the padding and gap are read from the argument.
VerticalScrollList::VerticalScrollList(engine::ScrollRect* sr, engine::GameObject* prefab,
                                       std::optional<VerticalLayoutSettings> l)
    : LinearScrollList(sr, prefab, true, l.value_or(VerticalLayoutSettings{}).paddingTop,
                       l.value_or(VerticalLayoutSettings{}).paddingBottom,
                       l.value_or(VerticalLayoutSettings{}).gap),
      layout(l.value_or(VerticalLayoutSettings{})) {}

HorizontalScrollList::HorizontalScrollList(engine::ScrollRect* sr, engine::GameObject* prefab,
                                           std::optional<HorizontalLayoutSettings> l)
    : LinearScrollList(sr, prefab, false, l.value_or(HorizontalLayoutSettings{}).paddingLeft,
                       l.value_or(HorizontalLayoutSettings{}).paddingRight,
                       l.value_or(HorizontalLayoutSettings{}).gap),
      layout(l.value_or(HorizontalLayoutSettings{})) {}

// --- GridScrollList ---

GridScrollList::GridScrollList(engine::ScrollRect* sr, engine::GameObject* prefab,
                               std::optional<GridLayoutSettings> l)
    : BaseScrollList(sr, prefab), layout(l.value_or(GridLayoutSettings{})) {}

void GridScrollList::Counts(int32_t n, int32_t* cols, int32_t* rows) {
  // The pitch is one cell plus one gap; it is recomputed on each call because the template size
  // and layout can be changed from outside.
  _bigW = itemDefaultfSize.x + layout.gapX;
  _bigH = itemDefaultfSize.y + layout.gapY;
  switch (layout.constraint) {
    // With 7 entries and a count of 3 there are 3 columns and (7 - 1) / 3 + 1 = 3 rows. Fewer
    // entries than the count shrink the columns, and a count below 1 acts as 1.
    case EGridConstraint::FIXED_COLUMN_COUNT:
      *cols = n >= 1 ? std::max(1, std::min(n, layout.constraintCount)) : 0;
      *rows = n >= 1 ? (n - 1) / *cols + 1 : 0;
      break;
    case EGridConstraint::FIXED_ROW_COUNT:
      *rows = n >= 1 ? std::max(1, std::min(n, layout.constraintCount)) : 0;
      *cols = n >= 1 ? (n - 1) / *rows + 1 : 0;
      break;
    default: {
      // One gap is added back because the last column has none: view 320, padding 10 + 10, cell 90
      // and gap 10 give 310 / 100, so 3 columns. At least one column is kept however narrow the
      // view.
      double fit = _bigW > 0 ? std::trunc((viewportSize.x - layout.paddingLeft -
                                           layout.paddingRight + layout.gapX) /
                                          _bigW)
                             : 1;
      *cols = int32_t(std::clamp(fit, 1.0, 1e6));
      layout.constraintCount = *cols;
      *rows = n >= 1 ? (n - 1) / *cols + 1 : 0;
      break;
    }
  }
}

void GridScrollList::ResizeContent(UpdateData&) {
  int32_t n = ItemCount();
  Counts(n, &colCount, &rowCount);
  float width_part, height_part;
  if (layout.constraint == EGridConstraint::FLEXIBLE) {
    // A flexible grid spans the viewport, while a fixed one is as wide as its columns.
    width_part = viewportSize.x - layout.paddingLeft - layout.paddingRight;
  } else {
    width_part = float(colCount) * _bigW - layout.gapX;
  }
  height_part = float(rowCount) * _bigH - layout.gapY;
  SetContentSize(layout.paddingLeft + std::max(width_part, 0.0f) + layout.paddingRight,
                 layout.paddingTop + std::max(height_part, 0.0f) + layout.paddingBottom);
}

void GridScrollList::Refresh(UpdateData&, int32_t* start) {
  RectTransform* c = content_.get();
  Vec2 ap = c->anchoredPosition();
  float sx = ap.x > 0 ? 0 : -ap.x;
  float sy = std::max(ap.y, 0.0f);
  *start = 0;
  ShowMap previous;
  previous.swap(_showingItems);
  int32_t n = ItemCount();
  // A pitch of zero or less has no cells to walk.
  if (rowCount >= 1 && colCount >= 1 && _bigW > 0 && _bigH > 0) {
    auto cell = [&](float px, float py) {
      // Limited while still a double, because converting an out-of-range value to int32_t is
      // undefined.
      double cx = std::clamp(std::trunc(double(px) / _bigW), 0.0, 1e9);
      double cy = std::clamp(std::trunc(double(py) / _bigH), 0.0, 1e9);
      return GridPos(int32_t(std::min(cx, double(colCount))),
                     int32_t(std::min(cy, double(rowCount))), colCount, rowCount, _bigW, _bigH);
    };
    GridPos s = cell(sx, sy);
    GridPos e = cell(sx + viewportSize.x, sy + viewportSize.y);
    bool by_column = layout.constraint == EGridConstraint::FIXED_ROW_COUNT;
    // Entries run down the columns here, so the index is x * rowCount + y: column 2, row 1 of 3
    // rows is entry 7.
    if (by_column) s.AxisFlip();
    *start = s.index;
    auto place = [&](int32_t x, int32_t y, int32_t idx) {
      const auto& model = _itemModels[size_t(idx)];
      ScrollListItem* item = CreateItem(model, idx, previous);
      _showingItems[model] = item;
      item->rectTransform()->SetAnchoredPosition(
          {float(x) * _bigW + layout.paddingLeft, -(float(y) * _bigH + layout.paddingTop)});
    };
    if (by_column) {
      for (int32_t x = s.x; x <= e.x; ++x) {
        for (int32_t y = s.y; y <= e.y; ++y) {
          int32_t idx = x * rowCount + y;
          // The index only grows along the inner loop, so the rest of a partly filled column or
          // row can be skipped.
          if (idx < 0 || idx >= n) break;
          place(x, y, idx);
        }
      }
    } else {
      for (int32_t y = s.y; y <= e.y; ++y) {
        for (int32_t x = s.x; x <= e.x; ++x) {
          int32_t idx = y * colCount + x;
          if (idx < 0 || idx >= n) break;
          place(x, y, idx);
        }
      }
    }
  }
  RecycleUselessItems(previous);
}

// Forces views back to the template size, undoing changes made by callbacks. The pitch stays the
// same, so false is returned and no rebuild follows.
bool GridScrollList::AdjustmentItemSize(ScrollListItem* item, ScrollListItemModel&) {
  if (item->width() != itemDefaultfSize.x) item->SetWidth(itemDefaultfSize.x);
  if (item->height() != itemDefaultfSize.y) item->SetHeight(itemDefaultfSize.y);
  return false;
}

void GridScrollList::ScrollToItem(int32_t index) {
  int32_t n = ItemCount();
  int32_t cols = 0, rows = 0;
  if (engine::ScrollRect* sr = scrollRect_.get(); sr && sr->viewport()) {
    // Read anew because this may be called before the first Update().
    viewportSize = sr->viewport()->size();
  }
  // Local counts leave rowCount and colCount as they were last laid out.
  Counts(n, &cols, &rows);
  Vec2 pos{layout.paddingLeft, layout.paddingTop};
  if (n > 0 && cols > 0 && rows > 0) {
    index = std::clamp(index, 0, n - 1);
    int32_t col, row;
    if (layout.constraint == EGridConstraint::FIXED_ROW_COUNT) {
      col = index / rows, row = index % rows;
    } else {
      // With 3 columns, entry 7 is in row 2, column 1; at a pitch of 100 that is 100, 200 plus
      // padding.
      row = index / cols, col = index % cols;
    }
    pos = {float(col) * _bigW + layout.paddingLeft, float(row) * _bigH + layout.paddingTop};
  }
  ScrollToPosition(pos.x, pos.y);
}

// --- components ---

VerticalScrollList* ComVerticalScrollList::GetList() {
  // The list is built once and copies the layout then, so later edits to the component's layout do
  // not reach it. Without a scroll view nothing is stored, and the next call tries again.
  if (!list_) {
    auto* sr = GetComponent<engine::ScrollRect>();
    if (!sr) {
      Logger::LogError("ComVerticalScrollList on {0} has no scroll view", gameObject()->name());
      return nullptr;
    }
    list_ = std::make_unique<VerticalScrollList>(sr, itemPrefab.get(), layout);
  }
  return list_.get();
}

HorizontalScrollList* ComHorizontalScrollList::GetList() {
  if (!list_) {
    auto* sr = GetComponent<engine::ScrollRect>();
    if (!sr) {
      Logger::LogError("ComHorizontalScrollList on {0} has no scroll view", gameObject()->name());
      return nullptr;
    }
    list_ = std::make_unique<HorizontalScrollList>(sr, itemPrefab.get(), layout);
  }
  return list_.get();
}

GridScrollList* ComGridScrollList::GetList() {
  if (!list_) {
    auto* sr = GetComponent<engine::ScrollRect>();
    if (!sr) {
      Logger::LogError("ComGridScrollList on {0} has no scroll view", gameObject()->name());
      return nullptr;
    }
    list_ = std::make_unique<GridScrollList>(sr, itemPrefab.get(), layout);
  }
  return list_.get();
}

}  // namespace skald

// Script bindings of the recycling scroll lists: the list components, the lists they carry
// (reached through their component, so a handle reads as gone with it), the items the lists
// show, and the item callbacks. Item data is nil, a boolean, an integer, a number or a string.
#include "scripting/lua_api.h"
#include "scripting/lua_class.h"
#include "ui/lua_ui.h"
#include "ui/scroll_list.h"

namespace skald::lua {

namespace detail {
// Goes with the Traits specialisation below, which converts the variant itself.
template <>
struct IsSpecial<ScrollData> : std::true_type {};
}  // namespace detail

// Push and Read mirror each other: an empty value is nil, and integers stay apart from
// floating-point numbers, so 3 and 3.0 each come back as the kind they went in. Is must accept the
// same Lua types as Read.
template <>
struct Traits<ScrollData> {
  static void Push(lua_State* L, const ScrollData& d) {
    std::visit(
        [L](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          // The empty alternative needs its own branch. Because the test is constexpr, Traits<V>
          // is not instantiated for std::monostate.
          if constexpr (std::is_same_v<V, std::monostate>) {
            lua_pushnil(L);
          } else {
            Traits<V>::Push(L, v);
          }
        },
        d);
  }
  static ScrollData Read(lua_State* L, int i) {
    switch (lua_type(L, i)) {
      // A missing argument reads the same as an explicit nil.
      case LUA_TNONE:
      case LUA_TNIL:
        return std::monostate{};
      case LUA_TBOOLEAN:
        return lua_toboolean(L, i) != 0;
      case LUA_TNUMBER:
        // The integer test comes first because lua_type reports one number type for both kinds.
        // Going through double would lose digits of integers beyond 2^53.
        if (lua_isinteger(L, i)) return static_cast<int64_t>(lua_tointeger(L, i));
        return static_cast<double>(lua_tonumber(L, i));
      // lua_type looks at the actual type, so the string "12" stays a string and is not turned
      // into a number.
      case LUA_TSTRING:
        return std::string(detail::CheckString(L, i));
      default:
        // This call must not return, as there is no value to give back after it.
        detail::RaiseArgError(L, i, "nil, boolean, number or string");
    }
  }
  static bool Is(lua_State* L, int i) {
    int t = lua_type(L, i);
    return t == LUA_TNONE || t == LUA_TNIL || t == LUA_TBOOLEAN || t == LUA_TNUMBER ||
           t == LUA_TSTRING;
  }
};

namespace {

using Item = ScrollListItem;
using ItemEvent = engine::UIEvent<ScrollListItem*>;

// The members every list has, for each list type.
template <class List>
struct ListMembers {
  static int32_t Count(List& l) { return l.ItemCount(); }
  static void SetCount(List& l, int32_t n) {
    // Checked here so that a negative count from a script ends in an error before it reaches the
    // list.
    if (n < 0) throw std::invalid_argument("an item count is 0 or more");
    l.SetItemCount(n);
  }
  static void Add(List& l, ScrollData d) { l.Add(std::move(d)); }
  static void Insert(List& l, int32_t i, ScrollData d) {
    // An index equal to the count is allowed and means the end: with 3 items, 0 to 3 are valid
    // places here, while RemoveAt takes 0 to 2.
    if (i < 0 || i > l.ItemCount()) throw std::out_of_range("no place " + std::to_string(i));
    l.Insert(i, std::move(d));
  }
  static void RemoveAt(List& l, int32_t i) {
    if (i < 0 || i >= l.ItemCount()) throw std::out_of_range("no item " + std::to_string(i));
    l.RemoveAt(i);
  }
  static bool Remove(List& l, ScrollData d) { return l.Remove(d); }
  static void Clear(List& l) { l.Clear(); }
  static void ScrollToItem(List& l, int32_t i) { l.ScrollToItem(i); }
  static bool Showing(List& l, int32_t i) { return l.CheckItemShowing(i); }
  static Item* Cell(List& l, int32_t i) { return l.GetCellByIdx(i); }
  static void MarkDirty(List& l, bool resize) { l.MarkDirty(resize); }
  static int32_t Limit(List& l) { return l.recycleCountLimit; }
  // Unlike a negative item count, a negative limit is not an error: -5 is stored as 0.
  static void SetLimit(List& l, int32_t n) { l.recycleCountLimit = n < 0 ? 0 : n; }
  static void OnRender(List& l, std::function<void(Item*)> cb) { l.SetOnRenderItem(std::move(cb)); }
  static void OnReuse(List& l, std::function<void(Item*)> cb) {
    l.SetOnItemBeforeReuse(std::move(cb));
  }
  static void OnRebuild(List& l, std::function<void()> cb) { l.SetOnRebuildContent(std::move(cb)); }
  static void OnRefresh(List& l, std::function<void()> cb) { l.SetOnRefresh(std::move(cb)); }
  static float Width(List& l) { return l.ContentWidth(); }
  static float Height(List& l) { return l.ContentHeight(); }
};

// One registration serves the three list types, so scripts see the same member names on each. The
// "template" keyword in the chain is required because the type of the chain depends on List.
template <class List>
void RegisterList(const char* name) {
  using M = ListMembers<List>;
  Class<List>(name)
      .template Property<&M::Count, &M::SetCount>("ItemCount")
      .template Property<&M::Limit, &M::SetLimit>("recycleCountLimit")
      .template Property<&M::Width>("ContentWidth")
      .template Property<&M::Height>("ContentHeight")
      .template Method<&M::Add>("Add")
      .template Method<&M::Insert>("Insert")
      .template Method<&M::RemoveAt>("RemoveAt")
      .template Method<&M::Remove>("Remove")
      .template Method<&M::Clear>("Clear")
      .template Method<&M::ScrollToItem>("ScrollToItem")
      .template Method<&M::Showing>("CheckItemShowing")
      .template Method<&M::Cell>("GetCellByIdx")
      .template Method<&M::MarkDirty>("MarkDirty")
      .template Method<&M::OnRender>("SetOnRenderItem")
      .template Method<&M::OnReuse>("SetOnItemBeforeReuse")
      .template Method<&M::OnRebuild>("SetOnRebuildContent")
      .template Method<&M::OnRefresh>("SetOnRefresh");
}

// The list a component carries, made on first use, looked up through the component.
template <class Com, class List>
Borrowed<List> ListOf(Com& c) {
  // Hands over a lookup function instead of a list pointer, so the list is fetched from the
  // component when needed. The result passes through void*, which drops its type: List must be
  // exactly the type that Com's GetList points to.
  return {&c, [](engine::Object* o) -> void* { return static_cast<Com*>(o)->GetList(); }};
}
template <class Com>
engine::GameObject* Prefab(Com& c) {
  return c.itemPrefab.get();
}
template <class Com>
void SetPrefab(Com& c, engine::GameObject* go) {
  c.itemPrefab = go;
}

int32_t ItemIndex(Item& i) {
  return i.index;
}
ScrollData ItemData(Item& i) {
  return i.data;
}
void SetItemData(Item& i, ScrollData d) {
  // Writes the item's own data field and nothing else; no list method is called from here, so a
  // redraw is not requested.
  i.data = std::move(d);
}
bool ItemFresh(Item& i) {
  return i.isFresh;
}
float ItemWidth(Item& i) {
  return i.width();
}
void SetItemWidth(Item& i, float w) {
  // isfinite is needed besides the sign test because NaN < 0 is false, so NaN would otherwise pass
  // into the layout.
  if (!std::isfinite(w) || w < 0) throw std::invalid_argument("a width is finite and 0 or more");
  i.SetWidth(w);
}
float ItemHeight(Item& i) {
  return i.height();
}
void SetItemHeight(Item& i, float h) {
  // Same rule as for the width: 0 is accepted, while negative, infinite and NaN heights are
  // refused before the item changes.
  if (!std::isfinite(h) || h < 0) throw std::invalid_argument("a height is finite and 0 or more");
  i.SetHeight(h);
}

}  // namespace

void RegisterScrollLists() {
  // index and isFresh have getters alone, so scripts can read them but not assign them. Sizes go
  // through the checking setters above.
  Class<Item>("ScrollListItem")
      .Base<engine::Behaviour>()
      .Property<&ItemIndex>("index")
      .Property<&ItemData, &SetItemData>("data")
      .Property<&ItemFresh>("isFresh")
      .Property<&ItemWidth, &SetItemWidth>("width")
      .Property<&ItemHeight, &SetItemHeight>("height");
  RegisterList<VerticalScrollList>("VerticalScrollList");
  RegisterList<HorizontalScrollList>("HorizontalScrollList");
  RegisterList<GridScrollList>("GridScrollList");
  // The components expose their prefab and their list; the item operations are on the list that
  // GetList returns. Each ListOf names its list type explicitly, since it appears in the return
  // type alone and cannot be deduced. A component paired with the wrong list would still compile,
  // because of the void* in ListOf.
  Class<ComVerticalScrollList>("ComVerticalScrollList")
      .Base<engine::Behaviour>()
      .Property<&Prefab<ComVerticalScrollList>, &SetPrefab<ComVerticalScrollList>>("itemPrefab")
      .Method<&ListOf<ComVerticalScrollList, VerticalScrollList>>("GetList");
  Class<ComHorizontalScrollList>("ComHorizontalScrollList")
      .Base<engine::Behaviour>()
      .Property<&Prefab<ComHorizontalScrollList>, &SetPrefab<ComHorizontalScrollList>>("itemPrefab")
      .Method<&ListOf<ComHorizontalScrollList, HorizontalScrollList>>("GetList");
  Class<ComGridScrollList>("ComGridScrollList")
      .Base<engine::Behaviour>()
      .Property<&Prefab<ComGridScrollList>, &SetPrefab<ComGridScrollList>>("itemPrefab")
      .Method<&ListOf<ComGridScrollList, GridScrollList>>("GetList");
}

}  // namespace skald::lua

// Script bindings of the UI layer: rect nodes, graphics, text, buttons and their events,
// input fields, scroll views, loaders and packages, and the pointer injector.
#include <stdexcept>
#include <string>

#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/loader.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_event.h"
#include "scripting/lua_bindings.h"
#include "scripting/lua_class.h"

namespace skald::lua {
namespace {

using engine::RectTransform;
using engine::Vec2;
using engine::Vec3;
using Event0 = engine::UIEvent<>;
using EventV2 = engine::UIEvent<Vec2>;
using EventText = engine::UIEvent<const std::string&>;

// Rect nodes.
Vec2 AnchorMin(RectTransform& r) {
  return r.anchorMin();
}
void SetAnchorMin(RectTransform& r, Vec2 v) {
  r.SetAnchorMin(v);
}
Vec2 AnchorMax(RectTransform& r) {
  return r.anchorMax();
}
void SetAnchorMax(RectTransform& r, Vec2 v) {
  r.SetAnchorMax(v);
}
Vec2 Pivot(RectTransform& r) {
  return r.pivot();
}
void SetPivot(RectTransform& r, Vec2 v) {
  r.SetPivot(v);
}
Vec2 Anchored(RectTransform& r) {
  return r.anchoredPosition();
}
// Both parts must be finite or the whole assignment is dropped: (NaN, 20) changes neither x nor y.
// The script gets no error.
void SetAnchored(RectTransform& r, Vec2 v) {
  if (std::isfinite(v.x) && std::isfinite(v.y)) r.SetAnchoredPosition(v);
}
Vec2 SizeDelta(RectTransform& r) {
  return r.sizeDelta();
}
// Follows the same rule as the anchored position: one bad part rejects the pair.
void SetSizeDelta(RectTransform& r, Vec2 v) {
  if (std::isfinite(v.x) && std::isfinite(v.y)) r.SetSizeDelta(v);
}
// Bound as read-only; scripts change the size through sizeDelta and the anchors.
Vec2 RectSize(RectTransform& r) {
  return r.size();
}
// Returned by value, so a rect kept by a script does not follow later layout changes.
engine::UIRect RectOf(RectTransform& r) {
  return r.rect();
}
Vec3 RectLocalPosition(RectTransform& r) {
  return r.localPosition();
}
// A NaN or infinity in any of the three parts leaves the old position untouched.
void SetRectLocalPosition(RectTransform& r, Vec3 p) {
  if (p.finite()) r.SetLocalPosition(p);
}
Vec3 RectPosition(RectTransform& r) {
  return r.position();
}
void SetRectPosition(RectTransform& r, Vec3 p) {
  if (p.finite()) r.SetPosition(p);
}
// Turns the engine's success flag and output parameter into one optional. `local` is read only
// after success, so a failed conversion gives an empty result and not a made-up point such as (0,
// 0), which would also be a valid answer.
std::optional<Vec2> ScreenPointToLocal(RectTransform& r, Vec2 screen) {
  Vec2 local;
  if (!r.ScreenPointToLocal(screen, &local)) return std::nullopt;
  return local;
}
Vec2 LocalToScreen(RectTransform& r, Vec2 local) {
  return r.LocalToScreen(local);
}
engine::Canvas* RectCanvas(RectTransform& r) {
  return r.canvas();
}
// A null object gives null back without reaching EnsureRect.
RectTransform* Ensure(engine::GameObject* go) {
  return go ? engine::EnsureRect(go) : nullptr;
}
// The parent is handed on as given, null included, so CreateUiObject decides what an object
// without a parent means.
engine::GameObject* NewUiObject(std::string name, RectTransform* parent) {
  return engine::CreateUiObject(std::move(name), parent);
}

// Graphics.
engine::Color GraphicColor(engine::Graphic& g) {
  return g.color();
}
void SetGraphicColor(engine::Graphic& g, engine::Color c) {
  g.SetColor(c);
}
bool RaycastTarget(engine::Graphic& g) {
  return g.raycastTarget();
}
void SetRaycastTarget(engine::Graphic& g, bool on) {
  g.SetRaycastTarget(on);
}
const std::string& TextOf(engine::Text& t) {
  return t.text();
}
// Takes the string by value and moves it into the text, which saves a second copy.
void SetTextOf(engine::Text& t, std::string s) {
  t.SetText(std::move(s));
}
int FontSize(engine::Text& t) {
  return t.fontSize();
}
void SetFontSize(engine::Text& t, int s) {
  t.SetFontSize(s);
}
float LineSpacing(engine::Text& t) {
  return t.lineSpacing();
}
void SetLineSpacing(engine::Text& t, float s) {
  if (std::isfinite(s)) t.SetLineSpacing(s);
}
int Alignment(engine::Text& t) {
  return static_cast<int>(t.alignment());
}
// Unlike the float setters here, this one throws on bad input, so the caller learns of the
// mistake. 0 to 8 are accepted; -1 and 9 throw. The check comes before the cast so that no number
// outside the enum reaches the text, and it relies on LowerRight being the last enumerator.
void SetAlignment(engine::Text& t, int a) {
  if (a < 0 || a > static_cast<int>(engine::TextAnchor::LowerRight))
    throw std::out_of_range("alignment is a TextAnchor value (0 to 8)");
  t.SetAlignment(static_cast<engine::TextAnchor>(a));
}
float PreferredWidth(engine::Text& t) {
  return t.preferredWidth();
}
float PreferredHeight(engine::Text& t) {
  return t.preferredHeight();
}

// Buttons and events.
bool Interactable(engine::Button& b) {
  return b.interactable();
}
void SetInteractable(engine::Button& b, bool on) {
  b.SetInteractable(on);
}
// The event is part of the button, so its address is returned together with the button that owns
// it. A copy would not do: listeners added to a copy would never hear the real click.
Borrowed<Event0> ButtonClick(engine::Button& b) {
  return {&b, &b.onClick()};
}

// Input fields.
const std::string& FieldText(engine::InputField& f) {
  return f.text();
}
void SetFieldText(engine::InputField& f, std::string s) {
  f.SetText(std::move(s));
}
int CharacterLimit(engine::InputField& f) {
  return f.characterLimit();
}
void SetCharacterLimit(engine::InputField& f, int n) {
  f.SetCharacterLimit(n);
}
// Pairs the field with the address of its own event, as ButtonClick does. Here the event is a
// public member, so there is no accessor to call.
Borrowed<EventText> ValueChanged(engine::InputField& f) {
  return {&f, &f.onValueChanged};
}
// A separate event from onValueChanged, so a script that needs both has to add a listener to each.
Borrowed<EventText> EndEdit(engine::InputField& f) {
  return {&f, &f.onEndEdit};
}

// Scroll views.
RectTransform* Content(engine::ScrollRect& s) {
  return s.content();
}
void SetContent(engine::ScrollRect& s, RectTransform* r) {
  s.SetContent(r);
}
bool Horizontal(engine::ScrollRect& s) {
  return s.horizontal();
}
void SetHorizontal(engine::ScrollRect& s, bool on) {
  s.SetHorizontal(on);
}
bool Vertical(engine::ScrollRect& s) {
  return s.vertical();
}
void SetVertical(engine::ScrollRect& s, bool on) {
  s.SetVertical(on);
}
Vec2 Normalized(engine::ScrollRect& s) {
  return s.normalizedPosition();
}
// Checks only that both parts are finite; a finite value outside 0 to 1 is passed on to the scroll
// view.
void SetNormalized(engine::ScrollRect& s, Vec2 v) {
  if (std::isfinite(v.x) && std::isfinite(v.y)) s.SetNormalizedPosition(v);
}
bool Dragging(engine::ScrollRect& s) {
  return s.isDragging();
}

// Loaders and packages.
const std::string& LoaderUrl(engine::UILoader& l) {
  return l.url();
}
void SetLoaderUrl(engine::UILoader& l, std::string url) {
  l.SetUrl(std::move(url));
}
bool ShowErrorSign(engine::UILoader& l) {
  return l.showErrorSign();
}
void SetShowErrorSign(engine::UILoader& l, bool on) {
  l.SetShowErrorSign(on);
}
bool AutoSize(engine::UILoader& l) {
  return l.autoSize();
}
void SetAutoSize(engine::UILoader& l, bool on) {
  l.SetAutoSize(on);
}
// Looks the texture up and reports whether one was found, so the answer is false for a URL that
// yields no texture, whatever the reason. IsItemUrl below asks the package class about the URL
// itself.
bool HasItem(std::string url) {
  return engine::UIPackage::GetItemTextureByURL(url) != nullptr;
}
void RemovePackage(std::string name) {
  engine::UIPackage::RemovePackage(name);
}
bool IsItemUrl(std::string url) {
  return engine::UIPackage::IsItemUrl(url);
}

// The pointer injector and the selection.
engine::EventSystem& Events() {
  // Asked for on every call and not cached, so the helpers below act on whichever event system is
  // current at that moment. It comes back as a reference, so there is no null case for them to
  // handle.
  return engine::EventSystem::current();
}
// `id` names the pointer. Use the same id for the Press, Move and Release of one gesture, and a
// different one for a second finger.
void Press(int id, Vec2 p) {
  Events().Press(id, p);
}
void Move(int id, Vec2 p) {
  Events().Move(id, p);
}
void Release(int id, Vec2 p) {
  Events().Release(id, p);
}
// Takes one point and needs no separate Press or Release from the script.
void Click(int id, Vec2 p) {
  Events().Click(id, p);
}
// `steps` falls back to 4 when the script leaves it out. A given number, zero and negatives
// included, goes on unchanged.
void Drag(int id, Vec2 from, Vec2 to, std::optional<int> steps) {
  Events().Drag(id, from, to, steps.value_or(4));
}
// Needs no pointer id, only the position and the amount.
void Scroll(Vec2 p, Vec2 delta) {
  Events().Scroll(p, delta);
}
bool IsPointerDown(int id) {
  return Events().IsPointerDown(id);
}
engine::GameObject* Selected() {
  return Events().currentSelectedGameObject();
}
// Null is passed through, so a script can assign nil to currentSelectedGameObject.
void SetSelected(engine::GameObject* go) {
  Events().SetSelectedGameObject(go);
}
// Keeps just the object from the raycast result; the other details of the hit are not available to
// scripts.
engine::GameObject* HitAt(Vec2 p) {
  return Events().Raycast(p).gameObject;
}

// This and the next three exist because properties are bound to functions and not to struct
// fields.
float RectX(engine::UIRect& r) {
  return r.x;
}
float RectY(engine::UIRect& r) {
  return r.y;
}
float RectW(engine::UIRect& r) {
  return r.width;
}
float RectH(engine::UIRect& r) {
  return r.height;
}
// Fills the struct by position, so the order must match the fields of UIRect. All four are floats,
// so a swapped pair would still compile.
engine::UIRect NewRect(float x, float y, float w, float h) {
  return {x, y, w, h};
}
bool RectContains(engine::UIRect& r, Vec2 p) {
  return r.Contains(p);
}

}  // namespace

// Binds the functions above to script names. Within this function a base class is registered
// before the classes built on it, as Graphic is before Image and Text.
void RegisterEngineUi() {
  // Each argument list makes UIEvent a distinct C++ type, so the three versions are registered one
  // by one under their own script names. A new argument type needs its own block like these.
  Class<Event0>("UIEvent")
      .Method<&Event0::AddListener>("AddListener")
      .Method<&Event0::RemoveListener>("RemoveListener")
      .Method<&Event0::RemoveAllListeners>("RemoveAllListeners")
      .Method<&Event0::Invoke>("Invoke");
  Class<EventV2>("UIEventVector2")
      .Method<&EventV2::AddListener>("AddListener")
      .Method<&EventV2::RemoveListener>("RemoveListener")
      .Method<&EventV2::RemoveAllListeners>("RemoveAllListeners")
      .Method<&EventV2::Invoke>("Invoke");
  // The event type behind onValueChanged and onEndEdit; its listeners receive the text.
  Class<EventText>("UIEventString")
      .Method<&EventText::AddListener>("AddListener")
      .Method<&EventText::RemoveListener>("RemoveListener")
      .Method<&EventText::RemoveAllListeners>("RemoveAllListeners")
      .Method<&EventText::Invoke>("Invoke");
  // No property has a setter, so a script that wants a different rect makes another with New.
  Class<engine::UIRect>("Rect")
      .Function<&NewRect>("New")
      .Property<&RectX>("x")
      .Property<&RectY>("y")
      .Property<&RectW>("width")
      .Property<&RectH>("height")
      .Method<&RectContains>("Contains");
  // Ensure and NewObject are Functions, called on the class without an instance, since their job
  // is to obtain a rect node in the first place. The size, rect and canvas properties are
  // read-only.
  Class<RectTransform>("RectTransform")
      .Base<engine::Component>()
      .Property<&AnchorMin, &SetAnchorMin>("anchorMin")
      .Property<&AnchorMax, &SetAnchorMax>("anchorMax")
      .Property<&Pivot, &SetPivot>("pivot")
      .Property<&Anchored, &SetAnchored>("anchoredPosition")
      .Property<&SizeDelta, &SetSizeDelta>("sizeDelta")
      .Property<&RectSize>("size")
      .Property<&RectOf>("rect")
      .Property<&RectLocalPosition, &SetRectLocalPosition>("localPosition")
      .Property<&RectPosition, &SetRectPosition>("position")
      .Property<&RectCanvas>("canvas")
      .Method<&ScreenPointToLocal>("ScreenPointToLocal")
      .Method<&LocalToScreen>("LocalToScreen")
      .Function<&Ensure>("Ensure")
      .Function<&NewUiObject>("NewObject");
  // Holds color and raycastTarget once for both Image and Text, which name it as their base.
  Class<engine::Graphic>("Graphic")
      .Base<engine::Behaviour>()
      .Property<&GraphicColor, &SetGraphicColor>("color")
      .Property<&RaycastTarget, &SetRaycastTarget>("raycastTarget");
  Class<engine::Image>("Image").Base<engine::Graphic>().Method<&engine::Image::SetNativeSize>(
      "SetNativeSize");
  Class<engine::Text>("Text")
      .Base<engine::Graphic>()
      .Property<&TextOf, &SetTextOf>("text")
      .Property<&FontSize, &SetFontSize>("fontSize")
      .Property<&LineSpacing, &SetLineSpacing>("lineSpacing")
      .Property<&Alignment, &SetAlignment>("alignment")
      .Property<&PreferredWidth>("preferredWidth")
      .Property<&PreferredHeight>("preferredHeight");
  // Cast from the engine's enum, so the numbers stay in step with SetAlignment, which casts back
  // the other way.
  Kind("TextAnchor", false)
      .Enum("UpperLeft", static_cast<int>(engine::TextAnchor::UpperLeft))
      .Enum("UpperCenter", static_cast<int>(engine::TextAnchor::UpperCenter))
      .Enum("UpperRight", static_cast<int>(engine::TextAnchor::UpperRight))
      .Enum("MiddleLeft", static_cast<int>(engine::TextAnchor::MiddleLeft))
      .Enum("MiddleCenter", static_cast<int>(engine::TextAnchor::MiddleCenter))
      .Enum("MiddleRight", static_cast<int>(engine::TextAnchor::MiddleRight))
      .Enum("LowerLeft", static_cast<int>(engine::TextAnchor::LowerLeft))
      .Enum("LowerCenter", static_cast<int>(engine::TextAnchor::LowerCenter))
      .Enum("LowerRight", static_cast<int>(engine::TextAnchor::LowerRight));
  // onClick is bound with Event and not Property because its getter returns a Borrowed event
  // instead of a plain value.
  Class<engine::Button>("Button")
      .Base<engine::Behaviour>()
      .Property<&Interactable, &SetInteractable>("interactable")
      .Event<&ButtonClick>("onClick")
      .Method<&engine::Button::Press>("Press");
  // Both events go through Event, for the same reason as the button's onClick.
  Class<engine::InputField>("InputField")
      .Base<engine::Behaviour>()
      .Property<&FieldText, &SetFieldText>("text")
      .Property<&CharacterLimit, &SetCharacterLimit>("characterLimit")
      .Event<&ValueChanged>("onValueChanged")
      .Event<&EndEdit>("onEndEdit")
      .Method<&engine::InputField::Submit>("Submit");
  Class<engine::ScrollRect>("ScrollRect")
      .Base<engine::Behaviour>()
      .Property<&Content, &SetContent>("content")
      .Property<&Horizontal, &SetHorizontal>("horizontal")
      .Property<&Vertical, &SetVertical>("vertical")
      .Property<&Normalized, &SetNormalized>("normalizedPosition")
      .Property<&Dragging>("isDragging");
  // Has no members of its own; registering it makes the type known to scripts.
  Class<engine::RectMask2D>("RectMask2D").Base<engine::Behaviour>();
  Class<engine::UILoader>("Loader")
      .Base<engine::Behaviour>()
      .Property<&LoaderUrl, &SetLoaderUrl>("url")
      .Property<&ShowErrorSign, &SetShowErrorSign>("showErrorSign")
      .Property<&AutoSize, &SetAutoSize>("autoSize")
      .Method<&engine::UILoader::Dispose>("Dispose");
  // Everything here is a Function that works on the package class as a whole, so scripts need no
  // package object.
  Class<engine::UIPackage>("UIPackage")
      .Function<&HasItem>("HasItem")
      .Function<&RemovePackage>("RemovePackage")
      .Function<&engine::UIPackage::RemoveAllPackages>("RemoveAllPackages")
      .Function<&IsItemUrl>("IsItemUrl");
  // Scripts never hold the event system itself: these calls find the current one through Events().
  // HitAt is named RaycastAt in scripts.
  Class<engine::EventSystem>("EventSystem")
      .Function<&Press>("Press")
      .Function<&Move>("Move")
      .Function<&Release>("Release")
      .Function<&Click>("Click")
      .Function<&Drag>("Drag")
      .Function<&Scroll>("Scroll")
      .Function<&IsPointerDown>("IsPointerDown")
      .Function<&HitAt>("RaycastAt")
      .StaticProperty<&Selected, &SetSelected>("currentSelectedGameObject");
}

}  // namespace skald::lua

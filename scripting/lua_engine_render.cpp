// Script bindings of the engine's cameras, renderers, canvases, assets, video and web forms.
#include <map>
#include <string>

#include "engine/asset.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "engine/ui/canvas.h"
#include "engine/video.h"
#include "scripting/lua_bindings.h"
#include "scripting/lua_class.h"
#include "util/text.h"

namespace skald::lua {
namespace {

using engine::Camera;
using engine::Vec2;
using engine::Vec3;

// Exposes cameras, renderers, canvases, assets, video players and web forms to scripts through
// small free functions that RegisterEngineRender binds to script names. A getter and setter are
// bound there as a pair, so a script's assignment runs the setter, while a getter bound alone
// gives a read-only property. Several float setters ignore values that are not finite, which
// leaves the engine's old value in place and tells the script nothing. WebForm is the one type
// defined here: a script makes it with New, fills it with AddField, then reads its body and
// headers for the post.
bool Orthographic(Camera& c) {
  return c.orthographic;
}
void SetOrthographic(Camera& c, bool on) {
  c.orthographic = on;
}
float OrthoSize(Camera& c) {
  return c.orthographicSize;
}
// Zero, negative, NaN and infinite sizes are ignored: with a size of 5, assigning -2 leaves 5.
void SetOrthoSize(Camera& c, float s) {
  if (std::isfinite(s) && s > 0) c.orthographicSize = s;
}
float Fov(Camera& c) {
  return c.fieldOfView;
}
// The angle must lie strictly between 0 and 180 degrees, because a perspective view has no usable
// projection at either end. 179.5 is stored, 180 is dropped.
void SetFov(Camera& c, float f) {
  if (std::isfinite(f) && f > 0 && f < 180) c.fieldOfView = f;
}
float Near(Camera& c) {
  return c.nearClipPlane;
}
// Drops NaN and infinity only; keeping the near plane in front of the far one is up to the script.
void SetNear(Camera& c, float v) {
  if (std::isfinite(v)) c.nearClipPlane = v;
}
float Far(Camera& c) {
  return c.farClipPlane;
}
void SetFar(Camera& c, float v) {
  if (std::isfinite(v)) c.farClipPlane = v;
}
float Depth(Camera& c) {
  return c.depth;
}
void SetDepth(Camera& c, float v) {
  if (std::isfinite(v)) c.depth = v;
}
int DepthMode(Camera& c) {
  return c.depthTextureMode;
}
// Stored unchanged as an integer. The DepthTextureMode values 1, 2 and 4 are separate bits, so a
// script can add them: Depth with MotionVectors is 1 + 4 = 5.
void SetDepthMode(Camera& c, int m) {
  c.depthTextureMode = m;
}
float Aspect(Camera& c) {
  return c.aspect();
}
void SetAspect(Camera& c, float a) {
  c.SetAspect(a);
}
int PixelWidth(Camera& c) {
  return c.pixelWidth();
}
int PixelHeight(Camera& c) {
  return c.pixelHeight();
}
Vec3 WorldToScreen(Camera& c, Vec3 p) {
  return c.WorldToScreenPoint(p);
}
Vec3 ScreenToWorld(Camera& c, Vec3 p) {
  return c.ScreenToWorldPoint(p);
}
Vec3 WorldToViewport(Camera& c, Vec3 p) {
  return c.WorldToViewportPoint(p);
}
Vec3 ViewportToWorld(Camera& c, Vec3 p) {
  return c.ViewportToWorldPoint(p);
}
Vec3 ScreenToViewport(Camera& c, Vec3 p) {
  return c.ScreenToViewportPoint(p);
}
Vec3 ViewportToScreen(Camera& c, Vec3 p) {
  return c.ViewportToScreenPoint(p);
}
engine::Ray ScreenRay(Camera& c, Vec3 p) {
  return c.ScreenPointToRay(p);
}
Camera* MainCamera() {
  return Camera::main();
}
// The list is returned by value, so a script that keeps it does not see cameras added later and
// has to read the property again.
std::vector<Camera*> AllCameras() {
  return Camera::allCameras();
}

int SortingOrder(engine::Renderer& r) {
  return r.sortingOrder;
}
void SetSortingOrder(engine::Renderer& r, int o) {
  r.sortingOrder = o;
}
engine::ColorRGBA Background(Camera& c) {
  return c.backgroundColor;
}
void SetBackground(Camera& c, engine::ColorRGBA color) {
  c.backgroundColor = color;
}
// Hands out a shared pointer, so the sprite stays alive while the caller holds it, even if the
// renderer is given another one.
std::shared_ptr<engine::Sprite> SpriteOf(engine::SpriteRenderer& r) {
  return r.sprite();
}
// The optional lets a script pass no sprite at all: an empty optional becomes a null pointer for
// SetSprite, and a present one is moved on without an extra reference count change.
void SetSpriteOf(engine::SpriteRenderer& r, std::optional<std::shared_ptr<engine::Sprite>> s) {
  r.SetSprite(s ? std::move(*s) : nullptr);
}
bool FlipX(engine::SpriteRenderer& r) {
  return r.flipX;
}
void SetFlipX(engine::SpriteRenderer& r, bool on) {
  r.flipX = on;
}
engine::ColorRGBA SpriteColor(engine::SpriteRenderer& r) {
  return r.color();
}
void SetSpriteColor(engine::SpriteRenderer& r, engine::ColorRGBA c) {
  r.SetColor(c);
}

// Canvases and the UI camera.
int RenderMode(engine::Canvas& c) {
  return static_cast<int>(c.renderMode());
}
// Only 1 selects the camera mode; 0 and every other number, such as 7, select the overlay. Mapping
// the number this way, instead of casting it, means that no value outside the enum can reach the
// canvas.
void SetRenderMode(engine::Canvas& c, int m) {
  c.SetRenderMode(m == 1 ? engine::Canvas::RenderMode::ScreenSpaceCamera
                         : engine::Canvas::RenderMode::ScreenSpaceOverlay);
}
engine::UICamera* WorldCamera(engine::Canvas& c) {
  return c.worldCamera();
}
void SetWorldCamera(engine::Canvas& c, engine::UICamera* cam) {
  c.SetWorldCamera(cam);
}
float PlaneDistance(engine::Canvas& c) {
  return c.planeDistance();
}
void SetPlaneDistance(engine::Canvas& c, float d) {
  if (std::isfinite(d)) c.SetPlaneDistance(d);
}
int CanvasOrder(engine::Canvas& c) {
  return c.sortingOrder();
}
void SetCanvasOrder(engine::Canvas& c, int o) {
  c.SetSortingOrder(o);
}
// Bound without a setter, so scripts can read the factor but not assign it.
float ScaleFactor(engine::Canvas& c) {
  return c.scaleFactor();
}
// Scripts know this as ScreenToWorld, and its inverse below as WorldToScreen. The C++ names differ
// from the script names, so search for both when changing either.
Vec2 ScreenToCanvas(engine::Canvas& c, Vec2 p) {
  return c.ScreenToWorld(p);
}
Vec2 CanvasToScreen(engine::Canvas& c, Vec2 p) {
  return c.WorldToScreen(p);
}
int ScaleMode(engine::CanvasScaler& s) {
  return static_cast<int>(s.uiScaleMode());
}
// Folds numbers as SetRenderMode does: 1 is ScaleWithScreenSize, and anything else is
// ConstantPixelSize.
void SetScaleMode(engine::CanvasScaler& s, int m) {
  s.SetUiScaleMode(m == 1 ? engine::CanvasScaler::ScaleMode::ScaleWithScreenSize
                          : engine::CanvasScaler::ScaleMode::ConstantPixelSize);
}
Vec2 Reference(engine::CanvasScaler& s) {
  return s.referenceResolution();
}
void SetReference(engine::CanvasScaler& s, Vec2 r) {
  s.SetReferenceResolution(r);
}
float Match(engine::CanvasScaler& s) {
  return s.matchWidthOrHeight();
}
// Only finiteness is checked here; a finite value outside 0 to 1 is passed on as it is.
void SetMatch(engine::CanvasScaler& s, float m) {
  if (std::isfinite(m)) s.SetMatchWidthOrHeight(m);
}
float UiOrthoSize(engine::UICamera& c) {
  return c.orthographicSize();
}
// Accepts any finite size, while the Camera setter also demands one above zero.
void SetUiOrthoSize(engine::UICamera& c, float s) {
  if (std::isfinite(s)) c.SetOrthographicSize(s);
}
Vec3 UiWorldToScreen(engine::UICamera& c, Vec3 p) {
  return c.WorldToScreenPoint(p);
}
Vec3 UiScreenToWorld(engine::UICamera& c, Vec3 p) {
  return c.ScreenToWorldPoint(p);
}

// Assets.
std::string AssetType(engine::Asset& a) {
  return a.typeName();
}
// Returns a reference into the asset, so it must not be kept in C++ beyond the asset's life.
const std::string& AssetText(engine::TextAsset& a) {
  return a.text();
}
// Builds a new vector on every read of the script property, so a script that loops over a large
// asset should read `bytes` once and keep the result.
std::vector<uint8_t> AssetBytes(engine::TextAsset& a) {
  return std::vector<uint8_t>(a.bytes().begin(), a.bytes().end());
}
// Finds a built-in asset by name, optionally limited to one type. A null result means either that
// the name was not found or that the asset has another type; the script cannot tell which.
engine::Asset* LoadBuiltin(std::string name, std::optional<std::string> type) {
  engine::Asset* a = engine::BuiltinResources::Find(name);
  // The asset is tested first so that a failed lookup is never dereferenced. A missing or empty
  // type skips the check. Otherwise the type must equal typeName exactly, so a difference in
  // letter case gives null.
  if (a && type && !type->empty() && *type != a->typeName()) return nullptr;
  return a;
}

// Video.
engine::VideoClip* VideoClipOf(engine::VideoPlayer& v) {
  return v.clip();
}
void SetVideoClip(engine::VideoPlayer& v, engine::VideoClip* c) {
  v.SetClip(c);
}
bool VideoPrepared(engine::VideoPlayer& v) {
  return v.isPrepared();
}
bool VideoPlaying(engine::VideoPlayer& v) {
  return v.isPlaying();
}
double VideoTime(engine::VideoPlayer& v) {
  return v.time();
}
double VideoLength(engine::VideoPlayer& v) {
  return v.length();
}
double ClipLength(engine::VideoClip& c) {
  return c.length();
}

}  // namespace

// A form for web posts: fields in the order added, sent url-encoded.
struct WebForm {
  // A vector of pairs, unlike a map, keeps the order of adding and allows repeated names: adding
  // a=1 and then a=2 sends both.
  std::vector<std::pair<std::string, std::string>> fields;
};

namespace {
WebForm NewForm() {
  return {};
}
// Stores the raw text, since FormData does the encoding. A value that the script has already
// encoded would be encoded twice: "%20" would go out as "%2520".
void AddField(WebForm& f, std::string name, std::string value) {
  f.fields.emplace_back(std::move(name), std::move(value));
}
// Percent-encodes bytes for a form body. Letters, digits and - _ . ~ stay, a space becomes '+',
// and the rest become '%' with two hex digits: "a b&c" gives "a+b%26c".
std::string Encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: std::isalnum is undefined for negative values other than EOF, and c
  // >> 4 has to stay within 0 to 15 to index the hex table.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      // High four bits first, then the low four: '&' is 0x26, which gives "%26".
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}
// Rebuilds the whole body from the fields on each call, so it reflects the fields added up to that
// moment. An empty form gives an empty vector.
std::vector<uint8_t> FormData(WebForm& f) {
  std::string body;
  for (size_t i = 0; i < f.fields.size(); ++i) {
    // The separator goes before every field but the first, so the body has no leading or trailing
    // '&'.
    if (i) body.push_back('&');
    // Name and value are encoded apart and joined by a bare '='. A field "a=b" with value "1"
    // becomes "a%3Db=1", so the receiver still splits it in the right place.
    body += Encode(f.fields[i].first) + "=" + Encode(f.fields[i].second);
  }
  return std::vector<uint8_t>(body.begin(), body.end());
}
// The form is unused because the header is the same for each one; the parameter is there so that
// this can be bound as a property. Send it with the body, as it tells the server to read '+' as a
// space.
std::map<std::string, std::string> FormHeaders(WebForm&) {
  return {{"Content-Type", "application/x-www-form-urlencoded"}};
}
}  // namespace

// Binds the functions above to their script names. Renderer and Asset are registered ahead of the
// classes that name them as a base.
void RegisterEngineRender() {
  Class<Camera>("Camera")
      .Base<engine::Behaviour>()
      .Property<&Orthographic, &SetOrthographic>("orthographic")
      .Property<&OrthoSize, &SetOrthoSize>("orthographicSize")
      .Property<&Fov, &SetFov>("fieldOfView")
      .Property<&Near, &SetNear>("nearClipPlane")
      .Property<&Far, &SetFar>("farClipPlane")
      .Property<&Depth, &SetDepth>("depth")
      .Property<&DepthMode, &SetDepthMode>("depthTextureMode")
      .Property<&Aspect, &SetAspect>("aspect")
      .Property<&Background, &SetBackground>("backgroundColor")
      .Property<&PixelWidth>("pixelWidth")
      .Property<&PixelHeight>("pixelHeight")
      .Method<&WorldToScreen>("WorldToScreenPoint")
      .Method<&ScreenToWorld>("ScreenToWorldPoint")
      .Method<&WorldToViewport>("WorldToViewportPoint")
      .Method<&ViewportToWorld>("ViewportToWorldPoint")
      .Method<&ScreenToViewport>("ScreenToViewportPoint")
      .Method<&ViewportToScreen>("ViewportToScreenPoint")
      .Method<&ScreenRay>("ScreenPointToRay")
      .StaticProperty<&MainCamera>("main")
      .StaticProperty<&AllCameras>("allCameras");
  // The values are powers of two, so that they can be combined in depthTextureMode.
  Kind("DepthTextureMode", false)
      .Enum("None", 0)
      .Enum("Depth", 1)
      .Enum("DepthNormals", 2)
      .Enum("MotionVectors", 4);
  Class<engine::Renderer>("Renderer")
      .Base<engine::Behaviour>()
      .Property<&SortingOrder, &SetSortingOrder>("sortingOrder");
  Class<engine::MeshRenderer>("MeshRenderer").Base<engine::Renderer>();
  Class<engine::SpriteRenderer>("SpriteRenderer")
      .Base<engine::Renderer>()
      .Property<&SpriteColor, &SetSpriteColor>("color")
      .Property<&SpriteOf, &SetSpriteOf>("sprite")
      .Property<&FlipX, &SetFlipX>("flipX");
  // The two enum numbers at the end must agree with SetRenderMode, which tests for 1, and with the
  // engine's enum, which the getter casts to an integer.
  Class<engine::Canvas>("Canvas")
      .Base<engine::Behaviour>()
      .Property<&RenderMode, &SetRenderMode>("renderMode")
      .Property<&WorldCamera, &SetWorldCamera>("worldCamera")
      .Property<&PlaneDistance, &SetPlaneDistance>("planeDistance")
      .Property<&CanvasOrder, &SetCanvasOrder>("sortingOrder")
      .Property<&ScaleFactor>("scaleFactor")
      .Method<&ScreenToCanvas>("ScreenToWorld")
      .Method<&CanvasToScreen>("WorldToScreen")
      .Enum("ScreenSpaceOverlay", 0)
      .Enum("ScreenSpaceCamera", 1);
  Class<engine::CanvasScaler>("CanvasScaler")
      .Base<engine::Behaviour>()
      .Property<&ScaleMode, &SetScaleMode>("uiScaleMode")
      .Property<&Reference, &SetReference>("referenceResolution")
      .Property<&Match, &SetMatch>("matchWidthOrHeight")
      .Enum("ConstantPixelSize", 0)
      .Enum("ScaleWithScreenSize", 1);
  Class<engine::UICamera>("UICamera")
      .Base<engine::Behaviour>()
      .Property<&UiOrthoSize, &SetUiOrthoSize>("orthographicSize")
      .Method<&UiWorldToScreen>("WorldToScreenPoint")
      .Method<&UiScreenToWorld>("ScreenToWorldPoint");
  Class<engine::Asset>("Asset").Base<engine::Object>().Property<&AssetType>("typeName");
  Class<engine::TextAsset>("TextAsset")
      .Base<engine::Asset>()
      .Property<&AssetText>("text")
      .Property<&AssetBytes>("bytes");
  // Load is bound as a Function, not a Method, because LoadBuiltin takes no Resources instance.
  Class<engine::BuiltinResources>("Resources").Function<&LoadBuiltin>("Load");
  Class<engine::VideoClip>("VideoClip").Base<engine::Asset>().Property<&ClipLength>("length");
  Class<engine::VideoPlayer>("VideoPlayer")
      .Base<engine::Behaviour>()
      .Property<&VideoClipOf, &SetVideoClip>("clip")
      .Property<&VideoPrepared>("isPrepared")
      .Property<&VideoPlaying>("isPlaying")
      .Property<&VideoTime>("time")
      .Property<&VideoLength>("length")
      .Method<&engine::VideoPlayer::Prepare>("Prepare")
      .Method<&engine::VideoPlayer::Play>("Play")
      .Method<&engine::VideoPlayer::Stop>("Stop");
  // `data` and `headers` look like fields but run a function on each read. Read `data` after the
  // last AddField, or the later fields will be absent from it.
  Class<WebForm>("WebForm")
      .Function<&NewForm>("New")
      .Method<&AddField>("AddField")
      .Property<&FormData>("data")
      .Property<&FormHeaders>("headers");
}

}  // namespace skald::lua

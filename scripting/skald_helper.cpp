// SkaldHelper: placement, coordinates, hooks and small services for scripts.
#include "scripting/skald_helper.h"

#include <cmath>
#include <utility>

#include "core/coroutine_system.h"
#include "core/game_utility.h"
#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/player_prefs.h"
#include "engine/render/camera.h"
#include "engine/scene_manager.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/loader.h"
#include "engine/ui/rect_transform.h"
#include "media/settings/setting.h"
#include "resources/asset_bundle_manager.h"
#include "resources/asset_bundle_utility.h"
#include "scripting/skald_manager.h"
#include "util/config.h"
#include "util/hash.h"
#include "util/text.h"

namespace skald {
namespace {

using engine::GameObject;
using engine::Quat;
using engine::Transform;
using engine::Vec2;
using engine::Vec3;

// The transform of a live object, or null.
Transform* Live(GameObject* go) {
  // The helpers below go through this check before they touch a transform, so a null or destroyed
  // object makes a call do nothing or return a fallback value.
  return go && !go->destroyed() ? go->transform() : nullptr;
}

bool Finite(float v) {
  return std::isfinite(v);
}

// Refuses a position with a NaN or infinite part as a whole, so the transform keeps its last good
// place. Callers can therefore pass computed sums without checking them first.
void Place(Transform* t, Vec3 p, bool isLocal) {
  if (!p.finite()) return;
  if (isLocal) {
    t->SetLocalPosition(p);
  } else {
    t->SetPosition(p);
  }
}

void Turn(Transform* t, Quat q, bool isLocal) {
  if (!q.finite()) return;
  // Normalized here because callers pass products of quaternions, whose length can drift from 1
  // through rounding.
  q = q.Normalized();
  if (isLocal) {
    t->SetLocalRotation(q);
  } else {
    t->SetRotation(q);
  }
}

Vec3 EulerOf(Transform* t, bool isLocal) {
  return (isLocal ? t->localRotation() : t->rotation()).ToEuler();
}

// The turn that brings the direction `a` onto `d`, as the look-at helpers define it.
Quat LookTurn(Vec3 a, Vec3 d) {
  // Both directions become unit vectors, so the length of their cross product is the sine of the
  // angle between them and can be compared with a fixed threshold below, whatever the distance to
  // the target.
  Vec3 ua = a.normalized(), ud = d.normalized();
  if (ua == Vec3{} || ud == Vec3{}) return {};  // no distance or no axis: no turn
  Vec3 n = Vec3::Cross(ua, ud);
  float angle = Vec3::Angle(ua, ud);
  if (n.magnitude() <= 0.00001f) {
    // Parallel: nothing; opposite: half a turn about world z (or, for an axis along z,
    // about an axis perpendicular to it).
    if (angle < 90) return {};
    // The cross product is close to zero here and gives no usable axis, so FromToRotation has to
    // pick one. The angle tells the two cases apart: near 0 the directions already agree, near 180
    // they are opposed.
    return Quat::FromToRotation(ua, ud);
  }
  return Quat::AngleAxis(angle, n);
}

void LookAt(GameObject* go, Vec3 q, Vec3 axis) {
  Transform* t = Live(go);
  if (!t || !q.finite() || !axis.finite()) return;
  Quat r = t->rotation();
  // `r * axis` takes the axis from the object's own space into world space, where the direction to
  // `q` is measured. The turn is a world rotation too, so it must stand on the left of `r`; `r *
  // turn` would apply it in the object's own space.
  Quat turn = LookTurn(r * axis, q - t->position());
  Turn(t, turn * r, false);
}

engine::RectTransform* RectOf(GameObject* go) {
  return go && !go->destroyed() ? go->GetComponent<engine::RectTransform>() : nullptr;
}

// The UI root: the object "UIRoot" when it has a rectangle, else the root canvas of `rect`.
engine::RectTransform* UiRoot(engine::RectTransform* rect) {
  // An object "UIRoot" without a rectangle does not end the search; the canvas is tried next. The
  // result is null when there is no canvas either, so callers must check it.
  if (GameObject* root = GameObject::Find("UIRoot")) {
    if (auto* r = root->GetComponent<engine::RectTransform>()) return r;
  }
  engine::Canvas* canvas = rect->rootCanvas();
  return canvas ? canvas->GetComponent<engine::RectTransform>() : nullptr;
}

SkaldHelper::ClearServices& Services() {
  // One set of services for the whole process, created on first use. Members left empty make
  // clearAssetBundles fall back to its defaults.
  static SkaldHelper::ClearServices services;
  return services;
}

void DefaultResetRecords() {
  engine::PlayerPrefs::DeleteKey("localversion_map");
  engine::PlayerPrefs::DeleteKey("backgroundlocalversion_map");
  engine::PlayerPrefs::SetInt("backgroundDownloaded", 1);
  // Saved after all three changes, so that the stored preferences hold them together.
  engine::PlayerPrefs::Save();
}

void DefaultRestart() {
  SkaldManager::Instance()->Restart(true);
  if (GameObject* root = GameObject::Find("UIRoot")) {
    Transform* t = root->transform();
    // Counts upwards over the live child list, so it relies on destroyed children staying in the
    // list until the loop has ended.
    for (int i = 0; i < t->childCount(); ++i) GameObject::Destroy(t->GetChild(i)->gameObject());
  }
  engine::UIPackage::RemoveAllPackages();
  engine::SceneManager::LoadSceneAsync(0);
}

UIEventListener* ListenerOf(GameObject* go) {
  return UIEventListener::Get(go);
}

}  // namespace

// ---- placement ----

void SkaldHelper::SetGameObjectPosition(GameObject* go, float x, float y, float z, bool isLocal) {
  if (Transform* t = Live(go)) Place(t, {x, y, z}, isLocal);
}

void SkaldHelper::SetGameObjectPositionByTarget(GameObject* go, GameObject* target, float offsetX,
                                                float offsetY, float offsetZ, bool isLocal) {
  Transform* t = Live(go);
  Transform* to = Live(target);
  if (!t || !to) return;
  // With `isLocal` the target's local numbers are copied as they are: a target at local (1, 0, 0)
  // and an offset of (0, 2, 0) give local (1, 2, 0) under this object's own parent. The two
  // objects meet in the world only if their parents' spaces agree.
  Vec3 base = isLocal ? to->localPosition() : to->position();
  Place(t, base + Vec3{offsetX, offsetY, offsetZ}, isLocal);
}

void SkaldHelper::SetGameObjectPositionLerp(GameObject* go, float sX, float sY, float sZ, float eX,
                                            float eY, float eZ, float t, bool isLocal) {
  Transform* tr = Live(go);
  // Only `t` is tested here; a bad end point shows up in the interpolated result, which Place
  // refuses.
  if (!tr || !Finite(t)) return;
  Place(tr, Vec3::Lerp({sX, sY, sZ}, {eX, eY, eZ}, t), isLocal);
}

void SkaldHelper::SetGameObjectScale(GameObject* go, float x, float y, float z) {
  Transform* t = Live(go);
  Vec3 s{x, y, z};
  if (t && s.finite()) t->SetLocalScale(s);
}

void SkaldHelper::SetGameObjectRotation(GameObject* go, float x, float y, float z, bool isLocal) {
  if (Transform* t = Live(go)) Turn(t, Quat::Euler(x, y, z), isLocal);
}

void SkaldHelper::SetGameObjectRotationByTarget(GameObject* go, GameObject* target, float x,
                                                float y, float z, bool isLocal, bool withoutZ) {
  Transform* t = Live(go);
  Transform* to = Live(target);
  if (!t || !to) return;
  // The offsets are added angle by angle to the target's Euler angles, not composed as a second
  // rotation.
  Vec3 e = EulerOf(to, isLocal) + Vec3{x, y, z};
  // Keeps the object's own roll in place of the target's. With the target's z at 30, the object's
  // at 10 and an offset of 5, the result is 15 instead of 35.
  if (withoutZ) e.z = EulerOf(t, isLocal).z + z;
  Turn(t, Quat::Euler(e), isLocal);
}

void SkaldHelper::SetGameObjectLookAtPos(GameObject* go, float x, float y, float z, float axisX,
                                         float axisY, float axisZ) {
  LookAt(go, {x, y, z}, {axisX, axisY, axisZ});
}

void SkaldHelper::SetGameObjectLookAtTarget(GameObject* go, GameObject* target, float axisX,
                                            float axisY, float axisZ) {
  Transform* to = Live(target);
  if (!to) return;
  // The target's position is read once, so the object does not follow a target that moves later;
  // call again to keep it aimed.
  LookAt(go, to->position(), {axisX, axisY, axisZ});
}

void SkaldHelper::SetLocalPosition(GameObject* go, float x, float y, float z) {
  if (Transform* t = Live(go)) Place(t, {x, y, z}, true);
}

// ---- vectors ----

Vec3 SkaldHelper::RotateVector3(Vec3 source, Vec3 axis, float angle) {
  // A bad angle or axis returns the vector unrotated, so the caller does not receive NaN from the
  // rotation.
  if (!Finite(angle) || !axis.finite()) return source;
  return Quat::AngleAxis(angle, axis) * source;
}

Vec3 SkaldHelper::ChangeRotation(float x, float y, float z, Vec3 forward) {
  return Quat::Euler(x, y, z) * forward;
}

// ---- screen and UI ----

void SkaldHelper::SetUIPositionLerp(GameObject* go, float sX, float sY, float eX, float eY,
                                    float t) {
  Transform* tr = Live(go);
  if (!tr || !Finite(t)) return;
  Vec2 p = Vec2::Lerp({sX, sY}, {eX, eY}, t);
  // Checked here because this path writes the position directly and does not pass through Place.
  // The z already set is kept in both branches.
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  if (auto* rect = RectOf(go)) {
    rect->SetLocalPosition({p.x, p.y, rect->localPosition().z});
  } else {
    tr->SetLocalPosition({p.x, p.y, tr->localPosition().z});
  }
}

float SkaldHelper::SetUIPositionByTarget(engine::Camera* cam, GameObject* go, GameObject* target,
                                         float offsetX, float offsetY, float offsetZ,
                                         float scaleDefaultZ) {
  Transform* to = Live(target);
  engine::RectTransform* rect = RectOf(go);
  // 1 stands for "nothing was done". It can also be a real depth, so a caller cannot tell the two
  // apart by the value alone.
  if (!cam || cam->destroyed() || !to || !rect) return 1;
  Vec3 p = cam->WorldToScreenPoint(to->position() + Vec3{offsetX, offsetY, offsetZ});
  if (!p.finite()) return 1;
  Vec2 local;
  engine::RectTransform* root = UiRoot(rect);
  // The screen point goes into the root's plane and from there to world space, and the element
  // keeps its own z. If there is no root or the conversion fails, the position stays, but scaling
  // and the returned depth still follow.
  if (root && root->ScreenPointToLocal({p.x, p.y}, &local)) {
    Vec2 world = root->TransformPoint(local);
    rect->SetPosition({world.x, world.y, rect->position().z});
  }
  // Behind or at the camera there is no size to scale to.
  if (scaleDefaultZ > 0 && p.z > 0) {
    // The size falls off with depth: with a `scaleDefaultZ` of 10, a target at depth 10 gets scale
    // 1 and one at depth 20 gets 0.5.
    float s = scaleDefaultZ / p.z;
    if (std::isfinite(s)) {
      Vec3 old = rect->transform()->localScale();
      rect->transform()->SetLocalScale({s, s, old.z});
    }
  }
  return p.z;
}

float SkaldHelper::GetGameObjectXorYOnScreen(engine::Camera* cam, GameObject* go, bool isY) {
  Transform* t = Live(go);
  if (!cam || cam->destroyed() || !t) return 0;
  Vec3 p = cam->WorldToScreenPoint(t->position());
  float v = isY ? p.y : p.x;
  // 0 is also the answer for a missing camera or object, so it does not prove that the object is
  // at the screen's edge.
  return std::isfinite(v) ? v : 0;
}

Vec3 SkaldHelper::GetPos(GameObject* go, Vec2 v2) {
  Transform* t = Live(go);
  if (!t || !std::isfinite(v2.x) || !std::isfinite(v2.y)) return {};
  // The "UICamera" object, when it has the component, takes precedence over the canvas and the
  // main camera for UI elements and scene objects alike. Whichever path is taken, the object's own
  // z is kept.
  engine::UICamera* named = nullptr;
  if (GameObject* cam_go = GameObject::Find("UICamera")) {
    named = cam_go->GetComponent<engine::UICamera>();
  }
  if (auto* rect = RectOf(go)) {
    float z = rect->position().z;
    if (named) {
      Vec3 w = named->ScreenToWorldPoint({v2.x, v2.y, 0});
      return {w.x, w.y, z};
    }
    if (engine::Canvas* canvas = rect->rootCanvas()) {
      Vec2 w = canvas->ScreenToWorld(v2);
      return {w.x, w.y, z};
    }
    return {v2.x, v2.y, z};
  }
  // A scene object: where the ray through the point crosses the plane z = its z.
  Vec3 at = t->position();
  if (named) {
    Vec3 w = named->ScreenToWorldPoint({v2.x, v2.y, 0});
    return {w.x, w.y, at.z};
  }
  engine::Camera* cam = engine::Camera::main();
  if (!cam) return at;
  engine::Ray ray = cam->ScreenPointToRay({v2.x, v2.y, 0});
  // A ray almost parallel to the plane would make the division below blow up, so the object's
  // present position is returned instead.
  if (std::fabs(ray.direction.z) < 1e-6f) return at;
  // The ray parameter at which z reaches the object's z: from origin z = -10 with direction z =
  // 0.5 to a plane at z = 0, d is 10 / 0.5 = 20.
  float d = (at.z - ray.origin.z) / ray.direction.z;
  Vec3 hit = ray.GetPoint(d);
  return hit.finite() ? hit : at;
}

// ---- hooks ----

void SkaldHelper::AddButtonOnClick(GameObject* go, std::function<void(GameObject*)> luaCB) {
  if (!Live(go)) return;
  auto* button = go->GetComponent<engine::Button>();
  if (!button) button = go->AddComponent<engine::Button>();
  // Clears every listener on the button, including ones added elsewhere, so repeated calls do not
  // stack up callbacks. An empty `luaCB` stops after this, which leaves a button without a click
  // action.
  button->onClick().RemoveAllListeners();
  if (!luaCB) return;
  engine::Ref<GameObject> self = go;
  button->onClick().AddListener([self, luaCB] { luaCB(self.get()); });
}

void SkaldHelper::RemoveButtonOnClick(GameObject* go) {
  if (!Live(go)) return;
  if (auto* button = go->GetComponent<engine::Button>()) button->onClick().RemoveAllListeners();
}

namespace {
UIEventListener::VoidDelegate NameCallback(std::function<void(std::string)> cb) {
  // An empty callback must become an empty delegate; wrapped in the lambda, it would look set and
  // throw std::bad_function_call when the event fires.
  if (!cb) return nullptr;
  return [cb](GameObject* g) { cb(g ? g->name() : std::string()); };
}
}  // namespace

void SkaldHelper::OnPointerDown(GameObject* go, std::function<void(std::string)> cb) {
  // Each event has a single slot, so a second call replaces the first callback and an empty one
  // removes it. The same holds for the other pointer and drag hooks below.
  if (auto* l = ListenerOf(go)) l->onDown = NameCallback(std::move(cb));
}

void SkaldHelper::OnPointerUp(GameObject* go, std::function<void(std::string)> cb) {
  if (auto* l = ListenerOf(go)) l->onUp = NameCallback(std::move(cb));
}

void SkaldHelper::BeginDrag(GameObject* go, UIEventListener::DragDelegate cb) {
  if (auto* l = ListenerOf(go)) l->onBeginDrag = std::move(cb);
}

void SkaldHelper::DragUI(GameObject* go, UIEventListener::DragDelegate cb) {
  if (auto* l = ListenerOf(go)) l->onDrag = std::move(cb);
}

void SkaldHelper::EndDrag(GameObject* go, UIEventListener::DragDelegate cb) {
  if (auto* l = ListenerOf(go)) l->onEndDrag = std::move(cb);
}

void SkaldHelper::DropUI(GameObject* go, UIEventListener::DragDelegate cb) {
  if (auto* l = ListenerOf(go)) l->onDrop = std::move(cb);
}

// ---- other services ----

std::string SkaldHelper::ReplaceString(std::string_view src, std::string_view find,
                                       std::string_view replace) {
  // An empty `find` matches at every position without moving `pos`, so the loop would never end.
  if (find.empty()) return std::string(src);
  std::string out;
  out.reserve(src.size());
  size_t pos = 0;
  for (;;) {
    size_t at = src.find(find, pos);
    if (at == std::string_view::npos) break;
    out.append(src.substr(pos, at - pos));
    out.append(replace);
    // The search goes on behind the match in `src`, so inserted text is not searched again:
    // replacing "a" with "aa" ends, and "aaa" with "aa" replaced by "b" gives "ba".
    pos = at + find.size();
  }
  out.append(src.substr(pos));
  return out;
}

std::string SkaldHelper::MD5(std::string_view source) {
  return HashUtil::GetMd5(source);
}

bool SkaldHelper::RayFunction(const engine::Ray& ray, engine::RaycastHit2D& hit, float length,
                              int layer) {
  // Cleared first, so a refused call does not leave the caller with the result of an earlier ray.
  hit = {};
  if (layer < 0 || layer > 31) {
    Logger::LogError("RayFunction: layer {0} is not a layer (0 to 31)", layer);
    return false;
  }
  // Written as a negation so that NaN is refused along with negative lengths; `length < 0` would
  // let NaN through.
  if (!(length >= 0)) return false;
  // The engine takes a mask, not a layer number: layer 3 becomes 8. The unsigned 1 keeps the shift
  // defined for layer 31, and the range check above keeps larger shifts out.
  hit = engine::Physics2D::GetRayIntersection(ray, length, static_cast<int>(1u << layer));
  return hit.hit;
}

bool SkaldHelper::IsTouch() {
  auto p = engine::Application::platform();
  return p == engine::RuntimePlatform::Android || p == engine::RuntimePlatform::IPhonePlayer;
}

void SkaldHelper::SetCameraDepthTextureMode(engine::Camera* camera, int depthTextureMode) {
  if (camera && !camera->destroyed()) camera->depthTextureMode = depthTextureMode;
}

int SkaldHelper::GetCameraDepthTextureMode(engine::Camera* camera) {
  return camera && !camera->destroyed() ? camera->depthTextureMode : 0;
}

bool SkaldHelper::setResUrl(std::string_view url) {
  if (url.empty()) {
    Logger::LogError("setResUrl: an empty address is refused; the resource server stays {0}",
                     Setting::SERVER_RESOURCE_ADDR);
    return false;
  }
  bool plain = url.size() >= 7 && text::ToLowerAscii(url.substr(0, 7)) == "http://";
  if (plain && Config::Get("script.require_https") == "true") {
    Logger::LogError("setResUrl: {0} is plain http, which this build refuses", url);
    return false;
  }
  if (url.back() != '/') {
    engine::EngineLog::Warning("setResUrl: " + std::string(url) +
                               " does not end in \"/\"; \"Android/\" is appended to it as it is");
  }
  static bool warned_http = false;
  if (plain && !warned_http) {
    warned_http = true;
    engine::EngineLog::Warning("setResUrl: " + std::string(url) +
                               " is plain http; downloads from it are not protected");
  }
  // Reached only after the refusals above, which leave the old address in force. An address ending
  // in "res/" is stored with the ending "res/Android/", and getResUrl returns this longer form, so
  // passing its result back in would append the folder twice.
  Setting::SERVER_RESOURCE_ADDR = std::string(url) + "Android/";
  return true;
}

std::string SkaldHelper::getResUrl() {
  return Setting::SERVER_RESOURCE_ADDR;
}

engine::RoutineHandle SkaldHelper::LoadResourceAsync(std::string path, std::string assetType,
                                                     std::function<void(engine::Asset*)> cb) {
  return CoroutineSystem::Instance()->CreatCoroutine(
      IELoadResourceAsync(std::move(path), std::move(assetType), std::move(cb)));
}

// The parameters are taken by value because the routine outlives the call: references to the
// caller's strings or callback could dangle once it is suspended.
engine::Routine SkaldHelper::IELoadResourceAsync(std::string path, std::string assetType,
                                                 std::function<void(engine::Asset*)> cb) {
  engine::Ref<engine::Asset> asset;
  if (engine::Asset* found = engine::BuiltinResources::Find(path)) {
    // An empty `assetType` accepts any asset. A type that differs from the asset's own is treated
    // like an unknown path, and the callback receives null.
    if (assetType.empty() || assetType == found->typeName()) asset = found;
  }
  // Waits even when the lookup has already succeeded, so the callback comes after the wait in
  // every case. `asset` holds the result in a Ref meanwhile.
  co_await engine::WaitFrame{};
  if (cb) cb(asset.get());
}

// ---- clearing ----

void SkaldHelper::SetClearServices(ClearServices services) {
  Services() = std::move(services);
}

engine::Routine SkaldHelper::clearAssetBundles(ClearDone done) {
  {
    // Nothing may write into the folder while it goes.
    auto stop = Services().stopUpdaters;
    if (stop) stop();
  }
  co_await AssetBundleManager::Instance()->Cleanup();
  std::string folder = AssetBundleUtility::GetPersistentDataPath();
  bool deleted = false;
  {
    auto del = Services().deleteFolder;
    deleted = del ? del(folder) : GameUtility::SafeDeleteDir(folder);
  }
  // Stops before the records are reset, so they are not cleared while some of the files they may
  // describe are still there. The updaters have been stopped and the Cleanup has run by this
  // point; only the reset and the restart are left out.
  if (!deleted) {
    std::string why =
        "the downloaded bundles in " + folder + " could not all be deleted; nothing was restarted";
    Logger::LogError("clearAssetBundles: {0}", why);
    if (done) done(false, why);
    co_return;
  }
  {
    auto reset = Services().resetRecords;
    if (reset) {
      reset();
    } else {
      DefaultResetRecords();
    }
  }
  // Success is reported before the restart, while the scene and UI the caller belongs to have not
  // yet been taken down by it.
  if (done) done(true, "");
  auto restart = Services().restart;
  if (restart) {
    restart();
  } else {
    DefaultRestart();
  }
}

engine::RoutineHandle SkaldHelper::StartClearAssetBundles(ClearDone done) {
  return CoroutineSystem::Instance()->CreatCoroutine(clearAssetBundles(std::move(done)));
}

}  // namespace skald

// SkaldHelper: the small services the game's scripts call for what is awkward or slow through
// the generic binding: placing and turning scene objects, world / screen / UI coordinates,
// pointer and button hooks, hashing, ray casts, platform answers, the resource server address,
// clearing the downloaded bundles, and loading built-in resources. All static; the only state
// is the resource server address (`Setting::SERVER_RESOURCE_ADDR`) and the services below.
//
// Every member that takes a scene object tests it first: a missing or destroyed one makes it
// do nothing, or answer its neutral value (0; 1 for SetUIPositionByTarget; the zero vector).
// Angles are degrees; Euler angles follow engine/math.h (z, then x, then y). No NaN or
// infinity is ever written to a transform. The script-only members (typed containers,
// delegates, components by type) are in the binding, lua_skald_helper.cpp.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/asset.h"
#include "engine/game_object.h"
#include "engine/math.h"
#include "engine/physics/physics2d.h"
#include "engine/routine.h"
#include "scripting/ui_event_listener.h"

namespace skald::engine {
class Camera;
}

namespace skald {

class SkaldHelper {
 public:
  // ---- placement ----
  static void SetGameObjectPosition(engine::GameObject* go, float x, float y, float z,
                                    bool isLocal);
  static void SetGameObjectPositionByTarget(engine::GameObject* go, engine::GameObject* target,
                                            float offsetX, float offsetY, float offsetZ,
                                            bool isLocal);
  // t is clamped to 0 .. 1.
  static void SetGameObjectPositionLerp(engine::GameObject* go, float sX, float sY, float sZ,
                                        float eX, float eY, float eZ, float t, bool isLocal);
  static void SetGameObjectScale(engine::GameObject* go, float x, float y, float z);
  static void SetGameObjectRotation(engine::GameObject* go, float x, float y, float z,
                                    bool isLocal);
  // The target's Euler angles + (x, y, z); with `withoutZ` the z angle is go's own + z.
  static void SetGameObjectRotationByTarget(engine::GameObject* go, engine::GameObject* target,
                                            float x, float y, float z, bool isLocal, bool withoutZ);
  // Turns go so that its local axis (axisX, axisY, axisZ) points at the point: the turn about
  // the axis perpendicular to both, after the current rotation. A point straight behind turns
  // 180 degrees about world z; a point at go's own position or a zero axis changes nothing.
  static void SetGameObjectLookAtPos(engine::GameObject* go, float x, float y, float z, float axisX,
                                     float axisY, float axisZ);
  static void SetGameObjectLookAtTarget(engine::GameObject* go, engine::GameObject* target,
                                        float axisX, float axisY, float axisZ);
  static void SetLocalPosition(engine::GameObject* go, float x, float y, float z);

  // ---- vectors ----
  static engine::Vec3 RotateVector3(engine::Vec3 source, engine::Vec3 axis, float angle);
  static engine::Vec3 ChangeRotation(float x, float y, float z, engine::Vec3 forward);

  // ---- screen and UI ----
  // go is a UI object (a rect node); its local position = s + (e - s) x t, t clamped.
  static void SetUIPositionLerp(engine::GameObject* go, float sX, float sY, float eX, float eY,
                                float t);
  // Places the UI object go at the screen point where `cam` sees target + offset, through the
  // UI root ("UIRoot", else go's root canvas). With `scaleDefaultZ` > 0 and a depth > 0, go's
  // x and y scale become scaleDefaultZ / depth. Answers the depth; 1 when an object is missing.
  // (UI coordinates here have y up, so the screen point needs no flip.)
  static float SetUIPositionByTarget(engine::Camera* cam, engine::GameObject* go,
                                     engine::GameObject* target, float offsetX, float offsetY,
                                     float offsetZ, float scaleDefaultZ);
  static float GetGameObjectXorYOnScreen(engine::Camera* cam, engine::GameObject* go, bool isY);
  // The world point that the screen point hits on the plane of go's rectangle, seen by the
  // camera of the object "UICamera" when there is one, else by go's canvas (or, for an
  // object without a rectangle, by the main camera).
  static engine::Vec3 GetPos(engine::GameObject* go, engine::Vec2 v2);

  // ---- pointer and button hooks (each replaces the previous one of its kind) ----
  static void AddButtonOnClick(engine::GameObject* go,
                               std::function<void(engine::GameObject*)> luaCB);
  static void RemoveButtonOnClick(engine::GameObject* go);
  static void OnPointerDown(engine::GameObject* go, std::function<void(std::string)> cb);
  static void OnPointerUp(engine::GameObject* go, std::function<void(std::string)> cb);
  static void BeginDrag(engine::GameObject* go, UIEventListener::DragDelegate cb);
  static void DragUI(engine::GameObject* go, UIEventListener::DragDelegate cb);
  static void EndDrag(engine::GameObject* go, UIEventListener::DragDelegate cb);
  static void DropUI(engine::GameObject* go, UIEventListener::DragDelegate cb);

  // ---- other services ----
  // Every occurrence replaced; an empty search text gives the source unchanged.
  static std::string ReplaceString(std::string_view srcString, std::string_view findString,
                                   std::string_view replaceString);
  // MD5 of the bytes as 32 lower-case hexadecimal digits.
  static std::string MD5(std::string_view source);
  // Casts `ray` up to `length` against the one layer `layer` (0 .. 31); false with an error
  // line for another layer.
  static bool RayFunction(const engine::Ray& ray, engine::RaycastHit2D& hit, float length,
                          int layer);
  static bool IsOnMobile() { return true; }
  static bool IsTouch();
  static std::string getPlatform() { return "android"; }
  static bool UseFloorEffect() { return true; }
  static void SetCameraDepthTextureMode(engine::Camera* camera, int depthTextureMode);
  static int GetCameraDepthTextureMode(engine::Camera* camera);
  // The resource server's base = url + "Android/". An empty url is refused (false, an error
  // line); one without the final "/" is warned about; plain http is warned about once, and
  // refused when the setting "script.require_https" is true.
  static bool setResUrl(std::string_view url);
  static std::string getResUrl();
  // Starts IELoadResourceAsync on the routine host (CoroutineSystem).
  static engine::RoutineHandle LoadResourceAsync(std::string path, std::string assetType,
                                                 std::function<void(engine::Asset*)> cb);
  // Looks the built-in resource up at once and calls `cb` with it (null when there is none of
  // that type, or it went meanwhile) in the next frame.
  static engine::Routine IELoadResourceAsync(std::string path, std::string assetType,
                                             std::function<void(engine::Asset*)> cb);

  // ---- clearing the downloaded bundles ----
  // What the clearing needs from the subsystems above this one; boot installs them.
  struct ClearServices {
    std::function<void()> stopUpdaters;  // both updaters stop their downloads
    std::function<void()> resetRecords;  // the three download records, as the update's own clear
    std::function<void()> restart;       // Lua, SDK, UI root and packages, then scene 0
    // Deletes the folder of downloaded files; false when anything is left. Default: the safe
    // delete of GameUtility.
    std::function<bool(const std::string& folder)> deleteFolder;
  };
  static void SetClearServices(ClearServices services);
  using ClearDone = std::function<void(bool ok, std::string error)>;
  // Stops both updaters, waits for the bundle manager's clean-up, deletes the persistent data
  // folder, resets the download records and restarts. A delete that fails is logged, told to
  // `done` (false and the cause) and nothing is restarted; `done(true, "")` comes right before
  // the restart.
  static engine::Routine clearAssetBundles(ClearDone done = nullptr);
  // The same on the routine host.
  static engine::RoutineHandle StartClearAssetBundles(ClearDone done = nullptr);
};

}  // namespace skald

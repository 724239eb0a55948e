// 2D physics queries and settings: named layers, the layer-pair ignore table, line and ray
// casts against a layer mask. The colliders are in collider2d.h.
//
// Collider positions follow their scene objects' transforms: they are synced before the
// physics steps of every frame and after each step (and before every query when
// autoSyncTransforms is on). Code that moves a collider and casts against it in the same
// step calls SyncTransforms first.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/math.h"
#include "engine/object.h"

namespace skald::engine {

class Collider2D;

struct RaycastHit2D {
  Vec2 point;
  Vec2 normal;
  float fraction = 0;  // along the cast, 0 at its start and 1 at its end
  float distance = 0;  // from the start, in world units
  Ref<Collider2D> collider;
  bool hit = false;
  explicit operator bool() const { return hit; }
};

class LayerMask {
 public:
  static constexpr int kLayerCount = 32;
  // The layer's number, or -1 for a name no layer has.
  static int NameToLayer(std::string_view name);
  // The layer's name; "" for an unnamed or invalid layer.
  static std::string LayerToName(int layer);
  // Names a layer (0 .. 31); false for an invalid number or a name another layer has.
  static bool SetLayerName(int layer, std::string name);
  // Bit mask of the named layers; unknown names add nothing.
  static int GetMask(std::initializer_list<std::string_view> names);
};

class Physics2D {
 public:
  static constexpr int kAllLayers = -1;
  static constexpr int kIgnoreRaycastLayer = 2;
  static constexpr int kDefaultRaycastLayers = ~(1 << kIgnoreRaycastLayer);

  // The first collider on a layer of `layerMask` that the segment meets, nearest to `start`.
  // A cast that starts inside a collider hits it at its start (fraction 0, normal against
  // the cast). No hit: a result that converts to false.
  static RaycastHit2D Linecast(Vec2 start, Vec2 end, int layerMask = kDefaultRaycastLayers);
  // Linecast from `origin` along `direction` (any length but 0) for `distance` units.
  static RaycastHit2D Raycast(Vec2 origin, Vec2 direction, float distance,
                              int layerMask = kDefaultRaycastLayers);

  // A 3D ray against the colliders, which lie in the plane z = 0: where the ray crosses the
  // plane within `distance`, the collider on a layer of `layerMask` containing that point; a
  // ray in the plane (direction z = 0) is cast along it as Raycast does. `distance` in the
  // hit is measured along the 3D ray. Layers are filtered while the world is searched.
  static RaycastHit2D GetRayIntersection(const Ray& ray, float distance,
                                         int layerMask = kDefaultRaycastLayers);
  // The first collider on a layer of `layerMask` whose shapes contain `point`, or null.
  static Collider2D* OverlapPoint(Vec2 point, int layerMask = kDefaultRaycastLayers);

  // Contacts between colliders of the two layers are not made. Symmetric.
  static void IgnoreLayerCollision(int layer1, int layer2, bool ignore = true);
  static bool GetIgnoreLayerCollision(int layer1, int layer2);

  // Moves every collider to its object's current transform.
  static void SyncTransforms();
  static bool autoSyncTransforms();
  static void SetAutoSyncTransforms(bool on);

  // Runs one physics step of `step` seconds now (the frame loop does this after each fixed
  // step with Time::fixedDeltaTime).
  static void Simulate(float step);

  // Enabled colliders in the world.
  static int colliderCount();
  // Restores the default layer names and clears the ignore table.
  static void ResetSettings();
};

}  // namespace skald::engine

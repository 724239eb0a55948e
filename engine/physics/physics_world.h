// The process's Box2D world behind Physics2D and the colliders (internal to engine/physics).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "engine/physics/collider2d.h"
#include "engine/physics/physics2d.h"

namespace skald::engine {

struct Collider2D::Body {
  b2Body* body = nullptr;
  Vec2 position;
  float angle = 0;
  Vec2 scale{1, 1};
  bool shapes_dirty = true;
  bool placed = false;
};

class PhysicsWorld {
 public:
  static PhysicsWorld& Get();
  // False once the process's world has been torn down at exit.
  static bool Alive();
  ~PhysicsWorld();

  void Add(Collider2D* collider);
  void Remove(Collider2D* collider);
  // Brings one collider's body to its object's transform and geometry.
  void Sync(Collider2D* collider);
  void SyncAll();
  void Step(float dt);
  // Registers the frame-loop hooks with the current runtime, once per runtime.
  void EnsureHooked();

  RaycastHit2D Linecast(Vec2 start, Vec2 end, int mask);
  Collider2D* OverlapPoint(Vec2 point, int mask);

  bool Ignored(int a, int b) const { return (ignore_[a] >> b) & 1u; }
  void SetIgnored(int a, int b, bool on);
  void ClearIgnored() { ignore_.fill(0); }
  std::array<std::string, LayerMask::kLayerCount>& names() { return names_; }
  static std::array<std::string, LayerMask::kLayerCount> DefaultNames();

  int count() const { return static_cast<int>(colliders_.size()); }
  bool autoSync = false;

 private:
  PhysicsWorld();
  void Rebuild(Collider2D* collider, Vec2 scale);

  class Filter : public b2ContactFilter {
   public:
    explicit Filter(PhysicsWorld* w) : world_(w) {}
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;

   private:
    PhysicsWorld* world_;
  };

  std::unique_ptr<b2World> world_;
  Filter filter_{this};
  std::vector<Collider2D*> colliders_;
  std::array<uint32_t, LayerMask::kLayerCount> ignore_{};
  std::array<std::string, LayerMask::kLayerCount> names_;
  std::weak_ptr<int> hooked_;  // alive while the hooks of the current runtime exist
  void* hooked_runtime_ = nullptr;
  std::vector<Shape2D> scratch_;
};

// The collider a fixture belongs to.
inline Collider2D* ColliderOf(b2Fixture* f) {
  return reinterpret_cast<Collider2D*>(f->GetUserData().pointer);
}

}  // namespace skald::engine

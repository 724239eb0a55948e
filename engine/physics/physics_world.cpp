// The Box2D world: bodies of the enabled colliders, transform sync, the step and the casts.
#include "engine/physics/physics_world.h"

#include <algorithm>
#include <cmath>

#include "engine/application.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

// Keeps one Box2D world holding a body for each registered collider, and answers casts and point
// queries from it. Add and Remove create and destroy bodies, while Sync carries an object's type,
// scale, position and angle over, rebuilding fixtures only when geometry or scale changed. Runtime
// hooks sync before updates and step after each fixed step. Queries see the bodies as last synced
// unless autoSync is on. The static Physics2D and LayerMask functions at the end work on this same
// world, its layer names and its ignore table.
b2Vec2 B2(Vec2 v) {
  return {v.x, v.y};
}

// Rotation about the view axis of a transform's world rotation.
float AngleOf(Quat q) {
  Vec3 x = q * Vec3{1, 0, 0};
  return std::atan2(x.y, x.x);
}

bool InMask(int mask, int layer) {
  // The unsigned cast makes the shift bring in zeros for negative masks. Mask ~(1 << 2) is -5:
  // layer 2 gives 0, each other layer 1.
  return (static_cast<uint32_t>(mask) >> layer) & 1u;
}

}  // namespace

namespace {
// Kept outside the world object so that it can still be read after that object is destroyed.
bool g_world_gone = false;
}

// Created at first use. Code that may run during process shutdown has to ask Alive first.
PhysicsWorld& PhysicsWorld::Get() {
  static PhysicsWorld world;
  return world;
}

bool PhysicsWorld::Alive() {
  return !g_world_gone;
}

PhysicsWorld::~PhysicsWorld() {
  // Colliders that outlive the process's statics must not touch the freed bodies.
  g_world_gone = true;
  // The Body records belong to the colliders and outlive the world, so their pointers are cleared;
  // a later Remove or destructor then finds nothing to destroy.
  for (Collider2D* c : colliders_) c->body_->body = nullptr;
}

// No gravity: the bodies are static or kinematic, and their positions come from the transforms.
PhysicsWorld::PhysicsWorld() : world_(std::make_unique<b2World>(b2Vec2(0, 0))), names_() {
  // Box2D keeps the pointer and does not copy the filter, so filter_ must stay valid while the
  // world steps.
  world_->SetContactFilter(&filter_);
  names_ = DefaultNames();
}

// Layers not listed, such as 3 and 7, stay unnamed. Number 2 has to agree with
// Physics2D::kIgnoreRaycastLayer.
std::array<std::string, LayerMask::kLayerCount> PhysicsWorld::DefaultNames() {
  std::array<std::string, LayerMask::kLayerCount> n;
  n[0] = "Default";
  n[1] = "TransparentFX";
  n[2] = "Ignore Raycast";
  n[4] = "Water";
  n[5] = "UI";
  n[6] = "Player";
  n[8] = "Monster";
  n[9] = "Map";
  n[10] = "Edge";
  n[11] = "EdgeCollider";
  n[12] = "GroundCollider";
  return n;
}

// Both rows are written to keep the table symmetric: ignoring 6 and 8 sets 256 in row 6 and 64 in
// row 8. The numbers are not checked here; IgnoreLayerCollision does that.
void PhysicsWorld::SetIgnored(int a, int b, bool on) {
  if (on) {
    ignore_[a] |= 1u << b;
    ignore_[b] |= 1u << a;
  } else {
    ignore_[a] &= ~(1u << b);
    ignore_[b] &= ~(1u << a);
  }
}

bool PhysicsWorld::Filter::ShouldCollide(b2Fixture* a, b2Fixture* b) {
  const Collider2D* ca = ColliderOf(a);
  const Collider2D* cb = ColliderOf(b);
  if (ca && cb && world_->Ignored(ca->layer(), cb->layer())) return false;
  // The table can only forbid a pair; Box2D's own category and group rules still decide the rest.
  return b2ContactFilter::ShouldCollide(a, b);
}

void PhysicsWorld::EnsureHooked() {
  Runtime* rt = Runtime::Current();
  // Without a runtime nothing is hooked, and the next Add tries again.
  if (!rt) return;
  // Both tests are needed: the token tells a dead runtime from a new one at the same address, and
  // the pointer notices a switch while the old one still lives.
  if (!hooked_.expired() && hooked_runtime_ == rt) return;
  // The token lives inside the hooks; when that runtime goes, the weak pointer expires.
  auto token = std::make_shared<int>(0);
  hooked_ = token;
  hooked_runtime_ = rt;
  rt->AddHook(Runtime::Phase::BeforeUpdate, [token] { PhysicsWorld::Get().SyncAll(); });
  rt->AddHook(Runtime::Phase::AfterFixedStep,
              [token] { PhysicsWorld::Get().Step(Time::fixedDeltaTime()); });
}

void PhysicsWorld::Add(Collider2D* c) {
  EnsureHooked();
  if (!c->body_) c->body_ = std::make_unique<Collider2D::Body>();
  // Adding a collider twice keeps its body and only syncs it, so colliders_ holds no duplicates.
  if (!c->body_->body) {
    b2BodyDef def;
    def.type = c->bodyType() == RigidbodyType2D::Kinematic ? b2_kinematicBody : b2_staticBody;
    c->body_->body = world_->CreateBody(&def);
    // A new body has no fixtures and sits at the origin; the two flags make Sync build and place
    // it whatever values are cached from an earlier body.
    c->body_->shapes_dirty = true;
    c->body_->placed = false;
    colliders_.push_back(c);
  }
  Sync(c);
}

void PhysicsWorld::Remove(Collider2D* c) {
  if (!c->body_ || !c->body_->body) return;
  // Frees the fixtures too. The Body record stays with a null pointer, which marks the collider as
  // out of the world until Add.
  world_->DestroyBody(c->body_->body);
  c->body_->body = nullptr;
  std::erase(colliders_, c);
}

void PhysicsWorld::Rebuild(Collider2D* c, Vec2 scale) {
  b2Body* body = c->body_->body;
  for (b2Fixture* f = body->GetFixtureList(); f;) {
    // Read before the fixture is destroyed, since its link goes with it.
    b2Fixture* next = f->GetNext();
    body->DestroyFixture(f);
    f = next;
  }
  // Shapes appends, so the shared buffer must be emptied first.
  scratch_.clear();
  c->Shapes(scale, scratch_);
  b2FixtureDef def;
  // Leads from a fixture found by a query or contact back to its collider.
  def.userData.pointer = reinterpret_cast<uintptr_t>(c);
  for (const Shape2D& s : scratch_) {
    switch (s.kind) {
      case Shape2D::Kind::Polygon: {
        b2Vec2 v[b2_maxPolygonVertices];
        const int n = static_cast<int>(std::min<size_t>(s.points.size(), b2_maxPolygonVertices));
        for (int i = 0; i < n; ++i) v[i] = B2(s.points[i]);
        b2PolygonShape poly;
        poly.Set(v, n);
        def.shape = &poly;
        // CreateFixture clones the shape, so the local one may end with its case.
        body->CreateFixture(&def);
        break;
      }
      case Shape2D::Kind::Circle: {
        b2CircleShape circle;
        circle.m_p = B2(s.center);
        circle.m_radius = s.radius;
        def.shape = &circle;
        body->CreateFixture(&def);
        break;
      }
      case Shape2D::Kind::Edge: {
        b2EdgeShape edge;
        edge.SetTwoSided(B2(s.points[0]), B2(s.points[1]));
        def.shape = &edge;
        body->CreateFixture(&def);
        break;
      }
    }
  }
  c->body_->scale = scale;
  c->body_->shapes_dirty = false;
}

void PhysicsWorld::Sync(Collider2D* c) {
  Collider2D::Body& b = *c->body_;
  if (!b.body) return;
  Transform* t = c->transform();
  const Vec3 p = t->position();
  const Vec3 s3 = t->lossyScale();
  const Vec2 scale{s3.x, s3.y};
  const float angle = AngleOf(t->rotation());
  const b2BodyType type =
      c->bodyType() == RigidbodyType2D::Kinematic ? b2_kinematicBody : b2_staticBody;
  if (b.body->GetType() != type) b.body->SetType(type);
  // Shapes are already scaled when they become fixtures, so a new scale means new fixtures, while
  // moving or turning needs only SetTransform.
  if (b.shapes_dirty || !(scale == b.scale)) Rebuild(c, scale);
  // Colliders at rest skip SetTransform, which would update the broad phase for each fixture.
  if (!b.placed || b.position.x != p.x || b.position.y != p.y || b.angle != angle) {
    b.body->SetTransform(b2Vec2(p.x, p.y), angle);
    b.position = {p.x, p.y};
    b.angle = angle;
    b.placed = true;
  }
}

void PhysicsWorld::SyncAll() {
  for (Collider2D* c : colliders_) Sync(c);
}

void PhysicsWorld::Step(float dt) {
  SyncAll();
  // A step of 0 or less only syncs. The 8 and 3 are Box2D's velocity and position iterations.
  if (dt > 0) world_->Step(dt, 8, 3);
}

RaycastHit2D PhysicsWorld::Linecast(Vec2 start, Vec2 end, int mask) {
  if (autoSync) SyncAll();
  RaycastHit2D result;
  const b2Vec2 p1 = B2(start);
  const b2Vec2 p2 = B2(end);
  const b2Vec2 d = p2 - p1;
  const float length = d.Length();

  auto accept = [mask](b2Fixture* f) {
    const Collider2D* c = ColliderOf(f);
    // A collider marked destroyed can keep its body until its memory is freed, so it is passed
    // over here.
    return c && !c->destroyed() && InMask(mask, c->layer());
  };

  // A cast that starts inside a collider meets it at once.
  struct Inside : b2QueryCallback {
    b2Vec2 p;
    const decltype(accept)* ok;
    b2Fixture* found = nullptr;
    bool ReportFixture(b2Fixture* f) override {
      // The box query goes by bounding boxes, so the exact shape is tested too. Edges contain no
      // point and are never found this way.
      if ((*ok)(f) && f->TestPoint(p)) {
        found = f;
        return false;
      }
      return true;
    }
  } inside;
  inside.p = p1;
  inside.ok = &accept;
  b2AABB box;
  box.lowerBound = p1 - b2Vec2(1e-4f, 1e-4f);
  box.upperBound = p1 + b2Vec2(1e-4f, 1e-4f);
  world_->QueryAABB(&inside, box);
  if (inside.found) {
    result.hit = true;
    result.point = start;
    // Points back along the cast: from (0,0) to (3,4) it is (-0.6, -0.8). A cast without length
    // gets a zero normal. Fraction and distance keep their 0.
    result.normal = length > 0 ? Vec2{-d.x / length, -d.y / length} : Vec2{};
    result.collider = ColliderOf(inside.found);
    return result;
  }
  // Box2D's ray cast needs a length above 0; a point cast ends with the inside test.
  if (!(length > 0)) return result;

  struct Nearest : b2RayCastCallback {
    const decltype(accept)* ok;
    b2Fixture* fixture = nullptr;
    b2Vec2 point, normal;
    float fraction = 1;
    float ReportFixture(b2Fixture* f, const b2Vec2& pt, const b2Vec2& n, float fr) override {
      if (!(*ok)(f)) return -1;  // pass through
      // Overwrites without comparing: fixtures come in no set order, but returning the fraction
      // shortens the ray, so the last one accepted is the nearest.
      fixture = f;
      point = pt;
      normal = n;
      fraction = fr;
      return fr;  // only nearer hits from now on
    }
  } nearest;
  nearest.ok = &accept;
  world_->RayCast(&nearest, p1, p2);
  if (!nearest.fixture) return result;
  result.hit = true;
  result.point = {nearest.point.x, nearest.point.y};
  result.normal = {nearest.normal.x, nearest.normal.y};
  result.fraction = nearest.fraction;
  result.distance = nearest.fraction * length;
  result.collider = ColliderOf(nearest.fixture);
  return result;
}

Collider2D* PhysicsWorld::OverlapPoint(Vec2 point, int mask) {
  if (autoSync) SyncAll();
  struct Query : b2QueryCallback {
    b2Vec2 p;
    int mask = 0;
    b2Fixture* found = nullptr;
    bool ReportFixture(b2Fixture* f) override {
      const Collider2D* c = ColliderOf(f);
      if (c && !c->destroyed() && InMask(mask, c->layer()) && f->TestPoint(p)) {
        found = f;
        // Ends the search at the first match; among overlapping colliders no order is promised.
        return false;
      }
      return true;
    }
  } query;
  query.p = B2(point);
  query.mask = mask;
  b2AABB box;
  box.lowerBound = query.p - b2Vec2(1e-4f, 1e-4f);
  box.upperBound = query.p + b2Vec2(1e-4f, 1e-4f);
  world_->QueryAABB(&query, box);
  return query.found ? ColliderOf(query.found) : nullptr;
}

// Physics2D and LayerMask

int LayerMask::NameToLayer(std::string_view name) {
  // Unnamed layers hold empty names, so an empty search would otherwise match one of them.
  if (name.empty()) return -1;
  auto& names = PhysicsWorld::Get().names();
  for (int i = 0; i < kLayerCount; ++i) {
    if (names[i] == name) return i;
  }
  return -1;
}

std::string LayerMask::LayerToName(int layer) {
  if (layer < 0 || layer >= kLayerCount) return "";
  return PhysicsWorld::Get().names()[layer];
}

bool LayerMask::SetLayerName(int layer, std::string name) {
  if (layer < 0 || layer >= kLayerCount) return false;
  auto& names = PhysicsWorld::Get().names();
  const int other = NameToLayer(name);
  // Giving a layer its own name again succeeds, and an empty name never clashes, so several layers
  // can be unnamed.
  if (other >= 0 && other != layer) return false;
  names[layer] = std::move(name);
  return true;
}

int LayerMask::GetMask(std::initializer_list<std::string_view> names) {
  uint32_t mask = 0;
  for (std::string_view n : names) {
    const int layer = NameToLayer(n);
    // With the default names, "Player" and "Monster" give 64 | 256 = 320.
    if (layer >= 0) mask |= 1u << layer;
  }
  return static_cast<int>(mask);
}

RaycastHit2D Physics2D::Linecast(Vec2 start, Vec2 end, int layerMask) {
  return PhysicsWorld::Get().Linecast(start, end, layerMask);
}

RaycastHit2D Physics2D::Raycast(Vec2 origin, Vec2 direction, float distance, int layerMask) {
  const float len = direction.magnitude();
  // The negated tests also refuse NaN.
  if (!(len > 0) || !(distance >= 0)) return {};
  // Dividing by the length makes distance count in world units: direction (0, 2) and distance 5
  // scale by 2.5 to (0, 5).
  const Vec2 end = origin + direction * (distance / len);
  return PhysicsWorld::Get().Linecast(origin, end, layerMask);
}

RaycastHit2D Physics2D::GetRayIntersection(const Ray& ray, float distance, int layerMask) {
  const Vec3 dir = ray.direction.normalized();
  if (dir == Vec3{} || !(distance >= 0) || !ray.origin.finite()) return {};
  if (std::fabs(dir.z) < 1e-6f) {
    // In the plane: a cast along it, the same length in 2D.
    if (std::fabs(ray.origin.z) > 1e-6f) return {};
    return Raycast({ray.origin.x, ray.origin.y}, {dir.x, dir.y}, distance, layerMask);
  }
  // Solves origin.z + t * dir.z = 0: from z = -10 with dir.z = 1, t is 10. A negative t means the
  // plane lies behind the ray.
  const float t = -ray.origin.z / dir.z;
  if (t < 0 || t > distance) return {};
  const Vec3 p = ray.GetPoint(t);
  RaycastHit2D hit;
  Collider2D* c = PhysicsWorld::Get().OverlapPoint({p.x, p.y}, layerMask);
  if (!c) return hit;
  hit.hit = true;
  hit.point = {p.x, p.y};
  // The ray pierces the plane inside a shape, not at its outline, so there is no 2D normal to
  // give.
  hit.normal = {0, 0};
  hit.distance = t;
  hit.fraction = distance > 0 ? t / distance : 0;
  hit.collider = c;
  return hit;
}

Collider2D* Physics2D::OverlapPoint(Vec2 point, int layerMask) {
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return nullptr;
  return PhysicsWorld::Get().OverlapPoint(point, layerMask);
}

void Physics2D::IgnoreLayerCollision(int layer1, int layer2, bool ignore) {
  if (layer1 < 0 || layer1 >= LayerMask::kLayerCount || layer2 < 0 ||
      layer2 >= LayerMask::kLayerCount) {
    return;
  }
  PhysicsWorld::Get().SetIgnored(layer1, layer2, ignore);
}

bool Physics2D::GetIgnoreLayerCollision(int layer1, int layer2) {
  if (layer1 < 0 || layer1 >= LayerMask::kLayerCount || layer2 < 0 ||
      layer2 >= LayerMask::kLayerCount) {
    return false;
  }
  return PhysicsWorld::Get().Ignored(layer1, layer2);
}

void Physics2D::SyncTransforms() {
  PhysicsWorld::Get().SyncAll();
}

bool Physics2D::autoSyncTransforms() {
  return PhysicsWorld::Get().autoSync;
}

void Physics2D::SetAutoSyncTransforms(bool on) {
  PhysicsWorld::Get().autoSync = on;
}

void Physics2D::Simulate(float step) {
  PhysicsWorld::Get().Step(step);
}

int Physics2D::colliderCount() {
  return PhysicsWorld::Get().count();
}

void Physics2D::ResetSettings() {
  // Only settings are reset; colliders keep their layers and bodies.
  PhysicsWorld& w = PhysicsWorld::Get();
  w.names() = PhysicsWorld::DefaultNames();
  w.ClearIgnored();
  w.autoSync = false;
}

}  // namespace skald::engine

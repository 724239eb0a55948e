// 3D rays against the 2D colliders (the plane z = 0) and point overlaps, with distances and
// layer masks.
#include <gtest/gtest.h>

#include "engine/physics/collider2d.h"
#include "engine/physics/physics2d.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

// Places box colliders in the plane z = 0 and checks what rays and points find there. The fixture
// resets the physics settings before the test, and Box positions an object, gives it a collider
// and puts that collider on a layer. The test then syncs the transforms and runs its table of
// rays, followed by point overlaps against the same two boxes.
struct RayIntersectionTest : ::testing::Test {
  void SetUp() override { Physics2D::ResetSettings(); }
  BoxCollider2D* Box(Vec3 at, int layer) {
    auto* go = GameObject::Create("box");
    go->transform()->SetPosition(at);
    auto* c = go->AddComponent<BoxCollider2D>();
    c->SetLayer(layer);
    return c;
  }
  Runtime rt;
};

TEST_F(RayIntersectionTest, RaysMeetThePlaneWithinTheirDistanceOnTheirLayers) {
  BoxCollider2D* on0 = Box({0, 0, 0}, 0);
  BoxCollider2D* on31 = Box({5, 0, 0}, 31);
  Physics2D::SyncTransforms();
  struct Case {
    Ray ray;
    float distance;
    // Bit n selects layer n: 1 is layer 0, 2 is layer 1, 1u << 31 is layer 31 and -1 selects them
    // all.
    int mask;
    Collider2D* expect;
    // A length in world units, not a multiple of the given direction: from (-3, 0, -4) along {3,
    // 0, 4} the origin is 5 away, not 1. The ray in the plane meets the box's left edge at x =
    // -0.5, hence 10 - 0.5 = 9.5.
    float hit_distance;
  } cases[] = {
      {Ray({0, 0, -10}, {0, 0, 1}), 20, 1, on0, 10},
      {Ray({0, 0, -10}, {0, 0, 1}), 9, 1, nullptr, 0},   // too short
      {Ray({0, 0, -10}, {0, 0, 1}), 20, 2, nullptr, 0},  // other layer
      {Ray({5, 0, -10}, {0, 0, 1}), 20, int(1u << 31), on31, 10},
      {Ray({0, 0, 10}, {0, 0, 1}), 20, -1, nullptr, 0},  // pointing away
      {Ray({-3, 0, -4}, {3, 0, 4}), 5, 1, on0, 5},       // slanted
      {Ray({-10, 0, 0}, {1, 0, 0}), 20, 1, on0, 9.5f},   // in the plane
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ray.origin.x << " " << c.ray.origin.z << " " << c.mask);
    RaycastHit2D hit = Physics2D::GetRayIntersection(c.ray, c.distance, c.mask);
    ASSERT_EQ(bool(hit), c.expect != nullptr);
    if (!c.expect) continue;
    EXPECT_EQ(hit.collider.get(), c.expect);
    EXPECT_NEAR(hit.distance, c.hit_distance, 1e-3);
  }
  EXPECT_EQ(Physics2D::OverlapPoint({0.2f, 0.2f}, 1), on0);
  EXPECT_EQ(Physics2D::OverlapPoint({0.2f, 0.2f}, 2), nullptr);
  EXPECT_EQ(Physics2D::OverlapPoint({2, 2}, -1), nullptr);
}

}  // namespace
}  // namespace skald::engine

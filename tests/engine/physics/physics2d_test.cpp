// Tests of the 2D physics layer on Box2D: casts against each collider kind, layer masks,
// casts from inside, transform sync through the frame loop, the ignore table and layer names.
#include "engine/physics/physics2d.h"

#include <gtest/gtest.h>

#include "engine/physics/collider2d.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

// Places colliders in a live scene and casts lines at them, with positions chosen so that each hit
// can be worked out by hand. Make builds an object with one collider, the static Physics2D
// functions query it, and stepping the runtime or syncing carries transform changes into the
// physics world. Physics settings are static, so they are reset before each test.
class Physics2DTest : public ::testing::Test {
 protected:
  void SetUp() override { Physics2D::ResetSettings(); }

  // The position is set before the collider is added, so a new collider can be hit where it stands
  // without a step or sync.
  template <class C>
  C* Make(Vec3 position, int layer = 0) {
    auto* go = GameObject::Create("c");
    go->transform()->SetPosition(position);
    auto* c = go->AddComponent<C>();
    c->SetLayer(layer);
    return c;
  }

  Runtime rt;
};

TEST_F(Physics2DTest, LinecastAnswersTheNearestHitOnEachColliderKind) {
  // A unit box at x 5, an edge at x 3, a capsule at x 7, a triangle at x 9, all across y = 0.
  auto* box = Make<BoxCollider2D>({5, 0, 0});
  auto* edge = Make<EdgeCollider2D>({3, 0, 0});
  // Points are relative to the object, so this is a vertical line at x 3 from y -1 to 1.
  ASSERT_TRUE(edge->SetPoints({{0, -1}, {0, 1}}));
  auto* capsule = Make<CapsuleCollider2D>({7, 0, 0});
  // Width 0.5 and height 2: it covers x 6.75 to 7.25 and its top is at y 1.
  capsule->SetSize({0.5f, 2});
  auto* tri = Make<PolygonCollider2D>({9, 0, 0});
  // Its corners stand at (9, -1), (10, 0) and (9, 1) in the world. The upper slanted side has x +
  // y = 10, so a cast along y 0.5 from the right meets it at x 9.5, with a normal pointing up and
  // right in equal parts.
  ASSERT_TRUE(tri->SetPath({{0, -1}, {1, 0}, {0, 1}}));

  // In the last row a null collider means no hit: x 6.5 runs through the gap between the box,
  // which ends at 5.5, and the capsule, which begins at 6.75.
  struct Case {
    Vec2 from, to;
    Collider2D* expect;
    Vec2 point, normal;
  } cases[] = {
      {{0, 0}, {20, 0}, edge, {3, 0}, {-1, 0}},
      {{4, 0}, {20, 0}, box, {4.5f, 0}, {-1, 0}},
      {{20, 0.5f}, {8, 0.5f}, tri, {9.5f, 0.5f}, {0.70710677f, 0.70710677f}},
      {{7, 5}, {7, 0}, capsule, {7, 1}, {0, 1}},
      {{6.5f, 5}, {6.5f, -5}, nullptr, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from.x << "," << c.from.y);
    RaycastHit2D hit = Physics2D::Linecast(c.from, c.to);
    ASSERT_EQ(bool(hit), c.expect != nullptr);
    if (!c.expect) continue;
    EXPECT_EQ(hit.collider.get(), c.expect);
    EXPECT_NEAR(hit.point.x, c.point.x, 1e-4);
    EXPECT_NEAR(hit.point.y, c.point.y, 1e-4);
    EXPECT_NEAR(hit.normal.x, c.normal.x, 1e-4);
    EXPECT_NEAR(hit.normal.y, c.normal.y, 1e-4);
    float len = (c.to - c.from).magnitude();
    // The fraction is the share of the cast's length and the distance is in world units: a hit at
    // x 3 on a cast from 0 to 20 gives 0.15 and 3.
    EXPECT_NEAR(hit.fraction, (c.point - c.from).magnitude() / len, 1e-5);
    EXPECT_NEAR(hit.distance, (c.point - c.from).magnitude(), 1e-4);
  }
}

TEST_F(Physics2DTest, EdgeChainsAreSolidFromBothSides) {
  auto* edge = Make<EdgeCollider2D>({0, 0, 0});
  ASSERT_TRUE(edge->SetPoints({{-2, 0}, {0, 0}, {2, 1}}));
  // A single point makes no edge and is refused; the casts below still meet the old chain.
  EXPECT_FALSE(edge->SetPoints({{1, 1}}));
  EXPECT_NEAR(Physics2D::Linecast({-1, 1}, {-1, -1}).point.y, 0, 1e-5);
  EXPECT_NEAR(Physics2D::Linecast({-1, -1}, {-1, 1}).point.y, 0, 1e-5);
  // The second segment rises from (0, 0) to (2, 1), so at x 1 it stands at y 0.5.
  EXPECT_NEAR(Physics2D::Linecast({1, 3}, {1, -3}).point.y, 0.5, 1e-5);
}

TEST_F(Physics2DTest, LayerMasksChooseWhatACastSees) {
  const int map = LayerMask::NameToLayer("Map");
  const int edge = LayerMask::NameToLayer("Edge");
  ASSERT_GE(map, 0);
  ASSERT_GE(edge, 0);
  // The nearer box is on the other layer, so a cast masked to Map has to pass through it to reach
  // the ground behind.
  auto* near_wall = Make<BoxCollider2D>({2, 0, 0}, edge);
  auto* far_ground = Make<BoxCollider2D>({4, 0, 0}, map);
  EXPECT_EQ(Physics2D::Linecast({0, 0}, {10, 0}).collider.get(), near_wall);
  EXPECT_EQ(Physics2D::Linecast({0, 0}, {10, 0}, LayerMask::GetMask({"Map"})).collider.get(),
            far_ground);
  EXPECT_FALSE(Physics2D::Linecast({0, 0}, {10, 0}, LayerMask::GetMask({"UI"})));
  // The "Ignore Raycast" layer is left out of the default mask.
  near_wall->SetLayer(Physics2D::kIgnoreRaycastLayer);
  far_ground->SetLayer(Physics2D::kIgnoreRaycastLayer);
  EXPECT_FALSE(Physics2D::Linecast({0, 0}, {10, 0}));
  EXPECT_TRUE(Physics2D::Linecast({0, 0}, {10, 0}, Physics2D::kAllLayers));
  // Layers are bits of a 32-bit mask, so 31 is the last one.
  EXPECT_FALSE(near_wall->SetLayer(32));
}

TEST_F(Physics2DTest, ACastStartingInsideAColliderHitsItAtItsStart) {
  auto* box = Make<BoxCollider2D>({0, 0, 0});
  box->SetSize({2, 2});
  RaycastHit2D hit = Physics2D::Linecast({0.5f, 0.5f}, {0.5f, -5});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit.collider.get(), box);
  EXPECT_EQ(hit.fraction, 0);
  EXPECT_EQ(hit.point, (Vec2{0.5f, 0.5f}));
  // There is no surface to take a normal from, so it points against the cast: this one runs down,
  // the normal points up.
  EXPECT_NEAR(hit.normal.y, 1, 1e-6);
  EXPECT_TRUE(Physics2D::Linecast({0.5f, 0.5f}, {0.5f, 0.5f}));  // a point inside
  EXPECT_FALSE(Physics2D::Linecast({5, 5}, {5, 5}));
}

TEST_F(Physics2DTest, CollidersFollowTheirTransformsScaleAndLife) {
  auto* box = Make<BoxCollider2D>({0, 0, 0});
  box->transform()->SetPosition({10, 0, 0});
  // Not synced yet: the body is where it was until the frame loop (or a sync) moves it.
  EXPECT_TRUE(Physics2D::Linecast({0, 5}, {0, -5}));
  rt.Step();
  EXPECT_FALSE(Physics2D::Linecast({0, 5}, {0, -5}));
  // The box is 1 high and centred on y 0, so its top is at 0.5.
  EXPECT_NEAR(Physics2D::Linecast({10, 5}, {10, -5}).point.y, 0.5, 1e-5);

  box->transform()->SetLocalScale({1, 4, 1});
  box->transform()->SetRotation(Quat::Euler(0, 0, 90));
  Physics2D::SyncTransforms();
  // Rotated a quarter turn, the tall box lies flat: 4 wide, 1 high.
  EXPECT_NEAR(Physics2D::Linecast({10, 5}, {10, -5}).point.y, 0.5, 1e-4);
  // Half of the 4 units of width lie on each side of x 10, so the left side is at 8.
  EXPECT_NEAR(Physics2D::Linecast({5, 0}, {10, 0}).point.x, 8, 1e-4);
  Bounds2D b = box->bounds();
  EXPECT_NEAR(b.min.x, 8, 1e-4);
  EXPECT_NEAR(b.max.y, 0.5, 1e-4);

  // From here a query picks up moved transforms by itself, with no step or sync call between the
  // move and the cast.
  Physics2D::SetAutoSyncTransforms(true);
  box->transform()->SetPosition({20, 0, 0});
  EXPECT_FALSE(Physics2D::Linecast({10, 5}, {10, -5}));
  EXPECT_EQ(Physics2D::colliderCount(), 1);
  box->SetEnabled(false);
  // A disabled collider leaves the count as well as the casts, and enabling it brings it back
  // where its transform stands.
  EXPECT_EQ(Physics2D::colliderCount(), 0);
  EXPECT_FALSE(Physics2D::Linecast({20, 5}, {20, -5}));
  box->SetEnabled(true);
  EXPECT_TRUE(Physics2D::Linecast({20, 5}, {20, -5}));
  GameObject::Destroy(box->gameObject());
  EXPECT_FALSE(Physics2D::Linecast({20, 5}, {20, -5}));  // at once, before the frame ends
  rt.Step();
  EXPECT_EQ(Physics2D::colliderCount(), 0);
}

TEST_F(Physics2DTest, ConcavePolygonsAreSolidOnlyInside) {
  // An L: the notch at the upper right is empty.
  auto* l = Make<PolygonCollider2D>({0, 0, 0});
  ASSERT_TRUE(l->SetPath({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}));
  EXPECT_TRUE(l->OverlapPoint({0.5f, 1.5f}));
  EXPECT_TRUE(l->OverlapPoint({1.5f, 0.5f}));
  EXPECT_FALSE(l->OverlapPoint({1.5f, 1.5f}));
  // At x 1.5 the L reaches only up to y 1. If the notch were filled in, the cast would stop
  // higher.
  EXPECT_NEAR(Physics2D::Linecast({1.5f, 5}, {1.5f, -5}).point.y, 1, 1e-5);
  // Crossing or flat paths are refused and leave the shape as it was.
  EXPECT_FALSE(l->SetPath({{0, 0}, {1, 1}, {1, 0}, {0, 1}}));
  EXPECT_FALSE(l->SetPath({{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_TRUE(l->OverlapPoint({0.5f, 1.5f}));
}

TEST_F(Physics2DTest, IgnoreTableIsSymmetricAndLayersHaveNames) {
  EXPECT_FALSE(Physics2D::GetIgnoreLayerCollision(6, 8));
  Physics2D::IgnoreLayerCollision(6, 8);
  EXPECT_TRUE(Physics2D::GetIgnoreLayerCollision(8, 6));
  // Ignoring the pair 6 and 8 leaves each layer's collisions with itself alone.
  EXPECT_FALSE(Physics2D::GetIgnoreLayerCollision(6, 6));
  Physics2D::IgnoreLayerCollision(8, 6, false);
  EXPECT_FALSE(Physics2D::GetIgnoreLayerCollision(6, 8));
  Physics2D::IgnoreLayerCollision(-1, 40);  // ignored
  // Layers out of range are never stored and read as not ignored.
  EXPECT_FALSE(Physics2D::GetIgnoreLayerCollision(-1, 40));

  for (const char* name : {"Default", "Map", "Edge", "EdgeCollider", "GroundCollider"}) {
    int layer = LayerMask::NameToLayer(name);
    ASSERT_GE(layer, 0) << name;
    EXPECT_EQ(LayerMask::LayerToName(layer), name);
  }
  EXPECT_EQ(LayerMask::NameToLayer("Nope"), -1);
  // An unknown name adds no bit to the mask instead of spoiling it.
  EXPECT_EQ(LayerMask::GetMask({"Map", "Nope"}), 1 << LayerMask::NameToLayer("Map"));
  EXPECT_TRUE(LayerMask::SetLayerName(20, "Ladder"));
  EXPECT_EQ(LayerMask::NameToLayer("Ladder"), 20);
  // Map already belongs to another layer; a second owner would make NameToLayer ambiguous.
  EXPECT_FALSE(LayerMask::SetLayerName(21, "Map"));  // names are unique
  EXPECT_FALSE(LayerMask::SetLayerName(32, "Far"));
}

}  // namespace
}  // namespace skald::engine

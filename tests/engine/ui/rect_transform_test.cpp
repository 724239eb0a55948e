// Rect nodes: anchors, pivots, sizes, matrices and the two kinds of canvas.
#include "engine/ui/rect_transform.h"

#include <cmath>

#include "tests/engine/ui/ui_fixture.h"

namespace skald::engine {
namespace {

class RectTransformTest : public UiTest {};

TEST_F(RectTransformTest, AnchorsPivotAndSizeGiveTheRectAndItsWorldCorners) {
  // Parent 200 x 100 at the screen centre (200, 150): its rect runs 100..300 x 100..200.
  RectTransform* parent = Node("parent", nullptr, {0, 0}, {200, 100});
  struct Case {
    const char* name;
    Vec2 amin, amax, pivot, pos, delta;
    UIRect local;      // rect relative to the pivot
    Vec2 bottom_left;  // world
    Vec2 top_right;    // world
  } cases[] = {
      {"centred",
       {0.5f, 0.5f},
       {0.5f, 0.5f},
       {0.5f, 0.5f},
       {0, 0},
       {20, 10},
       {-10, -5, 20, 10},
       {190, 145},
       {210, 155}},
      {"top-left pivot at the top-left anchor",
       {0, 1},
       {0, 1},
       {0, 1},
       {5, -5},
       {20, 10},
       {0, -10, 20, 10},
       {105, 185},
       {125, 195}},
      {"stretched with margins",
       {0, 0},
       {1, 1},
       {0.5f, 0.5f},
       {0, 0},
       {-20, -10},
       {-90, -45, 180, 90},
       {110, 105},
       {290, 195}},
      {"stretched across, fixed height at the bottom",
       {0, 0},
       {1, 0},
       {0.5f, 0},
       {0, 10},
       {0, 30},
       {-100, 0, 200, 30},
       {100, 110},
       {300, 140}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RectTransform* r = Node(c.name, parent, {0, 0}, {0, 0}, false);
    r->SetAnchors(c.amin, c.amax);
    r->SetPivot(c.pivot);
    r->SetAnchoredPosition(c.pos);
    r->SetSizeDelta(c.delta);
    EXPECT_EQ(r->rect(), c.local);
    auto corners = r->GetWorldCorners();
    EXPECT_NEAR(corners[0].x, c.bottom_left.x, 1e-3);
    EXPECT_NEAR(corners[0].y, c.bottom_left.y, 1e-3);
    EXPECT_NEAR(corners[2].x, c.top_right.x, 1e-3);
    EXPECT_NEAR(corners[2].y, c.top_right.y, 1e-3);
    // Local position and anchored position are one coordinate seen from two places.
    Vec3 lp = r->localPosition();
    r->SetLocalPosition(lp);
    EXPECT_EQ(r->anchoredPosition(), c.pos);
  }
}

TEST_F(RectTransformTest, ResizingOneAxisKeepsTheAnchorsAndTheOtherAxis) {
  RectTransform* parent = Node("parent", nullptr, {0, 0}, {200, 100});
  RectTransform* r = Node("child", parent, {0, 0}, {-20, 40}, false);
  r->SetAnchors({0, 0.5f}, {1, 0.5f});
  r->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 50);
  EXPECT_EQ(r->anchorMin(), (Vec2{0, 0.5f}));
  EXPECT_EQ(r->anchorMax(), (Vec2{1, 0.5f}));
  EXPECT_FLOAT_EQ(r->size().x, 50);
  EXPECT_FLOAT_EQ(r->size().y, 40);
  // The parent grows: the stretched axis follows, offset by the same delta.
  parent->SetSizeDelta({300, 100});
  EXPECT_FLOAT_EQ(r->size().x, 150);
}

TEST_F(RectTransformTest, RotationAndScaleMapPointsBothWays) {
  RectTransform* r = Node("turned", nullptr, {50, 0}, {40, 20});
  r->transform()->SetLocalRotation(Quat::AngleAxis(90, {0, 0, 1}));
  r->transform()->SetLocalScale({2, 2, 1});
  Vec2 w = r->TransformPoint({10, 0});  // along local x: 90 degrees turns it up, times 2
  EXPECT_NEAR(w.x, 250, 1e-3);
  EXPECT_NEAR(w.y, 170, 1e-3);
  Vec2 back = r->InverseTransformPoint(w);
  EXPECT_NEAR(back.x, 10, 1e-3);
  EXPECT_NEAR(back.y, 0, 1e-3);
}

TEST_F(RectTransformTest, ScalerAndCameraCanvasesMapScreenPointsToTheSameNode) {
  auto* scaler = canvas->gameObject()->AddComponent<CanvasScaler>();
  scaler->SetReferenceResolution({800, 600});
  scaler->SetMatchWidthOrHeight(0);
  EXPECT_FLOAT_EQ(canvas->scaleFactor(), 0.5f);
  EXPECT_EQ(root->size(), (Vec2{800, 600}));
  RectTransform* r = Node("node", nullptr, {100, 0}, {40, 40});
  // Overlay: canvas units are half a pixel; the node's centre is at 200 + 50.
  EXPECT_NEAR(r->LocalToScreen({0, 0}).x, 250, 1e-3);
  Vec2 local;
  ASSERT_TRUE(r->ScreenPointToLocal({260, 150}, &local));
  EXPECT_NEAR(local.x, 20, 1e-3);

  // The same layout in front of a camera at (10, 5) seeing 6 units high.
  GameObject* cam_go = GameObject::Create("cam");
  cam_go->transform()->SetPosition({10, 5, -10});
  auto* cam = cam_go->AddComponent<UICamera>();
  cam->SetOrthographicSize(3);
  canvas->SetRenderMode(Canvas::RenderMode::ScreenSpaceCamera);
  canvas->SetWorldCamera(cam);
  EXPECT_NEAR(r->LocalToScreen({0, 0}).x, 250, 1e-3);
  Vec3 world = r->position();
  EXPECT_NEAR(world.x, 10 + 50 * 0.02f, 1e-4);  // 6 / 300 units a pixel
  EXPECT_NEAR(world.z, -10 + canvas->planeDistance(), 1e-4);
  ASSERT_TRUE(r->ScreenPointToLocal({260, 150}, &local));
  EXPECT_NEAR(local.x, 20, 1e-3);
  Vec3 s = cam->WorldToScreenPoint(world);
  EXPECT_NEAR(s.x, 250, 1e-3);
  EXPECT_NEAR(s.y, 150, 1e-3);
}

}  // namespace
}  // namespace skald::engine

// Camera conversions between world, screen and viewport points, and rays through screen
// points, on orthographic and perspective cameras (closed-form answers).
#include <gtest/gtest.h>

#include <cmath>

#include "engine/application.h"
#include "engine/render/camera.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

struct CameraConversionTest : ::testing::Test {
  Runtime rt;
  Camera* Make(bool ortho, Vec3 at) {
    auto* go = GameObject::Create("cam");
    go->transform()->SetPosition(at);
    auto* cam = go->AddComponent<Camera>();
    cam->orthographic = ortho;
    cam->orthographicSize = 5;
    cam->fieldOfView = 90;
    cam->SetAspect(2);
    return cam;
  }
  void SetUp() override { Screen::SetResolution(800, 400); }
};

void ExpectVec(Vec3 a, Vec3 b, float eps = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST_F(CameraConversionTest, OrthographicPointsMapLinearlyBothWays) {
  Camera* cam = Make(true, {10, 0, -10});
  // Half-height 5 over 400 pixels, half-width 10 over 800: 40 pixels per unit.
  struct Case {
    Vec3 world, screen;
  } cases[] = {
      {{10, 0, 0}, {400, 200, 10}},
      {{0, 5, 2}, {0, 400, 12}},
      {{12.5f, -2.5f, -9}, {500, 100, 1}},
  };
  for (const Case& c : cases) {
    ExpectVec(cam->WorldToScreenPoint(c.world), c.screen);
    ExpectVec(cam->ScreenToWorldPoint(c.screen), c.world);
    ExpectVec(cam->WorldToViewportPoint(c.world), {c.screen.x / 800, c.screen.y / 400, c.screen.z});
  }
  Ray ray = cam->ScreenPointToRay({400, 200, 0});
  ExpectVec(ray.direction, {0, 0, 1});
  ExpectVec(ray.origin, {10, 0, -10 + cam->nearClipPlane});
}

TEST_F(CameraConversionTest, PerspectivePointsScaleWithDepthAndRaysLeaveTheCamera) {
  Camera* cam = Make(false, {0, 0, -10});
  // A 90 degree vertical view: at depth d the half-height is d, the half-width 2d.
  struct Case {
    Vec3 world, screen;
  } cases[] = {
      {{0, 0, 0}, {400, 200, 10}},
      {{20, 10, 0}, {800, 400, 10}},
      {{-10, 2.5f, -5}, {0, 300, 5}},
  };
  for (const Case& c : cases) {
    ExpectVec(cam->WorldToScreenPoint(c.world), c.screen, 1e-2f);
    ExpectVec(cam->ScreenToWorldPoint(c.screen), c.world, 1e-2f);
  }
  Ray ray = cam->ScreenPointToRay({800, 400, 0});
  ExpectVec(ray.direction, Vec3{2, 1, 1}.normalized());
  ExpectVec(ray.GetPoint(std::sqrt(6.0f) * 10 - Vec3::Distance(ray.origin, {0, 0, -10})),
            {20, 10, 0}, 1e-2f);
  // A point behind the camera has a negative depth.
  EXPECT_LT(cam->WorldToScreenPoint({0, 0, -20}).z, 0);
}

}  // namespace
}  // namespace skald::engine

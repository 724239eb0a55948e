// Camera rigs: following, bounds, parallax at any frame rate, and the floor-effect texture.
#include "presentation/camera_rigs.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/render/graphics.h"
#include "engine/runtime.h"

namespace skald {
namespace {

using engine::Vec3;

// Drives the camera rigs through a real runtime, one Step at a time, and checks transforms, shader
// globals and log counts in between. RigFixture supplies a camera with a 12-unit-wide view, its
// GoalCamera and a player; Mover shifts the player in Update, which shows whether a rig reads the
// target before or after it moved. Sequence runs one parallax layer for some frames and returns
// its path. FlyFixture feeds FlyingCamera from a scripted input state instead, and the last test
// checks EulerAngles on its own.
class Mover : public engine::Behaviour {
 public:
  Vec3 step;

 protected:
  void Update() override { transform()->SetPosition(transform()->position() + step); }
};

struct RigFixture : ::testing::Test {
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    Logger::Reset();
    engine::Screen::SetResolution(64, 32);
    errors_id = engine::EngineLog::AddSink([this](engine::LogType t, std::string_view s) {
      if (t == engine::LogType::Error) errors.emplace_back(s);
    });
    main_go = engine::GameObject::Create("Main Camera");
    cam = main_go->AddComponent<engine::Camera>();
    cam->orthographicSize = 3;  // aspect 2: visible width 12
    goal = main_go->AddComponent<GoalCamera>();
    player = engine::GameObject::Create("player");
  }
  // The sink writes to errors through this, so it has to go before the fixture's members do.
  void TearDown() override { engine::EngineLog::RemoveSink(errors_id); }
  // Counts messages that contain part, one per message, so a count of 1 after several frames
  // proves that the rig logs once and not every frame.
  int Count(const std::string& part) const {
    int n = 0;
    for (auto& e : errors) n += e.find(part) != std::string::npos;
    return n;
  }

  engine::Runtime runtime;
  engine::GameObject* main_go;
  engine::Camera* cam;
  GoalCamera* goal;
  engine::GameObject* player;
  std::vector<std::string> errors;
  int errors_id = 0;
};

using GoalCameraTest = RigFixture;

TEST_F(GoalCameraTest, FollowsInTheSameFrameAndWaitsWithoutATarget) {
  main_go->transform()->SetPosition({1, 2, -10});
  runtime.Step();
  runtime.Step();
  EXPECT_EQ(main_go->transform()->position(), (Vec3{1, 2, -10}));
  EXPECT_EQ(Count("GoalCamera: no target"), 1);
  auto* mover = player->AddComponent<Mover>();
  mover->step = {0.5f, 0, 0};
  goal->target = player;
  goal->offset = {0, 1, -10};
  // Mover was added after GoalCamera, yet one Step is enough: the player goes to x 0.5 and the
  // camera to 0.5 plus the offset. A follow that ran before the move would leave the camera's x at
  // 0.
  runtime.Step();
  EXPECT_EQ(player->transform()->position().x, 0.5f);
  EXPECT_EQ(main_go->transform()->position(), (Vec3{0.5f, 1, -10}));
  // A target position that is not finite must not reach the camera, which keeps its last good
  // place.
  player->transform()->SetPosition({NAN, 0, 0});
  mover->step = {};
  runtime.Step();
  EXPECT_EQ(main_go->transform()->position(), (Vec3{0.5f, 1, -10}));
}

TEST_F(GoalCameraTest, AdjustTurnsSceneBoundsIntoCentreBounds) {
  // Half the view is 3 x 2 = 6 units, so a scene from 0 to 40 lets the centre run from 6 to 34. A
  // scene of exactly 12 leaves the single point 6. At 10 the insets would cross (6 and 4), and the
  // expected pair is 2.5 and 5.
  struct Case {
    float min_x, max_x, want_min, want_max;
  } cases[] = {{0, 40, 6, 34}, {0, 10, 2.5f, 5}, {0, 12, 6, 6}, {-4, 20, 2, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_x);
    // Adjust overwrites min and max in place, so both are set afresh for each case; a second call
    // on its own results would inset them again.
    goal->min.x = c.min_x;
    goal->max.x = c.max_x;
    goal->Adjust();
    EXPECT_FLOAT_EQ(goal->min.x, c.want_min);
    EXPECT_FLOAT_EQ(goal->max.x, c.want_max);
  }
}

using BgCameraTest = RigFixture;

// The layer's x after `frames` frames of `dt` with the target at `tx`.
std::vector<float> Sequence(RigFixture& f, float scene, float pic, float tx, double dt,
                            int frames) {
  // BgCamera is handed only a picture width and a target; the scene width reaches it through the
  // GoalCamera's max.
  f.goal->max = {scene, 30, 0};
  auto* layer = engine::GameObject::Create("bg");
  // A start away from 0 shows that the slide is added to where the layer was placed and does not
  // replace it.
  layer->transform()->SetPosition({100, 0, 0});
  auto* bg = layer->AddComponent<BgCamera>();
  bg->picWidth = pic;
  bg->target = f.player;
  f.player->transform()->SetPosition({tx, 2, 0});
  std::vector<float> xs;
  for (int i = 0; i < frames; ++i) {
    f.runtime.Step(dt);
    Vec3 p = layer->transform()->position();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    xs.push_back(p.x);
  }
  // Removed at once, because the next Sequence call steps the same runtime and this layer would
  // otherwise still be in it.
  engine::GameObject::DestroyImmediate(layer);
  return xs;
}

TEST_F(BgCameraTest, ParallaxEndsAndHalvingWhateverTheFrameRate) {
  // With e = 6 the target's useful range is 6 to 26, and the layer's is scene - pic = 20. At tx 16
  // the ratio is (16 - 6) / 20 = 0.5, so the layer moves 10. In the last row both ranges are 0,
  // which would make the ratio 0 / 0 without a special case.
  struct Case {
    float scene, pic, tx, want;
  } cases[] = {
      {32, 12, 0, 100},   // left of e: the layer's start
      {32, 12, 6, 100},   // at e
      {32, 12, 26, 120},  // at scene - e: start + scene - pic
      {32, 12, 80, 120},  // beyond
      {32, 12, 16, 110},  // the middle
      {12, 12, 50, 100},  // the scene as wide as the view: no slide, never NaN
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tx);
    // Each frame halves the remaining distance, so after 40 frames even the full 20 units are far
    // below the tolerance.
    auto xs = Sequence(*this, c.scene, c.pic, c.tx, 1.0 / 60, 40);
    EXPECT_NEAR(xs.back(), c.want, 1e-3);
  }
  // The time step differs by a factor of four but the frame count does not. Exact equality means
  // that the easing goes by frames and ignores dt, unlike FgCamera's.
  auto slow = Sequence(*this, 32, 12, 26, 1.0 / 30, 10);
  auto fast = Sequence(*this, 32, 12, 26, 1.0 / 120, 10);
  EXPECT_EQ(slow, fast);
  EXPECT_FLOAT_EQ(slow[0], 110);  // half of the way, then half of the rest
  EXPECT_FLOAT_EQ(slow[1], 115);
}

TEST_F(BgCameraTest, ForegroundEasesByTimeAndJumpsWhenTheFactorReachesOne) {
  auto tex = std::make_shared<engine::Texture>("fg", 400, 10);  // 4 units wide
  auto* layer = engine::GameObject::Create("fg");
  auto* sr = layer->AddComponent<engine::SpriteRenderer>();
  sr->SetSprite(engine::Sprite::Create(tex, {0, 0, 400, 10}, {0.5f, 0.5f}));
  auto* fg = layer->AddComponent<FgCamera>();
  fg->target = player;
  player->transform()->SetPosition({26, 0, 0});
  // The frame without a camera logs and moves nothing: the next check finds exactly one easing
  // step from x 0.
  runtime.Step();
  EXPECT_EQ(Count("FgCamera: no camera"), 1);
  fg->ca = cam;
  runtime.Step();
  // Goal: (26 - 6) / (32 - 12) x (32 - 4) = 28; factor 5 x 1/60 each frame.
  float x = layer->transform()->position().x;
  EXPECT_NEAR(x, 28 * 5.0f / 60, 1e-4);
  // 60 x 1/60 makes the factor 1, so a single frame covers all of the remaining way.
  fg->smoothing = 60;
  runtime.Step();
  EXPECT_NEAR(layer->transform()->position().x, 28, 1e-4);
  fg->width = 32;  // no room to slide: ratio 0
  runtime.Step();
  EXPECT_NEAR(layer->transform()->position().x, 0, 1e-4);
}

using FloorEffectCameraTest = RigFixture;

TEST_F(FloorEffectCameraTest, PublishesItsTextureAndMatrixAndGivesThemBack) {
  auto* go = engine::GameObject::Create("floor");
  go->transform()->SetPosition({3, 4, -10});
  auto* fcam = go->AddComponent<engine::Camera>();
  fcam->orthographicSize = 2;
  auto* floor = go->AddComponent<FloorEffectCamera>();
  runtime.Step();
  engine::RenderTexture* first = floor->texture();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width(), 256);
  EXPECT_TRUE(first->isPowerOfTwo && first->dontSave);
  EXPECT_EQ(fcam->targetTexture(), first);
  EXPECT_EQ(engine::Shader::GetGlobalTexture(FloorEffectCamera::kTextureName), first);
  // Projection x view, worked out by hand: ortho of size 2, aspect 1, near 0.3, far 1000,
  // after moving the camera to the origin and flipping z.
  const engine::Mat4* m = engine::Shader::GetGlobalMatrix(FloorEffectCamera::kMatrixName);
  ASSERT_NE(m, nullptr);
  float n = 0.3f, f = 1000;
  // The square texture gives aspect 1, so x scales by 1/2 like y; the screen's aspect of 2 would
  // give 0.25. The camera's place enters as -3 x 0.5 = -1.5 and -4 x 0.5 = -2.
  float want[4][4] = {{0.5f, 0, 0, -1.5f},
                      {0, 0.5f, 0, -2},
                      {0, 0, 2 / (f - n), 10 * (2 / (f - n)) - (f + n) / (f - n)},
                      {0, 0, 0, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(m->at(r, c), want[r][c], 1e-5) << r << "," << c;

  // A new size replaces the texture. The count of one below shows that the old one was released,
  // so first must not be used from here on.
  floor->width = 512;
  runtime.Step();
  EXPECT_EQ(floor->texture()->width(), 512);
  EXPECT_EQ(engine::RenderTexture::LiveTemporaryCount(), 1);
  EXPECT_EQ(engine::Shader::GetGlobalTexture(FloorEffectCamera::kTextureName), floor->texture());

  // Two frames with an unusable width give one message, and the texture in use is not given up for
  // it.
  floor->width = 0;
  runtime.Step();
  runtime.Step();
  EXPECT_EQ(Count("FloorEffectCamera"), 1);
  EXPECT_EQ(floor->texture()->width(), 512);  // the last good one stays

  // Disabling has to clear the camera's target and the global as well as release the texture, or
  // both would still point at it.
  floor->SetEnabled(false);
  EXPECT_EQ(floor->texture(), nullptr);
  EXPECT_EQ(fcam->targetTexture(), nullptr);
  EXPECT_EQ(engine::Shader::GetGlobalTexture(FloorEffectCamera::kTextureName), nullptr);
  EXPECT_EQ(engine::RenderTexture::LiveTemporaryCount(), 0);
}

}  // namespace
}  // namespace skald

namespace skald {
namespace {

struct FlyFixture : ::testing::Test {
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    FlyingCamera::SetInputSource([this] {
      // The copy is taken before the edges are cleared, so the rig sees a press for one frame.
      // Keys, mouse position and scroll stay as set until a test changes them.
      FlyingCamera::InputState s = in;
      in.rightDown = in.rightUp = in.middleDown = in.middleUp = false;  // edges last a frame
      return s;
    });
    go = engine::GameObject::Create("fly");
    fly = go->AddComponent<FlyingCamera>();
  }
  // The source is static and captures this fixture, so it must not outlive it.
  void TearDown() override { FlyingCamera::SetInputSource(nullptr); }
  engine::Runtime runtime;
  FlyingCamera::InputState in;
  engine::GameObject* go;
  FlyingCamera* fly;
};
using FlyingCameraTest = FlyFixture;

TEST_F(FlyingCameraTest, KeysFlyOnlyWhileLookingAndNothingMovesWhenNotOperated) {
  in.w = true;
  runtime.Step(0.1);
  EXPECT_EQ(go->transform()->position(), (Vec3{0, 0, 0}));
  in.rightDown = true;
  // W is already held here, but the frame that starts looking does not fly: after the next Step z
  // is 1, not 2.
  runtime.Step(0.1);  // starts looking
  EXPECT_TRUE(fly->rotating());
  runtime.Step(0.1);  // W: forward x 0.1 s x 10
  EXPECT_NEAR(go->transform()->position().z, 1.0f, 1e-5);
  // Shift doubles the speed: 2 units in 0.1 s, from 1 to 3.
  in.leftShift = true;
  runtime.Step(0.1);
  EXPECT_NEAR(go->transform()->position().z, 3.0f, 1e-5);
  // W and shift are still held and looking was never ended, so operate alone has to stop the keys,
  // the mouse and the scroll.
  fly->operate = false;
  in.mousePosition = {100, 100, 0};
  in.scroll = 1;
  runtime.Step(0.1);
  EXPECT_NEAR(go->transform()->position().z, 3.0f, 1e-5);
  EXPECT_EQ(go->transform()->rotation(), engine::Quat::Identity());
}

TEST_F(FlyingCameraTest, LooksPansAndDollies) {
  in.rightDown = true;
  runtime.Step(0.1);
  in.mousePosition = {-100, 0, 0};  // 100 pixels left: yaw 0 - (-100) x -0.3 = -30
  runtime.Step(0.1);
  Vec3 e = EulerAngles(go->transform()->rotation());
  EXPECT_NEAR(e.y, 330.0f, 1e-3);
  in.rightUp = true;
  runtime.Step(0.1);
  EXPECT_FALSE(fly->rotating());
  in.mousePosition = {0, 0, 0};
  // With no rotation the pan runs along world x and y, and the later dolly along z, so the
  // expected numbers can be read directly.
  go->transform()->SetRotation(engine::Quat::Identity());
  in.middleDown = true;
  runtime.Step(0.1);
  // The camera moves against the mouse, 0.1 unit a pixel: 10 and 20 pixels give -1 and -2.
  in.mousePosition = {10, 20, 0};
  runtime.Step(0.1);
  EXPECT_NEAR(go->transform()->position().x, -1.0f, 1e-5);
  EXPECT_NEAR(go->transform()->position().y, -2.0f, 1e-5);
  in.middleUp = true;
  in.scroll = 0.5f;
  runtime.Step(0.01);  // forward by 0.5 x 1000 x 0.01
  EXPECT_NEAR(go->transform()->position().z, 5.0f, 1e-4);
  EXPECT_FALSE(fly->panning());
}

// Angles come back in 0 to 360, so 350 must not return as -10. No case has x at 90 or 270, where
// yaw and roll turn about the same axis and cannot be told apart.
TEST(EulerAnglesTest, RoundTripsInTheEngineConvention) {
  struct Case {
    float x, y, z;
  } cases[] = {{10, 20, 30}, {0, 270, 0}, {350, 5, 180}, {45, 0, 0}};
  for (const Case& c : cases) {
    Vec3 e = EulerAngles(engine::Quat::Euler(c.x, c.y, c.z));
    EXPECT_NEAR(e.x, c.x, 1e-3);
    EXPECT_NEAR(e.y, c.y, 1e-3);
    EXPECT_NEAR(e.z, c.z, 1e-3);
  }
}

}  // namespace
}  // namespace skald

// The on-screen stick and its direction arrow, with touches and the mouse, static and dynamic,
// on an overlay canvas and in front of a camera.
#include <gtest/gtest.h>

#include "ui/joystick.h"

#include <cmath>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "ui/direction_arrow.h"

namespace skald {
namespace {

using namespace engine;

// The fixture builds a canvas with a touch area, a ring inside it and a handle inside the ring,
// then records what the stick reports. Tests feed presses, moves and releases through the event
// system, or call the stick's handlers directly where a raycast would not reach it. Press and
// release events arrive at once, while the value is reported when a frame is stepped. Values are
// measured from the point of the press, not from the ring's centre, and divided by the maximum
// radius of 100.
class JoystickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineLog::SetTerminal(false);
    Screen::SetResolution(400, 300);
    EventSystem::current().Reset();
    GameObject* c = GameObject::Create("Canvas");
    canvas = c->AddComponent<Canvas>();
    RectTransform* root = c->GetComponent<RectTransform>();
    // The stick's area covers the left half; the ring sits at (100, 100) on screen.
    GameObject* area = CreateUiObject("stick", root);
    // The area is kept inactive until ring, handle and listeners are wired, since activation
    // records the ring's place as the one to return to.
    area->SetActive(false);
    area->GetComponent<RectTransform>()->SetAnchors({0, 0}, {0.5f, 1});
    area->GetComponent<RectTransform>()->SetSizeDelta({0, 0});
    area->AddComponent<Image>();
    stick = area->AddComponent<Joystick>();
    GameObject* ring = CreateUiObject("ring", area->GetComponent<RectTransform>());
    // The area is 200 x 300 with its centre at (100, 150), so an offset of -50 puts the ring at
    // (100, 100).
    ring->GetComponent<RectTransform>()->SetAnchoredPosition({0, -50});
    // The ring does not take raycasts, so a press on it still reaches the area behind it.
    ring->AddComponent<Image>()->SetRaycastTarget(false);
    GameObject* handle = CreateUiObject("handle", ring->GetComponent<RectTransform>());
    handle->AddComponent<Image>();
    stick->SetBackGround(ring->GetComponent<RectTransform>());
    stick->SetHandle(handle->GetComponent<RectTransform>());
    stick->OnValueChanged.AddListener([this](Vec2 v) { values.push_back(v); });
    stick->OnPointerDown.AddListener([this](Vec2 p) { downs.push_back(p); });
    stick->OnPointerUp.AddListener([this](Vec2 p) { ups.push_back(p); });
    area->SetActive(true);  // creation hook: the ring's layout place is recorded
    origin = stick->backGround()->localPosition();
  }
  // Old values are dropped first, so the result comes from this one frame. The pair (-9, -9) means
  // that nothing was reported; a real value never has a length above 1.
  Vec2 LastValue() {
    values.clear();
    rt.Step();
    return values.empty() ? Vec2{-9, -9} : values.back();
  }

  // Declared before the frame loop: the stick still reports while the loop tears it down.
  std::vector<Vec2> values, downs, ups;
  Runtime rt;
  Canvas* canvas = nullptr;
  Joystick* stick = nullptr;
  Vec3 origin;
  EventSystem& es = EventSystem::current();
};

TEST_F(JoystickTest, TheDragGivesTheValueLimitedToMaxRadiusAndMaskedByAxis) {
  // A drag of (30, 40) is 50 long: direction (0.6, 0.8) times 50 / 100 gives (0.3, 0.4). A drag of
  // (300, 400) is 500 long and is cut to 100, which leaves the bare direction. An axes value of -1
  // has all bits set, so neither axis is masked.
  struct Case {
    const char* name;
    Vec2 drag;
    int32_t axes;
    Vec2 value;
  } cases[] = {
      {"inside the radius", {30, 40}, -1, {0.3f, 0.4f}},
      {"beyond the radius", {300, 400}, -1, {0.6f, 0.8f}},
      {"horizontal only keeps the length taken before masking",
       {30, 40},
       Joystick::Horizontal,
       {0.3f, 0}},
      {"vertical only", {30, 40}, Joystick::Vertical, {0, 0.4f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stick->activatedAxis = c.axes;
    es.Press(0, {50, 150});
    es.Move(0, {50 + c.drag.x, 150 + c.drag.y});
    Vec2 v = LastValue();
    EXPECT_NEAR(v.x, c.value.x, 1e-5);
    EXPECT_NEAR(v.y, c.value.y, 1e-5);
    // The finger must be lifted before the next case, because a stick that is tracking one finger
    // ignores further presses.
    es.Release(0, {50 + c.drag.x, 150 + c.drag.y});
  }
  // A drag shorter than 0.00001 reads zero.
  PointerEventData e;
  e.pointerId = 5;
  e.position = {10, 10};
  stick->HandlePointerDown(e);
  // The nearest float lies about 0.00000095 above 10, so the drag is not exactly zero but stays
  // under the threshold.
  e.position = {10.000001f, 10};
  stick->HandleDrag(e);
  EXPECT_EQ(stick->dir, (Vec2{0, 0}));
  // Zero and negative radii are refused and the old radius stays, which keeps the division by it
  // meaningful.
  EXPECT_FALSE(stick->SetMaxRadius(0));
  EXPECT_FALSE(stick->SetMaxRadius(-3));
  EXPECT_FLOAT_EQ(stick->maxRadius(), 100);
}

TEST_F(JoystickTest, OneFingerIsTrackedAndTheMouseCountsButNotItsRightButton) {
  // Mouse buttons use negative pointer ids, -1 for the left and -2 for the right; touches count
  // from 0.
  es.Press(-2, {50, 150});  // right button: ignored
  EXPECT_FALSE(stick->IsDraging());
  es.Press(-1, {50, 150});  // left button
  EXPECT_EQ(stick->fingerId, -1);
  es.Press(2, {60, 160});  // a second finger changes nothing
  es.Move(2, {160, 160});
  es.Release(2, {160, 160});
  EXPECT_EQ(stick->fingerId, -1);
  EXPECT_TRUE(ups.empty());
  es.Move(-1, {50, 200});
  EXPECT_NEAR(LastValue().y, 0.5f, 1e-5);
  // The handle points along the drag and shows while dragging.
  RectTransform* h = stick->handle();
  EXPECT_TRUE(h->gameObject()->activeSelf());
  // The handle's angle is 0 when it points up and falls clockwise, so a drag to the right reads
  // -90.
  EXPECT_NEAR(ZAngle(h->transform()->localRotation()), 0, 1e-3);
  es.Move(-1, {100, 150});  // straight right
  EXPECT_NEAR(ZAngle(h->transform()->localRotation()), -90, 1e-3);
  es.Release(-1, {100, 150});
  EXPECT_EQ(ups.size(), 1u);
  EXPECT_FALSE(h->gameObject()->activeSelf());
  EXPECT_EQ(LastValue(), (Vec2{0, 0}));
}

TEST_F(JoystickTest, TheDynamicRingJumpsToThePressAndGoesBackOnRelease) {
  es.Press(0, {30, 250});
  Vec3 p = stick->backGround()->position();
  EXPECT_NEAR(p.x, 30, 1e-3);
  EXPECT_NEAR(p.y, 250, 1e-3);
  es.Release(0, {30, 250});
  EXPECT_EQ(stick->backGround()->localPosition(), origin);
  // Static: the ring stays; the layout position is taken when switching.
  stick->backGround()->SetAnchoredPosition({10, -40});
  stick->SetDynamicJoystick(false);
  EXPECT_EQ(stick->backGroundOriginLocalPostion, stick->backGround()->localPosition());
  // Raycasts move from the area to the handle, so in static mode a touch has to start on the
  // handle itself. That is why the press below is passed straight to the handler: at (30, 250) it
  // would hit nothing.
  EXPECT_FALSE(stick->GetComponent<Image>()->raycastTarget());
  EXPECT_TRUE(stick->handle()->GetComponent<Image>()->raycastTarget());
  Vec3 before = stick->backGround()->position();
  PointerEventData e;
  e.pointerId = 0;
  e.position = {30, 250};
  stick->HandlePointerDown(e);
  EXPECT_EQ(stick->backGround()->position(), before);
  stick->SetDynamicJoystick(false);  // the same value: nothing happens
  EXPECT_FALSE(stick->GetComponent<Image>()->raycastTarget());
}

TEST_F(JoystickTest, InFrontOfACameraTheRingMovesToTheWorldPointOfThePress) {
  GameObject* cam_go = GameObject::Create("cam");
  cam_go->transform()->SetPosition({3, 4, -10});
  auto* cam = cam_go->AddComponent<UICamera>();
  canvas->SetRenderMode(Canvas::RenderMode::ScreenSpaceCamera);
  canvas->SetWorldCamera(cam);
  float z = stick->backGround()->position().z;
  es.Press(0, {50, 250});
  ASSERT_EQ(es.pointer(0)->pressEventCamera, cam);
  Vec3 p = stick->backGround()->position();
  // Only x and y are taken from this point. Depth is checked separately, because the ring must
  // stay in its own plane.
  Vec3 expected = cam->ScreenToWorldPoint({50, 250, 0});
  EXPECT_NEAR(p.x, expected.x, 1e-4);
  EXPECT_NEAR(p.y, expected.y, 1e-4);
  EXPECT_NEAR(p.z, z, 1e-4);
  // The stored press point carries the distance from the camera at z = -10 to the ring's plane as
  // its z.
  EXPECT_NEAR(stick->pointerDownPosition.z, z - (-10), 1e-4);
  es.Move(0, {50, 300});
  EXPECT_NEAR(LastValue().y, 0.5f, 1e-5);  // the value stays in screen units
}

TEST_F(JoystickTest, DisabledMidDragItLetsGoOnce) {
  es.Press(0, {50, 150});
  es.Move(0, {80, 190});
  // Disabling ends the drag on the spot: the release event and a zero value come without a frame
  // being stepped. The real release that follows must not raise a second event.
  stick->SetEnabled(false);
  EXPECT_EQ(ups.size(), 1u);
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.back(), (Vec2{0, 0}));
  EXPECT_FALSE(stick->IsDraging());
  es.Release(0, {80, 190});
  EXPECT_EQ(ups.size(), 1u);
  stick->SetEnabled(true);
  // A zero here, not (-9, -9), shows that the enabled stick reports even while nobody touches it.
  EXPECT_EQ(LastValue(), (Vec2{0, 0}));
}

TEST_F(JoystickTest, TheArrowFollowsTheStickAndToleratesItsAbsence) {
  GameObject* arrow_go = CreateUiObject("arrow", stick->GetComponent<RectTransform>());
  auto* arrow = arrow_go->AddComponent<DirectionArrow>();
  EXPECT_FALSE(arrow_go->activeSelf());
  // Angles run counter-clockwise from the right, unlike the handle's, which start from up: (0, 1)
  // gives 90 and (1, 1) gives 45. Straight left must come out as -180, not 180, so the sign is
  // compared as well as the size.
  struct Case {
    Vec2 v;
    float degrees;
  } cases[] = {{{0, -1}, -90}, {{-1, 0}, -180}, {{0, 1}, 90}, {{1, 1}, 45}};
  for (const Case& c : cases) {
    arrow->UpdateDirectionArrow(c.v);
    EXPECT_TRUE(arrow_go->activeSelf());
    float a = ZAngle(arrow_go->transform()->localRotation());
    EXPECT_NEAR(std::fabs(a), std::fabs(c.degrees), 1e-3) << c.v.x << "," << c.v.y;
    EXPECT_EQ(a < 0, c.degrees < 0);
  }
  es.Press(0, {50, 150});
  es.Release(0, {50, 150});
  EXPECT_FALSE(arrow_go->activeSelf());
  // Without a stick above it: one error line, no crash; the stick destroyed: still fine.
  GameObject* lone = CreateUiObject("lone", nullptr);
  lone->AddComponent<DirectionArrow>();
  // The first arrow is a child of the stick and goes with it; the lone one stays, and the next
  // frame must run without either.
  GameObject::DestroyImmediate(stick->gameObject());
  rt.Step();
}

}  // namespace
}  // namespace skald

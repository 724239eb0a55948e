// The script helper API from scripts: placement and turning against closed-form answers,
// screen and UI positions on orthographic and perspective cameras, absent and destroyed
// objects for every helper, pointer and button hooks with injected events, and the small
// services with their refusals (layers, counts, addresses, delegates).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/asset.h"
#include "engine/log.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics2d.h"
#include "engine/render/camera.h"
#include "engine/runtime.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "media/settings/setting.h"
#include "scripting/lua_bindings.h"
#include "scripting/lua_env.h"
#include "scripting/skald_helper.h"
#include "util/config.h"

namespace skald {
namespace {

using engine::GameObject;
using engine::Quat;
using engine::Vec2;
using engine::Vec3;

// Fixture for the tests below. Members are destroyed in reverse order, so env goes before rt and
// the scripts' state is closed while the engine runtime still exists. The message vectors go
// before env, which is why the sink that fills them has to be removed in TearDown.
struct HelperTest : ::testing::Test {
  engine::Runtime rt;
  std::shared_ptr<lua::LuaEnv> env;
  std::vector<std::string> errors, warnings;
  int sink = 0;

  // The sink goes in before the environment is created, so that errors from the type registration
  // and from LuaEnv::Create are collected too. A failed ASSERT here makes gtest skip the test
  // body, while TearDown still runs.
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    Logger::Reset();
    // Errors and exceptions share one list, so CountErrors does not tell them apart; warnings are
    // kept separately. The lambda captures this and stays valid only until TearDown removes it.
    sink = engine::EngineLog::AddSink([this](engine::LogType t, std::string_view s) {
      if (t == engine::LogType::Warning) warnings.emplace_back(s);
      if (t == engine::LogType::Error || t == engine::LogType::Exception) errors.emplace_back(s);
    });
    // 400 by 300 puts the screen centre at (200, 150); the UI and pointer tests build their
    // expected pixels on these numbers.
    engine::Screen::SetResolution(400, 300);
    // The event system and the physics settings are reached through static calls, so they are put
    // back to a known state here before a test uses them.
    engine::EventSystem::current().Reset();
    engine::Physics2D::ResetSettings();
    lua::RegisterScriptingTypes();
    env = lua::LuaEnv::Create();
    ASSERT_TRUE(env);
  }
  void TearDown() override { engine::EngineLog::RemoveSink(sink); }

  void Run(const std::string& chunk) {
    lua::LuaError error;
    ASSERT_TRUE(
        env->DoString("local S, V3, V2 = skald.SkaldHelper, skald.Vector3, skald.Vector2\n" + chunk,
                      "test", &error))
        << error.Text();
  }
  // A global that is nil comes back as an empty optional, which the tests compare with
  // std::nullopt or read as false. Dereferencing the result with * presumes that the script has
  // set the global.
  template <class T>
  std::optional<T> Get(const std::string& path) {
    return env->Get<T>(path);
  }
  // The object's name doubles as the name of the Lua global that holds it, so a C++ variable and a
  // script can mean the same object by the same word.
  GameObject* Object(const char* name, Vec3 at = {}) {
    GameObject* go = GameObject::Create(name);
    go->transform()->SetPosition(at);
    env->Set<GameObject*>(name, go);
    return go;
  }
  // Counts messages, not occurrences: the comparison adds 0 or 1 per message, so a message that
  // holds the piece twice still counts once.
  size_t CountErrors(const std::string& piece) const {
    size_t n = 0;
    for (const auto& e : errors) n += e.find(piece) != std::string::npos;
    return n;
  }
};

// The tolerance is absolute and applies per component. Checks on Euler angles pass a wider one,
// 1e-2, since those values are degrees that went through a quaternion. A NaN component fails,
// because no comparison with it holds.
void ExpectVec(Vec3 a, Vec3 b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST_F(HelperTest, PlacementFollowsClosedFormAnswers) {
  GameObject* parent = Object("parent", {10, 0, 0});
  GameObject* go = Object("go");
  GameObject* target = Object("target", {1, 2, 3});
  // The parent stands at x = 10 and is neither turned nor scaled, so go's local and world
  // positions differ by exactly 10 on x. That difference shows which of the two a helper wrote.
  go->transform()->SetParent(parent->transform(), false);
  Run(R"(
    S.SetGameObjectPosition(go, 1, 2, 3, true)
    a = go.transform.position
    S.SetGameObjectPosition(go, 1, 2, 3, false)
    b = go.transform.localPosition
    S.SetGameObjectPositionByTarget(go, target, 1, 1, 1, false)
    c = go.transform.position
    S.SetGameObjectScale(go, 2, 3, 4)
    d = go.transform.localScale
  )");
  // The flag true writes the local position: local x 1 under the parent at 10 reads 11 in world
  // space.
  ExpectVec(*Get<Vec3>("a"), {11, 2, 3});
  // The flag false writes the world position: world x 1 under the parent at 10 reads 1 - 10 = -9
  // locally.
  ExpectVec(*Get<Vec3>("b"), {-9, 2, 3});
  // The target's world position (1, 2, 3) plus the offset (1, 1, 1).
  ExpectVec(*Get<Vec3>("c"), {2, 3, 4});
  ExpectVec(*Get<Vec3>("d"), {2, 3, 4});

  // The lerp clamps its t: 1.5 is the end, -1 the start.
  struct Case {
    float t;
    Vec3 expect;
  } cases[] = {{1.5f, {10, 20, 30}}, {-1, {0, 0, 0}}, {0.25f, {2.5f, 5, 7.5f}}};
  // The order of the cases matters: the last one, t = 0.25, leaves the target at (2.5, 5, 7.5),
  // and the check after the non-finite calls expects to find it there.
  for (const Case& c : cases) {
    env->Set<double>("t", c.t);
    Run("S.SetGameObjectPositionLerp(target, 0, 0, 0, 10, 20, 30, t, false); p = "
        "target.transform.position");
    ExpectVec(*Get<Vec3>("p"), c.expect);
  }
  // Values that are not finite never reach a transform.
  Run(R"(
    S.SetGameObjectPosition(target, 0/0, 1, 1, false)
    S.SetGameObjectPositionLerp(target, 0, 0, 0, 1, 1, 1, 0/0, false)
    S.SetGameObjectScale(target, 1/0, 1, 1)
    S.SetGameObjectRotation(target, 0/0, 0, 0, false)
    e = target.transform.position
  )");
  // In Lua 0/0 is NaN and 1/0 is infinity. One bad component is enough to drop the whole call: y
  // and z were finite in the first of them, yet the position is still that of the last lerp case.
  ExpectVec(*Get<Vec3>("e"), {2.5f, 5, 7.5f});
  // The target's scale was not set before, so the refused call must leave the default of 1 on each
  // axis.
  EXPECT_EQ(target->transform()->localScale(), (Vec3{1, 1, 1}));
  EXPECT_TRUE(target->transform()->rotation().finite());
}

TEST_F(HelperTest, RotationsAndLookAtTurnAsTheEulerConventionSays) {
  GameObject* go = Object("go");
  GameObject* target = Object("target");
  // The target's angles and go's own z are all different, so the result shows where each component
  // came from: x is 10 + 1 and y is 20 + 2, both taken from the target.
  target->transform()->SetRotation(Quat::Euler(10, 20, 30));
  go->transform()->SetRotation(Quat::Euler(0, 0, 50));
  Run(R"(
    S.SetGameObjectRotationByTarget(go, target, 1, 2, 3, false, true)
    e = go.transform.eulerAngles
    S.SetGameObjectRotation(go, 0, 0, 90, false)
    right = go.transform.right
    r = S.RotateVector3(V3.New(1, 0, 0), V3.New(0, 0, 1), 90)
    c = S.ChangeRotation(0, 90, 0, V3.New(0, 0, 1))
  )");
  // withoutZ: go's own z (50) plus 3.
  ExpectVec(*Get<Vec3>("e"), {11, 22, 53}, 1e-2f);
  // A quarter turn about z carries the x axis onto the y axis. RotateVector3 must give the same
  // answer when the axis and the angle are passed directly.
  ExpectVec(*Get<Vec3>("right"), {0, 1, 0});
  ExpectVec(*Get<Vec3>("r"), {0, 1, 0});
  // Here the turn is 90 degrees about y, which carries the z axis onto the x axis.
  ExpectVec(*Get<Vec3>("c"), {1, 0, 0});

  // Look-at with the x axis: straight up is a quarter turn, straight behind half a turn
  // about world z, at its own position nothing; the result is always a finite rotation.
  struct Case {
    Vec3 point;
    Vec3 x_axis_after;
    // This column settles the half turn. Turning x to -x can be done about y as well, but that
    // would flip z to -z; expecting (0, 0, 1) accepts a turn about z and nothing else.
    Vec3 z_axis_after;
  } cases[] = {
      {{0, 5, 0}, {0, 1, 0}, {0, 0, 1}},
      {{-5, 0, 0}, {-1, 0, 0}, {0, 0, 1}},
      {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
      {{3, 3, 0}, {0.70710677f, 0.70710677f, 0}, {0, 0, 1}},
  };
  // Rotation and position are reset in each round, so a case does not start from the previous
  // one's result. The helper is called from C++ here, without a script in between.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.point.x << " " << c.point.y);
    go->transform()->SetRotation(Quat::Identity());
    go->transform()->SetPosition({0, 0, 0});
    SkaldHelper::SetGameObjectLookAtPos(go, c.point.x, c.point.y, c.point.z, 1, 0, 0);
    Quat q = go->transform()->rotation();
    // Fatal, because the comparisons below mean nothing for a NaN rotation. The two inputs that
    // invite one are the point at go's own position, where the direction has no length, and the
    // point straight behind, where the cross product of the two directions is zero.
    ASSERT_TRUE(q.finite());
    ExpectVec(q * Vec3{1, 0, 0}, c.x_axis_after);
    ExpectVec(q * Vec3{0, 0, 1}, c.z_axis_after);
  }
  // A zero axis changes nothing; the target's form turns toward its world position.
  go->transform()->SetRotation(Quat::Euler(0, 0, 30));
  // The last three arguments are the local axis to aim. With a zero axis there is nothing to aim,
  // so the 30 degrees set just before must survive.
  SkaldHelper::SetGameObjectLookAtPos(go, 5, 5, 0, 0, 0, 0);
  ExpectVec(go->transform()->rotation().ToEuler(), {0, 0, 30}, 1e-2f);
  go->transform()->SetRotation(Quat::Identity());
  // go still stands at the origin after the loop, so the target lies straight down and the y axis
  // has to make a half turn.
  target->transform()->SetPosition({0, -2, 0});
  Run("S.SetGameObjectLookAtTarget(go, target, 0, 1, 0)");
  ExpectVec(go->transform()->rotation() * Vec3{0, 1, 0}, {0, -1, 0});
}

TEST_F(HelperTest, EveryHelperTakesAMissingOrDestroyedObjectQuietly) {
  GameObject* go = Object("go", {1, 2, 3});
  GameObject* gone = Object("gone");
  auto* cam_go = GameObject::Create("cam");
  // The camera is a live one, so ui1, ui2 and xy1 depend on the absent object alone; ui3 and xy2
  // cover the absent camera with a live object.
  env->Set<engine::Camera*>("cam", cam_go->AddComponent<engine::Camera>());
  // The Lua global gone still refers to the object after this, so the loop covers two different
  // kinds of absence: a plain nil, and a reference whose object has been destroyed.
  GameObject::Destroy(gone);
  // Each call, with nil and with the destroyed object, must raise nothing and answer its
  // neutral value; go stays where it is.
  for (const char* who : {"nil", "gone"}) {
    SCOPED_TRACE(who);
    std::string x = who;
    // The name is pasted in as an expression, so the chunk begins with local x = nil or local x =
    // gone. In calls with two objects each side is absent in turn, and the offsets of 9 would
    // visibly move go if a helper went on without its target.
    Run(R"(
      local x = )" +
        x + R"(
      local f = function() end
      S.SetGameObjectPosition(x, 9, 9, 9, false)
      S.SetGameObjectPositionByTarget(go, x, 9, 9, 9, false)
      S.SetGameObjectPositionByTarget(x, go, 9, 9, 9, false)
      S.SetGameObjectPositionLerp(x, 0, 0, 0, 1, 1, 1, 0.5, false)
      S.SetGameObjectScale(x, 2, 2, 2)
      S.SetGameObjectRotation(x, 1, 2, 3, false)
      S.SetGameObjectRotationByTarget(go, x, 1, 2, 3, false, false)
      S.SetGameObjectRotationByTarget(x, go, 1, 2, 3, false, true)
      S.SetGameObjectLookAtPos(x, 1, 1, 1, 1, 0, 0)
      S.SetGameObjectLookAtTarget(go, x, 1, 0, 0)
      S.SetGameObjectLookAtTarget(x, go, 1, 0, 0)
      S.SetLocalPosition(x, 5, 5, 5)
      S.SetUIPositionLerp(x, 0, 0, 1, 1, 0.5)
      ui1 = S.SetUIPositionByTarget(cam, x, go, 0, 0, 0, 1)
      ui2 = S.SetUIPositionByTarget(cam, go, x, 0, 0, 0, 1)
      ui3 = S.SetUIPositionByTarget(nil, go, go, 0, 0, 0, 1)
      xy1 = S.GetGameObjectXorYOnScreen(cam, x, true)
      xy2 = S.GetGameObjectXorYOnScreen(nil, go, false)
      pos = S.GetPos(x, V2.New(1, 1))
      S.AddButtonOnClick(x, f)
      S.RemoveButtonOnClick(x)
      S.OnPointerDown(x, f)
      S.OnPointerUp(x, f)
      S.BeginDrag(x, f)
      S.DragUI(x, f)
      S.EndDrag(x, f)
      S.DropUI(x, f)
      S.SetCameraDepthTextureMode(nil, 1)
      depth = S.GetCameraDepthTextureMode(nil)
      added = S.AddMissingComponent(x, skald.Button)
      listener = skald.UIEventListener.Get(x)
    )");
    // The neutral answers differ by helper: 1 for the UI placement, 0 for a screen coordinate and
    // for the depth mode, the zero vector for GetPos.
    EXPECT_EQ(Get<double>("ui1"), 1);
    EXPECT_EQ(Get<double>("ui2"), 1);
    EXPECT_EQ(Get<double>("ui3"), 1);
    EXPECT_EQ(Get<double>("xy1"), 0);
    EXPECT_EQ(Get<double>("xy2"), 0);
    EXPECT_EQ(Get<double>("depth"), 0);
    ExpectVec(*Get<Vec3>("pos"), {0, 0, 0});
    // Both results are tested inside Lua, where a comparison with nil is direct, and come back as
    // one boolean.
    Run("no_added = added == nil and listener == nil");
    EXPECT_EQ(Get<bool>("no_added"), true);
    // go was the first argument of several calls whose target was absent, so this is the check
    // that they did not move it.
    ExpectVec(go->transform()->position(), {1, 2, 3});
  }
  // The streamed part is evaluated only when the check fails, and then the list has a front
  // element; on success errors.front() is not called on the empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// One row of the projection table. Where the depth is not positive, x and y of expect_screen are
// not compared, so their values in such rows carry no meaning.
struct ScreenCase {
  bool orthographic;
  Vec3 target;
  Vec3 expect_screen;  // x, y and the depth
  float expect_scale;  // scaleDefaultZ 2 / depth, or the old scale when the depth is not > 0
};

TEST_F(HelperTest, UiPlacementFollowsTheCameraAndScalesOnlyForPositiveDepth) {
  auto* canvas_go = GameObject::Create("Canvas");
  canvas_go->AddComponent<engine::Canvas>();
  auto* root = canvas_go->GetComponent<engine::RectTransform>();
  GameObject* label = engine::CreateUiObject("label", root);
  label->AddComponent<engine::Image>();
  env->Set<GameObject*>("label", label);
  auto* cam_go = GameObject::Create("cam");
  // Standing at z = -10, the camera sees a target at z = 0 at depth 10. A target at z = -10 has
  // depth 0 and one at z = -20 has depth -10.
  cam_go->transform()->SetPosition({0, 0, -10});
  auto* cam = cam_go->AddComponent<engine::Camera>();
  cam->orthographicSize = 5;
  cam->fieldOfView = 90;
  // The aspect matches the 400 by 300 screen, so a unit covers as many pixels across as it does
  // upwards.
  cam->SetAspect(4.0f / 3.0f);
  env->Set<engine::Camera*>("cam", cam);
  GameObject* target = Object("target");
  // Worked numbers: in the first row x is 200 + 1 * 30 = 230 and y is 150 + 2 * 30 = 210. In the
  // second a unit at depth 10 is 15 pixels, so x is 200 + 2 * 15 = 230 and y is 150 + 15 = 165.
  // The scale in both is 2 / 10 = 0.2.
  const ScreenCase cases[] = {
      // 300 pixels for 10 units: 30 per unit, the centre at (200, 150).
      {true, {1, 2, 0}, {230, 210, 10}, 0.2f},
      // A 90 degree view: at depth 10 the half-height 10 is 150 pixels.
      {false, {2, 1, 0}, {230, 165, 10}, 0.2f},
      {false, {0, 0, -20}, {0, 0, -10}, 1.0f},   // behind the camera: no scaling
      {true, {0, 0, -10}, {200, 150, 0}, 1.0f},  // at the camera's plane: depth 0
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.orthographic << " " << c.target.z);
    cam->orthographic = c.orthographic;
    // Back to 1 before each call, so an expected scale of 1.0 means that the helper left the
    // label's scale alone, not that an earlier 0.2 remained.
    label->transform()->SetLocalScale({1, 1, 1});
    target->transform()->SetPosition(c.target);
    // The final 2 is the scaleDefaultZ that the expected scales are computed from. In
    // GetGameObjectXorYOnScreen the flag false asks for x and true for y.
    Run(R"(
      depth = S.SetUIPositionByTarget(cam, label, target, 0, 0, 0, 2)
      sx = S.GetGameObjectXorYOnScreen(cam, target, false)
      sy = S.GetGameObjectXorYOnScreen(cam, target, true)
    )");
    // The depth is returned and checked in all rows, including those with zero or negative depth,
    // so a script can tell that the target is not in front of the camera.
    EXPECT_NEAR(*Get<double>("depth"), c.expect_screen.z, 1e-3);
    EXPECT_NEAR(label->transform()->localScale().x, c.expect_scale, 1e-5);
    EXPECT_NEAR(label->transform()->localScale().y, c.expect_scale, 1e-5);
    if (c.expect_screen.z > 0) {
      EXPECT_NEAR(*Get<double>("sx"), c.expect_screen.x, 1e-2);
      EXPECT_NEAR(*Get<double>("sy"), c.expect_screen.y, 1e-2);
      Vec3 placed = label->GetComponent<engine::RectTransform>()->position();
      EXPECT_NEAR(placed.x, c.expect_screen.x, 1e-2);  // an overlay canvas: world is screen
      EXPECT_NEAR(placed.y, c.expect_screen.y, 1e-2);
    }
  }
  // GetPos without a "UICamera": through the label's own canvas; the lerp sets its position.
  Run(R"(
    p = S.GetPos(label, V2.New(50, 60))
    S.SetUIPositionLerp(label, 0, 0, 10, 20, 2)
    lp = label:GetComponent(skald.RectTransform).localPosition
  )");
  ExpectVec(*Get<Vec3>("p"), {50, 60, 0});
  // The call passes t = 2, so the end point (10, 20) shows that this lerp clamps as well.
  EXPECT_NEAR(Get<Vec3>("lp")->x, 10, 1e-4);
  EXPECT_NEAR(Get<Vec3>("lp")->y, 20, 1e-4);
  // With one, through it.
  auto* ui_cam_go = GameObject::Create("UICamera");
  // Created only now, because its presence changes what GetPos answers; the checks above need the
  // scene without it.
  auto* ui_cam = ui_cam_go->AddComponent<engine::UICamera>();
  ui_cam->SetOrthographicSize(1.5f);  // 100 pixels per unit
  Run("q = S.GetPos(label, V2.New(300, 150))");
  // The point (300, 150) is 100 pixels right of the centre and level with it, which is one unit on
  // x and none on y.
  ExpectVec(*Get<Vec3>("q"), {1, 0, 0});
}

TEST_F(HelperTest, PointerAndButtonHooksAreAttachedReplacedAndRemoved) {
  auto* canvas_go = GameObject::Create("Canvas");
  canvas_go->AddComponent<engine::Canvas>();
  auto* root = canvas_go->GetComponent<engine::RectTransform>();
  GameObject* pad = engine::CreateUiObject("pad", root);
  // A pad of 100 by 100 around the centre reaches 50 pixels to each side, so both the press at
  // (200, 150) and the release at (240, 150) fall on it.
  pad->GetComponent<engine::RectTransform>()->SetSizeDelta({100, 100});
  pad->AddComponent<engine::Image>();
  env->Set<GameObject*>("pad", pad);
  // The note function looks up the global heard each time it runs, so a later chunk can start a
  // fresh log by assigning a new table, without attaching the hooks again.
  Run(R"(
    heard = {}
    function note(s) heard[#heard + 1] = s end
    S.OnPointerDown(pad, function(name) note('first down ' .. name) end)
    S.OnPointerDown(pad, function(name) note('down ' .. name) end)  -- replaces the first
    S.OnPointerUp(pad, function(name) note('up ' .. name) end)
    S.AddButtonOnClick(pad, function(go) note('click ' .. go.name) end)
    S.BeginDrag(pad, function(go, e) note(('begin %s %d'):format(go.name, e.pressPosition.x)) end)
    S.DragUI(pad, function(go, e) note('drag') end)
    S.EndDrag(pad, function(go, e) note(('end %d'):format(e.position.x)) end)
  )");
  engine::EventSystem& es = engine::EventSystem::current();
  es.Click(0, {200, 150});
  // The last argument is the number of moves between press and release, and it accounts for the
  // two drag entries in the log.
  es.Drag(1, {200, 150}, {240, 150}, 2);
  // The old log is joined before heard is emptied. Passing nil as the hook silences the down
  // event, and onUp is set on the listener directly, which must work like OnPointerUp.
  Run(R"(
    log = table.concat(heard, ',')
    heard = {}
    S.RemoveButtonOnClick(pad)
    S.OnPointerDown(pad, nil)
    S.AddButtonOnClick(pad, function() error('click failed') end)
    skald.UIEventListener.Get(pad).onUp = function() note('still up') end
  )");
  // Released over the object it pressed, a drag still ends with a click (the engine's rule).
  EXPECT_EQ(Get<std::string>("log"),
            "down pad,up pad,click pad,down pad,begin pad 200,drag,drag,up pad,click pad,end 240");
  // Six of the helpers above attach through a listener, and they must share one component; a
  // second would deliver events twice.
  EXPECT_EQ(pad->GetComponents<UIEventListener>().size(), 1u);
  // A failing hook is logged where the event was dispatched; the other hooks still run.
  es.Click(0, {200, 150});
  Run("log = table.concat(heard, ',')");
  EXPECT_EQ(Get<std::string>("log"), "still up");
  // The up hook had run and the click hook failed, yet Click returned normally to C++: the error
  // is found in the log and not as an exception.
  EXPECT_EQ(CountErrors("click failed"), 1u);
  // A hook that destroys its own object ends the dispatch safely.
  engine::ObjectId pad_id = pad->id();
  Run("S.OnPointerDown(pad, function() skald.Object.DestroyImmediate(pad) end)");
  es.Click(0, {200, 150});
  EXPECT_EQ(engine::Object::Resolve(pad_id), nullptr);
  // The script's global still holds its reference, so a plain comparison with nil would not do;
  // IsNull is what reports the destroyed object.
  Run("gone = skald.IsNull(pad)");
  EXPECT_EQ(Get<bool>("gone"), true);
}

TEST_F(HelperTest, SmallServicesAndTheirRefusals) {
  // An empty search text matches everywhere, so ReplaceString hands the input back unchanged. The
  // MD5 input with a zero byte checks that the whole three bytes are hashed and not just those
  // before the zero.
  Run(R"(
    same = S.ReplaceString('aXbX', '', 'Y')
    replaced = S.ReplaceString('aXbXX', 'X', 'yy')
    md5_empty = S.MD5('')
    md5_zero = S.MD5('a\0b')
    mobile, touch, platform, floor = S.IsOnMobile(), S.IsTouch(), S.getPlatform(), S.UseFloorEffect()
  )");
  EXPECT_EQ(Get<std::string>("same"), "aXbX");
  EXPECT_EQ(Get<std::string>("replaced"), "ayybyyyy");
  EXPECT_EQ(Get<std::string>("md5_empty"), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Get<std::string>("md5_zero"), "70350f6027bce3713f6b76473084309b");
  EXPECT_EQ(Get<bool>("mobile"), true);
  EXPECT_EQ(Get<bool>("touch"), false);  // the headless platform is a desktop
  EXPECT_EQ(Get<std::string>("platform"), "android");

  // Ray casts on one layer: 0, 1 and 31 reach only their own collider; others are refused.
  auto collider = [](Vec3 at, int layer) {
    auto* go = GameObject::Create("box");
    go->transform()->SetPosition(at);
    // The boxes stand 5 units apart on x, so a ray along z at one box's x cannot touch its
    // neighbours and the layer decides the outcome.
    go->AddComponent<engine::BoxCollider2D>()->SetLayer(layer);
  };
  collider({0, 0, 0}, 0);
  collider({5, 0, 0}, 1);
  collider({10, 0, 0}, 31);
  // No frame is stepped in this test, so the transforms are brought into the physics world by hand
  // before the first cast.
  engine::Physics2D::SyncTransforms();
  // The rays start at z = -5 and the boxes lie at z = 0, so a length of 10 reaches them and a
  // length of 4 falls short. In Lua the number 0 counts as true, so the and/or expression returns
  // the hit at x = 0 as 0 and not as nil.
  Run(R"(
    local function cast(x, layer, length)
      -- the hit is an out parameter: it comes back after the answer
      local ok, hit = S.RayFunction(skald.Ray.New(V3.New(x, 0, -5), V3.New(0, 0, 1)), length, layer)
      return ok and hit.collider.transform.position.x or nil
    end
    on0, on1, on31 = cast(0, 0, 10), cast(5, 1, 10), cast(10, 31, 10)
    miss0, miss1, short = cast(5, 0, 10), cast(0, 1, 10), cast(0, 0, 4)
    bad32, badneg = cast(0, 32, 10), cast(0, -1, 10)
  )");
  EXPECT_EQ(Get<double>("on0"), 0);
  EXPECT_EQ(Get<double>("on1"), 5);
  EXPECT_EQ(Get<double>("on31"), 10);
  // These test whether a value is present, not whether it is zero: a hit at x = 0 would give a
  // filled optional and fail the check.
  EXPECT_FALSE(Get<double>("miss0") || Get<double>("miss1") || Get<double>("short"));
  EXPECT_FALSE(Get<double>("bad32") || Get<double>("badneg"));
  // A layer is one bit of a 32-bit mask, so 0 to 31 are valid. Both neighbours of that range are
  // tried, and each refusal logs exactly one error.
  EXPECT_EQ(CountErrors("RayFunction: layer 32 is not a layer"), 1u);
  EXPECT_EQ(CountErrors("RayFunction: layer -1 is not a layer"), 1u);

  // The resource server's address.
  Setting::SERVER_RESOURCE_ADDR = "https://old/Android/";
  Run(R"(
    empty = S.setResUrl('')
    after_empty = S.getResUrl()
    slash = S.setResUrl('https://cdn.example/res/')
    after_slash = S.getResUrl()
    S.setResUrl('http://plain.example/a')
    S.setResUrl('http://plain.example/b/')
  )");
  EXPECT_EQ(Get<bool>("empty"), false);
  EXPECT_EQ(Get<std::string>("after_empty"), "https://old/Android/");
  EXPECT_EQ(Get<std::string>("after_slash"), "https://cdn.example/res/Android/");
  EXPECT_EQ(Setting::SERVER_RESOURCE_ADDR, "http://plain.example/b/Android/");
  size_t slash_warnings = 0, http_warnings = 0;
  for (const auto& w : warnings) {
    slash_warnings += w.find("does not end in") != std::string::npos;
    http_warnings += w.find("plain http") != std::string::npos;
  }
  // Of the addresses passed, the one ending in /a is what triggers this warning.
  EXPECT_EQ(slash_warnings, 1u);
  // Two plain http addresses were set, so a count of 1 shows that the second did not warn again.
  EXPECT_EQ(http_warnings, 1u);  // once
  Config::Set("script.require_https", "true");
  Run("refused = S.setResUrl('http://plain.example/c/')");
  EXPECT_EQ(Get<bool>("refused"), false);
  // A refused address leaves the previous one in force, here the one set from /b/ before the
  // option was switched on.
  EXPECT_EQ(Setting::SERVER_RESOURCE_ADDR, "http://plain.example/b/Android/");
  // Config is static and outlives the test; with the option left on, later tests would have their
  // plain http addresses refused.
  Config::Clear();
}

TEST_F(HelperTest, ContainersTypesAndDelegatesForScripts) {
  GameObject* go = Object("go");
  // Arrays made here count from 0, so the three elements are arr[0] to arr[2], and integers start
  // as 0. A type as the first argument of CreateActionDelegate binds a static method; an object
  // binds its instance method, so set_active acts on go.
  Run(R"(
    arr = S.CreateArrayInstance(skald.Host.Integer, 3)
    n, first = #arr, arr[0]
    neg = S.CreateArrayInstance(skald.Host.Integer, -1)
    huge = S.CreateArrayInstance(skald.GameObject, 1 << 40)
    list = S.CreateListInstance(skald.Host.String)
    list:Add('a'); list:Add('b')
    dict = S.CreateDictionaryInstance(skald.Host.String, skald.Host.Integer)
    dict:Add('k', 7)
    got = dict:Get('k')
    plain = S.MakeGenericActionType({})
    two = S.MakeGenericActionType({skald.Host.String, skald.GameObject})
    names = plain.Name .. '|' .. two.Name .. '|' .. S.MakeGenericListType(skald.Host.Integer).Name
    -- a registered static method, by name and by exact parameter types
    find = S.CreateActionDelegate(skald.GameObject, 'Find', {skald.Host.String})
    found = find('go')
    set_active = S.CreateActionDelegate(go, 'SetActive', {skald.Host.Boolean})
    set_active(false)
    wrong_types = S.CreateActionDelegate(skald.GameObject, 'Find', {skald.Host.Integer})
    unknown = S.CreateActionDelegate(skald.GameObject, 'NotRegistered')
    button = S.AddMissingComponent(go, skald.Button)
    again = S.AddMissingComponent(go, skald.Button)
  )");
  EXPECT_EQ(Get<int>("n"), 3);
  EXPECT_EQ(Get<int>("first"), 0);
  Run("refused = neg == nil and huge == nil and list.Count == 2 and got == 7");
  EXPECT_EQ(Get<bool>("refused"), true);
  // A negative length and one of 2^40 elements are both refused with nil and one logged error,
  // before such a size can be allocated.
  EXPECT_EQ(CountErrors("CreateArrayInstance"), 2u);
  EXPECT_EQ(Get<std::string>("names"),
            "Host.Action|Host.Action<Host.String, GameObject>|Host.List<Host.Integer>");
  // Comparing in Lua also checks identity: the object that Find returns must equal the global set
  // from C++, and the second AddMissingComponent must return the first button.
  Run("same = found == go and wrong_types == nil and unknown == nil and button == again");
  EXPECT_EQ(Get<bool>("same"), true);
  EXPECT_FALSE(go->activeSelf());
  EXPECT_EQ(go->GetComponents<engine::Button>().size(), 1u);
  // One error for the parameter types that do not match, one for the unknown name; both calls
  // return nil instead of raising.
  EXPECT_EQ(CountErrors("CreateActionDelegate"), 2u);
  lua::LuaError error;
  // DoString is called directly because these chunks must fail, which Run would report as a test
  // failure. Too many parameter types raise a script error, unlike the nil answers above.
  EXPECT_FALSE(env->DoString(
      "local H = skald.Host; skald.SkaldHelper.MakeGenericActionType({H.Integer, H.Integer, "
      "H.Integer, H.Integer})",
      "test", &error));
  EXPECT_NE(error.message.find("at most three parameter types"), std::string::npos);
  EXPECT_FALSE(env->DoString("arr[0] = 'x'", "test", &error));
  EXPECT_NE(error.message.find("Host.Integer expected"), std::string::npos);
  // Index 3 is the first one past an array of length 3. Reading it raises an error where a plain
  // Lua table would give nil.
  EXPECT_FALSE(env->DoString("return arr[3]", "test", &error));
  EXPECT_NE(error.message.find("out of range"), std::string::npos);
}

TEST_F(HelperTest, BuiltInResourcesArriveInTheNextFrame) {
  engine::BuiltinResources::Add(std::make_shared<engine::TextAsset>("notes", "hello"));
  // Reading got.text into now straight after the calls shows that a callback does not run inside
  // LoadResourceAsync. An asset of another type and an unknown name both still call back, with
  // nil, so a waiting script is not left hanging.
  Run(R"(
    got = {}
    S.LoadResourceAsync('notes', 'TextAsset', function(a) got.text = a and a.text end)
    S.LoadResourceAsync('notes', 'AudioClip', function(a) got.wrong = a == nil end)
    S.LoadResourceAsync('missing', '', function(a) got.missing = a == nil end)
    now = got.text
  )");
  EXPECT_EQ(Get<std::string>("now"), std::nullopt);
  // Two steps are taken, so the checks below do not fix which of them delivers the results.
  rt.Step();
  rt.Step();
  Run("text, wrong, missing = got.text, got.wrong, got.missing");
  EXPECT_EQ(Get<std::string>("text"), "hello");
  // True needs the callback to have run: without it the field stays nil, the optional is empty and
  // the check fails.
  EXPECT_EQ(Get<bool>("wrong"), true);
  EXPECT_EQ(Get<bool>("missing"), true);
  // The resource table is static, so the entry is removed to keep it out of other tests.
  engine::BuiltinResources::Clear();
}

}  // namespace
}  // namespace skald

// Tests of the player and monster movement components on real Box2D colliders: standing,
// ledges, jumps, speed limits, walls, the frozen script state, wandering with a fixed seed
// and fast falls onto thin floors.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/anim/animator.h"
#include "engine/anim/skeleton_animation.h"
#include "engine/application.h"
#include "engine/input/input.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics2d.h"
#include "engine/random.h"
#include "engine/runtime.h"
#include "world/monster_collider.h"
#include "world/monster_controller.h"
#include "world/player_collider.h"
#include "world/player_controller.h"

namespace skald {
namespace {

using engine::Vec2;
using engine::Vec3;

constexpr float kDt = 0.02f;

class MovementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Physics2D::ResetSettings();
    engine::Input::Reset();
    engine::Time::SetFixedDeltaTime(kDt);
    rt = std::make_unique<engine::Runtime>();
  }

  // A box on `layer` whose top is at `top`, from x0 to x1, `thick` deep.
  engine::BoxCollider2D* Ground(const char* layer, float x0, float x1, float top, float thick = 1) {
    auto* go = engine::GameObject::Create(std::string("ground ") + layer);
    go->transform()->SetPosition({(x0 + x1) / 2, top - thick / 2, 0});
    auto* box = go->AddComponent<engine::BoxCollider2D>();
    box->SetSize({x1 - x0, thick});
    box->SetLayer(engine::LayerMask::NameToLayer(layer));
    return box;
  }
  // A vertical wall segment at x on `layer`.
  void Wall(const char* layer, float x) {
    auto* go = engine::GameObject::Create("wall");
    go->transform()->SetPosition({x, 0, 0});
    auto* edge = go->AddComponent<engine::EdgeCollider2D>();
    edge->SetPoints({{0, -50}, {0, 50}});
    edge->SetLayer(engine::LayerMask::NameToLayer(layer));
  }

  PlayerController* Player(Vec3 at) {
    auto* go = engine::GameObject::Create("hero");
    go->transform()->SetPosition(at);
    auto* art = engine::GameObject::Create("art");
    art->transform()->SetParent(go->transform());
    skeleton = art->AddComponent<engine::SkeletonAnimation>();
    go->AddComponent<engine::CapsuleCollider2D>();
    return go->AddComponent<PlayerController>();
  }

  template <class T>
  T* Make(Vec3 at) {
    auto* go = engine::GameObject::Create("mover");
    go->transform()->SetPosition(at);
    return go->AddComponent<T>();
  }

  // A script-driven player 0.5 wide (its capsule's default width).
  PlayerCollider* ScriptedPlayer(Vec3 at) {
    auto* go = engine::GameObject::Create("player");
    go->transform()->SetPosition(at);
    go->AddComponent<engine::CapsuleCollider2D>()->SetLayer(6);
    return go->AddComponent<PlayerCollider>();
  }

  MonsterController* Monster(Vec3 at) {
    auto* go = engine::GameObject::Create("monster");
    go->transform()->SetPosition(at);
    auto* art = engine::GameObject::Create("art");
    art->transform()->SetParent(go->transform());
    animator = art->AddComponent<engine::Animator>();
    return go->AddComponent<MonsterController>();
  }

  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) rt->Step(kDt);
  }
  static float Y(engine::Component* c) { return c->transform()->position().y; }
  static float X(engine::Component* c) { return c->transform()->position().x; }
  static void Press() {
    engine::Input::PressButton(PlayerController::kJump);
    engine::Input::ReleaseButton(PlayerController::kJump);
  }

  std::unique_ptr<engine::Runtime> rt;
  engine::SkeletonAnimation* skeleton = nullptr;
  engine::Animator* animator = nullptr;
};

// Seeds the shared generator so that the next draws satisfy `want`.
void SeedSoThat(const std::function<bool()>& want) {
  for (uint32_t seed = 1; seed < 1000000; ++seed) {
    engine::Random::InitState(seed);
    if (want()) {
      engine::Random::InitState(seed);
      return;
    }
  }
  FAIL() << "no seed found";
}

TEST_F(MovementTest, PlayerStandsSnappedWhileGravityAccumulates) {
  Ground("Map", -5, 5, 0);
  PlayerController* p = Player({0, 0.05f, 0});
  Step();
  EXPECT_EQ(p->landState, LandState::GROUNDED);
  EXPECT_NEAR(Y(p), -0.05f, 1e-5);
  EXPECT_EQ(skeleton->AnimationName(), "idle");
  Step();  // Falling sees the ground: back to Idle, velocity cleared
  EXPECT_EQ(p->fsmState, States::Idle);
  for (int i = 1; i <= 50; ++i) {
    Step();
    EXPECT_NEAR(Y(p), -0.05f, 1e-5);
    EXPECT_EQ(p->landState, LandState::GROUNDED);
    EXPECT_NEAR(p->velocity().y, -(i + 1) * 1.0f, 1e-3);
  }
  EXPECT_TRUE(p->ray2D && p->ray2D01 && p->ray2D02);
  EXPECT_EQ(p->jumpNumber(), 0);
  EXPECT_TRUE(engine::Physics2D::GetIgnoreLayerCollision(6, 8));
}

TEST_F(MovementTest, PlayerWalksOffALedgeAndFalls) {
  Ground("Map", -5, 0, 0);
  PlayerController* p = Player({-0.6f, 0.05f, 0});
  Step(3);
  engine::Input::SetAxis(PlayerController::kAxis, 1);
  Step();  // Idle to WALK: the entry takes the joystick's x, so no step yet
  EXPECT_EQ(p->fsmState, States::WALK);
  EXPECT_EQ(skeleton->AnimationName(), "walk");
  float x = X(p);
  Step();
  EXPECT_NEAR(X(p) - x, 7 * kDt, 1e-5);
  while (p->landState == LandState::GROUNDED) {
    ASSERT_LT(X(p), 1.0f);
    Step();
  }
  // The first step without ground: velocity from rest, then one step of gravity.
  EXPECT_GT(X(p) - 7 * kDt, 0.2f);
  EXPECT_EQ(p->landState, LandState::FALLING);
  EXPECT_FLOAT_EQ(p->velocity().y, -50 * kDt);
  EXPECT_EQ(p->fsmState, States::WALK);
  EXPECT_NEAR(Y(p), -0.05f - 50 * kDt * kDt, 1e-5);
  Step();
  EXPECT_EQ(p->fsmState, States::Falling);
  EXPECT_EQ(skeleton->AnimationName(), "idle");
  EXPECT_FALSE(skeleton->state().GetCurrent(0)->loop());
}

TEST_F(MovementTest, PlayerDoubleJumpsAndNotThrice) {
  Ground("Map", -50, 50, 0);
  PlayerController* p = Player({0, 0.05f, 0});
  Step(20);
  ASSERT_LT(p->velocity().y, -10);  // accumulated while standing
  Press();
  Step();
  EXPECT_EQ(p->fsmState, States::Arising);
  EXPECT_EQ(p->landState, LandState::ARISING);
  EXPECT_EQ(p->jumpNumber(), 1);
  EXPECT_FLOAT_EQ(p->velocity().y, 6 - 1);  // 6 whatever was accumulated, then gravity
  Step(2);
  Press();  // still rising: adds 6
  Step();
  EXPECT_EQ(p->jumpNumber(), 2);
  EXPECT_NEAR(p->velocity().y, 3 + 6 - 1, 1e-4);
  Press();  // third: nothing
  Step();
  EXPECT_EQ(p->jumpNumber(), 2);
  EXPECT_NEAR(p->velocity().y, 7, 1e-4);
  ASSERT_TRUE(rt->StepUntil([&] { return p->landState == LandState::GROUNDED; }, 500, kDt));
  EXPECT_NEAR(Y(p), -0.05f, 1e-5);
  EXPECT_EQ(p->jumpNumber(), 0);
  Step(2);
  EXPECT_EQ(p->fsmState, States::Idle);

  // Jump, then jump again once falling: the air jump sets 6.
  Press();
  Step();
  ASSERT_TRUE(rt->StepUntil([&] { return p->fsmState == States::Falling; }, 500, kDt));
  ASSERT_LT(p->velocity().y, 0);
  Press();
  Step();
  EXPECT_EQ(p->fsmState, States::Arising);
  EXPECT_EQ(p->jumpNumber(), 2);
  EXPECT_FLOAT_EQ(p->velocity().y, 6 - 1);
  // onJump jumps from the ground without counting first.
  ASSERT_TRUE(rt->StepUntil([&] { return p->fsmState == States::Idle; }, 500, kDt));
  p->onJump(3);
  EXPECT_EQ(p->fsmState, States::Arising);
  EXPECT_FLOAT_EQ(p->velocity().y, 6);
}

TEST_F(MovementTest, JoystickSwitchesBetweenWalkAndRun) {
  Ground("Map", -500, 500, 0);
  PlayerController* p = Player({0, 0.05f, 0});
  Step(3);
  struct Case {
    float joystick;
    States after;
  } cases[] = {
      {0.3f, States::WALK}, {0.9f, States::WALK}, {1.0f, States::Run},   {0.9f, States::Run},
      {0.5f, States::WALK}, {-1.0f, States::Run}, {-0.5f, States::WALK}, {0, States::Idle},
      {0.7f, States::Run},  {0, States::Idle},
  };
  for (const Case& c : cases) {
    p->SetJoystickVelocity({c.joystick, 0});
    Step();
    EXPECT_EQ(p->fsmState, c.after) << c.joystick;
    if (c.joystick != 0) {
      EXPECT_EQ(p->transform()->localScale().x, c.joystick > 0 ? 1 : -1);
    }
  }
}

TEST_F(MovementTest, FacingFlipsTheSignAndKeepsTheSize) {
  Ground("Map", -500, 500, 0);
  PlayerController* p = Player({0, 0.05f, 0});
  p->transform()->SetLocalScale({2.5f, 3, 1});
  for (float h : {1.0f, -0.2f, 0.0f, 0.4f}) {
    float before = p->transform()->localScale().x;
    engine::Input::SetAxis(PlayerController::kAxis, h);
    Step();
    Vec3 s = p->transform()->localScale();
    EXPECT_EQ(s.x, h > 0 ? 2.5f : h < 0 ? -2.5f : before) << h;
    EXPECT_EQ(s.y, 3);
    EXPECT_EQ(s.z, 1);
  }
}

TEST_F(MovementTest, AttackStatesRunNoActionButStillFall) {
  PlayerController* p = Player({0, 10, 0});
  Step();
  p->fsmState = States::LightAttackSword01;
  Press();
  engine::Input::SetAxis(PlayerController::kAxis, 1);
  float x = X(p);
  Step(10);
  EXPECT_EQ(p->fsmState, States::LightAttackSword01);
  EXPECT_EQ(p->jumpNumber(), 0);
  EXPECT_EQ(X(p), x);  // no action set a horizontal speed
  EXPECT_LT(Y(p), 9.5f);
}

TEST_F(MovementTest, FallsAreHeldAtEachComponentsLimit) {
  struct Case {
    const char* what;
    std::function<float()> make;  // answers the limit after building the mover
    float limit;
  };
  std::function<float()> vy;
  Case cases[] = {
      {"PlayerController",
       [&] {
         auto* p = Player({0, 0, 0});
         p->gravity = 1e6f;
         vy = [p] { return p->velocity().y; };
         return p->fallingSpeedLimit;
       },
       -5000},
      {"PlayerCollider",
       [&] {
         auto* c = Make<PlayerCollider>({10, 0, 0});
         vy = [c] { return c->velocity.y; };
         return c->fallingSpeedLimit;
       },
       -10},
      {"MonsterController",
       [&] {
         auto* m = Monster({20, 0, 0});
         vy = [m] { return m->velocity().y; };
         return m->fallingSpeedLimit;
       },
       -50},
      {"MonsterCollider",
       [&] {
         auto* m = Make<MonsterCollider>({30, 0, 0});
         m->gravity = 1e6f;
         vy = [m] { return m->velocity.y; };
         return m->fallingSpeedLimit;
       },
       -5000},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.make(), c.limit);
    float lowest = 0;
    for (int i = 0; i < 200; ++i) {
      Step();
      lowest = std::min(lowest, vy());
      ASSERT_GE(vy(), c.limit);
    }
    EXPECT_EQ(lowest, c.limit);
  }
}

TEST_F(MovementTest, FastFallsLandOnThinFloors) {
  // Each mover falls over empty space until it drops a metre or more a step, then is put 0.3
  // above a 2 cm floor: its probe (0.5 above to 0.1 below) misses the floor this step and
  // would start below it the next.
  Ground("Map", -50, 50, 0, 0.02f);
  Ground("GroundCollider", -50, 50, 0, 0.02f);
  PlayerController* p = Player({0, 1000, 0});
  MonsterController* mc = Monster({10, 1000, 0});
  auto* col = Make<MonsterCollider>({20, 1000, 0});
  auto* pc = Make<PlayerCollider>({30, 1000, 0});
  pc->fallingSpeedLimit = -500;
  std::vector<engine::Component*> movers = {p, mc, col, pc};
  for (auto* m : movers) m->transform()->SetPosition({X(m) + 1000, 1000, 0});
  Step(75);
  EXPECT_LE(p->velocity().y * kDt, -1.0f);
  EXPECT_LE(mc->velocity().y * kDt, -1.0f);
  EXPECT_LE(col->velocity.y * kDt, -1.0f);
  EXPECT_LE(pc->velocity.y * kDt, -1.0f);
  for (auto* m : movers) m->transform()->SetPosition({X(m) - 1000, 0.3f, 0});
  Step(3);
  EXPECT_EQ(p->landState, LandState::GROUNDED);
  EXPECT_NEAR(Y(p), -0.05f, 1e-4);
  EXPECT_EQ(mc->landState, LandState::GROUNDED);
  EXPECT_NEAR(Y(mc), -0.1f, 1e-4);
  EXPECT_EQ(col->landState, LandState::GROUNDED);
  EXPECT_NEAR(Y(col), -0.1f, 1e-4);
  EXPECT_EQ(pc->landState, LandState::GROUNDED);
  EXPECT_NEAR(Y(pc), -0.05f, 1e-4);
}

TEST_F(MovementTest, PlayerColliderIsPushedOutOfWalls) {
  Wall("EdgeCollider", -0.2f);
  Wall("EdgeCollider", 9.8f);
  Wall("EdgeCollider", 10.2f);
  Wall("Edge", 20.2f);  // a monster wall: not the player's
  Ground("GroundCollider", -50, 50, 0);
  PlayerCollider* one = ScriptedPlayer({0, 0.05f, 0});
  PlayerCollider* both = ScriptedPlayer({10, 0.05f, 0});
  PlayerCollider* other = ScriptedPlayer({20, 0.05f, 0});
  Step();  // ARISING with no velocity on the ground: FALLING first, GROUNDED next step
  EXPECT_NEAR(X(one), -0.2f + 0.26f, 1e-5);  // 0.5 wide, 0.01 clear of the wall
  EXPECT_TRUE(one->ray1);
  EXPECT_FALSE(one->ray2);
  EXPECT_NEAR(X(both), 10.2f - 0.26f, 1e-5);  // both hit: the right wall decides
  EXPECT_TRUE(both->ray1 && both->ray2);
  EXPECT_EQ(X(other), 20);
  EXPECT_EQ(one->velocity, (Vec2{0, -1}));  // walls leave the velocity alone
  Step();
  EXPECT_NEAR(X(one), -0.2f + 0.26f, 1e-5);
  EXPECT_NEAR(Y(one), -0.05f, 1e-5);
  EXPECT_EQ(one->getLandState(), LandState::GROUNDED);
}

TEST_F(MovementTest, PlayerColliderMovesAsTheScriptsSay) {
  Ground("GroundCollider", -50, 50, 0);
  PlayerCollider* c = ScriptedPlayer({0, 0.05f, 0});
  EXPECT_EQ(c->getLandState(), LandState::ARISING);
  Step();
  EXPECT_EQ(c->getLandState(), LandState::FALLING);
  Step();
  EXPECT_EQ(c->getLandState(), LandState::GROUNDED);
  c->setVelocity(3, 0);
  for (int i = 0; i < 10; ++i) {
    float x = X(c);
    Step();
    EXPECT_NEAR(X(c) - x, 3 * kDt, 1e-5);
    EXPECT_NEAR(Y(c), -0.05f, 1e-5);
  }
  // Frozen states: no snap, no move; gravity and the land state go on.
  c->fsm = 6;
  c->transform()->SetPosition({1, 0.02f, 0});
  c->setVelocity(3, 4);
  Step();
  EXPECT_EQ(c->transform()->position(), (Vec3{1, 0.02f, 0}));
  EXPECT_EQ(c->getLandState(), LandState::ARISING);  // rising velocity
  EXPECT_FLOAT_EQ(c->velocity.y, 3);
  c->fsm = 7;
  Step(10);
  EXPECT_EQ(c->transform()->position(), (Vec3{1, 0.02f, 0}));
  EXPECT_EQ(c->getLandState(), LandState::GROUNDED);
  c->fsm = 1;
  Step();
  EXPECT_NEAR(Y(c), -0.05f, 1e-5);

  // In the air with no velocity it stays ARISING until gravity turns it downward.
  PlayerCollider* air = ScriptedPlayer({40, 5, 0});
  Step();
  EXPECT_EQ(air->getLandState(), LandState::ARISING);
  EXPECT_NEAR(Y(air), 5 - 50 * kDt * kDt, 1e-5);
  Step();
  EXPECT_EQ(air->getLandState(), LandState::FALLING);
}

TEST_F(MovementTest, MonsterStandsAtLeastTwoSecondsThenRuns) {
  Ground("Map", -500, 500, 0);
  for (uint32_t seed : {1u, 2u, 3u, 99u}) {
    engine::Random::InitState(seed);
    MonsterController* m = Monster({float(seed % 10) * 20, 0.05f, 0});
    Step(2);  // lands: Falling, then Idle with its timer from 0
    ASSERT_EQ(m->fsmState, States::Idle);
    ASSERT_EQ(m->landState, LandState::GROUNDED);
    while (m->fsmState == States::Idle) {
      ASSERT_LE(m->stateTime(), 7.1f);
      float before = m->stateTime();
      Step();
      if (m->fsmState != States::Idle) {
        EXPECT_GT(before, 2.0f);
      }
    }
    EXPECT_EQ(m->fsmState, States::Run);
    EXPECT_EQ(std::abs(m->velocity().x), 2);
    EXPECT_EQ(animator->GetFloat("velocityX"), 1);
    engine::GameObject::DestroyImmediate(m->gameObject());
  }
}

TEST_F(MovementTest, MonsterTimerOfExactlyTwoDoesNotBeatADrawOfTwo) {
  engine::Time::SetFixedDeltaTime(0.25f);  // exact binary steps: the timer hits 2.0 exactly
  Ground("Map", -500, 500, 0);
  MonsterController* m = Monster({0, 0.05f, 0});
  ASSERT_TRUE(rt->StepUntil([&] { return m->stateTime() == 2.0f && m->fsmState == States::Idle; },
                            100, 0.25));
  SeedSoThat([] {
    return engine::Random::Range(20, 80) / 10 == 2 && engine::Random::Range(20, 80) / 10 == 2;
  });
  rt->Step(0.25);
  EXPECT_EQ(m->fsmState, States::Idle);  // 2.0 is not greater than 2
  rt->Step(0.25);
  EXPECT_EQ(m->fsmState, States::Run);  // 2.25 is
}

TEST_F(MovementTest, MonsterRunsLeftOnFiftyAndRightOnFiftyOne) {
  MonsterController* m = Monster({0, 0, 0});
  for (auto [draw, vx] : {std::pair{50, -2.0f}, {51, 2.0f}, {0, -2.0f}, {99, 2.0f}}) {
    SeedSoThat([d = draw] { return engine::Random::Range(0, 100) == d; });
    m->Run_Enter();
    EXPECT_EQ(m->velocity().x, vx) << draw;
    EXPECT_EQ(animator->GetFloat("velocityX"), 1);
  }
  m->ChangeState(States::Arising);
  EXPECT_EQ(m->landState, LandState::ARISING);
  EXPECT_EQ(m->jumpNumber(), 1);
  EXPECT_EQ(m->velocity().y, 6);
  m->ChangeState(States::Idle);
  EXPECT_EQ(m->velocity(), (Vec2{0, 0}));
  EXPECT_EQ(animator->GetFloat("velocityX"), 0);
}

TEST_F(MovementTest, MonstersAtWalls) {
  Ground("Map", -500, 500, 0);
  Wall("Edge", 3);
  Wall("Edge", 13);
  Wall("EdgeCollider", 7);  // the player's wall: monsters pass it
  MonsterController* m = Monster({2, 0.05f, 0});
  Step(2);
  SeedSoThat([] { return engine::Random::Range(0, 100) > 50; });
  m->ChangeState(States::Run);
  ASSERT_EQ(m->velocity().x, 2);
  auto* c = Make<MonsterCollider>({12, 0.05f, 0});
  c->setVelocity(2, 0);
  Step(60);
  // The controller stops touching the wall and stays in Run with no speed.
  EXPECT_EQ(X(m), 3 - 0.25f);
  EXPECT_EQ(m->velocity().x, 0);
  EXPECT_EQ(m->fsmState, States::Run);
  EXPECT_TRUE(m->ray2);
  // The collider is put 0.05 further back, keeps its speed and moves on from there.
  EXPECT_NEAR(X(c), 13 - 0.25f - 0.05f + 2 * kDt, 1e-5);
  EXPECT_EQ(c->velocity.x, 2);
  auto* through = Make<MonsterCollider>({6.5f, 0.05f, 0});
  through->setVelocity(2, 0);
  Step(30);
  EXPECT_GT(X(through), 7.5f);
}

TEST_F(MovementTest, MonstersWalkOffLedges) {
  Ground("Map", -500, 0, 0);
  Ground("Map", -500, 500, -3);
  MonsterController* m = Monster({-0.5f, 0.05f, 0});
  auto* c = Make<MonsterCollider>({-0.5f, 0.05f, 0});
  Step(2);
  SeedSoThat([] { return engine::Random::Range(0, 100) > 50; });
  m->ChangeState(States::Run);
  c->setVelocity(2, 0);
  while (m->landState == LandState::GROUNDED) Step();
  // The first step without ground: fall from rest.
  EXPECT_EQ(m->landState, LandState::FALLING);
  EXPECT_FLOAT_EQ(m->velocity().y, -50 * kDt);
  EXPECT_EQ(m->fsmState, States::Run);
  Step();
  EXPECT_EQ(m->fsmState, States::Falling);
  ASSERT_TRUE(rt->StepUntil([&] { return m->fsmState == States::Idle; }, 200, kDt));
  // Idle on landing clears the velocity; that step's gravity follows.
  EXPECT_EQ(m->velocity(), (Vec2{0, -50 * kDt}));
  EXPECT_NEAR(Y(m), -3.1f, 1e-4);
  EXPECT_EQ(c->landState, LandState::GROUNDED);
  EXPECT_NEAR(Y(c), -3.1f, 1e-4);
}

// Positions and states of a wandering monster over ten seconds from a seed.
std::vector<std::pair<float, int>> Wander(uint32_t seed) {
  engine::Physics2D::ResetSettings();
  engine::Runtime rt;
  auto* ground = engine::GameObject::Create("ground")->AddComponent<engine::BoxCollider2D>();
  ground->transform()->SetPosition({0, -0.5f, 0});
  ground->SetSize({1000, 1});
  ground->SetLayer(engine::LayerMask::NameToLayer("Map"));
  engine::Random::InitState(seed);
  auto* go = engine::GameObject::Create("monster");
  go->transform()->SetPosition({0, 0.05f, 0});
  auto* m = go->AddComponent<MonsterController>();
  std::vector<std::pair<float, int>> trace;
  for (int i = 0; i < 500; ++i) {
    rt.Step(kDt);
    trace.emplace_back(m->transform()->position().x, static_cast<int>(m->fsmState));
  }
  return trace;
}

TEST_F(MovementTest, WanderingIsReproducibleFromASeed) {
  rt.reset();
  auto a = Wander(5);
  auto b = Wander(5);
  auto c = Wander(6);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  int changes = 0;
  for (size_t i = 1; i < a.size(); ++i) changes += a[i].second != a[i - 1].second;
  EXPECT_GE(changes, 3);  // landing, then Idle -> Run -> Idle ...
}

}  // namespace
}  // namespace skald

// One physics step of 200 wandering monsters, each with its five probes (three ground, two
// wall casts), against the same 1,000 line casts made directly.
#include <benchmark/benchmark.h>

#include "bench/support/ratio.h"
#include "engine/anim/animator.h"
#include "engine/application.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics2d.h"
#include "engine/random.h"
#include "engine/runtime.h"
#include "world/monster_controller.h"

namespace skald {
namespace {

// Builds a fixed scene of platforms, walls and monsters, lets it settle, then measures a full
// runtime step against bare line casts from the same monsters' positions. The Runtime is created
// before the scene objects and lives through the measurement. Both sides share the scene, so each
// timed step also moves the points the casts start from.
void BM_PhysicsStep200Monsters(benchmark::State& state) {
  // Matches the 0.02 passed to rt.Step below; change both together.
  engine::Time::SetFixedDeltaTime(0.02f);
  engine::Runtime rt;
  engine::Random::InitState(11);
  const int map = engine::LayerMask::NameToLayer("Map");
  const int edge = engine::LayerMask::NameToLayer("Edge");
  // Ten platforms with walls at their ends, twenty monsters on each.
  std::vector<MonsterController*> monsters;
  for (int p = 0; p < 10; ++p) {
    const float y = p * 5.0f;
    auto* ground = engine::GameObject::Create("ground")->AddComponent<engine::BoxCollider2D>();
    // Half the height of 1 below y, so the top surface lies at y: for p = 2 the centre is 9.5 and
    // the top 10.
    ground->transform()->SetPosition({0, y - 0.5f, 0});
    ground->SetSize({60, 1});
    ground->SetLayer(map);
    for (float x : {-30.0f, 30.0f}) {
      auto* wall = engine::GameObject::Create("wall")->AddComponent<engine::EdgeCollider2D>();
      wall->transform()->SetPosition({x, y, 0});
      wall->SetPoints({{0, 0}, {0, 3}});
      wall->SetLayer(edge);
    }
    for (int i = 0; i < 20; ++i) {
      auto* go = engine::GameObject::Create("monster");
      // Spawns run from -28 to 25.2, inside the walls at -30 and 30, and just above the ground.
      go->transform()->SetPosition({-28.0f + i * 2.8f, y + 0.05f, 0});
      engine::GameObject::Create("art")->transform()->SetParent(go->transform());
      go->transform()->GetChild(0)->gameObject()->AddComponent<engine::Animator>();
      monsters.push_back(go->AddComponent<MonsterController>());
    }
  }
  // 100 steps of 0.02 make two simulated seconds.
  for (int i = 0; i < 100; ++i) rt.Step(0.02);  // landed and wandering

  const int ground_mask = engine::LayerMask::GetMask({"Map"});
  const int edge_mask = engine::LayerMask::GetMask({"Edge"});
  bench::MeasureRatio(
      state,
      [&] {
        for (MonsterController* m : monsters) {
          // Read anew on each pass, because the steps move the monsters.
          const engine::Vec3 p = m->transform()->position();
          for (float dx : {0.0f, 0.2f, -0.2f}) {
            benchmark::DoNotOptimize(engine::Physics2D::Linecast(
                {p.x + dx, p.y + 0.5f}, {p.x + dx, p.y - 0.1f}, ground_mask));
          }
          benchmark::DoNotOptimize(
              engine::Physics2D::Linecast({p.x, p.y}, {p.x - 0.25f, p.y}, edge_mask));
          benchmark::DoNotOptimize(
              engine::Physics2D::Linecast({p.x, p.y}, {p.x + 0.25f, p.y}, edge_mask));
        }
      },
      [&] { rt.Step(0.02); });
  state.counters["monsters"] = double(monsters.size());
}
BENCHMARK(BM_PhysicsStep200Monsters)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace skald

// Singleton bases and the routine host.
#include "core/singleton.h"

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/coroutine_system.h"
#include "core/logger.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/scene_manager.h"

namespace skald {
namespace {

// Checks how the singleton bases create, adopt, refuse and drop their instances, and how
// CoroutineSystem starts and kills routines. SampleManager counts its Init and Dispose calls in
// these globals, so the counts can still be read after the instance is destroyed; SetUp sets them
// back to zero. The fixture's Runtime exists before a test first asks for an instance, and its
// steps finish scene loads and advance the routines.
int g_inits = 0;
int g_disposes = 0;

class SampleManager : public MonoSingleton<SampleManager> {
 public:
  void Dispose() override { ++g_disposes; }

 protected:
  void Init() override { ++g_inits; }
};

// Counts in the object itself, so a fresh instance starts again at zero and reaches 1 after its
// own Init.
class PlainThing : public Singleton<PlainThing> {
 public:
  int inits = 0;
  void Init() override { ++inits; }
};

struct SingletonTest : ::testing::Test {
  engine::Runtime runtime;
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    g_inits = g_disposes = 0;
    Logger::Reset();
  }
};

TEST_F(SingletonTest, FirstAccessCreatesOneObjectUnderBootAndInitsOnce) {
  SampleManager* a = SampleManager::Instance();
  SampleManager* b = SampleManager::Instance();
  EXPECT_EQ(a, b);
  EXPECT_EQ(g_inits, 1);
  EXPECT_EQ(a->gameObject()->name(), "SampleManager");
  auto* boot = engine::GameObject::Find("Boot");
  ASSERT_NE(boot, nullptr);
  // The new object hangs under "Boot", which was created on the way and carries the console as
  // well.
  EXPECT_EQ(a->transform()->parent(), boot->transform());
  EXPECT_NE(boot->GetComponent<fpsPrint>(), nullptr);
  EXPECT_EQ(fpsPrint::instance(), boot->GetComponent<fpsPrint>());
}

TEST_F(SingletonTest, AComponentAlreadyInTheSceneIsAdopted) {
  // Added before anyone calls Instance(), which then finds this component instead of building one.
  auto* placed = engine::GameObject::Create("Placed")->AddComponent<SampleManager>();
  EXPECT_EQ(SampleManager::Instance(), placed);
  EXPECT_EQ(g_inits, 1);
  EXPECT_EQ(placed->transform()->parent(), nullptr);
  // Adoption leaves the object where it was placed and needs no boot object.
  EXPECT_EQ(engine::GameObject::Find("Boot"), nullptr);
}

TEST_F(SingletonTest, ASecondLiveInstanceIsRefusedWithoutInit) {
  SampleManager* first = SampleManager::Instance();
  auto* second = engine::GameObject::Create("Second")->AddComponent<SampleManager>();
  EXPECT_EQ(g_inits, 1);
  // The refusal happens inside AddComponent: the newcomer is already destroyed when the call
  // returns, its Init never ran, and one report was made.
  EXPECT_TRUE(second->destroyed());
  EXPECT_EQ(SampleManager::Instance(), first);
  ASSERT_EQ(Logger::PendingReports().size(), 1u);
}

TEST_F(SingletonTest, DestroySelfDisposesAndTheNextAccessBuildsAFreshOne) {
  SampleManager* first = SampleManager::Instance();
  // A Ref turns false once its object is destroyed, which a plain pointer cannot show.
  engine::Ref<SampleManager> old(first);
  first->DestroySelf();
  EXPECT_EQ(g_disposes, 1);
  EXPECT_FALSE(old);
  SampleManager* second = SampleManager::Instance();
  EXPECT_NE(second, nullptr);
  // The init count proves that a new one was built; comparing addresses would not, because freed
  // memory can be used again.
  EXPECT_EQ(g_inits, 2);
}

TEST_F(SingletonTest, SingletonsSurviveASceneReload) {
  engine::SceneManager::Reset();
  engine::SceneManager::RegisterScene(0, "Launch",
                                      [] { engine::GameObject::Create("scene object"); });
  SampleManager* m = SampleManager::Instance();
  engine::SceneManager::LoadSceneAsync(0);
  // The load asked for above is carried out during this step.
  runtime.Step();
  EXPECT_EQ(SampleManager::Instance(), m);
  EXPECT_EQ(g_inits, 1);
}

TEST_F(SingletonTest, PlainSingletonReleaseForgetsWithoutDisposing) {
  PlainThing* a = PlainThing::instance();
  EXPECT_EQ(a->inits, 1);
  EXPECT_EQ(PlainThing::instance(), a);
  PlainThing::Release();
  EXPECT_EQ(a->inits, 1);  // still allocated for whoever holds it
  PlainThing* b = PlainThing::instance();
  // The released object is still allocated, so the new one cannot have the same address.
  EXPECT_NE(a, b);
  EXPECT_EQ(b->inits, 1);
}

// Counts before its first wait, so it stands at 1 as soon as it is started and gains one with each
// step until it is killed.
engine::Routine Counter(int* steps) {
  while (true) {
    ++*steps;
    co_await engine::WaitFrame{};
  }
}

TEST_F(SingletonTest, CoroutineSystemTracksOnlyWhatItCreates) {
  auto* cs = CoroutineSystem::Instance();
  int tracked_a = 0, tracked_b = 0, untracked = 0;
  auto a = cs->Creat(Counter(&tracked_a));
  cs->Creat(Counter(&tracked_b));
  auto free_running = cs->CreatCoroutine(Counter(&untracked));
  // Creat records its routine in the system; CreatCoroutine only starts one.
  EXPECT_EQ(cs->coroutines().size(), 2u);
  cs->Kill(free_running);  // not tracked: keeps running
  cs->Kill({});            // null: nothing
  runtime.Step();
  EXPECT_EQ(untracked, 2);
  cs->Kill(a);
  runtime.Step();
  // Killed after one step, this one stays at 1 + 1 = 2, while the other tracked routine goes on to
  // 3.
  EXPECT_EQ(tracked_a, 2);
  EXPECT_EQ(tracked_b, 3);
  int replaced = 0;
  auto c = cs->Creat(Counter(&replaced));
  // The replaced routine had counted once and its successor counts once at its start, so the
  // shared counter is 2 before KillAll stops the rest.
  cs->Creat(Counter(&replaced), c);  // kills c first
  cs->KillAll();
  runtime.Step();
  EXPECT_EQ(replaced, 2);
  EXPECT_TRUE(cs->coroutines().empty());
  // Started at 1 and stepped three times; neither Kill nor KillAll touched it, because it is not
  // tracked.
  EXPECT_EQ(untracked, 4);
  EXPECT_TRUE(runtime.scheduler().IsRunning(free_running));
}

}  // namespace
}  // namespace skald

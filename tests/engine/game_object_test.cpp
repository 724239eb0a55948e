// Scene objects: lifecycle order, isolation of failures, handles, lookup and scene loads.
#include "engine/game_object.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/scene_manager.h"

namespace skald::engine {
namespace {

// Drives scene objects through whole frames and compares the full sequence of callbacks, so an
// extra, absent or misplaced call fails the test. Recorder components append "tag:callback" to the
// list that g_calls points at, and the fixture aims that pointer at its own list before each test.
// The Runtime is a local of each test body, so it goes before the fixture does and callbacks made
// during its teardown still find the list alive. Warnings and errors are collected beside it
// through a log sink.
std::vector<std::string>* g_calls = nullptr;

class Recorder : public Behaviour {
 public:
  // Read at the time of each call. A tag set after AddComponent has returned comes too late for
  // the Awake and OnEnable of an active object, which still read "r:".
  std::string tag = "r";
  bool throw_in_update = false;

 protected:
  void Awake() override { Log("Awake"); }
  void OnEnable() override { Log("OnEnable"); }
  void Start() override { Log("Start"); }
  // The entry is written before the throw, so a failing update still shows in the sequence.
  void Update() override {
    Log("Update");
    if (throw_in_update) throw std::runtime_error("update failed");
  }
  void LateUpdate() override { Log("LateUpdate"); }
  void FixedUpdate() override { Log("FixedUpdate"); }
  void OnDisable() override { Log("OnDisable"); }
  void OnDestroy() override { Log("OnDestroy"); }
  void OnApplicationPause(bool p) override { Log(p ? "Pause" : "Resume"); }

 private:
  // Needs g_calls to be set, so a Recorder can only live in tests of the fixture below.
  void Log(const std::string& what) { g_calls->push_back(tag + ":" + what); }
};

struct GameObjectTest : ::testing::Test {
  std::vector<std::string> calls;
  std::vector<std::string> errors;
  int sink = 0;
  void SetUp() override {
    g_calls = &calls;
    EngineLog::SetTerminal(false);
    // The sink captures this, so TearDown has to remove it before the fixture is destroyed. Plain
    // Log entries are passed over, which lets tests count errors without being upset by ordinary
    // output.
    sink = EngineLog::AddSink([this](LogType t, std::string_view s) {
      if (t != LogType::Log) errors.emplace_back(s);
    });
    // The step length is static state shared by all tests; the expected counts of FixedUpdate
    // calls rest on 0.02.
    Time::SetFixedDeltaTime(0.02f);
  }
  void TearDown() override { EngineLog::RemoveSink(sink); }
};

TEST_F(GameObjectTest, LifecycleOrderWithPhysicsSteps) {
  Runtime rt;
  auto* go = GameObject::Create("a");
  go->AddComponent<Recorder>();
  EXPECT_EQ(calls, (std::vector<std::string>{"r:Awake", "r:OnEnable"}));
  calls.clear();
  rt.Step(0.045);  // two physics steps of 0.02 fit
  // Start comes before the first physics step, not just before the first Update. The two steps use
  // 0.04 of the 0.045 s, and the 0.005 s left over is carried into the next frame.
  EXPECT_EQ(calls, (std::vector<std::string>{"r:Start", "r:FixedUpdate", "r:FixedUpdate",
                                             "r:Update", "r:LateUpdate"}));
  calls.clear();
  rt.Step(0.01);  // 0.055: no physics step this frame
  EXPECT_EQ(calls, (std::vector<std::string>{"r:Update", "r:LateUpdate"}));
  calls.clear();
  rt.SetPaused(true);
  go->SetActive(false);
  go->SetActive(true);
  GameObject::Destroy(go);
  EXPECT_FALSE(Ref<GameObject>(go));  // handles read destroyed at once
  rt.Step(0.01);                      // no updates for a destroyed object; released at frame end
  // The second OnDisable belongs to the destroy, since the object had been made active again.
  // Turning the object off and on repeats neither Awake nor Start.
  EXPECT_EQ(calls, (std::vector<std::string>{"r:Pause", "r:OnDisable", "r:OnEnable", "r:OnDisable",
                                             "r:OnDestroy"}));
}

TEST_F(GameObjectTest, InactiveObjectsAwakeOnFirstActivation) {
  Runtime rt;
  auto* parent = GameObject::Create("p");
  parent->SetActive(false);
  auto* child = GameObject::Create("c");
  child->transform()->SetParent(parent->transform());
  // Awake is held back while the parent is inactive, so here the tag is set in time and the
  // entries below read "c:".
  child->AddComponent<Recorder>()->tag = "c";
  rt.Step();
  EXPECT_TRUE(calls.empty());
  parent->SetActive(true);
  // No Start yet: activation runs Awake and OnEnable at once, while Start waits for a frame.
  EXPECT_EQ(calls, (std::vector<std::string>{"c:Awake", "c:OnEnable"}));
}

TEST_F(GameObjectTest, AnExceptionInOneComponentLeavesTheOthersRunning) {
  Runtime rt;
  auto* a = GameObject::Create("a")->AddComponent<Recorder>();
  a->tag = "a";
  a->throw_in_update = true;
  GameObject::Create("b")->AddComponent<Recorder>()->tag = "b";
  // Drops the Awake and OnEnable entries, which were made under the default tag.
  calls.clear();
  rt.Step(0.01);
  // A frame of 0.01 s holds no physics step, so each Start runs directly before its own
  // component's first Update. The throw ends only that one call: b is still updated, and a itself
  // still gets its LateUpdate in the same frame.
  EXPECT_EQ(calls, (std::vector<std::string>{"a:Start", "a:Update", "b:Start", "b:Update",
                                             "a:LateUpdate", "b:LateUpdate"}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("update failed"), std::string::npos);
}

TEST_F(GameObjectTest, HandlesOfDestroyedObjectsNeverResolveToANewOne) {
  Runtime rt;
  auto* go = GameObject::Create("old");
  Ref<GameObject> ref(go);
  Ref<Recorder> comp(go->AddComponent<Recorder>());
  GameObject::DestroyImmediate(go);
  // The freed slot is reused by the next object: the old handle must still read null.
  auto* fresh = GameObject::Create("new");
  // Proves that the slot really was reused. Without this the checks below could pass merely
  // because the new object sat elsewhere.
  EXPECT_EQ(ref.id().index, fresh->id().index);
  EXPECT_FALSE(ref);
  EXPECT_FALSE(comp);
  EXPECT_TRUE(Ref<GameObject>(fresh));
}

TEST_F(GameObjectTest, FindByNameAndPathSkipsInactiveObjects) {
  Runtime rt;
  auto* root = GameObject::Create("UI");
  auto* panel = GameObject::Create("Panel");
  panel->transform()->SetParent(root->transform());
  auto* button = GameObject::Create("Button");
  button->transform()->SetParent(panel->transform());
  EXPECT_EQ(GameObject::Find("Button"), button);
  EXPECT_EQ(GameObject::Find("UI/Panel/Button"), button);
  // A search from a transform starts at its children, so the path leaves out the root's own name.
  EXPECT_EQ(root->transform()->Find("Panel/Button"), button->transform());
  EXPECT_EQ(GameObject::Find("Panel/Button"), nullptr);  // a path starts at a root
  // Button's own flag is not touched; it counts as inactive through its parent.
  panel->SetActive(false);
  EXPECT_EQ(GameObject::Find("Button"), nullptr);
  EXPECT_EQ(root->transform()->Find("Panel/Button"), button->transform());  // children: any state
  EXPECT_FALSE(button->transform()->SetParent(button->transform()));        // no cycles
}

TEST_F(GameObjectTest, WorldTransformsComposeThroughParents) {
  Runtime rt;
  auto* parent = GameObject::Create("p");
  parent->transform()->SetLocalPosition({10, 0, 0});
  parent->transform()->SetLocalScale({2, 2, 2});
  auto* child = GameObject::Create("c");
  // With false the local values are kept and the world position may change; with true, further
  // down, it is the other way round.
  child->transform()->SetParent(parent->transform(), false);
  child->transform()->SetLocalPosition({1, 1, 0});
  // Parent position plus scale times local position: 10 + 2 * 1 = 12 and 0 + 2 * 1 = 2.
  EXPECT_EQ(child->transform()->position(), (Vec3{12, 2, 0}));
  child->transform()->SetParent(nullptr, true);
  EXPECT_EQ(child->transform()->position(), (Vec3{12, 2, 0}));
  // The child had a local scale of 1 under a parent of 2. Keeping its world size without that
  // parent means taking over the 2.
  EXPECT_EQ(child->transform()->localScale(), (Vec3{2, 2, 2}));
}

TEST_F(GameObjectTest, SceneLoadReplacesObjectsExceptSurvivors) {
  Runtime rt;
  SceneManager::Reset();
  int builds = 0;
  SceneManager::RegisterScene(0, "Launch", [&] {
    ++builds;
    GameObject::Create("VideoPlayer");
  });
  // A scene object with children: reloading frees the children with their root.
  auto* parent = GameObject::Create("Dialog");
  GameObject::Create("Button")->transform()->SetParent(parent->transform());
  auto op = SceneManager::LoadSceneAsync(0);
  ASSERT_TRUE(op);
  // The load is only queued by the call; the next step carries it out.
  EXPECT_FALSE(op->IsDone());
  rt.Step();
  EXPECT_TRUE(op->IsDone());
  auto* keep = GameObject::Create("Boot");
  GameObject::DontDestroyOnLoad(keep);
  auto* child = GameObject::Create("Child");
  // Child is never marked itself and survives the load through its parent.
  child->transform()->SetParent(keep->transform());
  // A handle, not a pointer, because the second load destroys this object and builds another of
  // the same name.
  Ref<GameObject> first_video(GameObject::Find("VideoPlayer"));
  SceneManager::LoadSceneAsync(0);
  rt.Step();
  EXPECT_EQ(builds, 2);
  EXPECT_FALSE(first_video);
  EXPECT_TRUE(GameObject::Find("VideoPlayer"));
  EXPECT_EQ(GameObject::Find("Boot/Child"), child);
  EXPECT_EQ(SceneManager::LoadSceneAsync(7), nullptr);
  // The unknown scene index logs one error, and the count also shows that the two good loads
  // logged none.
  EXPECT_EQ(errors.size(), 1u);
}

// Queues the same object several times, from inside its own Update and from outside, and also a
// component before its owner. Each must be released once.
TEST_F(GameObjectTest, DestroyInsideCallbacksAndTwiceIsSafe) {
  struct SelfDestroyer : Behaviour {
    void Update() override {
      GameObject::Destroy(gameObject());
      GameObject::Destroy(gameObject());
      GameObject::Destroy(this);
    }
  };
  Runtime rt;
  auto* go = GameObject::Create("x");
  go->AddComponent<SelfDestroyer>();
  auto* other = GameObject::Create("y");
  other->AddComponent<Recorder>();
  GameObject::Destroy(other->GetComponent<Recorder>());
  GameObject::Destroy(other);
  rt.Step();
  // The second step would run into anything the first had released but left in a list.
  rt.Step();
  EXPECT_TRUE(GameObject::All().empty());
}

}  // namespace
}  // namespace skald::engine

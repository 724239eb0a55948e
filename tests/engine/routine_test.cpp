// Routine timing: start, waits, nesting, stopping and owners.
#include "engine/routine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

// Runs small coroutines on a host behaviour and checks the frame on which each step happens.
// Routines record named marks with the current frame number in the fixture's trace, and the tests
// advance time by calling Step on the runtime, then compare the trace. Where the end of a routine
// matters, a Probe local to the coroutine counts its destruction, which shows that the suspended
// frame was really torn down.
class Host final : public Behaviour {};

struct Fixture : ::testing::Test {
  Runtime runtime;
  // These initialisers run in declaration order, so the runtime exists before the object is made,
  // and the object before its component.
  GameObject* go = GameObject::Create("host");
  Host* host = go->AddComponent<Host>();
  std::vector<std::string> trace;

  void Mark(const std::string& what) {
    trace.push_back(what + "@" + std::to_string(Time::frameCount()));
  }
};

using RoutineTest = Fixture;

Routine Waits(Fixture* f) {
  f->Mark("start");
  co_await WaitFrame{};
  f->Mark("frame");
  co_await WaitSeconds{0.5};
  f->Mark("seconds");
  bool flag = false;
  int checks = 0;
  // The lambda refers to locals of the coroutine, which stay alive while it is suspended. The flag
  // stays false, so the third check is the one that ends the wait.
  co_await WaitUntil{[&] { return ++checks >= 3 || flag; }};
  f->Mark("until");
}

TEST_F(RoutineTest, StartRunsToFirstWaitAndWaitsResumeOnLaterFrames) {
  runtime.Step(0.1);  // frame 1
  host->StartCoroutine(Waits(this));
  EXPECT_EQ(trace, (std::vector<std::string>{"start@1"}));
  runtime.Step(0.1);  // frame 2: the frame wait ends; seconds wait starts at t=0.2
  runtime.Step(0.1);  // 0.3
  runtime.Step(0.1);  // 0.4
  runtime.Step(0.1);  // 0.5
  runtime.Step(0.1);  // 0.6
  runtime.Step(0.1);  // 0.7 >= 0.2 + 0.5: resumes; predicate first tested next frame
  runtime.Step(0.1);  // check 1
  runtime.Step(0.1);  // check 2
  runtime.Step(0.1);  // check 3: resumes
  EXPECT_EQ(trace, (std::vector<std::string>{"start@1", "frame@2", "seconds@7", "until@10"}));
  EXPECT_EQ(runtime.scheduler().RunningCount(), 0u);
}

TEST_F(RoutineTest, ConditionAlreadyTrueStillWaitsOneFrame) {
  // The fixture comes in as a parameter because parameters are kept in the coroutine frame,
  // whereas captures would stay in the lambda object.
  auto r = [](Fixture* f) -> Routine {
    co_await WaitUntil{[] { return true; }};
    f->Mark("resumed");
  };
  runtime.Step();
  host->StartCoroutine(r(this));
  EXPECT_TRUE(trace.empty());
  runtime.Step();
  EXPECT_EQ(trace, (std::vector<std::string>{"resumed@2"}));
}

Routine Child(Fixture* f, int frames) {
  f->Mark("child-start");
  // With frames at 0 the routine never suspends and is finished as soon as it starts.
  for (int i = 0; i < frames; ++i) co_await WaitFrame{};
  f->Mark("child-end");
}

Routine Parent(Fixture* f) {
  f->Mark("parent-start");
  co_await Child(f, 2);
  f->Mark("parent-after-child");
  co_await Child(f, 0);  // ends at once: the parent goes straight on
  f->Mark("parent-end");
}

TEST_F(RoutineTest, NestedRoutineRunsToItsEndBeforeTheStarterResumes) {
  runtime.Step();
  host->StartCoroutine(Parent(this));
  EXPECT_EQ(trace, (std::vector<std::string>{"parent-start@1", "child-start@1"}));
  runtime.Step();
  runtime.Step();
  // The child started on frame 1 and waits two frames, so it ends on frame 3. The rest of the
  // parent, including the second child, then runs within that same frame.
  EXPECT_EQ(trace, (std::vector<std::string>{"parent-start@1", "child-start@1", "child-end@3",
                                             "parent-after-child@3", "child-start@3", "child-end@3",
                                             "parent-end@3"}));
}

struct Probe {
  int* destroyed;
  // Runs when the coroutine frame is destroyed, even though the loop in Forever has no end.
  ~Probe() { ++*destroyed; }
};

Routine Forever(int* destroyed, int* steps) {
  Probe p{destroyed};
  while (true) {
    ++*steps;
    co_await WaitFrame{};
  }
}

TEST_F(RoutineTest, RoutinesStopWithTheirOwnerAndByHandle) {
  int destroyed = 0, steps = 0;
  RoutineHandle a = host->StartCoroutine(Forever(&destroyed, &steps));
  host->StartCoroutine(Forever(&destroyed, &steps));
  runtime.Step();
  // Two routines, each counted once at the start and once in the Step.
  EXPECT_EQ(steps, 4);
  host->StopCoroutine(a);
  EXPECT_EQ(destroyed, 1);  // the frame's locals are destroyed on stop
  EXPECT_FALSE(runtime.scheduler().IsRunning(a));
  host->StopCoroutine(a);  // stale handle: nothing
  runtime.Step();
  // Just the routine that was not stopped adds a step: 4 + 1.
  EXPECT_EQ(steps, 5);
  GameObject::Destroy(go);
  runtime.Step();
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(runtime.scheduler().RunningCount(), 0u);
}

TEST_F(RoutineTest, DeactivatingTheOwnerStopsItsRoutinesAndInactiveOwnersCannotStartOne) {
  int destroyed = 0, steps = 0;
  host->StartCoroutine(Forever(&destroyed, &steps));
  go->SetActive(false);
  // Deactivation tears the routine down at once, without waiting for a Step.
  EXPECT_EQ(destroyed, 1);
  // A start refused because the owner is inactive is reported as a null handle.
  EXPECT_TRUE(host->StartCoroutine(Forever(&destroyed, &steps)).null());
}

Routine StopsItself(Fixture* f, Host* host) {
  f->Mark("before");
  host->StopAllCoroutines();  // deferred: the routine is running
  co_await WaitFrame{};
  f->Mark("never");
}

Routine Throws(Fixture* f) {
  f->Mark("throwing");
  co_await WaitFrame{};
  throw std::runtime_error("boom");
}

TEST_F(RoutineTest, SelfStopAndExceptionsEndOnlyThatRoutine) {
  // Started first on purpose: the stop inside it covers the host's routines at that moment, and
  // the two below do not exist yet.
  host->StartCoroutine(StopsItself(this, host));
  host->StartCoroutine(Throws(this));
  int destroyed = 0, steps = 0;
  host->StartCoroutine(Forever(&destroyed, &steps));
  runtime.Step();
  runtime.Step();
  // Both marks carry frame 0 because the routines ran to their first wait before any Step. The
  // absence of "never" shows that the deferred stop took effect at that wait.
  EXPECT_EQ(trace, (std::vector<std::string>{"before@0", "throwing@0"}));
  // Once at the start and once in each of the two Steps: the exception next to it did not disturb
  // this routine.
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(runtime.scheduler().RunningCount(), 1u);
}

// An operation the test finishes by hand, so the frame on which the wait may end is known.
struct FakeOp : AsyncOperation {
  bool done = false;
  bool IsDone() const override { return done; }
};

TEST_F(RoutineTest, WaitsOnAnOperation) {
  FakeOp op;
  auto r = [](Fixture* f, FakeOp* op) -> Routine {
    // The wait refers to the caller's operation, which must therefore outlive the routine.
    co_await *op;
    f->Mark("op");
  };
  host->StartCoroutine(r(this, &op));
  runtime.Step();
  runtime.Step();
  EXPECT_TRUE(trace.empty());
  op.done = true;
  runtime.Step();
  // Two Steps pass while the operation is unfinished; the first one after it is done resumes the
  // routine.
  EXPECT_EQ(trace, (std::vector<std::string>{"op@3"}));
}

}  // namespace
}  // namespace skald::engine

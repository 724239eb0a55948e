// Tests of input edges per physics step and per frame, and of timed input scripts.
#include "engine/input/input.h"

#include <gtest/gtest.h>

#include "engine/application.h"
#include "engine/input/input_script.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

// Counts, per physics step and per frame, how often it saw the jump go down.
class JumpCounter : public Behaviour {
 public:
  int steps = 0, step_downs = 0, frame_downs = 0;
  std::vector<float> axes;

 protected:
  void FixedUpdate() override {
    ++steps;
    if (Input::GetButtonDown("Jump")) ++step_downs;
    if (Input::GetButtonDown("Jump")) ++step_downs;  // a second read in the same step agrees
    axes.push_back(Input::GetAxis("Horizontal"));
  }
  void Update() override {
    if (Input::GetButtonDown("Jump")) ++frame_downs;
  }
};

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Input::Reset();
    Time::SetFixedDeltaTime(0.02f);
    counter = GameObject::Create("c")->AddComponent<JumpCounter>();
  }
  Runtime rt;
  JumpCounter* counter = nullptr;
};

TEST_F(InputTest, APressIsSeenByExactlyOneStepWhateverTheFrameRate) {
  struct Case {
    double frame;  // frame length: no step in some frames, several in others
    int frames;
  } cases[] = {{0.005, 40}, {0.02, 10}, {0.05, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    counter->step_downs = counter->frame_downs = 0;
    Input::PressButton("Jump");
    Input::ReleaseButton("Jump");  // released before any step ran: still one press
    for (int i = 0; i < c.frames; ++i) rt.Step(c.frame);
    EXPECT_EQ(counter->step_downs, 2);  // both reads of one step
    EXPECT_EQ(counter->frame_downs, 1);
  }
  // Held down: one edge, however long it is held.
  counter->step_downs = 0;
  Input::PressButton("Jump");
  Input::PressButton("Jump");
  for (int i = 0; i < 10; ++i) rt.Step(0.02);
  EXPECT_EQ(counter->step_downs, 2);
  EXPECT_TRUE(Input::GetButton("Jump"));
  Input::ReleaseButton("Jump");
  EXPECT_FALSE(Input::GetButton("Jump"));
}

TEST_F(InputTest, AxesAreClampedAndStay) {
  Input::SetAxis("Horizontal", 3);
  EXPECT_EQ(Input::GetAxis("Horizontal"), 1);
  Input::SetAxis("Horizontal", -0.25f);
  rt.Step(0.04);
  EXPECT_EQ(counter->axes, (std::vector<float>{-0.25f, -0.25f}));
  EXPECT_EQ(Input::GetAxis("Vertical"), 0);
}

TEST_F(InputTest, ScriptsApplyTheirEventsWhenDue) {
  std::string error;
  auto script = InputScript::Parse(
      "# walk right, then jump twice\n"
      "0     axis Horizontal 1\n"
      "0.1   press Jump\n"
      "\n"
      "0.2   down Jump   # held ...\n"
      "0.3   up Jump\n"
      "0.5   axis Horizontal 0\n",
      &error);
  ASSERT_TRUE(script) << error;
  EXPECT_EQ(script->events().size(), 5u);
  InputScript::Play(rt, std::move(*script));
  rt.Step(0.02);
  EXPECT_EQ(Input::GetAxis("Horizontal"), 1);
  for (int i = 0; i < 12; ++i) rt.Step(0.02);
  EXPECT_TRUE(Input::GetButton("Jump"));
  for (int i = 0; i < 20; ++i) rt.Step(0.02);
  EXPECT_FALSE(Input::GetButton("Jump"));
  EXPECT_EQ(Input::GetAxis("Horizontal"), 0);
  EXPECT_EQ(counter->step_downs, 4);  // two presses, each seen by one step (read twice)
}

TEST_F(InputTest, MalformedScriptsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"x press Jump", "input script line 1: 'x' is not a time in seconds"},
      {"1 press Jump\n0.5 press Jump", "input script line 2: times must not decrease"},
      {"1 axis Horizontal 2", "input script line 1: axis takes a name and a value from -1 to 1"},
      {"1 kick Ball", "input script line 1: unknown event 'kick' (axis, press, down or up)"},
      {"1 press", "input script line 1: expected '<seconds> <axis|press|down|up> <name> ...'"},
      {"-1 press Jump", "input script line 1: '-1' is not a time in seconds"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(InputScript::Parse(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace skald::engine

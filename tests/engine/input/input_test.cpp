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
  // FixedUpdate reads the button twice, so a press seen by one step adds 2 to step_downs, while
  // frame_downs grows by 1.
  int steps = 0, step_downs = 0, frame_downs = 0;
  // One value for each physics step, so its length also tells how many steps ran.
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

// Gives each test a fresh runtime with one counting component in its scene. The runtime is a
// member and so exists before SetUp creates the object.
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Input is static state: buttons and axes left by another test would otherwise carry over.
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
    // Each case covers the same 0.2 s: 40 * 0.005, 10 * 0.02 and 4 * 0.05.
    int frames;
  } cases[] = {{0.005, 40}, {0.02, 10}, {0.05, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    // The counter lives through all cases, so its counts start again for each.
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
  // Pressing a button that is already down adds no second edge.
  Input::PressButton("Jump");
  for (int i = 0; i < 10; ++i) rt.Step(0.02);
  EXPECT_EQ(counter->step_downs, 2);
  EXPECT_TRUE(Input::GetButton("Jump"));
  Input::ReleaseButton("Jump");
  // The held state follows the release at once, with no step in between.
  EXPECT_FALSE(Input::GetButton("Jump"));
}

TEST_F(InputTest, AxesAreClampedAndStay) {
  Input::SetAxis("Horizontal", 3);
  // The value is clamped when set and can be read back before any step has run.
  EXPECT_EQ(Input::GetAxis("Horizontal"), 1);
  Input::SetAxis("Horizontal", -0.25f);
  rt.Step(0.04);
  // A frame of 0.04 s holds two physics steps and both see the same value, as an axis keeps its
  // setting until it is set again. The 1 set earlier was replaced before a step could record it.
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
  // The comment line and the blank line produce no events, and a trailing comment is cut from its
  // line.
  EXPECT_EQ(script->events().size(), 5u);
  InputScript::Play(rt, std::move(*script));
  rt.Step(0.02);
  EXPECT_EQ(Input::GetAxis("Horizontal"), 1);
  // With the frame before, 13 frames of 0.02 s make 0.26 s: after the down at 0.2 and before the
  // up at 0.3.
  for (int i = 0; i < 12; ++i) rt.Step(0.02);
  EXPECT_TRUE(Input::GetButton("Jump"));
  // Now 33 frames or 0.66 s, past the last event at 0.5.
  for (int i = 0; i < 20; ++i) rt.Step(0.02);
  EXPECT_FALSE(Input::GetButton("Jump"));
  EXPECT_EQ(Input::GetAxis("Horizontal"), 0);
  EXPECT_EQ(counter->step_downs, 4);  // two presses, each seen by one step (read twice)
}

TEST_F(InputTest, PointerLinesReachTheSinkWhenDueAndAreSkippedWithoutOne) {
  std::string error;
  auto script = InputScript::Parse(
      "0.1  pointer down 0 160 120   # a finger\n"
      "0.1  pointer down -1 10.5 20  # and the mouse at once\n"
      "0.3  pointer move 0 260 120\n"
      "0.5  pointer up 0 260 121\n"
      "0.5  press Jump\n",
      &error);
  ASSERT_TRUE(script) << error;
  std::vector<std::string> seen;
  // Set before the script is moved into Play, so the sink travels with it. It writes to seen by
  // reference, which has to outlive the stepping below.
  script->SetPointerSink([&](const InputScript::Event& e) {
    const char* what = e.kind == InputScript::Event::Kind::PointerDown   ? "down"
                       : e.kind == InputScript::Event::Kind::PointerMove ? "move"
                                                                         : "up";
    // x is multiplied by 10 so that the half pixel of 10.5 survives the cast, as 105.
    seen.push_back(std::string(what) + " " + std::to_string(e.pointerId) + " " +
                   std::to_string(int(e.x * 10)) + " " + std::to_string(int(e.y)));
  });
  InputScript::Play(rt, std::move(*script));
  // Each line when its time has come, not before.
  const std::vector<std::pair<int, std::vector<std::string>>> due = {
      {3, {}},
      {10, {"down 0 1600 120", "down -1 105 20"}},
      {16, {"down 0 1600 120", "down -1 105 20", "move 0 2600 120"}},
      {24, {"down 0 1600 120", "down -1 105 20", "move 0 2600 120", "up 0 2600 121"}}};
  int frames = 0;
  // The first number is a total of frames since Play, not a further amount. At 0.025 s each, 3,
  // 10, 16 and 24 frames are 0.075, 0.25, 0.4 and 0.6 s, well clear of the event times, so
  // rounding in the summed time cannot change the outcome.
  for (const auto& [until, expected] : due) {
    while (frames < until) rt.Step(0.025), ++frames;
    EXPECT_EQ(seen, expected) << "after " << frames << " frames";
  }
  EXPECT_EQ(counter->step_downs, 2);  // the button line of the same time still applies

  // Without a sink the pointer lines are passed over and the rest still applies.
  auto bare = InputScript::Parse("0 pointer down 0 1 1\n0 axis Horizontal 0.5\n", &error);
  ASSERT_TRUE(bare) << error;
  // Both lines count as applied, although the pointer line had nowhere to go.
  EXPECT_EQ(bare->ApplyUntil(0), 2u);
  EXPECT_TRUE(bare->finished());
  EXPECT_EQ(Input::GetAxis("Horizontal"), 0.5f);
}

// Pins the whole message for each kind of bad line, with the line number and, where one word is at
// fault, that word. Not-a-number and huge positions are refused like missing ones.
TEST_F(InputTest, MalformedScriptsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"x press Jump", "input script line 1: 'x' is not a time in seconds"},
      {"1 press Jump\n0.5 press Jump", "input script line 2: times must not decrease"},
      {"1 axis Horizontal 2", "input script line 1: axis takes a name and a value from -1 to 1"},
      {"1 kick Ball",
       "input script line 1: unknown event 'kick' (axis, press, down, up or pointer)"},
      {"1 press", "input script line 1: expected '<seconds> <axis|press|down|up> <name> ...'"},
      {"-1 press Jump", "input script line 1: '-1' is not a time in seconds"},
      {"1 pointer tap 0 1 2",
       "input script line 1: pointer takes down, move or up, a pointer id and a screen position"},
      {"1 pointer down 0 1",
       "input script line 1: pointer takes down, move or up, a pointer id and a screen position"},
      {"1 pointer down -4 1 2",
       "input script line 1: '-4' is not a pointer id (touches 0 and up, mouse -1 to -3)"},
      {"1 pointer down one 1 2",
       "input script line 1: 'one' is not a pointer id (touches 0 and up, mouse -1 to -3)"},
      {"1 pointer move 0 1 nan",
       "input script line 1: a pointer position is two numbers of screen pixels"},
      {"1 pointer up 0 1e9 2",
       "input script line 1: a pointer position is two numbers of screen pixels"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so a message left by the one before cannot satisfy the comparison.
    std::string error;
    EXPECT_FALSE(InputScript::Parse(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace skald::engine

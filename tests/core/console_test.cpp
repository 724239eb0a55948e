// The on-screen console: recording and trimming, collapse across seconds, debug mode in the
// store, a second instance, lines from other threads, and injected clicks on its controls.
#include "core/console.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/singleton.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/player_prefs.h"
#include "engine/runtime.h"
#include "tests/support/temp_dir.h"

namespace skald {
namespace {

using engine::LogType;
using engine::Overlay;
using engine::OverlayCommand;

// Drives the on-screen console the way a running game would: lines go in through EngineLog or
// straight into HandleLog, rt.Step() runs a frame, and the tests read the console's lists or the
// draw commands of the last repaint. The console under test is the component found on the boot
// object. A clock that stands still until a test moves it makes the time stamps predictable.
// Show() has to run before a test looks for controls of the log window, because the window needs
// both debug mode and a click on the "Debug" switch.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    engine::EngineLog::SetMainThread();
    engine::Application::SetPersistentDataPath(dir.str());
    // Clicks in these tests use absolute screen positions, so the resolution has to be fixed.
    engine::Screen::SetResolution(1000, 600);
    Overlay::Reset();
    fpsPrint::SetClock([this] { return now; });
    // Static state: without this, debug mode switched on by an earlier test would carry over.
    fpsPrint::debugMode = false;
    console = detail::BootObject()->GetComponent<fpsPrint>();
    // A fatal failure in SetUp makes gtest skip the test body, so no body runs with a null
    // console.
    ASSERT_NE(console, nullptr);
  }
  void TearDown() override {
    // The clock lambda captures this fixture, so it has to be taken out before the fixture is
    // destroyed.
    fpsPrint::SetClock(nullptr);
    engine::PlayerPrefs::Close();
  }
  // Counts the commands of one kind in the last repaint; an empty text matches whatever the
  // command says. The result is as old as the last drawn frame, so step the runtime after a
  // change.
  size_t Count(OverlayCommand::Kind kind, const std::string& text = "") {
    size_t n = 0;
    for (const auto& c : Overlay::lastRepaint())
      n += c.kind == kind && (text.empty() || c.text == text);
    return n;
  }
  void Show() {
    fpsPrint::setOpenError();
    // A frame has to be drawn with debug mode on before the switch is there to be clicked.
    rt.Step();
    Overlay::InjectClick({510, 20});  // the "Debug" switch
    rt.Step();
    ASSERT_TRUE(console->display());
  }

  testing::TempDir dir;
  // Declared after dir, so the runtime is destroyed while the folder object still exists.
  engine::Runtime rt;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::from_time_t(1700000000);
  fpsPrint* console = nullptr;
};

TEST_F(ConsoleTest, EntriesAreStampedAndTheListIsTrimmedByAHundred) {
  engine::EngineLog::Info("hello");
  auto m = console->messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].type, LogType::Log);
  // A newline, 28 dashes and the opening bracket make 30 characters; the time stamp comes after
  // them.
  EXPECT_EQ(m[0].message.substr(0, 30), "\n----------------------------[");
  EXPECT_NE(m[0].message.find("]--------------------------------\nhello\n"), std::string::npos);
  // With 200 held nothing is dropped and the count becomes 201. With 201 held a hundred go and the
  // new entry stays: 201 - 100 + 1 = 102.
  struct Case {
    size_t held, after;
  } cases[] = {{200, 201}, {201, 102}};
  for (const Case& c : cases) {
    while (console->messages().size() < c.held) console->HandleLog("x", "", LogType::Log);
    ASSERT_EQ(console->messages().size(), c.held);
    console->HandleLog("new", "", LogType::Log);
    EXPECT_EQ(console->messages().size(), c.after);
  }
  // The red corner list is bounded the same way.
  for (int i = 0; i < 450; ++i) console->HandleLog("bad", "trace", LogType::Error);
  // Dropping a hundred once would leave 350 of the 450, so the trim has to happen repeatedly to
  // pass.
  EXPECT_LE(console->listExceptions.size(), 201u);
  EXPECT_EQ(console->listExceptions.back(), "bad\ntrace");
}

// The three entries differ only in their stamp: the first two share a second and the third is one
// second later. Collapse therefore removes exactly one label.
TEST_F(ConsoleTest, CollapseHidesRepeatsWithinASecondOnly) {
  Show();
  console->HandleLog("same", "", LogType::Log);
  console->HandleLog("same", "", LogType::Log);  // the same second: hidden
  now += std::chrono::seconds(1);
  console->HandleLog("same", "", LogType::Log);  // a new time stamp: shown
  Overlay::InjectClick({0, 0});                  // nothing there
  rt.Step();
  // Counts all labels of the frame, not just the entries, which is why the check below compares a
  // difference.
  size_t before = Count(OverlayCommand::Kind::Label);
  // The "Collapse" switch sits in the row under the scroll view of the window.
  const OverlayCommand* collapse = nullptr;
  for (const auto& c : Overlay::lastRepaint()) {
    if (c.kind == OverlayCommand::Kind::Toggle && c.text == "Collapse") collapse = &c;
  }
  ASSERT_NE(collapse, nullptr);
  // The pointer leads into the last repaint, which the next frame replaces, so the position is
  // copied out first.
  engine::Vec2 at = collapse->rect.center();
  Overlay::InjectClick(at);
  // The click takes effect at once, but the label count changes only with the next drawn frame.
  ASSERT_TRUE(console->collapse());
  rt.Step();
  EXPECT_EQ(Count(OverlayCommand::Kind::Label), before - 1);
}

TEST_F(ConsoleTest, ErrorsGoToTheCornerUnlessTheyAreTheArchiveNoise) {
  engine::EngineLog::Error("boom");
  engine::EngineLog::Error("AsyncUploadManager: Failed to close file archive x");
  engine::EngineLog::Warning("careful");
  // The archive message is kept out of the corner list, yet it is still recorded: messages() holds
  // all three lines.
  ASSERT_EQ(console->listExceptions.size(), 1u);
  EXPECT_EQ(console->listExceptions[0].rfind("boom\n", 0), 0u);
  EXPECT_EQ(console->messages().size(), 3u);
  // Nothing is drawn until debug mode is on; then the corner list shows in red.
  rt.Step();
  EXPECT_TRUE(Overlay::lastRepaint().empty());
  fpsPrint::setOpenError();
  EXPECT_EQ(engine::PlayerPrefs::GetInt("OpenError"), 1);
  rt.Step();
  ASSERT_GE(Overlay::lastRepaint().size(), 2u);
  EXPECT_EQ(Overlay::lastRepaint()[0].color, engine::Color::Red());
  EXPECT_EQ(Count(OverlayCommand::Kind::Toggle, "Debug"), 1u);
  // Debug mode alone shows the corner list and the switch; the window waits for the switch to be
  // clicked.
  EXPECT_EQ(Count(OverlayCommand::Kind::Window), 0u);
  fpsPrint::setCloseError();
  rt.Step();
  EXPECT_TRUE(Overlay::lastRepaint().empty());
}

TEST_F(ConsoleTest, TheWindowClearsClosesAndDrags) {
  Show();
  // An error lands in both lists, so "Clear" has something to empty in each.
  engine::EngineLog::Error("boom");
  rt.Step();
  EXPECT_EQ(Count(OverlayCommand::Kind::Window, "LogInfo"), 1u);
  EXPECT_EQ(Count(OverlayCommand::Kind::Button, "关闭日志"), 1u);
  const OverlayCommand* clear = nullptr;
  for (const auto& c : Overlay::lastRepaint()) {
    if (c.kind == OverlayCommand::Kind::Button && c.text == "Clear") clear = &c;
  }
  ASSERT_NE(clear, nullptr);
  Overlay::InjectClick(clear->rect.center());
  EXPECT_TRUE(console->messages().empty());
  EXPECT_TRUE(console->listExceptions.empty());
  // The title strip drags the window.
  engine::UIRect before = console->logWindowRect();
  Overlay::InjectMouseDown({before.x + 300, before.y + 5});
  Overlay::InjectMouseDrag({before.x + 280, before.y + 45});
  Overlay::InjectMouseUp({before.x + 280, before.y + 45});
  // The window moves by the pointer's travel, 280 - 300 = -20 across and 45 - 5 = 40 down, not to
  // the pointer itself.
  EXPECT_EQ(console->logWindowRect().x, before.x - 20);
  EXPECT_EQ(console->logWindowRect().y, before.y + 40);
  // The close button, outside the "Debug" switch.
  Overlay::InjectClick({100, 30});
  EXPECT_FALSE(console->display());
}

TEST_F(ConsoleTest, ASecondConsoleIsRefusedAndTheFirstKeepsListening) {
  auto* other = engine::GameObject::Create("other")->AddComponent<fpsPrint>();
  EXPECT_FALSE(other->enabled());
  EXPECT_EQ(fpsPrint::instance(), console);
  // Removing the refused component must neither clear the shared instance nor detach the first
  // console from the log.
  engine::GameObject::DestroyImmediate(other->gameObject());
  EXPECT_EQ(fpsPrint::instance(), console);
  // Taken after the refusal, which writes a line of its own, so that line is not counted below.
  size_t before = console->messages().size();
  engine::EngineLog::Info("once");
  EXPECT_EQ(console->messages().size(), before + 1);  // recorded once, not twice
  bool found = false;
  for (const auto& m : console->messages())
    found |= m.message.find("multi instance!") != std::string::npos;
  EXPECT_TRUE(found);
}

TEST_F(ConsoleTest, LinesFromOtherThreadsArriveOnTheMainThread) {
  std::thread t([] { engine::EngineLog::Error("from a worker"); });
  t.join();
  // The worker has finished, yet its line waits until the main thread runs a step.
  EXPECT_TRUE(console->messages().empty());
  rt.Step();
  auto m = console->messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_NE(m[0].message.find("from a worker"), std::string::npos);
  EXPECT_EQ(console->listExceptions.size(), 1u);
}

TEST_F(ConsoleTest, TheFrameRateIsMeasuredOverOneSecondOfRealTime) {
  // 70 steps of 1/60 s make about 1.17 s, enough to complete a one-second measurement.
  for (int i = 0; i < 70; ++i) rt.Step(1.0 / 60);
  EXPECT_NEAR(console->currFPS(), 60, 1.5);
  EXPECT_EQ(console->fpsText(), "60 FPS");
}

}  // namespace
}  // namespace skald

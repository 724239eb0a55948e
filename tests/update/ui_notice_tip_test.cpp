// The prompt dialog: button layouts, presses, waiting and re-binding.
#include "update/ui_notice_tip.h"

#include <gtest/gtest.h>

#include "core/logger.h"
#include "engine/log.h"
#include "engine/runtime.h"

namespace skald {
namespace {

// Drives the prompt dialog as its callers do: a Show call lays out the buttons and resets the
// answer, and PressButton runs the callback, records the index and hides the dialog. SetUp binds a
// new dialog object to the instance for each test, so that layouts and listeners start fresh. The
// tests then read the state from both the tip and the button objects under the dialog.
class NoticeTipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    Logger::Reset();
    tip = UINoticeTip::Instance();
    dialog = UINoticeTip::CreateDefaultDialogObject();
    tip->SetUIGameObject(dialog);
  }
  // Reads the button's own flag, which does not depend on whether the dialog around it is hidden.
  bool Active(const char* path) const {
    return dialog->transform()->Find(path)->gameObject()->activeSelf();
  }
  engine::Runtime rt;
  UINoticeTip* tip = nullptr;
  engine::GameObject* dialog = nullptr;
};

TEST_F(NoticeTipTest, ButtonLayoutsAndIndices) {
  struct Case {
    int buttons;
    int press;  // index of the shown button pressed
    bool one, two, three;
    std::vector<std::string> labels;
  };
  // The index counts shown buttons, not objects. With two buttons ButtonTwo is hidden, so index 1
  // is the second label, "no"; a single button uses ButtonTwo and still has index 0.
  const Case cases[] = {
      {1, 0, false, true, false, {"ok"}},
      {2, 1, true, false, true, {"yes", "no"}},
      {3, 2, true, true, true, {"a", "b", "c"}},
      {3, 0, true, true, true, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    std::vector<int> called;
    // Each callback records its own index, so a press wired to the wrong callback shows up in
    // `called`.
    auto cb = [&called](int i) { return [&called, i] { called.push_back(i); }; };
    if (c.buttons == 1) tip->ShowOneButtonTip("T", "M", "ok", cb(0));
    if (c.buttons == 2) tip->ShowTwoButtonTip("T", "M", "yes", "no", cb(0), cb(1));
    if (c.buttons == 3) tip->ShowThreeButtonTip("T", "M", "a", "b", "c", cb(0), cb(1), cb(2));
    EXPECT_TRUE(dialog->activeSelf());
    EXPECT_TRUE(tip->IsShowing());
    // From the second case on this proves the reset, since the case before left its own index
    // here.
    EXPECT_EQ(UINoticeTip::LastClickIndex(), -1);
    EXPECT_FALSE(tip->isDone());
    EXPECT_EQ(Active("Canvas/ContentRoot/ButtonOne"), c.one);
    EXPECT_EQ(Active("Canvas/ContentRoot/ButtonTwo"), c.two);
    EXPECT_EQ(Active("Canvas/ContentRoot/ButtonThree"), c.three);
    EXPECT_EQ(tip->shownButtonLabels(), c.labels);
    EXPECT_EQ(tip->titleTextValue(), "T");
    ASSERT_TRUE(tip->PressButton(c.press));
    EXPECT_EQ(called, std::vector<int>{c.press});
    EXPECT_EQ(UINoticeTip::LastClickIndex(), c.press);
    EXPECT_TRUE(tip->isDone());
    EXPECT_FALSE(tip->IsShowing());
    EXPECT_FALSE(dialog->activeSelf());
    EXPECT_FALSE(tip->PressButton(c.press));  // listeners gone with the press
    EXPECT_EQ(called.size(), 1u);
  }
}

TEST_F(NoticeTipTest, ACallbackThatOpensAnotherDialogSeesItHiddenByItsOwnPress) {
  tip->ShowOneButtonTip("first", "m", "ok",
                        [this] { tip->ShowTwoButtonTip("second", "m", "a", "b", {}, {}); });
  // The inner Show runs within this press and resets the index to -1. That 0 is read afterwards
  // shows that the press stores its index, and hides the dialog, after the callback returns.
  ASSERT_TRUE(tip->PressButton(0));
  EXPECT_FALSE(dialog->activeSelf());
  EXPECT_EQ(UINoticeTip::LastClickIndex(), 0);
  EXPECT_EQ(tip->titleTextValue(), "second");
}

TEST_F(NoticeTipTest, WaitForResponseEndsInTheFrameAfterAPress) {
  tip->ShowOneButtonTip("t", "m", "ok", {});
  bool ended = false;
  // The tip and the flag are parameters rather than captures: parameters are copied into the
  // coroutine's frame, captures stay in the lambda object.
  auto waiter = [](UINoticeTip* t, bool* done) -> engine::Routine {
    co_await t->WaitForResponse();
    *done = true;
  };
  rt.scheduler().Start(waiter(tip, &ended));
  // Two frames without a press show that the wait does not end by itself.
  rt.Step();
  rt.Step();
  EXPECT_FALSE(ended);
  tip->PressButton(0);
  rt.Step();
  EXPECT_TRUE(ended);
}

TEST_F(NoticeTipTest, WithoutADialogObjectShowingOnlyLogs) {
  std::vector<std::string> errors;
  int sink = engine::EngineLog::AddSink([&](engine::LogType type, std::string_view line) {
    if (type == engine::LogType::Error) errors.emplace_back(line);
  });
  // Unbinds the dialog that SetUp bound, so the next Show has nothing to show on.
  tip->Dispose();
  EXPECT_EQ(tip->UIGameObject(), nullptr);
  tip->ShowOneButtonTip("t", "m", "ok", {});
  EXPECT_FALSE(tip->isDone());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("You should set UIGameObject first!"), std::string::npos);
  // The sink writes to a local vector and must be removed before that goes out of scope.
  engine::EngineLog::RemoveSink(sink);
}

TEST_F(NoticeTipTest, SameObjectIsNotBoundAgainAndHideKeepsTheShownState) {
  tip->ShowOneButtonTip("t", "m", "ok", {});
  tip->SetUIGameObject(dialog);  // same object: still bound, still showing
  EXPECT_TRUE(tip->IsShowing());
  EXPECT_EQ(tip->shownButtonLabels().size(), 1u);
  // Hiding only deactivates the object. The prompt still counts as showing and has no click index,
  // because nobody has answered it.
  tip->HideTip();
  EXPECT_FALSE(dialog->activeSelf());
  EXPECT_TRUE(tip->IsShowing());
  EXPECT_EQ(UINoticeTip::LastClickIndex(), -1);
}

}  // namespace
}  // namespace skald

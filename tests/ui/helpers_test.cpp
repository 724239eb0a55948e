// The small UI helpers: the weighted input limit and the rectangle fitters.
#include <gtest/gtest.h>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "ui/input_length_limit.h"
#include "ui/rect_fit.h"

namespace skald {
namespace {

using namespace engine;

// Two groups of UI helpers are tested here. The length limit is tried first as a pure function on
// text, then as a component that cuts what a user types into a live input field. The rectangle
// fitters work from the size an object has when it becomes active, so most objects are built
// inactive, sized, given the fitter, and only then switched on.
TEST(InputLengthLimitTest, KeepsTheLongestPrefixThatFitsTheWeight) {
  engine::EngineLog::SetTerminal(false);
  const char* zh2 = "\xE4\xB8\xAD\xE6\x96\x87";  // two Chinese characters
  const char* emoji = "\xF0\x9F\x98\x80";        // one code point, a surrogate pair
  // Each character has a weight that depends on the split type, and the kept text is the longest
  // start whose sum stays within the limit. With limit 5 in ASCII, "a?b?c" adds 1 + 2 + 1 = 4; the
  // next question mark would make 6, so "a?b" stays.
  struct Case {
    const char* name;
    std::string text;
    int limit;
    SplitType type;
    std::string kept;
  } cases[] = {
      {"three letters stay", "abc", 5, SplitType::ASCII, "abc"},
      {"letters and one of two Chinese", std::string("ab") + zh2, 5, SplitType::ASCII,
       "ab\xE4\xB8\xAD"},
      {"a question mark weighs two in ASCII", "a?b?c", 5, SplitType::ASCII, "a?b"},
      {"an accented letter below 256 counts one in Unicode", "\xC3\xA9\xC3\xA9\xC3\xA9", 3,
       SplitType::Unicode, "\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"the same counts two in UTF8", "\xC3\xA9\xC3\xA9\xC3\xA9", 3, SplitType::UTF8, "\xC3\xA9"},
      {"GB: Chinese double", std::string("a") + zh2, 3, SplitType::GB, "a\xE4\xB8\xAD"},
      {"a surrogate pair is never split", std::string("ab") + emoji, 3, SplitType::Unicode, "ab"},
      {"a pair that fits is kept whole", std::string("a") + emoji, 3, SplitType::UTF8,
       std::string("a") + emoji},
      {"a limit of 0 means no limit", std::string(40, 'x'), 0, SplitType::ASCII,
       std::string(40, 'x')},
      {"a negative limit too", "abc", -2, SplitType::GB, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InputLengthLimit::Split(c.text, c.limit, c.type), c.kept);
  }
  Logger::Reset();
  // The value 9 matches none of the split types used above, so the text comes back whole despite
  // the limit of 2, with one report logged. The reset just before makes that count belong to this
  // call alone.
  EXPECT_EQ(InputLengthLimit::Split("abcdef", 2, SplitType(9)), "abcdef");
  EXPECT_EQ(Logger::PendingReports().size(), 1u);
}

TEST(InputLengthLimitTest, ChecksUserEditsWithoutLoopingOrLoggingTheText) {
  engine::EngineLog::SetTerminal(false);
  Runtime rt;
  std::vector<std::string> lines;
  int sink = EngineLog::AddSink([&](LogType, std::string_view t) { lines.emplace_back(t); });
  GameObject* go = CreateUiObject("input", nullptr);
  // The object stays inactive until the character limit and the split type are set, because
  // activation is when the component takes over the field's limit as limieCount.
  go->SetActive(false);
  auto* input = go->AddComponent<InputField>();
  input->SetCharacterLimit(6);
  auto* limit = go->AddComponent<InputLengthLimit>();
  limit->m_SplitType = SplitType::UTF8;
  int changes = 0;
  input->onValueChanged.AddListener([&](const std::string&) { ++changes; });
  go->SetActive(true);
  EXPECT_EQ(limit->limieCount, 6);
  // The field's limit is 6 but the typed text weighs 8, so the third Chinese character, which
  // would raise the sum from 6 to 8, is dropped.
  input->Type("ab\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97");  // weight 2 + 6
  EXPECT_EQ(input->text(), "ab\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(changes, 1);  // the cut made from code raised nothing more
  EngineLog::RemoveSink(sink);
  for (const std::string& l : lines) EXPECT_EQ(l.find("\xE4\xB8\xAD"), std::string::npos) << l;
}

TEST(RectFitTest, FullScreenCoversTheCanvasKeepingTheAspectAndAutoSizeScales) {
  EngineLog::SetTerminal(false);
  Runtime rt;
  Screen::SetResolution(1334, 750);
  GameObject* c = GameObject::Create("Canvas");
  c->AddComponent<Canvas>();
  c->AddComponent<CanvasScaler>()->SetReferenceResolution({1334, 750});
  RectTransform* root = c->GetComponent<RectTransform>();
  struct Case {
    // The larger of the two ratios scales both sides, so no canvas edge stays uncovered. For 400 x
    // 100 the ratios are 1334 / 400 = 3.335 and 750 / 100 = 7.5; 7.5 wins and gives 3000 x 750.
    Vec2 size, expected;
  } cases[] = {{{100, 100}, {1334, 1334}}, {{400, 100}, {3000, 750}}, {{100, 400}, {1334, 5336}}};
  for (const Case& k : cases) {
    GameObject* go = CreateUiObject("bg", root);
    go->SetActive(false);
    go->GetComponent<RectTransform>()->SetSizeDelta(k.size);
    go->AddComponent<RectFullScreen>();
    go->SetActive(true);
    EXPECT_EQ(go->GetComponent<RectTransform>()->size(), k.expected);
  }
  GameObject* flat = CreateUiObject("flat", root);
  flat->SetActive(false);
  flat->GetComponent<RectTransform>()->SetSizeDelta({0, 50});
  flat->AddComponent<RectFullScreen>();
  flat->SetActive(true);  // skipped, no division by zero
  EXPECT_EQ(flat->GetComponent<RectTransform>()->size(), (Vec2{0, 50}));

  // A canvas of twice the design size: position and size double.
  Screen::SetResolution(2668, 1500);
  // Constant pixel size leaves the canvas at the screen's 2668 x 1500, while the reference stays
  // 1334 x 750. The ratio of 2 is what the panel's fitter applies.
  c->GetComponent<CanvasScaler>()->SetUiScaleMode(CanvasScaler::ScaleMode::ConstantPixelSize);
  GameObject* panel = CreateUiObject("panel", root);
  panel->SetActive(false);
  panel->GetComponent<RectTransform>()->SetAnchoredPosition({10, -20});
  panel->GetComponent<RectTransform>()->SetSizeDelta({100, 50});
  panel->AddComponent<RectAutoSizePercent>();
  panel->SetActive(true);
  EXPECT_EQ(panel->GetComponent<RectTransform>()->anchoredPosition(), (Vec2{20, -40}));
  EXPECT_EQ(panel->GetComponent<RectTransform>()->size(), (Vec2{200, 100}));
  // Without a scaler above: nothing happens.
  GameObject* loose = CreateUiObject("loose", nullptr);
  loose->AddComponent<RectAutoSizePercent>();
  EXPECT_EQ(loose->GetComponent<RectTransform>()->size(), (Vec2{100, 100}));
}

}  // namespace
}  // namespace skald

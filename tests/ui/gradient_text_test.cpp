// Gradient text: exact vertex colours on labels of the fixed-advance font.
#include <gtest/gtest.h>

#include "ui/gradient_text.h"

#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/ui/canvas.h"

namespace skald {
namespace {

using namespace engine;

class GradientTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineLog::SetTerminal(false);
    Logger::Reset();
    GameObject* c = GameObject::Create("Canvas");
    c->AddComponent<Canvas>();
    root = c->GetComponent<RectTransform>();
  }
  // A label whose rect starts at x = 0 (pivot bottom-left), glyphs 10 wide and 10 high.
  Text* Label(const std::string& s, float x_offset = 0) {
    GameObject* go = CreateUiObject("label", root);
    auto* r = go->GetComponent<RectTransform>();
    r->SetPivot({-x_offset / 100, 0});
    r->SetSizeDelta({100, 10});
    Text* t = go->AddComponent<Text>();
    t->SetFont(&font);
    t->SetFontSize(10);
    t->SetText(s);
    return t;
  }
  Runtime rt;
  RectTransform* root = nullptr;
  FixedAdvanceFont font{1.0f};
};

TEST_F(GradientTextTest, HorizontalColoursRunFromLeftToRightFromTheOrigin) {
  Text* t = Label("ab");  // x from 0 to 20
  auto* g = t->gameObject()->AddComponent<GradientTextH>();
  g->leftColor = {0, 0, 0, 255};
  g->rightColor = {255, 100, 10, 255};
  t->Rebuild();
  const auto& v = t->meshVertices();
  ASSERT_EQ(v.size(), 12u);  // as a triangle list: 6 a glyph
  for (const UIVertex& u : v) {
    float tt = u.position.x / 20;
    EXPECT_EQ(u.color.r, uint8_t(255 * tt)) << u.position.x;
    EXPECT_EQ(u.color.g, uint8_t(100 * tt));
  }
  // Glyphs all right of the origin: the smallest x is still 0, so the left edge is a mix.
  Text* shifted = Label("ab", 30);  // x from 30 to 50
  auto* g2 = shifted->gameObject()->AddComponent<GradientTextH>();
  g2->rightColor = {250, 0, 0, 255};
  shifted->Rebuild();
  EXPECT_EQ(shifted->meshVertices()[0].color.r, uint8_t(250 * 30.0f / 50));
}

TEST_F(GradientTextTest, VerticalDefaultsShadeFromBlackAtTheBottomToWhiteAtTheTop) {
  Text* t = Label("a\nb");  // y from 0 to 20 over two lines
  t->GetComponent<RectTransform>()->SetSizeDelta({100, 20});
  t->gameObject()->AddComponent<GradientTextV>();
  t->Rebuild();
  for (const UIVertex& u : t->meshVertices()) {
    uint8_t expected = uint8_t(255 * (u.position.y / 20));
    EXPECT_EQ(u.color.r, expected) << u.position.y;
    EXPECT_EQ(u.color.a, 255);
  }
  ASSERT_EQ(t->meshVertices().size(), 8u);  // the vertices stay indexed: 4 a glyph
}

TEST_F(GradientTextTest, AlphaFollowsTheLabelAndAZeroRangeGivesTheFirstColour) {
  Text* t = Label(".");  // one glyph: x 0..10, y 0..10
  t->SetColor({1, 1, 1, 0.5f});
  auto* v = t->gameObject()->AddComponent<GradientTextV>();
  v->SetEnabled(false);
  v->animationAlpha = true;
  v->SetEnabled(true);  // the label is taken when enabled
  t->Rebuild();
  EXPECT_EQ(v->topColor.a, 127);
  EXPECT_EQ(v->bottomColor.a, 127);
  // Every vertex at one height: t = 0, no NaN.
  GameObject* go = CreateUiObject("flat", root);
  go->GetComponent<RectTransform>()->SetSizeDelta({0, 0});
  Text* flat = go->AddComponent<Text>();
  flat->SetFont(&font);
  flat->SetFontSize(1);
  auto* h = go->AddComponent<GradientTextH>();
  h->leftColor = {10, 20, 30, 40};
  VertexHelper vh;
  UIVertex same{{0, 0, 0}, {}, {}};
  for (int i = 0; i < 3; ++i) vh.AddVert(same);
  vh.AddTriangle(0, 1, 2);
  h->ModifyMesh(vh);
  std::vector<UIVertex> out;
  vh.GetUIVertexStream(out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].color, (Color32{10, 20, 30, 40}));
}

TEST_F(GradientTextTest, SetColorParsesHtmlColoursAndKeepsTheOldOneOnNullOrNonsense) {
  Text* t = Label("a");
  auto* h = t->gameObject()->AddComponent<GradientTextH>();
  h->SetColor("#FF0000", std::nullopt);
  EXPECT_EQ(h->leftColor, (Color32{255, 0, 0, 255}));
  EXPECT_EQ(h->rightColor, (Color32{0, 0, 0, 255}));
  struct Case {
    const char* text;
    Color32 expected;
  } cases[] = {
      {"#0F0", {0, 255, 0, 255}},
      {"#00f8", {0, 0, 255, 136}},
      {"#12345678", {0x12, 0x34, 0x56, 0x78}},
      {"orange", {255, 165, 0, 255}},
  };
  for (const Case& c : cases) {
    h->SetColor(std::nullopt, c.text);
    EXPECT_EQ(h->rightColor, c.expected) << c.text;
  }
  auto* v = t->gameObject()->AddComponent<GradientTextV>();
  v->SetColor("not a colour", "#12");
  EXPECT_EQ(v->topColor, (Color32{255, 255, 255, 255}));
  EXPECT_EQ(v->bottomColor, (Color32{0, 0, 0, 255}));
  EXPECT_EQ(Logger::PendingReports().size(), 2u);
}

TEST_F(GradientTextTest, AnEmptyLabelGivesNoWork) {
  Text* t = Label("");
  t->gameObject()->AddComponent<GradientTextH>();
  t->gameObject()->AddComponent<GradientTextV>();
  t->Rebuild();
  EXPECT_TRUE(t->meshVertices().empty());
}

}  // namespace
}  // namespace skald

// Text labels, mesh effects, the end-of-frame rebuild and the text input.
#include "engine/ui/text.h"

#include "engine/ui/input_field.h"
#include "tests/engine/ui/ui_fixture.h"

namespace skald::engine {
namespace {

// Checks label meshes at vertex level, then when they are rebuilt, then how typed text is cut to a
// limit. The geometry tests build a label through the fixture's helper, which sets the font, size
// and text and rebuilds at once, so the vertices can be read without stepping a frame. The rebuild
// test instead leaves its changes pending and steps the runtime, comparing rebuild counts before
// and after. A fixed-advance font makes positions simple multiples of 5 and 10; one test uses the
// default font to check real glyph metrics and atlas ink.
class TextTest : public UiTest {
 protected:
  Text* Label(const std::string& s, Vec2 size, Vec2 pivot, TextAnchor a) {
    RectTransform* r = Node("label", nullptr, {0, 0}, size, false);
    r->SetPivot(pivot);
    Text* t = r->gameObject()->AddComponent<Text>();
    t->SetFont(&font);
    t->SetFontSize(10);
    t->SetAlignment(a);
    t->SetText(s);
    t->Rebuild();
    return t;
  }
  FixedAdvanceFont font{0.5f};  // glyphs 5 wide, 10 high at size 10
};

// With a centre pivot the 100 x 40 rect runs -50..50 by -20..20, so the top line has its bottom at
// 20 - 10 = 10. Lower right starts at 50 - 10 = 40. With the pivot at the bottom left the rect
// runs 0..100 by 0..40 and the top line's bottom is at 30.
TEST_F(TextTest, GlyphQuadsFollowAlignmentAndPivot) {
  struct Case {
    const char* name;
    Vec2 pivot;
    TextAnchor anchor;
    Vec2 first_bottom_left;
  } cases[] = {
      // Rect 100 x 40; text "ab" is 10 wide, 10 high.
      {"upper left, centre pivot", {0.5f, 0.5f}, TextAnchor::UpperLeft, {-50, 10}},
      {"middle centre, centre pivot", {0.5f, 0.5f}, TextAnchor::MiddleCenter, {-5, -5}},
      {"lower right, centre pivot", {0.5f, 0.5f}, TextAnchor::LowerRight, {40, -20}},
      {"upper left, bottom-left pivot", {0, 0}, TextAnchor::UpperLeft, {0, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text* t = Label("ab", {100, 40}, c.pivot, c.anchor);
    const auto& v = t->meshVertices();
    // Four vertices and six indices per glyph. Vertex 0 of a quad is its bottom left and vertex 2
    // its top right, so v[4] opens the second glyph.
    ASSERT_EQ(v.size(), 8u);
    ASSERT_EQ(t->meshIndices().size(), 12u);
    EXPECT_FLOAT_EQ(v[0].position.x, c.first_bottom_left.x);
    EXPECT_FLOAT_EQ(v[0].position.y, c.first_bottom_left.y);
    EXPECT_FLOAT_EQ(v[2].position.x, c.first_bottom_left.x + 5);  // top-right of "a"
    EXPECT_FLOAT_EQ(v[2].position.y, c.first_bottom_left.y + 10);
    EXPECT_FLOAT_EQ(v[4].position.x, c.first_bottom_left.x + 5);  // "b" follows
  }
}

TEST_F(TextTest, SpacesAdvanceWithoutQuadsAndLinesStackDown) {
  Text* t = Label("a b\nc", {100, 40}, {0, 0}, TextAnchor::UpperLeft);
  const auto& v = t->meshVertices();
  // The space and the line break add no vertices: three visible glyphs give 12. The wider line is
  // three advances, 3 * 5 = 15, and the second line's bottom is at 40 - 20 = 20.
  ASSERT_EQ(v.size(), 12u);
  EXPECT_FLOAT_EQ(v[4].position.x, 10);  // "b" after "a" and a space
  EXPECT_FLOAT_EQ(v[8].position.x, 0);   // "c" starts the next line
  EXPECT_FLOAT_EQ(v[8].position.y, 20);
  EXPECT_FLOAT_EQ(t->preferredWidth(), 15);
  EXPECT_FLOAT_EQ(t->preferredHeight(), 20);
}

TEST_F(TextTest, FreeTypeGlyphsHaveCoverageAndRealAdvances) {
  Font* f = Font::Default();
  ASSERT_NE(dynamic_cast<FreeTypeFont*>(f), nullptr) << "DejaVu Sans not found";
  GlyphInfo wide, narrow;
  ASSERT_TRUE(f->GetGlyph(U'W', 20, &wide));
  ASSERT_TRUE(f->GetGlyph(U'i', 20, &narrow));
  // This tells real metrics from a fixed advance, where the two would be equal.
  EXPECT_GT(wide.advance, narrow.advance);
  EXPECT_TRUE(wide.visible);
  // Somewhere inside the glyph box the atlas is inked.
  int inked = 0;
  // Steps one texel at a time through the glyph's box in the atlas, as the texture coordinates run
  // from 0 to 1 across its whole width and height.
  for (float u = wide.u0; u < wide.u1; u += 1.0f / f->atlasWidth()) {
    for (float v = wide.v0; v < wide.v1; v += 1.0f / f->atlasHeight())
      inked += f->Coverage(u, v) > 128;
  }
  EXPECT_GT(inked, 20);
}

// Counts its calls and tints every vertex.
class Tint : public BaseMeshEffect {
 public:
  int calls = 0;
  void ModifyMesh(VertexHelper& vh) override {
    ++calls;
    UIVertex v;
    // Each vertex is read, recoloured and written back, so position and texture coordinates pass
    // through unchanged.
    for (int i = 0; i < vh.currentVertCount(); ++i) {
      vh.PopulateUIVertex(v, i);
      v.color = {1, 2, 3, 4};
      vh.SetUIVertex(v, i);
    }
  }
};

TEST_F(TextTest, ADirtyLabelRebuildsOnceAtTheEndOfTheFrameThroughItsEffects) {
  Text* t = Label("x", {100, 40}, {0.5f, 0.5f}, TextAnchor::UpperLeft);
  auto* tint = t->gameObject()->AddComponent<Tint>();
  // Lets a frame settle whatever adding the effect left pending, so the count read next is a
  // steady baseline.
  rt.Step();
  int before = t->rebuildCount();
  t->SetText("xy");
  t->SetFontSize(12);  // two changes, one rebuild
  EXPECT_EQ(t->rebuildCount(), before);
  rt.Step();
  EXPECT_EQ(t->rebuildCount(), before + 1);
  EXPECT_GE(tint->calls, 1);
  EXPECT_EQ(t->meshVertices()[0].color, (Color32{1, 2, 3, 4}));
  // Switching the effect off must itself cause a rebuild: neither text nor size changes here, yet
  // the vertices return to white after one step.
  tint->SetEnabled(false);
  rt.Step();
  EXPECT_EQ(t->meshVertices()[0].color, (Color32{255, 255, 255, 255}));
}

// The limit counts UTF-16 units, not bytes or characters. After "abc" the four-byte emoji would
// need units 4 and 5, so it is dropped whole, while the last case is six bytes but two units and
// fits a limit of 4.
TEST_F(TextTest, TheInputLimitCutsAtCodePointsAndOnlyUserEditsRaiseTheEvent) {
  GameObject* go = CreateUiObject("input", root);
  auto* input = go->AddComponent<InputField>();
  std::vector<std::string> changes;
  input->onValueChanged.AddListener([&](const std::string& s) { changes.push_back(s); });
  input->SetCharacterLimit(4);
  // In the second case the literal is split before "c" because a hex escape takes every hex digit
  // that follows and would swallow it.
  struct Case {
    const char* typed;
    const char* kept;
  } cases[] = {
      {"abcdef", "abcd"},
      {"ab\xF0\x9F\x98\x80"
       "c",
       "ab\xF0\x9F\x98\x80"},          // the pair fills units 3 and 4
      {"abc\xF0\x9F\x98\x80", "abc"},  // half a pair is never kept
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    input->SetText("");
    changes.clear();
    input->Type(c.typed);
    EXPECT_EQ(input->text(), c.kept);
    // One event per call to Type, carrying the text after the cut, not one per character.
    EXPECT_EQ(changes, (std::vector<std::string>{c.kept}));
  }
  changes.clear();
  input->SetText("zz");  // from code
  EXPECT_TRUE(changes.empty());
  input->Type("");  // nothing changes, nothing raised
  EXPECT_TRUE(changes.empty());
  // Zero lifts the limit: the typed text is appended to "zz" and all eight units stay.
  input->SetCharacterLimit(0);
  input->Type("123456");
  EXPECT_EQ(input->text(), "zz123456");
}

}  // namespace
}  // namespace skald::engine

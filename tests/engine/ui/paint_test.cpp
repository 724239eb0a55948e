// The frame picture: layers in order, and UI meshes painted with their colours.
#include "engine/frame_capture.h"

#include "engine/ui/text.h"
#include "engine/ui/ui_paint.h"
#include "tests/engine/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"
#include "util/png.h"

namespace skald::engine {
namespace {

// Composes the screen into an image in memory and reads single pixels back, so layer order,
// blending, vertex colours and texture sampling are checked on the final result. The image stores
// four bytes per pixel, row by row from the top, whereas UI positions count upwards from the
// centre of the 400 x 300 screen. Layers are registered in static state and stay until removed by
// their id.
Color32 At(const png::Image& img, int x, int y) {
  const uint8_t* p = &img.rgba[(size_t(y) * img.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

class PaintTest : public UiTest {};

TEST_F(PaintTest, SceneLayersPaintUnderUiLayersWhateverTheRegistrationOrder) {
  // The canvas registered the UI layer already; a scene layer added later still goes first.
  RectTransform* box = Node("box", nullptr, {0, 0}, {100, 100});  // 150..250 x 100..200
  box->GetComponent<Image>()->SetColor({1, 0, 0, 1});
  int scene = FrameCapture::AddLayer(FrameCapture::kSceneOrder, "scene", [](png::Image& img) {
    for (int y = 0; y < img.height; ++y) {
      // Fills the whole picture with opaque blue. Painted after the UI it would cover the red box,
      // so red at the centre proves the order.
      for (int x = 0; x < img.width; ++x) FrameCapture::BlendPixel(img, x, y, 0, 0, 255, 255);
    }
  });
  png::Image img = FrameCapture::Compose(400, 300);
  EXPECT_EQ(At(img, 200, 150), (Color32{255, 0, 0, 255}));
  EXPECT_EQ(At(img, 10, 10), (Color32{0, 0, 255, 255}));
  FrameCapture::RemoveLayer(scene);
  img = FrameCapture::Compose(400, 300);
  EXPECT_EQ(At(img, 10, 10), (Color32{0, 0, 0, 255}));
  // Half-transparent UI over black.
  box->GetComponent<Image>()->SetColor({1, 1, 1, 0.5f});
  img = FrameCapture::Compose(400, 300);
  // Half of 255 is 127.5, rounded to 128. The picture itself stays opaque.
  EXPECT_EQ(At(img, 200, 150), (Color32{128, 128, 128, 255}));
}

TEST_F(PaintTest, VertexColoursAreInterpolatedAndTexturesSampled) {
  class Ramp : public BaseMeshEffect {
   public:
    void ModifyMesh(VertexHelper& vh) override {
      UIVertex v;
      for (int i = 0; i < vh.currentVertCount(); ++i) {
        vh.PopulateUIVertex(v, i);
        // Vertex positions are relative to the centre of the rectangle, so the sign of x tells the
        // left edge from the right.
        v.color = v.position.x < 0 ? Color32{0, 0, 0, 255} : Color32{200, 0, 0, 255};
        vh.SetUIVertex(v, i);
      }
    }
  };
  RectTransform* box = Node("ramp", nullptr, {0, 0}, {200, 10});  // x 100..300
  box->gameObject()->AddComponent<Ramp>();
  png::Image img = FrameCapture::Compose(400, 300);
  EXPECT_NEAR(At(img, 100, 150).r, 0, 2);
  EXPECT_NEAR(At(img, 200, 150).r, 100, 2);
  // The box ends at x 300, so 299 is its last column. Pixels are not exactly on the box's edges,
  // hence the tolerance of 2.
  EXPECT_NEAR(At(img, 299, 150).r, 200, 2);

  // A 2 x 1 texture: left half green, right half blue.
  auto tex = std::make_unique<PixelTexture>(2, 1);
  tex->SetPixel(0, 0, {0, 255, 0, 255});
  tex->SetPixel(1, 0, {0, 0, 255, 255});
  RectTransform* pic = Node("pic", nullptr, {0, 100}, {40, 20});  // x 180..220, y 40..60 down
  pic->GetComponent<Image>()->SetTexture(UITexture::Own(std::move(tex)));
  img = FrameCapture::Compose(400, 300);
  // Both samples are 15 pixels or so from the colour change at x 200, clear of the border between
  // the two texels.
  EXPECT_EQ(At(img, 185, 50), (Color32{0, 255, 0, 255}));
  EXPECT_EQ(At(img, 215, 50), (Color32{0, 0, 255, 255}));
}

TEST_F(PaintTest, TextIsInkedAndTheScreenGoesToAPngFile) {
  RectTransform* r = Node("label", nullptr, {0, 0}, {300, 60}, false);
  Text* t = r->gameObject()->AddComponent<Text>();
  t->SetFontSize(40);
  t->SetAlignment(TextAnchor::MiddleCenter);
  t->SetText("HELLO");
  testing::TempDir dir;
  std::string error;
  ASSERT_TRUE(FrameCapture::WritePng(dir / "shot.png", &error)) << error;
  std::string bytes = testing::ReadFile(dir / "shot.png");
  // Decoding the file from disk checks the encoder as well as the painting.
  auto img = png::Decode(std::vector<uint8_t>(bytes.begin(), bytes.end()), &error);
  ASSERT_TRUE(img) << error;
  EXPECT_EQ(img->width, 400);
  int lit = 0;
  for (int y = 120; y < 180; ++y) {
    // Counts bright pixels within the label's 300 x 60 rectangle. The limit of 300 out of 18000 is
    // loose, so the test does not depend on exact glyph shapes.
    for (int x = 50; x < 350; ++x) lit += At(*img, x, y).r > 128;
  }
  EXPECT_GT(lit, 300);
  EXPECT_EQ(At(*img, 5, 5), (Color32{0, 0, 0, 255}));
}

}  // namespace
}  // namespace skald::engine

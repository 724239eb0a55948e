// Cameras, the draw list, the rasteriser, shaders' levels of detail, materials, meshes and the
// render texture pool.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/application.h"
#include "engine/frame_capture.h"
#include "engine/log.h"
#include "engine/render/graphics.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

// Renders small scenes on a 64 x 48 screen and compares pixels, draw lists and coordinates with
// values worked out by hand. SetUp sizes the screen and then places a camera at z = -10 over a
// black background, so the world origin lands at pixel (32, 24). SpriteAt adds a textured quad,
// RenderNow or a runtime Step draws the scene, and Pixel reads the screen back. The material,
// mesh, pool and texture tests need no scene and do without the fixture.
struct RenderFixture : ::testing::Test {
  void SetUp() override {
    EngineLog::SetTerminal(false);
    Screen::SetResolution(64, 48);
    cam_go = GameObject::Create("Main Camera");
    cam_go->transform()->SetPosition({0, 0, -10});
    cam = cam_go->AddComponent<Camera>();
    cam->orthographicSize = 1.2f;  // 20 pixels a unit
    cam->backgroundColor = ColorRGBA::Black();
  }
  std::shared_ptr<Texture> Solid(ColorRGBA c, int w = 4, int h = 4) {
    auto t = std::make_shared<Texture>("solid", w, h);
    t->Fill(c);
    return t;
  }
  SpriteRenderer* SpriteAt(const char* name, Vec3 at, std::shared_ptr<Texture> tex, float ppu = 4) {
    auto* go = GameObject::Create(name);
    go->transform()->SetPosition(at);
    auto* r = go->AddComponent<SpriteRenderer>();
    // The sprite takes the whole texture with its pivot in the centre, so it lies centred on the
    // object's position. Its size in units is the texture size divided by ppu: 4 pixels at 4 give
    // one unit.
    r->SetSprite(
        Sprite::Create(tex, {0, 0, float(tex->width()), float(tex->height())}, {0.5f, 0.5f}, ppu));
    return r;
  }
  ColorRGBA Pixel(int x, int y) { return Graphics::screen().GetPixel(x, y); }

  Runtime runtime;
  GameObject* cam_go;
  Camera* cam;
};

using CameraTest = RenderFixture;

TEST_F(CameraTest, MatricesAndWorldToScreenAgree) {
  EXPECT_FLOAT_EQ(cam->aspect(), 64.0f / 48.0f);
  // Twice the half-height 1.2 times the aspect 4/3 gives 3.2 units.
  EXPECT_FLOAT_EQ(cam->visibleWidth(), 3.2f);
  Vec3 p = cam->WorldToScreenPoint({1, 0.5f, 0});
  // The screen centre plus the world offset at 20 pixels a unit; z is the depth in front of the
  // camera, 0 - (-10) = 10.
  EXPECT_NEAR(p.x, 32 + 20, 1e-3);
  EXPECT_NEAR(p.y, 24 + 10, 1e-3);
  EXPECT_NEAR(p.z, 10, 1e-4);
  // A perspective camera turned to look along +x sees a point ahead at the centre.
  cam->orthographic = false;
  // A quarter turn about y swings the view from +z to +x, so a point 5 along x from the camera has
  // depth 5.
  cam_go->transform()->SetRotation(Quat::Euler(0, 90, 0));
  Vec3 q = cam->WorldToScreenPoint({5, 0, -10});
  EXPECT_NEAR(q.x, 32, 1e-3);
  EXPECT_NEAR(q.y, 24, 1e-3);
  EXPECT_NEAR(q.z, 5, 1e-4);
  // A render texture target sets the size and aspect.
  RenderTexture* rt = RenderTexture::GetTemporary(32, 32, 16);
  cam->SetTargetTexture(rt);
  EXPECT_EQ(cam->pixelWidth(), 32);
  EXPECT_FLOAT_EQ(cam->aspect(), 1.0f);
  RenderTexture::ReleaseTemporary(rt);
}

TEST_F(CameraTest, ASpriteLandsOnTheExpectedPixels) {
  // 4 x 4 pixels at 4 pixels a unit: one unit square, 20 x 20 screen pixels, centred at
  // world (1, 0.5): screen x 42 .. 62, y 24 .. 44.
  SpriteAt("red", {1, 0.5f, 0}, Solid({1, 0, 0, 1}));
  Graphics::RenderNow();
  // The square covers its lower edges but not its upper ones: columns 42 to 61 and rows 24 to 43
  // are red, while 62 and 44 are already background.
  EXPECT_EQ(Pixel(42, 24), (ColorRGBA{1, 0, 0, 1}));
  EXPECT_EQ(Pixel(61, 43), (ColorRGBA{1, 0, 0, 1}));
  EXPECT_EQ(Pixel(41, 24), ColorRGBA::Black());
  EXPECT_EQ(Pixel(62, 43), ColorRGBA::Black());
  EXPECT_EQ(Pixel(42, 44), ColorRGBA::Black());
  EXPECT_EQ(Pixel(42, 23), ColorRGBA::Black());
  // Every pixel of the square is drawn once: half alpha stays half on the shared diagonal.
  SpriteAt("half", {-1, -0.5f, 0}, Solid({1, 1, 1, 0.5f}));
  Graphics::RenderNow();
  // This square is centred on pixel (12, 14), so it spans x 2 to 21 and y 4 to 23. A pixel drawn
  // by both triangles would come out at 0.75, and one drawn by neither at 0.
  for (int y = 4; y < 24; ++y) {
    for (int x = 2; x < 22; ++x) ASSERT_NEAR(Pixel(x, y).r, 0.5f, 0.01f) << x << "," << y;
  }
}

TEST_F(CameraTest, DrawListSortsAndBatches) {
  auto tex = Solid({1, 1, 1, 1});
  auto shared = std::make_shared<Material>(Shader::Find("Sprites/Default"), "shared");
  auto* far = SpriteAt("far", {0, 0, 5}, tex);
  auto* near = SpriteAt("near", {0, 0, 1}, tex);
  auto* front = SpriteAt("front", {0, 0, 9}, tex);
  // This sprite is the farthest away, so depth alone would draw it first; the sorting order has to
  // outrank depth.
  front->sortingOrder = 10;
  auto* layered = SpriteAt("layered", {0, 0, 0}, tex);
  // The nearest sprite gets a lower layer, which must put it behind the others whatever its depth.
  layered->sortingLayerID = -1;
  // One material and one texture for the four sprites, so that neither of these can split a batch.
  for (auto* r : {far, near, front, layered}) r->SetSharedMaterial(shared);
  MaterialPropertyBlock block;
  block.SetColor("_Color", {1, 0, 0, 1});
  front->SetPropertyBlock(block);
  runtime.Step();
  const CameraDrawList* list = Graphics::DrawListOf(cam);
  ASSERT_NE(list, nullptr);
  std::vector<std::string> order;
  for (auto& d : list->draws) order.push_back(d.object);
  // Layer decides first, then sorting order, then depth from far to near.
  EXPECT_EQ(order, (std::vector<std::string>{"layered", "far", "near", "front"}));
  EXPECT_EQ(list->batches, 2);  // the property block breaks the batch
  EXPECT_EQ(list->draws[3].block.GetColor("_Color"), (ColorRGBA{1, 0, 0, 1}));
  EXPECT_EQ(list->draws[0].shader, "Sprites/Default");
  EXPECT_EQ(list->draws[0].triangles, 2);
}

TEST_F(CameraTest, ShaderLevelOfDetailPicksTheHighestAllowed) {
  // The lower level is registered first, so simply taking the first entry would fail the uncapped
  // case.
  Shader* s = Shader::Register("Test/Lod", {{100,
                                             [](const ShadeInput&) {
                                               return ColorRGBA{0, 0, 1, 1};
                                             }},
                                            {500, [](const ShadeInput&) {
                                               return ColorRGBA{0, 1, 0, 1};
                                             }}});
  struct Case {
    int cap;
    // The level expected in the draw list; -1 means that no level fits under the cap, and the
    // background shows through. The cap is inclusive: 500 still picks level 500, 499 falls back to
    // 100.
    int lod;
    ColorRGBA pixel;
  } cases[] = {{INT_MAX, 500, {0, 1, 0, 1}},
               {500, 500, {0, 1, 0, 1}},
               {499, 100, {0, 0, 1, 1}},
               {99, -1, ColorRGBA::Black()}};
  auto* r = SpriteAt("lod", {0, 0, 0}, Solid({1, 1, 1, 1}));
  r->SetSharedMaterial(std::make_shared<Material>(s, "lod"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    // The cap sits on the shader itself, so the material already in use follows it at the next
    // render.
    s->maximumLOD = c.cap;
    Graphics::RenderNow();
    EXPECT_EQ(Graphics::DrawListOf(cam)->draws[0].lod, c.lod);
    EXPECT_EQ(Pixel(32, 24), c.pixel);
  }
}

TEST_F(CameraTest, TexturesTintsAndBlending) {
  auto tex = std::make_shared<Texture>("checker", 2, 1);
  tex->SetPixel(0, 0, {1, 0, 0, 1});
  tex->SetPixel(1, 0, {0, 0, 1, 1});
  auto* r = SpriteAt("checker", {0, 0, 0}, tex, 2);  // 20 x 10 screen pixels
  // The tint multiplies the texture, so half alpha over black turns full red or blue into 0.5.
  r->SetColor({1, 1, 1, 0.5f});
  Graphics::RenderNow();
  // The sprite spans x 22 to 41, with red up to 31 and blue from 32; both samples lie well inside
  // their halves.
  ColorRGBA left = Pixel(25, 24), right = Pixel(38, 24);
  EXPECT_NEAR(left.r, 0.5f, 0.01f);
  EXPECT_NEAR(left.b, 0.0f, 0.01f);
  EXPECT_NEAR(right.b, 0.5f, 0.01f);
  // The frame capture's scene layer shows the same picture.
  png::Image shot = FrameCapture::Compose(64, 48);
  // Image rows run from the top while screen rows run from the bottom, so screen row 24 is image
  // row 47 - 24 = 23. Each pixel takes four bytes.
  const uint8_t* p = &shot.rgba[(size_t(47 - 24) * 64 + 25) * 4];
  EXPECT_NEAR(p[0], 128, 1);
}

TEST(MaterialTest, ClonesAndMeshCopiesAreIndependent) {
  auto m = std::make_shared<Material>(Shader::Find("Sprites/Default"), "m");
  m->SetColor({1, 0, 0, 1});
  auto c = m->Clone();
  c->SetShaderByName("Sinew/Skeleton Tint");
  c->SetColor({0, 1, 0, 1});
  EXPECT_EQ(m->shader()->name(), "Sprites/Default");
  EXPECT_EQ(m->color(), (ColorRGBA{1, 0, 0, 1}));
  // An unknown name reports failure and leaves the current shader in place.
  EXPECT_FALSE(c->SetShaderByName("No/Such"));
  EXPECT_EQ(c->shader()->name(), "Sinew/Skeleton Tint");

  Mesh mesh;
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.subMeshes = {{0, 1, 2}};
  auto copy = mesh.Clone();
  // The originals are changed after the copy, so vertex or index storage shared between the two
  // would show up below.
  mesh.vertices[0].x = 9;
  mesh.subMeshes[0][0] = 2;
  EXPECT_EQ(copy->vertices[0].x, 0);
  EXPECT_EQ(copy->subMeshes[0][0], 0);
}

TEST(RenderTexturePoolTest, LendsReusesAndCounts) {
  RenderTexture* a = RenderTexture::GetTemporary(256, 256, 16);
  // The count is shared by the whole process, so 1 holds only if no earlier test still has a
  // texture on loan.
  EXPECT_EQ(RenderTexture::LiveTemporaryCount(), 1);
  RenderTexture::ReleaseTemporary(a);
  RenderTexture* b = RenderTexture::GetTemporary(256, 256, 16);
  // A returned texture of the same size and depth is handed out again instead of a new one being
  // made.
  EXPECT_EQ(a, b);
  RenderTexture* c = RenderTexture::GetTemporary(512, 512, 16);
  EXPECT_NE(c, b);
  EXPECT_EQ(RenderTexture::LiveTemporaryCount(), 2);
  RenderTexture::ReleaseTemporary(b);
  // Releasing twice or releasing null must not lower the count again: c is still on loan, so 1
  // remains.
  RenderTexture::ReleaseTemporary(b);
  RenderTexture::ReleaseTemporary(nullptr);
  EXPECT_EQ(RenderTexture::LiveTemporaryCount(), 1);
  RenderTexture::TrimPool();
  EXPECT_EQ(RenderTexture::PooledCount(), 1);
  // A requested width of 0 is raised to 1.
  EXPECT_EQ(RenderTexture::GetTemporary(0, -3, 0)->width(), 1);
}

TEST(TextureTest, BlitClipsAtEveryEdge) {
  Texture src("src", 4, 4), dst("dst", 4, 4);
  src.Fill({1, 0, 0, 1});
  // Source column 0 lands on column 3 and row 0 on row 3; later columns and rows pass the far
  // edges.
  dst.Blit(src, -2, 0, 5, 4, 1, 3);  // source column -2 falls off: (3, 3) only lands inside
  EXPECT_EQ(dst.GetPixel(3, 3), (ColorRGBA{1, 0, 0, 1}));
  EXPECT_EQ(dst.GetPixel(2, 3), ColorRGBA::Clear());
  EXPECT_EQ(dst.GetPixel(3, 2), ColorRGBA::Clear());
  // The oversized area is cut to the source, and the shift by -1 makes target (2, 2) take source
  // (3, 3).
  dst.Blit(src, 0, 0, 100, 100, -1, -1);
  EXPECT_EQ(dst.GetPixel(2, 2), (ColorRGBA{1, 0, 0, 1}));
}

}  // namespace
}  // namespace skald::engine

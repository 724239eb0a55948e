// Reference-counted textures, PNG decoding with its bounds, and the loader widget.
#include "engine/ui/loader.h"

#include "engine/ui/texture.h"
#include "engine/ui/ui_factory.h"
#include "tests/engine/ui/ui_fixture.h"
#include "util/png.h"

namespace skald::engine {
namespace {

// Builds small PNG files in memory and checks texture ownership, decoding limits and the loader
// that shows textures by URL. The ownership test walks reference counts down to zero and beyond;
// the loader tests register textures in packages, point a loader at them and watch the same counts
// move as the URL changes. Every byte of a generated image is 200, alpha included, so a decoded
// pixel has a known value. Packages are shared between tests, so the loader fixture empties them
// when a test ends.
std::vector<uint8_t> Png(int w, int h) {
  png::Image img;
  img.width = w;
  img.height = h;
  img.rgba.assign(size_t(w) * h * 4, 200);
  return png::Encode(img);
}

TEST(UITextureTest, OwnedTexturesFreeAndBorrowedOnesGiveBackAtTheLastRelease) {
  int returned = 0;
  // Declared outside the block so that the borrowed pixels outlive the texture that refers to
  // them.
  PixelTexture kept(2, 2);
  {
    auto owned = UITexture::Own(std::make_unique<PixelTexture>(3, 3));
    auto borrowed = UITexture::Borrow(&kept, [&] { ++returned; });
    // The count covers the whole process, so a texture left alive by an earlier test would break
    // this check.
    EXPECT_EQ(UITexture::LiveCount(), 2);
    // A new texture starts with one reference: the count goes 1, 2, 1 and the pixels stay; the
    // next release reaches 0 and frees them.
    owned->AddRef();
    owned->Release();
    EXPECT_EQ(owned->width(), 3);
    owned->Release();
    EXPECT_EQ(owned->pixels(), nullptr);
    EXPECT_EQ(owned->width(), 0);
    owned->Release();  // once too often: nothing
    owned->AddRef();   // a freed texture stays freed
    EXPECT_EQ(owned->refCount(), 0);
    borrowed->AddRef();
    borrowed->Release();
    EXPECT_EQ(returned, 0);
    // Dropped with a reference left: given back all the same.
  }
  EXPECT_EQ(returned, 1);
  EXPECT_EQ(UITexture::LiveCount(), 0);
}

TEST(UITextureTest, DecodingRefusesWhatIsNotAnImageOrTooLarge) {
  std::string error;
  // 4 x 3 is 12 pixels, under the limit of 100; the pixel read below is the last one of the image.
  auto ok = PixelTexture::Decode(Png(4, 3), 100, &error);
  ASSERT_NE(ok, nullptr) << error;
  EXPECT_EQ(ok->width(), 4);
  EXPECT_EQ(ok->GetPixel(3, 2), (Color32{200, 200, 200, 200}));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t max_pixels;
    const char* error_part;
  } cases[] = {
      {"text", {'h', 'i'}, 100, "not a PNG"},
      {"too many pixels", Png(20, 20), 100, "outside the accepted size"},
      {"cut short",
       [] {
         auto b = Png(4, 4);
         // The 16 pixels are within the limit and the start of the file is intact, so the refusal
         // has to come from decoding the data.
         b.resize(b.size() / 2);
         return b;
       }(),
       100, "undecodable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    error.clear();
    EXPECT_EQ(PixelTexture::Decode(c.bytes, c.max_pixels, &error), nullptr);
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
}

class LoaderTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    UIPackage::AddItem("Common", "ImgMissing",
                       UITexture::Own(std::make_unique<PixelTexture>(8, 8)));
    UIPackage::AddItem("Icons", "Sword", UITexture::Own(std::make_unique<PixelTexture>(16, 4)));
    UILoader::SetErrorSignUrl("ui://Common/ImgMissing");
  }
  void TearDown() override { UIPackage::RemoveAllPackages(); }
  UILoader* NewLoader() {
    GameObject* go = CreateUiObject("loader", root);
    return UIObjectFactory::NewLoader(go);
  }
};

TEST_F(LoaderTest, PackageItemsShowAndUnknownOnesShowTheErrorSign) {
  UILoader* loader = NewLoader();
  // With auto size on, the node takes the texture's size, 16 x 4, which is checked below.
  loader->SetAutoSize(true);
  loader->SetUrl("ui://Icons/Sword");
  ASSERT_NE(loader->content(), nullptr);
  EXPECT_EQ(loader->image()->texture(), loader->content());
  EXPECT_EQ(loader->GetComponent<RectTransform>()->size(), (Vec2{16, 4}));
  // The registry, the loader and the image each hold one reference.
  EXPECT_EQ(loader->content()->refCount(), 3);
  // This handle keeps the object reachable without adding to refCount(): once the loader and the
  // image let go, the count falls from 3 to the registry's 1.
  auto sword = loader->content();
  loader->SetUrl("ui://Icons/Axe");
  EXPECT_EQ(sword->refCount(), 1);
  EXPECT_TRUE(loader->errorSignShown());
  EXPECT_EQ(loader->image()->texture(), UIPackage::GetItemTextureByURL("ui://Common/ImgMissing"));
  // External URLs fail in the base loader; without the sign nothing is shown.
  loader->SetShowErrorSign(false);
  loader->SetUrl("http://example.invalid/a.png");
  EXPECT_FALSE(loader->errorSignShown());
  EXPECT_EQ(loader->image()->texture(), nullptr);
  // A disposed loader ignores a new URL: it takes no content and no reference, so the count stays
  // at 1.
  loader->Dispose();
  loader->SetUrl("ui://Icons/Sword");
  EXPECT_EQ(loader->content(), nullptr);
  EXPECT_EQ(sword->refCount(), 1);
}

}  // namespace
}  // namespace skald::engine

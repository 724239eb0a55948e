// What `skald content build` writes, read back by the bundle manager: scripts, texts with their
// dependencies, images, atlas sprites and the file list's flags.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/render/texture.h"
#include "engine/runtime.h"
#include "resources/asset_bundle_manager.h"
#include "tests/support/temp_dir.h"
#include "util/png.h"

namespace skald {
namespace {

using testing::WriteFile;

// Red encodes the pixel's place, counted from the top-left corner: 40 x + 100 y.
std::string Picture(int w, int h) {
  // Every byte starts at 255, so green, blue and alpha stay full and the loop overwrites red
  // alone. The largest red used here is 40 * 3 + 100 * 1 = 220 in the 4 by 2 sheet, which still
  // fits a byte; larger pictures would wrap around.
  png::Image img{w, h, std::vector<uint8_t>(size_t(w) * h * 4, 255)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) img.rgba[(size_t(y) * w + x) * 4] = uint8_t(40 * x + 100 * y);
  }
  auto bytes = png::Encode(img);
  return std::string(bytes.begin(), bytes.end());
}

// GetPixel counts rows from the bottom while Picture counts them from the top, so in a picture two
// rows high y 1 here is the encoded row 0.
uint8_t Red(const engine::Texture& t, int x, int y) {
  return engine::ColorRGBA::Byte(t.GetPixel(x, y).r);
}

TEST(ContentReadbackTest, TheManagerReadsWhatTheBuilderWrote) {
  testing::TempDir dir;
  const std::string src = dir / "src";
  const std::string launcher = "LauncherMain = { ok = true }\nreturn LauncherMain\n";
  const std::string panel(5000, 'p');
  WriteFile(src + "/Lua/Launcher/LauncherMain.lua.bytes", launcher);
  WriteFile(src + "/Lua/Common/Main.lua.bytes", "Main = {}\n");
  WriteFile(src + "/UI/Icons/hero.png", Picture(3, 2));
  WriteFile(src + "/UI/Icons/sheet.png", Picture(4, 2));
  // Sprite b starts at column 2, row 0 and is 2 by 2, so it covers columns 2 and 3 of the sheet,
  // whose red values are 80 and 120 in the top row and 180 and 220 below.
  WriteFile(src + "/UI/Icons/icons.atlas",
            "texture sheet.png\nsprite a 0 0 2 2\nsprite b 2 0 2 2\n");
  WriteFile(src + "/UI/Login/panel.txt", panel);
  // The "depends" line is what the dependency check on the manifest reads back, and the
  // "background" line is what gives the login bundle flag 1 while the icons bundle keeps 0.
  WriteFile(src + "/skald-content.txt",
            "bundle UI/Icons\nbundle UI/Login\ndepends UI/Login UI/Icons\nbackground UI/Login\n");
  const std::string cmd = testing::BinaryPath("skald") + " content build " + src + " " +
                          dir / "out" + " --version 2.0.0 --package com.skald.readback --quiet";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  engine::EngineLog::SetTerminal(false);
  engine::Runtime rt;
  engine::Application::SetStreamingAssetsPath(dir / "out");
  engine::Application::SetPersistentDataPath(dir / "persistent");
  // Must equal the --package value given to the build, because the manifest bundle carries the
  // package's name. It is set before Initialize runs.
  AssetBundleManager::ManifestBundleName = "com.skald.readback";
  AssetBundleManager* mgr = AssetBundleManager::Instance();
  auto init = rt.scheduler().Start(mgr->Initialize());
  ASSERT_TRUE(rt.StepUntil([&] { return !rt.scheduler().IsRunning(init); }, 200));
  ASSERT_TRUE(mgr->manifest->loaded());
  EXPECT_EQ(mgr->manifest->GetAllDependencies("ui.login.assetbundle"),
            std::vector<std::string>{"ui.icons.assetbundle"});
  ASSERT_TRUE(mgr->local_res_map.Find("ui.login.assetbundle"));
  EXPECT_EQ(mgr->local_res_map.Find("ui.login.assetbundle")->flag, 1);
  EXPECT_EQ(mgr->local_res_map.Find("ui.icons.assetbundle")->flag, 0);
  // The atlas's texture is inside the atlas, not an asset of its own.
  EXPECT_FALSE(mgr->MapAssetPath("UI/Icons/sheet.png", nullptr, nullptr));

  // Scripts, as boot caches them.
  auto* scripts = mgr->LoadAssetBundleAsync("lua.launcher.assetbundle");
  ASSERT_TRUE(rt.StepUntil([&] { return scripts->IsDone(); }, 200));
  // The Launcher folder holds a single script, so one asset enters the cache; Main.lua.bytes lies
  // in a different folder.
  EXPECT_EQ(mgr->AddAssetbundleAssetsCache(scripts->assetbundleName), 1u);
  scripts->Dispose();
  // The loader is already disposed here, so this also shows that the cached script outlives the
  // loader that brought it in.
  auto script = mgr->GetAssetCache("Lua/Launcher/LauncherMain.lua.bytes");
  ASSERT_TRUE(dynamic_cast<engine::TextAsset*>(script.get()));
  EXPECT_EQ(static_cast<engine::TextAsset*>(script.get())->bytes(), launcher);

  // A text whose bundle needs another.
  auto* text = mgr->LoadAssetAsync("UI/Login/panel.txt");
  ASSERT_TRUE(rt.StepUntil([&] { return text->IsDone(); }, 200));
  ASSERT_TRUE(text->asset);
  EXPECT_EQ(static_cast<engine::TextAsset*>(text->asset.get())->text(), panel);
  // Nothing in this test has asked for the icons bundle by itself yet; it was loaded because the
  // login bundle depends on it.
  EXPECT_TRUE(mgr->IsAssetBundleLoaded("ui.icons.assetbundle"));
  text->Dispose();

  // An image, and one sprite of an atlas as a texture of its own.
  auto* image = mgr->LoadAssetAsync("UI/Icons/hero.png");
  ASSERT_TRUE(rt.StepUntil([&] { return image->IsDone(); }, 200));
  auto* hero = dynamic_cast<engine::Texture*>(image->asset.get());
  ASSERT_TRUE(hero);
  EXPECT_EQ(hero->width(), 3);
  EXPECT_EQ(hero->height(), 2);
  // 40 * 2 + 100 * 0 = 80. A picture read upside down would give 180 here.
  EXPECT_EQ(Red(*hero, 2, 1), 80);  // top-right: x 2, first row
  image->Dispose();
  std::shared_ptr<engine::Asset> got;
  // The part after '?' picks the sprite inside the atlas. The callback stores a shared pointer,
  // which keeps the texture alive for the checks below.
  auto* sprite = mgr->LoadAssetAsyncWithCallBack(
      "UI/Icons/icons.atlas?b", {}, [&](const std::shared_ptr<engine::Asset>& a) { got = a; });
  ASSERT_TRUE(sprite);
  ASSERT_TRUE(rt.StepUntil([&] { return sprite->IsDone(); }, 200));
  auto* b = dynamic_cast<engine::Texture*>(got.get());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->width(), 2);
  EXPECT_EQ(b->height(), 2);
  EXPECT_EQ(Red(*b, 0, 0), 180);  // the sheet's (2, 1) from the top-left
  EXPECT_EQ(Red(*b, 1, 1), 120);  // the sheet's (3, 0)
  sprite->Dispose();
  // At this point got still holds sprite b, so finding it null afterwards proves that the callback
  // ran and was given null for the unknown sprite name.
  auto* missing = mgr->LoadAssetAsyncWithCallBack(
      "UI/Icons/icons.atlas?nope", {}, [&](const std::shared_ptr<engine::Asset>& a) { got = a; });
  ASSERT_TRUE(rt.StepUntil([&] { return missing->IsDone(); }, 200));
  EXPECT_EQ(got, nullptr);
  missing->Dispose();
}

}  // namespace
}  // namespace skald

// The demo's presentation built in C++: a following camera with parallax layers, a player who
// dashes with an afterimage trail and changes equipment, music and sounds; the frame goes to a
// PNG and the sound to a WAV, and both are checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/audio/audio_mixer.h"
#include "engine/frame_capture.h"
#include "engine/log.h"
#include "engine/render/graphics.h"
#include "engine/runtime.h"
#include "media/audio_manager.h"
#include "presentation/camera_rigs.h"
#include "presentation/skin_change.h"
#include "presentation/trailing_effect.h"
#include "tests/engine/skeleton/test_character.h"
#include "tests/support/temp_dir.h"
#include "util/png.h"

namespace skald {
namespace {

using engine::Vec3;

// Runs right at 6 units a second, dashing (with the trail) between 0.5 and 1.0 s.
class Dasher : public engine::Behaviour {
 public:
  TrailingEffect* trail = nullptr;

 protected:
  void Update() override {
    double t = engine::Time::time();
    bool dashing = t >= 0.5 && t < 1.0;
    trail->IsTrailing = dashing;
    float speed = dashing ? 6.0f : 1.0f;
    Vec3 p = transform()->position();
    transform()->SetPosition({p.x + speed * engine::Time::deltaTime(), p.y, p.z});
  }
};

std::shared_ptr<engine::Texture> Solid(const char* name, int w, int h, engine::ColorRGBA c) {
  auto t = std::make_shared<engine::Texture>(name, w, h);
  t->Fill(c);
  return t;
}

TEST(DemoSceneTest, CameraParallaxTrailEquipmentAndSoundEndUpInThePictureAndTheWav) {
  engine::EngineLog::SetTerminal(false);
  Logger::Reset();
  testing::TempDir dir;
  engine::Application::SetPersistentDataPath(dir.str());
  engine::Screen::SetResolution(320, 180);
  engine::Runtime rt;
  std::string error;
  auto wav = engine::WavFileSink::Open(dir / "demo.wav", 44100, 2, &error);
  ASSERT_TRUE(wav) << error;
  engine::AudioMixer::Instance().SetSink(std::move(wav));
  engine::AudioMixer::Instance().EnsureAttached();

  // Camera: 1.8 units high, 100 pixels a unit; the scene is 32 units wide.
  auto* cam_go = engine::GameObject::Create("Main Camera");
  cam_go->AddComponent<engine::AudioListener>();
  auto* cam = cam_go->AddComponent<engine::Camera>();
  cam->orthographicSize = 0.9f;
  cam->backgroundColor = engine::ColorRGBA::Black();
  auto* goal = cam_go->AddComponent<GoalCamera>();
  goal->offset = {0, 0, -10};
  goal->max = {32, 30, 0};

  auto* bg = engine::GameObject::Create("bg");
  bg->transform()->SetPosition({0, 0, 20});
  bg->AddComponent<engine::SpriteRenderer>()->SetSprite(engine::Sprite::Create(
      Solid("bg", 40, 20, {0.1f, 0.2f, 0.6f, 1}), {0, 0, 40, 20}, {0.5f, 0.5f}, 4));
  auto* bgc = bg->AddComponent<BgCamera>();
  bgc->picWidth = 10;
  auto* fg = engine::GameObject::Create("fg");
  fg->transform()->SetPosition({0, -0.8f, 1});
  auto* fg_sr = fg->AddComponent<engine::SpriteRenderer>();
  fg_sr->SetSprite(engine::Sprite::Create(Solid("fg", 40, 2, {0.2f, 0.6f, 0.2f, 1}), {0, 0, 40, 2},
                                          {0.5f, 0.5f}, 4));
  fg_sr->sortingOrder = 20;
  auto* fgc = fg->AddComponent<FgCamera>();
  fgc->ca = cam;

  auto* player = engine::GameObject::Create("player");
  auto* anim = player->AddComponent<engine::SkeletonAnimation>();
  anim->SetSkeletonDataAsset(testing::MakeCharacterAsset());
  player->transform()->SetLocalScale({2, 2, 1});
  auto* trail = player->AddComponent<TrailingEffect>();
  trail->color = {1, 0.3f, 0.3f, 0.8f};
  auto* skin = player->AddComponent<SinewChangeSkin>();
  player->AddComponent<Dasher>()->trail = trail;
  goal->target = player;
  bgc->target = player;
  fgc->target = player;

  // Equipment: a new gun picture, then one atlas again.
  skin->ChangeShinTexture2D("gun", "gun", Solid("gun.png", 8, 8, {1, 1, 0, 1}), 0, 0);
  ASSERT_TRUE(skin->OptimizeSkin());

  // Music and a dash sound, synthetic, as built-in clips.
  engine::BuiltinResources::Add(engine::AudioClip::Sine("Sound/bgm", 220, 2.0f, 44100, 0.4f));
  engine::BuiltinResources::Add(engine::AudioClip::Sine("Sound/dash", 880, 0.2f, 44100, 0.4f));
  AudioManager* audio = AudioManager::Instance();
  audio->PlayMusic("Sound/bgm", 0, true);
  int dash_done = 0;
  audio->Play2DSound(
      "Sound/dash", 0.5f, true, false, [&] { ++dash_done; }, false);

  for (int i = 0; i < 54; ++i) rt.Step(1.0 / 60);  // 0.9 s: in the middle of the dash
  Vec3 p = player->transform()->position();
  EXPECT_EQ(cam_go->transform()->position(), (Vec3{p.x, p.y, -10}));
  EXPECT_GT(p.x, 2.0f);
  EXPECT_NE(bg->transform()->position().x, 0.0f);  // the layers have moved
  ASSERT_TRUE(engine::FrameCapture::WritePng(dir / "demo.png", &error)) << error;
  for (int i = 0; i < 30; ++i) rt.Step(1.0 / 60);
  EXPECT_EQ(dash_done, 1);
  ASSERT_TRUE(engine::AudioMixer::Instance().CloseSink(&error)) << error;

  // The picture: the player in the middle, a reddish trail to its left, the foreground strip.
  std::string png_bytes = testing::ReadFile(dir / "demo.png");
  auto image = png::Decode({png_bytes.begin(), png_bytes.end()}, &error);
  ASSERT_TRUE(image) << error;
  ASSERT_EQ(image->width, 320);
  auto px = [&](int x, int y) { return &image->rgba[(size_t(y) * 320 + x) * 4]; };
  const uint8_t* centre = px(160, 90);
  EXPECT_FALSE(centre[0] == 26 && centre[1] == 51 && centre[2] == 153) << "background at centre";
  int reddish = 0;
  for (int x = 20; x < 140; ++x)
    for (int y = 60; y < 120; ++y) reddish += px(x, y)[0] > px(x, y)[2] + 40;
  EXPECT_GT(reddish, 50);
  const uint8_t* strip = px(160, 170);
  EXPECT_GT(strip[1], strip[0]);

  // The sound: the music from the start, with the dash over it from 0.5 s.
  std::string wav_bytes = testing::ReadFile(dir / "demo.wav");
  auto clip = engine::AudioClip::Decode(
      "demo", {reinterpret_cast<const uint8_t*>(wav_bytes.data()), wav_bytes.size()}, &error);
  ASSERT_TRUE(clip) << error;
  auto peak = [&](double from, double to) {
    float m = 0;
    for (int64_t i = int64_t(from * 44100); i < int64_t(to * 44100) && i < clip->frames(); ++i)
      m = std::max(m, std::fabs(clip->samples()[size_t(2 * i)]));
    return m;
  };
  EXPECT_NEAR(peak(0.1, 0.45), 0.2f, 0.01f);   // the music at volume 0.5
  EXPECT_NEAR(peak(0.55, 0.65), 0.6f, 0.02f);  // and the dash at volume 1 over it
  // SKALD_DEMO_OUT=folder keeps both files for a person to look at and listen to.
  if (const char* keep = std::getenv("SKALD_DEMO_OUT")) {
    testing::WriteFile(std::string(keep) + "/demo.png", png_bytes);
    testing::WriteFile(std::string(keep) + "/demo.wav", wav_bytes);
  }
  engine::AudioMixer::Instance().Reset();
  engine::BuiltinResources::Clear();
}

}  // namespace
}  // namespace skald

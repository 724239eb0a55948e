// The loader widget against a real HTTP server on loopback.
#include <gtest/gtest.h>

#include "ui/my_gloader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_factory.h"
#include "engine/web_request.h"
#include "tests/support/http_server.h"
#include "util/config.h"
#include "util/png.h"

namespace skald {
namespace {

using namespace engine;

// A local server offers small PNG images and several broken answers, and loader widgets fetch them
// while the test steps frames and polls the web requests. Each good image has its own size, so a
// width is enough to tell which one is shown. Server handlers count the good images they serve, an
// error sink collects what the loader logs, and the live texture count shows whether images were
// freed. The package's error sign always accounts for one live texture.
std::string Png(int w, int h) {
  png::Image img;
  img.width = w;
  img.height = h;
  img.rgba.assign(size_t(w) * h * 4, 255);
  auto bytes = png::Encode(img);
  return std::string(bytes.begin(), bytes.end());
}

class MyGLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineLog::SetTerminal(false);
    Logger::Reset();
    // The limit is far above the small test images and below the 50000 bytes of /big.png, so only
    // that answer is refused for its length.
    Config::Set("ui.image_max_bytes", "20000");
    // A capacity of 0 keeps images out of the cache, so each test really goes to the server unless
    // it raises the capacity itself.
    ImageCache::instance().SetCapacity(0);
    UIPackage::AddItem("Common", "ImgMissing",
                       UITexture::Own(std::make_unique<PixelTexture>(8, 8)));
    UILoader::SetErrorSignUrl("ui://Common/ImgMissing");
    sink = EngineLog::AddSink([this](LogType t, std::string_view s) {
      if (t == LogType::Error) errors.emplace_back(s);
    });
    auto& s = http.server();
    s.Get("/a.png", [this](const httplib::Request&, httplib::Response& r) {
      ++served;
      r.set_content(Png(4, 3), "image/png");
    });
    s.Get("/b.png", [this](const httplib::Request&, httplib::Response& r) {
      ++served;
      r.set_content(Png(5, 2), "image/png");
    });
    s.Get("/slow.png", [this](const httplib::Request&, httplib::Response& r) {
      // The delay makes this answer arrive after those requested later, which lets the tests
      // choose the order of arrival.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ++served;
      r.set_content(Png(6, 6), "image/png");
    });
    s.Get("/missing.png", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    s.Get("/text.png", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<html>not an image</html>", "text/html");
    });
    s.Get("/huge.png", [](const httplib::Request&, httplib::Response& r) {
      std::string b = Png(1, 1);
      // The width starts at byte 16, after the 8-byte signature and the chunk's 4-byte length and
      // 4-byte type. Setting its two high bytes turns 1 into 0x7f7f0001. The chunk's checksum is
      // left as it was, yet the expected complaint is about the size.
      b[16] = b[17] = 0x7f;  // IHDR width: about two billion pixels across
      r.set_content(b, "image/png");
    });
    s.Get("/big.png", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(std::string(50000, 'x'), "image/png");
    });
    // All routes are registered before the server starts answering.
    ASSERT_TRUE(http.Start());
    GameObject* c = GameObject::Create("Canvas");
    c->AddComponent<Canvas>();
    root = c->GetComponent<RectTransform>();
  }
  void TearDown() override {
    // The sink goes first because its callback writes into this fixture. Requests are then stopped
    // before the packages and the cache are emptied.
    EngineLog::RemoveSink(sink);
    WebRequests::Shutdown();
    UIPackage::RemoveAllPackages();
    ImageCache::instance().Clear();
  }
  MyGLoader* NewLoader() {
    // The cast below relies on this registration: the factory has to build a MyGLoader.
    UIObjectFactory::SetLoaderExtension<MyGLoader>();
    return static_cast<MyGLoader*>(UIObjectFactory::NewLoader(CreateUiObject("loader", root)));
  }
  // Frames until `done`, for at most two seconds of real time.
  bool Until(const std::function<bool()>& done) {
    // Real time is used because the server answers on its own threads, however many frames go by.
    // Each round runs a frame and then gives the web requests a chance to deliver.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      rt.Step();
      WebRequests::Poll(5);
    }
    return true;
  }

  Runtime rt;
  testing::HttpServer http;
  RectTransform* root = nullptr;
  // Atomic, since the handlers raise it on server threads while the test reads it.
  std::atomic<int> served{0};
  std::vector<std::string> errors;
  int sink = 0;
};

TEST_F(MyGLoaderTest, AWebImageShowsWithItsGridAndIsFreedWithItsLastReference) {
  MyGLoader* loader = NewLoader();
  loader->SetScale9GridConfig(1, 1, 2, 1);
  // The scheme in capitals still counts as the web.
  std::string url = http.Url("/a.png");
  url.replace(0, 4, "HTTP");
  loader->SetUrl(url);
  ASSERT_TRUE(Until([&] { return loader->content() != nullptr; }))
      << ::testing::PrintToString(errors);
  EXPECT_EQ(loader->content()->width(), 4);
  EXPECT_EQ(loader->image()->scale9Grid(), (UIRect{1, 1, 2, 1}));
  EXPECT_EQ(loader->content()->refCount(), 2);  // the loader's and the image's
  // This pointer keeps the object readable after the loader lets go of it. It does not add to
  // refCount, which is a count of its own and can reach 0 while the pointer is held.
  std::shared_ptr<UITexture> shown = loader->content();
  // A grid set to none: later images come without one.
  loader->SetScale9GridConfig(std::nullopt);
  loader->SetUrl(http.Url("/b.png"));
  // No frame has run since the new URL was set, so the old image is released at once and not when
  // its successor arrives.
  EXPECT_EQ(shown->refCount(), 0);
  ASSERT_TRUE(Until([&] { return loader->content() != nullptr; }));
  EXPECT_FALSE(loader->image()->scale9Grid().has_value());
  loader->SetUrl("");
  // The variable shown still points at the first image, yet that image is no longer counted: a
  // texture leaves the count when its references end, not when the object dies.
  EXPECT_EQ(UITexture::LiveCount(), 1);  // only the error sign in the package is left
  EXPECT_TRUE(errors.empty());
}

TEST_F(MyGLoaderTest, FailuresShowTheErrorSignAndSayWhy) {
  struct Case {
    const char* path;
    const char* cause;
  } cases[] = {
      {"/missing.png", "HTTP 404"},
      {"/text.png", "not a PNG"},
      {"/huge.png", "outside the accepted size"},
      {"/big.png", "larger than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Errors are cleared for each case so that the count of exactly one message belongs to this
    // URL.
    errors.clear();
    MyGLoader* loader = NewLoader();
    loader->SetUrl(http.Url(c.path));
    ASSERT_TRUE(Until([&] { return loader->errorSignShown(); }));
    EXPECT_EQ(loader->content(), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(errors[0].rfind("Failed to load image: ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(c.cause), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(",url:" + http.Url(c.path)), std::string::npos) << errors[0];
  }
  // A path that is not on the web and not in any bundle fails at once.
  errors.clear();
  MyGLoader* loader = NewLoader();
  // No frame is stepped before the checks: a path without a web scheme is looked up and refused
  // inside SetUrl.
  loader->SetUrl("Icons/Nothing");
  EXPECT_TRUE(loader->errorSignShown());
  EXPECT_NE(std::find(errors.begin(), errors.end(), "ImgUrl Icons/Nothing can not found!"),
            errors.end());
}

TEST_F(MyGLoaderTest, OnlyTheCurrentUrlIsShownWhicheverArrivesFirst) {
  // The old URL arrives last.
  MyGLoader* a = NewLoader();
  a->SetUrl(http.Url("/slow.png"));
  a->SetUrl(http.Url("/b.png"));
  // The counter rises before the reply leaves the server, so a few more frames run before the
  // content is looked at.
  ASSERT_TRUE(Until([&] { return served == 2; }));
  for (int i = 0; i < 5; ++i) rt.Step();
  ASSERT_NE(a->content(), nullptr);
  EXPECT_EQ(a->content()->width(), 5);
  // The old URL arrives first.
  served = 0;
  MyGLoader* b = NewLoader();
  b->SetUrl(http.Url("/a.png"));
  b->SetUrl(http.Url("/slow.png"));
  ASSERT_TRUE(Until([&] { return b->content() != nullptr; }));
  // The width is 6 and not 4: the quick answer for the replaced URL must not show, even for the
  // time until the slow one arrives.
  EXPECT_EQ(b->content()->width(), 6);
  EXPECT_EQ(served, 2);
  EXPECT_TRUE(errors.empty());
}

TEST_F(MyGLoaderTest, ADisposedOrDestroyedLoaderDropsItsLateResult) {
  MyGLoader* a = NewLoader();
  a->SetUrl(http.Url("/slow.png"));
  a->Dispose();
  MyGLoader* b = NewLoader();
  b->SetUrl(http.Url("/slow.png"));
  GameObject::Destroy(b->gameObject());
  // There is no condition to wait for, because nothing should happen. The loop runs a fixed number
  // of rounds to give the late replies time to arrive and be dropped.
  for (int i = 0; i < 40; ++i) {
    rt.Step();
    WebRequests::Poll(10);
  }
  // Only the disposed loader is asked; the other pointer is not touched again, as its object has
  // been destroyed.
  EXPECT_EQ(a->content(), nullptr);
  EXPECT_FALSE(a->errorSignShown());
  EXPECT_EQ(UITexture::LiveCount(), 1);
  EXPECT_TRUE(errors.empty());
}

TEST_F(MyGLoaderTest, TheCacheServesARepeatedUrlWithoutTheNetwork) {
  // The cache is turned on for this test alone.
  ImageCache::instance().SetCapacity(1 << 20);
  MyGLoader* first = NewLoader();
  first->SetUrl(http.Url("/a.png"));
  ASSERT_TRUE(Until([&] { return first->content() != nullptr; }));
  MyGLoader* second = NewLoader();
  second->SetUrl(http.Url("/a.png"));
  ASSERT_NE(second->content(), nullptr);  // at once, from memory
  EXPECT_EQ(served, 1);
  // Evicted while shown: the pixels stay with the loader that shows them.
  ImageCache::instance().SetCapacity(1);
  EXPECT_EQ(ImageCache::instance().count(), 0u);
  EXPECT_EQ(second->content()->width(), 4);
  second->SetUrl("");
  first->SetUrl("");
  // With the cache empty, the last loader to let go frees the image.
  EXPECT_EQ(UITexture::LiveCount(), 1);
}

}  // namespace
}  // namespace skald

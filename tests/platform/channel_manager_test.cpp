// Channel selection from the package name and the channel's callbacks.
#include "platform/channel_manager.h"

#include "tests/platform/platform_fixture.h"

namespace skald::GameChannel {
namespace {

using SDK::PlatformTest;

TEST(ChannelTypeTest, PackageNamesParseAsChannelTypes) {
  struct Case {
    const char* text;
    std::optional<int32_t> type;
  } cases[] = {
      {"Test", 0},        {" Test\n", 0},
      {"\tTest\r\n", 0},  {"0", 0},
      {"7", 7},           {"-1", -1},
      {"+3", 3},          {" 12 ", 12},
      {"test", {}},       {"TEST", {}},
      {"Te st", {}},      {"", {}},
      {"  ", {}},         {"com.skald.demo", {}},
      {"1.5", {}},        {"0x1", {}},
      {"2147483648", {}}, {"+-5", {}},
      {"Test,Test", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = ChannelManager::ParseChannelType(c.text);
    ASSERT_EQ(parsed.has_value(), c.type.has_value());
    if (parsed) {
      EXPECT_EQ(static_cast<int32_t>(*parsed), *c.type);
    }
  }
}

struct ChannelTest : PlatformTest {
  ChannelManager* cm = ChannelManager::instance();
};

// A channel whose platform answers later, from outside, as real channels do.
struct LaterChannel final : BaseChannel {
  int inits = 0, downloads = 0;
  void Init() override { ++inits; }
  void Login() override {}
  void Logout() override {}
  void ShowUserCenter(int32_t, const std::string&) override {}
  void Pay(const ParamList&) override {}
  void SubmitUserConfig(const ParamList&) override {}
  void DownloadGame(const ParamList&) override { ++downloads; }
  std::string GetBundleID() override { return "later"; }
  std::string GetPackageName() override { return "later"; }
};

TEST_F(ChannelTest, InitChoosesTheTestChannelAndNamesABadPackageName) {
  EXPECT_TRUE(cm->IsInternalVersion());  // no channel yet
  EXPECT_TRUE(cm->Init("Test\n"));
  EXPECT_EQ(cm->packageName, "Test");
  ASSERT_TRUE(cm->channel);
  EXPECT_EQ(cm->channel->GetBundleID(), "com.corvend.framework");
  EXPECT_EQ(cm->channel->GetPackageName(), "skaldframework");
  EXPECT_TRUE(cm->IsInternalVersion());
  EXPECT_FALSE(cm->channel->IsGooglePlay());
  EXPECT_TRUE(errors.empty());

  EXPECT_FALSE(cm->Init("com.skald.demo"));
  EXPECT_TRUE(LoggedError("the package name 'com.skald.demo' is not a channel type"));
  EXPECT_TRUE(cm->channel);  // the build still runs, on the Test channel
  EXPECT_EQ(cm->packageName, "com.skald.demo");
}

TEST_F(ChannelTest, InitSdkCompletesOnceAndACallbackMayStartTheNextStep) {
  cm->Init("Test");
  int done = 0;
  cm->InitSDK([&] { ++done; });  // the test channel completes at once
  EXPECT_EQ(done, 1);
  EXPECT_EQ(Logger::context().platChannel, "Test");
  cm->InitSDKComplete("");
  EXPECT_EQ(done, 1);

  auto later = std::make_unique<LaterChannel>();
  LaterChannel* channel = later.get();
  cm->channel = std::move(later);
  int first = 0, second = 0;
  cm->InitSDK([&] {
    ++first;
    cm->InitSDK([&] { ++second; });  // the next step, completed later
  });
  EXPECT_EQ(channel->inits, 1);
  EXPECT_EQ(first, 0);
  cm->InitSDKComplete("");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  cm->InitSDKComplete("");  // the callback stored inside the first one was kept
  EXPECT_EQ(second, 1);
  cm->InitSDKComplete("");
  EXPECT_EQ(first + second, 2);
}

TEST_F(ChannelTest, ADownloadEndsOnceThroughTheCallbackThatFits) {
  cm->Init("Test");
  std::vector<std::string> heard;
  auto record = [&](std::string what) { return [&heard, what] { heard.push_back(what); }; };
  auto progress = [&](int32_t p) { heard.push_back("progress " + std::to_string(p)); };

  // The test channel cannot download: it reports a failure at once.
  cm->StartDownLoadGame("https://example.org/app.apk", record("ok"), record("failed"), progress,
                        "app.apk");
  EXPECT_EQ(heard, std::vector<std::string>{"failed"});
  EXPECT_TRUE(
      LoggedError("The Test channel cannot download the game (https://example.org/app.apk)"));

  // Reported from outside: progress, then the end; afterwards nothing is pending.
  heard.clear();
  cm->InstallGame(record("installed"), record("install failed"));  // no Java: fails at once
  EXPECT_EQ(heard, std::vector<std::string>{"install failed"});
  heard.clear();
  cm->DownLoadGameEnd(true);
  cm->DownLoadGameProgress(50);
  EXPECT_TRUE(heard.empty());

  // A failure callback that starts another download keeps that download's callbacks.
  cm->channel = std::make_unique<LaterChannel>();
  cm->StartDownLoadGame(
      "u", record("ok"),
      [&] {
        heard.push_back("failed once");
        cm->StartDownLoadGame("u", record("ok again"), record("failed again"), progress, "s");
      },
      progress, "s");
  cm->DownLoadGameProgress(10);
  cm->DownLoadGameEnd(false);
  cm->DownLoadGameProgress(20);
  cm->DownLoadGameEnd(true);
  cm->DownLoadGameEnd(true);
  EXPECT_EQ(heard,
            (std::vector<std::string>{"progress 10", "failed once", "progress 20", "ok again"}));
}

}  // namespace
}  // namespace skald::GameChannel

// The PC channel SDK against a real channel library loaded at run time.
#include "platform/quill_sdk.h"

#include "engine/dynlib/shared_library.h"
#include "platform/sdk_manager.h"
#include "tests/platform/platform_fixture.h"
#include "util/text.h"

namespace skald::SDK {
namespace {

// Drives the channel SDK through a real shared library that the test opens as well, under the same
// path the settings give to the SDK. That second handle lets a test choose how the library
// replies, wait for its threads and read back the calls it received. Replies are handled on the
// main thread during a frame step, so a test starts a call, runs Settle, and then compares the
// init state, the library's record, the script calls and the log.
struct QuillTest : PlatformTest {
  std::unique_ptr<engine::SharedLibrary> dock;
  void (*configure)(const char*, const char*, int) = nullptr;
  void (*join)() = nullptr;
  const char* (*calls)() = nullptr;

  void SetUp() override {
    // The base setup clears all settings, so it has to run before the channel's own are stored
    // below. Reset then drops the init state a previous test may have left.
    PlatformTest::SetUp();
    QuillSDK::Reset();
    Config::Set(kChannelLibrarySetting, SKALD_TEST_CHANNEL_DOCK);
    Config::Set("quill.package_id", "1234567");
    Config::Set("quill.package_secret", "feedfacefeedfacefeedfacefeedface");
    Config::Set("quill.channel_app_id", "miravel_1234567");
    Config::Set("quill.channel_secret", "c0ffeec0ffeec0ffeec0ffeec0ffee00");
    Config::Set("quill.channel_extend", "123456789012345");
    Config::Set("quill.bundle_id", "com.example.miravel");
    std::string error;
    dock = engine::SharedLibrary::Open(SKALD_TEST_CHANNEL_DOCK, &error);
    ASSERT_TRUE(dock) << error;
    configure =
        dock->Function<void (*)(const char*, const char*, int)>("test_dock_configure", &error);
    join = dock->Function<void (*)()>("test_dock_join", &error);
    calls = dock->Function<const char* (*)()>("test_dock_calls", &error);
    ASSERT_TRUE(configure && join && calls) << error;
    scripts->Define("OnLoginSuccess");
  }
  void TearDown() override {
    // A failed assertion in SetUp still leads here, possibly before join was looked up, hence the
    // null check. Waiting comes first so that no library thread replies while the base class
    // removes the log sink and the scripts.
    if (join) join();
    PlatformTest::TearDown();
  }
  // Lets every reply arrive and be handled.
  void Settle() {
    // One reply can cause the next call: a good init leads to a login, a failed one to another
    // init. Each round waits for the library's threads and then lets a frame handle what they
    // sent; twelve rounds leave room for the longest chain here, four failed inits in a row.
    for (int i = 0; i < 12; ++i) {
      join();
      rt.Step();
    }
  }
  std::vector<std::string> Calls(const std::string& name) {
    std::vector<std::string> out;
    for (auto& line : text::Split(calls(), "\n")) {
      // Searching backwards from position 0 can match only at the start of the line, so this is a
      // prefix test.
      if (line.rfind(name, 0) == 0) out.push_back(line);
    }
    return out;
  }
};

TEST_F(QuillTest, AFailingLibraryIsAskedFourTimesThenOnceMorePerLogin) {
  configure("fail", nullptr, 0);
  QuillSDKHelper::deviceLoginView();
  EXPECT_EQ(QuillSDK::InitState(), 1);
  Settle();
  // One attempt and three retries, each with its own log line; after the last the state falls from
  // 1 back to 0 and no login is tried.
  EXPECT_EQ(Calls("gameInit").size(), 4u);
  EXPECT_EQ(Count(info, "初始化失败:init refused"), 4);
  EXPECT_EQ(QuillSDK::InitState(), 0);
  EXPECT_TRUE(Calls("gameLogin").empty());

  QuillSDKHelper::deviceLoginView();
  Settle();
  // A further login does not bring the three retries back: it adds a single attempt, 4 + 1 = 5.
  EXPECT_EQ(Calls("gameInit").size(), 5u);
  EXPECT_EQ(Count(info, "初始化失败:init refused"), 5);
  // The secrets went to the library, never to the log.
  EXPECT_FALSE(AnyLineHas("feedface"));
  EXPECT_FALSE(AnyLineHas("c0ffee"));
}

TEST_F(QuillTest, ALibraryThatAnswersInsideTheCallLogsIn) {
  configure("sync", nullptr, 0);
  QuillSDKHelper::deviceLoginView();
  QuillSDKHelper::deviceLoginView();    // while initialising: nothing more
  EXPECT_EQ(QuillSDK::InitState(), 1);  // the answer waits for the main thread's next frame
  Settle();
  EXPECT_EQ(QuillSDK::InitState(), 2);
  EXPECT_EQ(Calls("gameInit").size(), 1u);
  // The library gets the settings from SetUp in full and in this order; masking applies to the log
  // only.
  EXPECT_EQ(Calls("gameInit")[0],
            "gameInit|null|Miravel|com.example.miravel|1.0.0|1234567|"
            "feedfacefeedfacefeedfacefeedface|miravel_1234567|c0ffeec0ffeec0ffeec0ffeec0ffee00|"
            "123456789012345");
  EXPECT_EQ(Calls("gameLogin").size(), 1u);
  EXPECT_TRUE(Logged("初始化成功:init ok"));
  // The script receives the three reply fields joined by "|", with the token unmasked. The log
  // line below shows only its length, 13 for "tok-SECRET-42".
  EXPECT_EQ(scripts->calls, std::vector<std::string>{"1:OnLoginSuccess(cu-1|tok-SECRET-42|u-9)"});
  EXPECT_TRUE(
      Logged(R"j(账号登录成功:{"channel_uid":"cu-1","access_token":"***(13)","user_id":"u-9"})j"));
  EXPECT_FALSE(AnyLineHas("tok-SECRET"));

  // Initialised: the next login goes straight to the library's login.
  QuillSDKHelper::deviceLoginView();
  Settle();
  EXPECT_EQ(Calls("gameInit").size(), 1u);
  EXPECT_EQ(Calls("gameLogin").size(), 2u);
  EXPECT_EQ(scripts->calls.size(), 2u);
}

TEST_F(QuillTest, RepliesFromTheLibrarysThreadArriveOnTheMainThread) {
  configure("thread", nullptr, 0);
  QuillSDKHelper::deviceLoginView();
  Settle();
  ASSERT_EQ(scripts->calls.size(), 1u);
  // The library answers from a thread of its own, but scripts must run on the thread that steps
  // the frames.
  EXPECT_EQ(scripts->threads[0], std::this_thread::get_id());
  EXPECT_EQ(QuillSDK::InitState(), 2);

  QuillSDKHelper::gamePay("Gems", "p1", "o-77", "6.00", "ex", "r1", "Ann", "12", "s1", "North");
  QuillSDKHelper::gameSubmitInfo(2, "1700000000", "r1", "12", "Ann", "s1", "North");
  QuillSDKHelper::gameLogout();
  Settle();
  // The helper reorders its arguments for the library: p1 moves to the front, "Gems" behind the
  // role's name, and the "12" is not passed at all, while one field stays empty.
  EXPECT_EQ(Calls("gamePay"),
            std::vector<std::string>{"gamePay|null|p1|s1|North|r1|Ann|Gems||o-77|6.00|ex"});
  // Here the "12" is passed on, and 1700000000 moves from second place to last.
  EXPECT_EQ(Calls("gameSubmitInfo"),
            std::vector<std::string>{"gameSubmitInfo|2|s1|North|r1|Ann|12|1700000000"});
  EXPECT_EQ(Calls("gameLogout").size(), 1u);
  EXPECT_TRUE(Logged("支付失败:card declined"));
  EXPECT_TRUE(Logged("上报数据成功:stored"));
}

TEST_F(QuillTest, LoginRepliesAreReadWholeAndBadOnesAreErrors) {
  std::string long_token(5000, 't');
  struct Case {
    const char* name;
    std::string reply;
    bool unterminated;
    const char* message;  // null: nothing reaches the scripts
    const char* error;
  } cases[] = {
      {"no user id", R"({"channel_uid":"cu","access_token":"tk"})", false, "cu|tk|", nullptr},
      {"numeric user id", R"({"channel_uid":"cu","access_token":"tk","user_id":12345})", false,
       "cu|tk|12345", nullptr},
      {"a long token",
       R"({"channel_uid":"cu","access_token":")" + long_token + R"(","user_id":"u"})", false,
       nullptr, nullptr},
      {"malformed", "channel_uid=cu&access_token=tk", false, nullptr, "not a JSON object"},
      {"truncated", R"({"channel_uid":"cu","access_tok)", false, nullptr, "not a JSON object"},
      {"an array", R"(["cu","tk"])", false, nullptr, "not a JSON object"},
      {"unterminated", "", true, nullptr, "no terminator within 1048576 bytes"},
  };
  // This first login completes the init, so each case below needs just one login call, and its
  // reply is the only one that can reach the scripts.
  configure("sync", nullptr, 0);
  QuillSDKHelper::deviceLoginView();
  Settle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scripts->calls.clear();
    errors.clear();
    // With 1 as last argument the reply has no terminator, and the reader gives up at its limit of
    // 1048576 bytes, which is 1024 × 1024.
    configure("sync", c.reply.c_str(), c.unterminated ? 1 : 0);
    QuillSDKHelper::deviceLoginView();
    Settle();
    // This row is picked by name because its expected text is built at run time, while the message
    // column holds only literals; its null there does not mean that nothing arrives.
    if (std::string(c.name) == "a long token") {
      ASSERT_EQ(scripts->calls.size(), 1u);
      EXPECT_EQ(scripts->calls[0], "1:OnLoginSuccess(cu|" + long_token + "|u)");
    } else if (c.message) {
      EXPECT_EQ(scripts->calls,
                std::vector<std::string>{"1:OnLoginSuccess(" + std::string(c.message) + ")"});
    } else {
      EXPECT_TRUE(scripts->calls.empty());
    }
    if (c.error) {
      EXPECT_TRUE(LoggedError(c.error)) << (errors.empty() ? "" : errors[0]);
    } else {
      EXPECT_TRUE(errors.empty()) << errors[0];
    }
  }
  // The captured info lines are not cleared between cases, so these two checks cover what the
  // whole table logged there.
  EXPECT_FALSE(AnyLineHas("access_token=tk"));
  EXPECT_FALSE(AnyLineHas(long_token));
}

TEST_F(QuillTest, WithoutItsLibraryOrSettingsTheChannelDoesNotStart) {
  Config::Set("quill.channel_secret", "");
  QuillSDKHelper::deviceLoginView();
  EXPECT_TRUE(LoggedError("the setting quill.channel_secret is not set"));
  EXPECT_EQ(QuillSDK::InitState(), 0);
  // An empty setting counts as missing, and that is found out before any call into the library.
  EXPECT_EQ(calls(), std::string());

  Config::Set("quill.channel_secret", "c0ffeec0ffeec0ffeec0ffeec0ffee00");
  Config::Set(kChannelLibrarySetting, "/nonexistent/libChannelDock.so");
  // The refused start left the state at 0, so this login tries again and reads the changed
  // settings.
  QuillSDKHelper::deviceLoginView();
  EXPECT_TRUE(LoggedError("cannot use the channel library /nonexistent/libChannelDock.so"));
  EXPECT_EQ(QuillSDK::InitState(), 0);
  EXPECT_EQ(QuillSDKHelper::deviceInit(), nullptr);  // headless: no window
}

}  // namespace
}  // namespace skald::SDK

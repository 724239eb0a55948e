// The SDK bridge's answers to the scripts, without a Java platform.
#include "platform/sdk_manager.h"

#include <filesystem>

#include "engine/crash/crash_reporter.h"
#include "platform/vigil_run.h"
#include "tests/platform/platform_fixture.h"

namespace skald::SDK {
namespace {

// Checks how SDKManager handles messages and service calls while no Java bridge is installed. Send
// posts a message and steps one frame, in which SDKManager accepts or refuses it by its method
// name, logs it and calls the matching global function. The fake scripts record such a call as
// "env:name(argument)". Tests change the environment number or the defined functions between two
// messages to show what is cached, looked up again or dropped.
struct SdkTest : PlatformTest {
  SDKManager* sdk = nullptr;
  void SetUp() override {
    PlatformTest::SetUp();
    sdk = SDKManager::Instance();
    scripts->Define("OnLoginSuccess");
    scripts->Define("OnPayCallLua");
    scripts->Define("OnLogoutCallLua");
  }
  void Send(const std::string& method, const std::string& argument) {
    engine::SendMessage("SDKManager", method, argument);
    rt.Step();
  }
};

TEST_F(SdkTest, OnlyTheFiveAnswersAreTakenFromMessages) {
  // Restart, Login and setCpServerId are methods of SDKManager, yet a message cannot reach them.
  // Names must match exactly, so a lower-case "o" or a trailing space is refused too. Logout and
  // payment answers go to script functions with names of their own, OnLogoutCallLua and
  // OnPayCallLua.
  struct Case {
    const char* method;
    const char* script_call;  // null: no script is called
    bool refused;
  } cases[] = {
      {"OnInitSuccess", nullptr, false},
      {"OnInitFailed", nullptr, false},
      {"OnLoginSuccess", "1:OnLoginSuccess(a|b|c)", false},
      {"OnLogoutSuccess", "1:OnLogoutCallLua(a|b|c)", false},
      {"OnPaymentCallback", "1:OnPayCallLua(a|b|c)", false},
      {"Restart", nullptr, true},
      {"Login", nullptr, true},
      {"setCpServerId", nullptr, true},
      {"onLoginSuccess", nullptr, true},
      {"OnLoginSuccess ", nullptr, true},
      {"", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    scripts->calls.clear();
    errors.clear();
    // If the setCpServerId message got through, this value would turn into "a|b|c".
    sdk->cpServerId = "kept";
    Send(c.method, "a|b|c");
    if (c.script_call) {
      EXPECT_EQ(scripts->calls, std::vector<std::string>{c.script_call});
    } else {
      EXPECT_TRUE(scripts->calls.empty());
    }
    // Compared in both directions: an accepted message must not log a refusal either.
    EXPECT_EQ(LoggedError("SDKManager refuses the message '" + std::string(c.method) + "'"),
              c.refused);
    EXPECT_EQ(sdk->cpServerId, "kept");
  }
}

TEST_F(SdkTest, ALoginReachesTheScriptWithTheTokenMaskedInTheLog) {
  Config::Set("crash.app_id", "0a1b2c3d4e");
  Send("OnLoginSuccess", "cuid-7|tok-SECRET-123|uid-9");
  EXPECT_EQ(scripts->calls,
            std::vector<std::string>{"1:OnLoginSuccess(cuid-7|tok-SECRET-123|uid-9)"});
  // Only the middle field is masked, and its length is kept: 14 characters give ***(14).
  EXPECT_TRUE(Logged("OnLoginSuccesscuid-7|***(14)|uid-9"));
  EXPECT_TRUE(Logged("OnLoginSuccess Lua"));
  EXPECT_FALSE(AnyLineHas("tok-SECRET"));
  // A message without separators is handed on unchanged and masked whole.
  Send("OnLoginSuccess", "justatoken");
  EXPECT_EQ(scripts->calls.back(), "1:OnLoginSuccess(justatoken)");
  EXPECT_FALSE(AnyLineHas("justatoken"));

  // Crash reporting went on with the first login only.
  EXPECT_TRUE(sdk->vigilInited);
  EXPECT_TRUE(engine::Crashes().enabled());
  // Two logins were answered by now, but the line that goes with switching on crash reporting
  // appears once.
  EXPECT_EQ(Count(info, "开启vigil"), 1);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(SdkTest, AScriptErrorInTheLoginCallbackLeavesTheOtherStepsRunning) {
  Config::Set("crash.app_id", "0a1b2c3d4e");
  // The function still runs but reports failure, as a script function with an error in it would.
  scripts->Define("OnLoginSuccess", /*succeeds=*/false);
  Send("OnLoginSuccess", "a|b|c");
  EXPECT_EQ(scripts->calls.size(), 1u);
  EXPECT_TRUE(sdk->vigilInited);
  EXPECT_EQ(Count(info, "开启vigil"), 1);
  // The next answer is handled as usual.
  Send("OnPaymentCallback", "paid");
  EXPECT_EQ(scripts->calls.back(), "1:OnPayCallLua(paid)");
}

TEST_F(SdkTest, CachedFunctionsFollowTheEnvironmentAndRestart) {
  Send("OnPaymentCallback", "one");
  Send("OnPaymentCallback", "two");
  EXPECT_EQ(scripts->lookups["OnPayCallLua"], 1);  // cached after the first answer

  // A script restart: the cached function belongs to the old environment.
  scripts->env = 2;
  Send("OnPaymentCallback", "three");
  // The function cached for environment 1 would do nothing now and the answer would be lost, so
  // the changed number has to force a second lookup.
  EXPECT_EQ(scripts->lookups["OnPayCallLua"], 2);
  EXPECT_EQ(scripts->calls.back(), "2:OnPayCallLua(three)");

  sdk->Restart();
  Send("OnPaymentCallback", "four");
  // Restart empties the cache even though the environment is still 2, hence the third lookup.
  EXPECT_EQ(scripts->lookups["OnPayCallLua"], 3);
  EXPECT_EQ(scripts->calls.back(), "2:OnPayCallLua(four)");
  // Four messages gave four calls, so none was lost or handled twice around the changes.
  EXPECT_EQ(scripts->calls.size(), 4u);
}

TEST_F(SdkTest, AnswersWithoutAScriptToTakeThemAreDroppedWithAnErrorLine) {
  scripts->env = 0;  // no scripts yet
  Send("OnLogoutSuccess", "bye");
  EXPECT_TRUE(LoggedError("OnLogoutSuccess arrived before the scripts exist; dropped"));
  // The line with the argument is logged on arrival, even for an answer that is then dropped. The
  // line ending in "Lua" is missing here because no environment exists.
  EXPECT_TRUE(Logged("OnLogoutCallLuabye"));
  EXPECT_FALSE(Logged("OnLogoutCallLua Lua"));

  // A new number also makes a cached function stale, so the next message has to look the name up
  // and finds it gone.
  scripts->env = 3;
  scripts->functions.erase("OnLogoutCallLua");
  Send("OnLogoutSuccess", "bye");
  EXPECT_TRUE(LoggedError("the scripts define no function OnLogoutCallLua"));
  EXPECT_TRUE(scripts->calls.empty());

  // The failed lookup is not remembered: the environment stays 3, and the function is found as
  // soon as it is defined.
  scripts->Define("OnLogoutCallLua");
  Send("OnLogoutSuccess", "bye");
  EXPECT_EQ(scripts->calls, std::vector<std::string>{"3:OnLogoutCallLua(bye)"});
}

TEST_F(SdkTest, WithoutJavaEveryServiceAnswersUnavailableOnce) {
  // IsSDK answers true even without a bridge, so it does not tell whether the services will work.
  EXPECT_TRUE(sdk->IsSDK());
  EXPECT_FALSE(sdk->Login());
  EXPECT_FALSE(sdk->payment("p", "1", "o", "9", "", "r", "n", "1", "s", "sn"));
  EXPECT_EQ(sdk->getAppName(), "");
  EXPECT_EQ(sdk->getBatteryPower(), 0.0f);
  EXPECT_EQ(sdk->getWifiRssi(), 0);
  EXPECT_EQ(sdk->getBatteryPower(), 0.0f);
  sdk->setCpServerId("7");
  // Without Java the getter gives an empty string, although the field already holds the "7" just
  // set.
  EXPECT_EQ(sdk->getCpServerId(), "");
  EXPECT_EQ(sdk->cpServerId, "7");
  EXPECT_EQ(Count(errors, "SDK login failed: Java is not available"), 1);
  EXPECT_EQ(Count(errors, "SDK payment failed"), 1);
  EXPECT_EQ(Count(errors, "SDK getBatteryPower failed"), 1);  // told once, not per poll
  // This line announces the attempt, so it appears although Java was not reached.
  EXPECT_TRUE(Logged("SDK Login Java"));
  // No answer arrives that did not happen.
  rt.Step();
  EXPECT_TRUE(scripts->calls.empty());
}

TEST_F(SdkTest, TheRoleReportsLogTheirArgumentsBeforeTheCall) {
  sdk->doJuHeSubmitGameDataLevelup("1700000000", "r1", "12", "Ann", "s3", "North");
  // The arguments are joined with full-width commas, and the searched text has to use the same
  // character.
  EXPECT_TRUE(Logged("SDK doJuHeSubmitGameDataLevelup Java，1700000000，r1，12，Ann，s3，North"));
  // The call logs two lines with this opening, one of them the line with the arguments.
  EXPECT_EQ(Count(info, "SDK doJuHeSubmitGameDataLevelup Java"), 2);
}

TEST_F(SdkTest, InitializeHandsEarlierCrashReportsToTheUploadAndFinishesAtOnce) {
  std::string folder = engine::DefaultCrashFolder();
  testing::WriteFile(folder + "/crash-100-5.txt", "Crash report\nreason: fatal signal: SIGSEGV\n");
  auto done = rt.scheduler().Start(sdk->Initialize());
  // The routine is over when Start returns, without any frame step, so Initialize waits for
  // nothing.
  EXPECT_FALSE(rt.scheduler().IsRunning(done));
  auto reports = Logger::PendingReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("fatal signal: SIGSEGV"), std::string::npos);
  // The file is gone once its text is a pending report, so a later start does not hand over the
  // same crash again.
  EXPECT_FALSE(std::filesystem::exists(folder + "/crash-100-5.txt"));
}

TEST_F(SdkTest, CrashReportingNeedsAWellFormedApplicationId) {
  // The id accepted below is ten lower-case hex digits. These are empty, too short, in upper case,
  // one digit too long, and ten characters ending in "g", which is no hex digit.
  for (const char* bad : {"", "0123", "0A1B2C3D4E", "0a1b2c3d4e5", "0a1b2c3d4g"}) {
    SCOPED_TRACE(bad);
    Config::Set("crash.app_id", bad);
    errors.clear();
    EXPECT_FALSE(SwitchOnCrashReporting());
    EXPECT_TRUE(LoggedError("Crash reporting stays off"));
    EXPECT_FALSE(engine::Crashes().enabled());
  }
  // The valid id comes last because reporting has to be off while the bad ones are checked.
  Config::Set("crash.app_id", "0a1b2c3d4e");
  EXPECT_TRUE(SwitchOnCrashReporting());
  EXPECT_TRUE(engine::Crashes().enabled());
}

}  // namespace
}  // namespace skald::SDK

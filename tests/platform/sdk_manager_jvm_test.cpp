// The SDK bridge against the platform helper class on a real JVM.
#include <functional>

#include "engine/jni/jvm_bridge.h"
#include "platform/android_sdk_helper.h"
#include "platform/channel_manager.h"
#include "platform/sdk_manager.h"
#include "tests/platform/platform_fixture.h"

namespace skald::SDK {
namespace {

// Checks the SDK bridge against a helper class in a real JVM, in both directions. A call goes from
// SDKManager over the bridge to a static Java method, and the helper keeps a text form of it in
// its lastCall field for the test to read. Answers from Java wait for a frame step and then reach
// the fake scripts on the main thread. The bridge has to be installed after the base setup and
// before the first operation; the base teardown removes it.
struct SdkJvmTest : PlatformTest {
  SDKManager* sdk = nullptr;
  void SetUp() override {
    PlatformTest::SetUp();
    engine::JvmOptions options;
    options.classPath = SKALD_TEST_CLASSES;
    std::string error;
    std::shared_ptr<engine::JavaBridge> bridge = engine::StartJvmBridge(options, &error);
    // Fatal, because a null bridge is how these fixtures switch Java off, and the operations would
    // then give their unavailable answers.
    ASSERT_TRUE(bridge) << error;
    UseJavaBridge(bridge);
    sdk = SDKManager::Instance();
    scripts->Define("OnLoginSuccess");
    scripts->Define("OnPayCallLua");
    scripts->Define("OnLogoutCallLua");
  }
  std::string LastCall() {
    return Java().GetStaticAs<std::string>(SDKManager::kHelperClass, "lastCall").value;
  }
};

TEST_F(SdkJvmTest, EachOperationCallsItsJavaMethodWithTheArgumentsInOrder) {
  // Results are compared as text so that bool, float, int and string operations fit into one
  // table: true reads "True" and -55 reads "-55".
  struct Case {
    std::function<std::string(SDKManager&)> call;  // the operation's result as text
    const char* java_call;
    const char* result;
  } cases[] = {
      {[](SDKManager& s) { return text::ToText(s.Login()); }, "login(int 1)", "True"},
      {[](SDKManager& s) { return s.getAppName(); }, "getAppName()", "Miravel Test"},
      {[](SDKManager& s) {
         // The six strings all differ, so two swapped arguments would show in the recorded call.
         return text::ToText(s.doJuHeSubmitGameDataCreate("t", "r", "3", "Ann", "s1", "North"));
       },
       "doJuHeSubmitGameDataCreate(String t, String r, String 3, String Ann, String s1, String "
       "North)",
       "True"},
      {[](SDKManager& s) {
         return text::ToText(s.doJuHeSubmitGameDataLogin("t", "r", "3", "Ann", "s1", "North"));
       },
       "doJuHeSubmitGameDataLogin(String t, String r, String 3, String Ann, String s1, String "
       "North)",
       "True"},
      {[](SDKManager& s) {
         return text::ToText(s.doJuHeSubmitGameDataLevelup("t", "r", "4", "Ann", "s1", "North"));
       },
       "doJuHeSubmitGameDataLevelup(String t, String r, String 4, String Ann, String s1, String "
       "North)",
       "True"},
      {[](SDKManager& s) { return text::ToText(s.getBatteryPower()); }, "getBatteryPower()",
       "0.75"},
      {[](SDKManager& s) { return text::ToText(s.getWifiRssi()); }, "getWifiRssi()", "-55"},
      {[](SDKManager& s) { return text::ToText(s.openURL("https://example.org/x")); },
       "openURL(String https://example.org/x)", "True"},
      {[](SDKManager& s) {
         // All ten arguments go to Java in the caller's order, with none dropped.
         return text::ToText(
             s.payment("Gems", "p1", "o-77", "6.00", "ex", "r1", "Ann", "12", "s1", "North"));
       },
       "payment(String Gems, String p1, String o-77, String 6.00, String ex, String r1, String "
       "Ann, String 12, String s1, String North)",
       "True"},
      {[](SDKManager& s) { return text::ToText(s.pushAdjustEvent("ev1")); },
       "pushAdjustEvent(String ev1)", "True"},
      {[](SDKManager& s) { return text::ToText(s.pushAdjustRevenueEvent("ev2", "1.99", "EUR")); },
       "pushAdjustRevenueEvent(String ev2, String 1.99, String EUR)", "True"},
      {[](SDKManager& s) { return s.getDeviceId(); }, "getMacAddress()", "02:00:00:00:00:00"},
      {[](SDKManager& s) { return s.getAppBuild(); }, "getAppBuild()", "42"},
      {[](SDKManager& s) { return s.getAppVersion(); }, "getAppVersion()", "1.2.3"},
      {[](SDKManager& s) { return s.getWifi4G(); }, "getWifi4G()", "wifi"},
      {[](SDKManager& s) { return text::ToText(s.showPrivacy()); }, "showPrivacy()", "True"},
      {[](SDKManager& s) { return text::ToText(s.setStrings("a,b")); }, "setStrings(String a,b)",
       "True"},
      {[](SDKManager& s) { return s.getCpServerId(); }, "getCpServerId()", "cp-from-java"},
  };
  // The C++ call does not always mirror the Java one: Login takes no argument but sends the int 1,
  // and getDeviceId calls getMacAddress.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.java_call);
    EXPECT_EQ(c.call(*sdk), c.result);
    // The next operation overwrites lastCall, so it is read straight after each one. Reading a
    // field does not count as a call.
    EXPECT_EQ(LastCall(), c.java_call);
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(SdkJvmTest, AnswersFromJavaThreadsReachTheScriptsOnTheMainThread) {
  ASSERT_TRUE(sdk->Login());
  EXPECT_TRUE(scripts->calls.empty());  // the answer comes later
  rt.Step();
  ASSERT_EQ(scripts->calls,
            std::vector<std::string>{"1:OnLoginSuccess(cuid-7|tok-SECRET-123|uid-9)"});
  EXPECT_EQ(scripts->threads.front(), std::this_thread::get_id());
  // The token "tok-SECRET-123" has 14 characters, and that length is all the log shows of it.
  EXPECT_TRUE(Logged("OnLoginSuccesscuid-7|***(14)|uid-9"));
  EXPECT_FALSE(AnyLineHas("tok-SECRET"));

  // The order number, the third argument, comes back in the answer as "paid o-77", which ties the
  // answer to this payment.
  ASSERT_TRUE(sdk->payment("Gems", "p1", "o-77", "6.00", "", "r1", "Ann", "12", "s1", "North"));
  // This logout begins on the Java side, without an SDKManager operation before it, as when the
  // platform ends the session.
  ASSERT_TRUE(Java()
                  .CallStaticAs<void>(SDKManager::kHelperClass, "logoutFromPlatform",
                                      {std::string("kicked")})
                  .ok());
  // Both answers are waiting by now, and a single frame delivers them in the order they were sent.
  rt.Step();
  EXPECT_EQ(scripts->calls,
            (std::vector<std::string>{"1:OnLoginSuccess(cuid-7|tok-SECRET-123|uid-9)",
                                      "1:OnPayCallLua(paid o-77)", "1:OnLogoutCallLua(kicked)"}));
  EXPECT_TRUE(Logged("paymentCallbackpaid o-77"));
  EXPECT_TRUE(Logged("OnLogoutCallLuakicked"));
}

TEST_F(SdkJvmTest, AThrowingJavaMethodIsAnErrorLineAndAFalseAnswer) {
  EXPECT_FALSE(sdk->setStrings("throw"));
  EXPECT_EQ(Count(errors,
                  "SDK setStrings failed: java.lang.IllegalArgumentException: setStrings "
                  "refused throw"),
            1);
  // The error line also becomes one pending report in the logger.
  EXPECT_EQ(Logger::PendingReports().size(), 1u);
  // The exception is cleared: the bridge goes on working.
  sdk->setCpServerId("7");
  // The setter keeps its value in the C++ field, while the getter asks Java, so after setting "7"
  // the two still differ.
  EXPECT_EQ(sdk->getCpServerId(), "cp-from-java");
  EXPECT_EQ(sdk->cpServerId, "7");
}

TEST_F(SdkJvmTest, ActivityCallsReachTheCurrentActivity) {
  EXPECT_TRUE(AndroidSDKHelper::FuncCall("InstallApk", {}));
  EXPECT_EQ(LastCall(), "InstallApk()");
  // A name the activity does not have gives false and an error line with Java's own exception, not
  // a crash.
  EXPECT_FALSE(AndroidSDKHelper::FuncCall("NoSuchMethod", {}));
  EXPECT_TRUE(LoggedError("AndroidSDKHelper NoSuchMethod failed: java.lang.NoSuchMethodError"));

  // Without an activity the install cannot start: the scripts hear it failed at once.
  Config::Set(kPlayerClassSetting, "no.such.Player");
  // The player class is looked up again for this call: the same bridge found an activity a moment
  // ago. The changed setting does not reach the next test, whose setup clears the settings.
  int failed = 0;
  // The failure callback runs before InstallGame returns, so no frame step is needed before the
  // count is checked. A call of the first callback fails the test.
  GameChannel::ChannelManager::instance()->InstallGame([] { FAIL(); }, [&] { ++failed; });
  EXPECT_EQ(failed, 1);
  EXPECT_TRUE(LoggedError("AndroidSDKHelper InstallApk: no current activity"));
}

}  // namespace
}  // namespace skald::SDK

// The platform services seen from real Lua scripts: calls out, answers in, restarts.
#include "platform/lua_platform.h"
#include "engine/crash/crash_reporter.h"
#include "engine/sendmessage/send_message.h"
#include "platform/channel_manager.h"
#include "platform/java_platform.h"
#include "platform/sdk_manager.h"
#include "tests/scripting/lua_fixture.h"
#include "tests/support/temp_dir.h"
#include "util/config.h"

namespace skald::SDK {
namespace {

// Runs Lua scripts in a real environment and checks what they see of the platform services while
// no Java bridge is installed. Scripts call the services directly; answers travel the other way,
// as engine messages to "SDKManager" that a frame step delivers to a global function of the
// scripts. Setup clears settings, pending messages, script host and bridge, which outlive a single
// test, before any script runs.
struct LuaPlatformTest : testing::LuaFixture {
  testing::TempDir persistent;
  void SetUp() override {
    LuaFixture::SetUp();
    engine::Application::SetPersistentDataPath(persistent.str());
    Config::Clear();
    engine::ClearPendingMessages();
    SetScriptCalls(nullptr);  // SkaldManager's environment
    UseJavaBridge(nullptr);
    RegisterPlatformTypes();
    SDKManager::Instance();
  }
  // The message waits until the frame step delivers it, so script globals can be checked as soon
  // as this returns.
  void Answer(const std::string& method, const std::string& argument) {
    engine::SendMessage("SDKManager", method, argument);
    rt.Step();
  }
};

TEST_F(LuaPlatformTest, ScriptsDriveThePlatformServices) {
  Run(R"(
    local sdk = skald.SDK.SDKManager.Instance
    logged_in = sdk:Login()
    name = sdk:getAppName()
    sdk:setCpServerId("7")
    cp = sdk.cpServerId
    local channels = skald.GameChannel.ChannelManager.instance
    internal = channels:IsInternalVersion()
    channels:Init("Test")
    channels:InitSDK(function() initialised = true end)
    channels:StartDownLoadGame("https://example.org/app.apk", function() got = "ok" end,
                               function() got = "failed" end, function(p) end, "app.apk")
    local input = skald.SDK.InputSDKManager.Instance
    no_action = input:CreateAction(1, "Jump", {62}) == nil
    input:InitSDK()
    local jump = input:CreateAction(5, "Jump", {62})
    key = jump.inputControls.androidKeycodes[1]
    local map = input:CreateInputMap({input:CreateInputGroup(1, "Moves", {jump})})
    input:SetInputMap(map)
    reserved = map.reservedControls[1].androidKeycodes[1]
  )");
  EXPECT_EQ(Global<bool>("logged_in"), false);  // no phone platform here
  EXPECT_EQ(Global<std::string>("name"), "");
  EXPECT_EQ(Global<std::string>("cp"), "7");
  EXPECT_EQ(Global<bool>("internal"), true);
  EXPECT_EQ(Global<bool>("initialised"), true);
  // The download fails through the second of its three callbacks, and has done so by the time Run
  // returns.
  EXPECT_EQ(Global<std::string>("got"), "failed");
  // CreateAction gives nil until InitSDK has run, which is why the script calls it on both sides
  // of InitSDK.
  EXPECT_EQ(Global<bool>("no_action"), true);
  EXPECT_EQ(Global<int64_t>("key"), 62);
  // The script passes only keycode 62; the platform code itself adds 111 as a reserved control.
  EXPECT_EQ(Global<int64_t>("reserved"), 111);
  EXPECT_EQ(GameChannel::ChannelManager::instance()->packageName, "Test");
}

TEST_F(LuaPlatformTest, AnswersReachTheCurrentEnvironmentAcrossARestart) {
  // A login also switches on crash reporting, which logs an error without a valid id and would
  // break the check for empty errors below.
  Config::Set("crash.app_id", "0a1b2c3d4e");
  Run("function OnLoginSuccess(m) got = m end");
  Answer("OnLoginSuccess", "cu|tok|u");
  EXPECT_EQ(Global<std::string>("got"), "cu|tok|u");
  // The middle field is masked down to its length: "tok" becomes ***(3).
  EXPECT_EQ(CountInfo("OnLoginSuccesscu|***(3)|u"), 1u);

  // A restart builds a new environment; the next answer goes to its function.
  manager()->Restart(true);
  Run("function OnLoginSuccess(m) again = m end");
  Answer("OnLoginSuccess", "cu|tok2|u");
  EXPECT_EQ(Global<std::string>("again"), "cu|tok2|u");
  // The first script's global is gone, so the answer was checked in a new environment and not in
  // the old one.
  EXPECT_FALSE(Global<std::string>("got"));
  EXPECT_TRUE(errors.empty()) << errors.front();

  // Without the function the answer is dropped, with a reason.
  manager()->Restart(true);
  Answer("OnLoginSuccess", "cu|tok3|u");
  EXPECT_EQ(CountErrors("the scripts define no function OnLoginSuccess"), 1u);
}

TEST_F(LuaPlatformTest, AScriptErrorInTheCallbackIsLoggedAndTheOtherStepsRun) {
  Config::Set("crash.app_id", "0a1b2c3d4e");
  Run("function OnLoginSuccess(m) error('no such hero') end");
  Answer("OnLoginSuccess", "cu|tok|u");
  EXPECT_EQ(CountErrors("Lua error in OnLoginSuccess"), 1u);
  EXPECT_EQ(CountErrors("no such hero"), 1u);
  // Switching on crash reporting belongs to the same login answer, so a failing callback must not
  // end the handling early.
  EXPECT_EQ(CountInfo("开启vigil"), 1u);
  EXPECT_TRUE(engine::Crashes().enabled());
  EXPECT_TRUE(SDKManager::Instance()->vigilInited);
}

}  // namespace
}  // namespace skald::SDK

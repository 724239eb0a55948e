// Script binding of SDKManager: the members scripts drive the platform services with.
#include "platform/lua_platform.h"
#include "platform/sdk_manager.h"
#include "scripting/lua_class.h"

namespace skald::SDK {
namespace {

// Publishes SDKManager to scripts as SDK.SDKManager, with the singleton behind the static Instance
// property. Most entries bind a member directly, so a script call goes straight to the C++ method;
// Initialize goes through a local wrapper, because the member returns a routine that has to be
// started.
SDKManager* Instance() {
  return SDKManager::Instance();
}
// Scripts start it; the routine finishes at once.
void Initialize(SDKManager& s) {
  // The manager is both the source of the routine and the behaviour that runs it; the script gets
  // no handle back.
  s.StartCoroutine(s.Initialize());
}

}  // namespace

// The quoted names are what scripts look up, so they must stay when a C++ member is renamed. The
// unqualified &Initialize picks the wrapper above, not SDKManager::Initialize. OnInitSuccess,
// OnInitFailed and OnLoginSuccess are also the message names that the channel SDK sends to the
// "SDKManager" object.
void RegisterSDKManager() {
  lua::Class<SDKManager>("SDK.SDKManager")
      .Base<engine::Behaviour>()
      .StaticProperty<&Instance>("Instance")
      .Field<&SDKManager::server>("server")
      .Field<&SDKManager::cpServerId>("cpServerId")
      .Field<&SDKManager::vigilInited>("vigilInited")
      .Method<&SDKManager::IsSDK>("IsSDK")
      .Method<&Initialize>("Initialize")
      .Method<&SDKManager::Deinitialize>("Deinitialize")
      .Method<&SDKManager::Restart>("Restart")
      .Method<&SDKManager::Login>("Login")
      .Method<&SDKManager::payment>("payment")
      .Method<&SDKManager::OnInitSuccess>("OnInitSuccess")
      .Method<&SDKManager::OnInitFailed>("OnInitFailed")
      .Method<&SDKManager::OnLoginSuccess>("OnLoginSuccess")
      .Method<&SDKManager::OnLogoutSuccess>("OnLogoutSuccess")
      .Method<&SDKManager::OnPaymentCallback>("OnPaymentCallback")
      .Method<&SDKManager::getAppName>("getAppName")
      .Method<&SDKManager::getAppVersion>("getAppVersion")
      .Method<&SDKManager::getAppBuild>("getAppBuild")
      .Method<&SDKManager::getDeviceId>("getDeviceId")
      .Method<&SDKManager::getBatteryPower>("getBatteryPower")
      .Method<&SDKManager::getWifi4G>("getWifi4G")
      .Method<&SDKManager::getWifiRssi>("getWifiRssi")
      .Method<&SDKManager::getCpServerId>("getCpServerId")
      .Method<&SDKManager::setCpServerId>("setCpServerId")
      .Method<&SDKManager::openURL>("openURL")
      .Method<&SDKManager::showPrivacy>("showPrivacy")
      .Method<&SDKManager::setStrings>("setStrings")
      .Method<&SDKManager::pushAdjustEvent>("pushAdjustEvent")
      .Method<&SDKManager::pushAdjustRevenueEvent>("pushAdjustRevenueEvent")
      .Method<&SDKManager::doJuHeSubmitGameDataCreate>("doJuHeSubmitGameDataCreate")
      .Method<&SDKManager::doJuHeSubmitGameDataLogin>("doJuHeSubmitGameDataLogin")
      .Method<&SDKManager::doJuHeSubmitGameDataLevelup>("doJuHeSubmitGameDataLevelup");
}

}  // namespace skald::SDK

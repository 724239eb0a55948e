// The SDK bridge: the game's one gateway to the platform's account, payment, reporting and
// device services. Outgoing calls go to static methods of the platform's helper class through
// the Java bridge; answers come back as messages to this object, which hands them to scripts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/singleton.h"
#include "engine/routine.h"
#include "engine/sendmessage/send_message.h"
#include "platform/script_calls.h"

namespace skald::SDK {

class SDKManager : public MonoSingleton<SDKManager>, public engine::MessageReceiver {
 public:
  static constexpr const char* kHelperClass = "com.DefaultCompany.Tiko2019.LittleGameHelper";

  int32_t server = 0;  // the scripts' own; unused here
  bool vigilInited = false;
  std::string cpServerId = "0";

  bool IsSDK() const { return true; }
  // Finishes at once; boot waits on it. Hands crash reports of earlier runs to the upload.
  engine::Routine Initialize();
  // Forgets the cached script functions, so the next environment's are looked up.
  void Restart();
  void Deinitialize() {}
  void setCpServerId(const std::string& serverId) { cpServerId = serverId; }

  // Outgoing calls. Those without a Java result answer whether the call reached the platform;
  // the others answer empty, 0 or 0.0 when it failed. Every failure has an error line.
  bool Login();
  std::string getAppName();
  bool doJuHeSubmitGameDataCreate(const std::string& roleCreateTime, const std::string& roleId,
                                  const std::string& roleLevel, const std::string& roleName,
                                  const std::string& serverId, const std::string& serverName);
  bool doJuHeSubmitGameDataLogin(const std::string& roleCreateTime, const std::string& roleId,
                                 const std::string& roleLevel, const std::string& roleName,
                                 const std::string& serverId, const std::string& serverName);
  bool doJuHeSubmitGameDataLevelup(const std::string& roleCreateTime, const std::string& roleId,
                                   const std::string& roleLevel, const std::string& roleName,
                                   const std::string& serverId, const std::string& serverName);
  float getBatteryPower();
  int32_t getWifiRssi();
  bool openURL(const std::string& url);
  bool payment(const std::string& productName, const std::string& productId,
               const std::string& orderId, const std::string& price, const std::string& extra,
               const std::string& roleId, const std::string& roleName, const std::string& roleLevel,
               const std::string& serverId, const std::string& serverName);
  bool pushAdjustEvent(const std::string& eventToken);
  bool pushAdjustRevenueEvent(const std::string& eventToken, const std::string& price,
                              const std::string& currency);
  std::string getDeviceId();
  std::string getAppBuild();
  std::string getAppVersion();
  std::string getWifi4G();
  bool showPrivacy();
  bool setStrings(const std::string& str);
  // The platform's answer, not `cpServerId`.
  std::string getCpServerId();

  // Answers of the platform, delivered as messages to this object.
  void OnInitSuccess(const std::string& param);
  void OnInitFailed(const std::string& param);
  void OnLoginSuccess(const std::string& channeluserid_token_userid);
  void OnLogoutSuccess(const std::string& msg);
  void OnPaymentCallback(const std::string& msg);

  // Takes only the five answers above; any other name is refused with an error line.
  bool ReceiveMessage(std::string_view method, const std::string& argument) override;

 protected:
  void Init() override;
  void OnDestroy() override;

 private:
  bool Role(const char* method, const std::string& roleCreateTime, const std::string& roleId,
            const std::string& roleLevel, const std::string& roleName, const std::string& serverId,
            const std::string& serverName);
  // Hands `message` to the script function; `shown` is what the log lines show of it.
  void Forward(CachedScriptFunction& fn, const char* event, const char* prefix,
               const std::string& message, const std::string& shown);

  CachedScriptFunction OnLoginSuccessLua{"OnLoginSuccess"};
  CachedScriptFunction OnPayCallLua{"OnPayCallLua"};
  CachedScriptFunction OnLogoutCallLua{"OnLogoutCallLua"};
  std::unique_ptr<engine::MessagePump> pump_;
};

}  // namespace skald::SDK

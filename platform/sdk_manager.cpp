// The SDK bridge's calls out to the platform and its answers in to the scripts.
#include "platform/sdk_manager.h"

#include <mutex>
#include <set>

#include "core/logger.h"
#include "engine/runtime.h"
#include "platform/java_platform.h"
#include "platform/secret_mask.h"
#include "platform/vigil_run.h"

namespace skald::SDK {
namespace {

using engine::JavaArg;

// Where there is no Java platform each service says so once, not on every poll of the scripts.
bool FirstUnavailable(std::string_view method) {
  static std::mutex lock;
  static std::set<std::string, std::less<>> told;
  std::lock_guard guard(lock);
  return told.emplace(method).second;
}

void Failed(std::string_view method, const std::string& error) {
  // The order of the tests matters: while Java is available the name is not entered in the set,
  // and every failure is logged.
  if (!Java().available() && !FirstUnavailable(method)) return;
  Logger::LogError("SDK {0} failed: {1}", method, error);
}

bool CallVoid(const char* method, std::initializer_list<JavaArg> args) {
  auto r = Java().CallStaticAs<void>(SDKManager::kHelperClass, method, args);
  if (!r.ok()) Failed(method, r.error);
  return r.ok();
}

template <class T>
T CallValue(const char* method) {
  // T tells the bridge which result type to read, so it has to fit the Java method's return type.
  auto r = Java().CallStaticAs<T>(SDKManager::kHelperClass, method);
  if (!r.ok()) Failed(method, r.error);
  // Returned after a failure too, so a caller cannot tell a failed battery query from a real 0;
  // only the error line shows the difference.
  return r.value;
}

}  // namespace

void SDKManager::Init() {
  // Without a current runtime no pump is made and pump_ stays null, which the reset in OnDestroy
  // accepts.
  if (engine::Runtime* rt = engine::Runtime::Current()) {
    pump_ = std::make_unique<engine::MessagePump>(*rt);
  }
}

void SDKManager::OnDestroy() {
  pump_.reset();
}

engine::Routine SDKManager::Initialize() {
  ForwardCrashReports();
  // Makes the function a coroutine. The body has no suspension point before it, so one run
  // finishes the routine.
  co_return;
}

// Fetch would notice a new environment id by itself. Forgetting here lets go of the old
// environment's functions at once instead of at the next platform answer.
void SDKManager::Restart() {
  OnLoginSuccessLua.Forget();
  OnPayCallLua.Forget();
  OnLogoutCallLua.Forget();
}

bool SDKManager::Login() {
  Logger::Log("SDK Login Java");
  return CallVoid("login", {int32_t{1}});
}

std::string SDKManager::getAppName() {
  Logger::Log("SDK getAppName Java");
  return CallValue<std::string>("getAppName");
}

// The shared path of the three role reports. `method` is both the log label and the name of the
// Java method called, so it must be spelled exactly as the helper class spells it.
bool SDKManager::Role(const char* method, const std::string& roleCreateTime,
                      const std::string& roleId, const std::string& roleLevel,
                      const std::string& roleName, const std::string& serverId,
                      const std::string& serverName) {
  Logger::Log("SDK {0} Java，{1}，{2}，{3}，{4}，{5}，{6}", method, roleCreateTime, roleId,
              roleLevel, roleName, serverId, serverName);
  Logger::Log("SDK {0} Java", method);
  return CallVoid(method, {roleCreateTime, roleId, roleLevel, roleName, serverId, serverName});
}

bool SDKManager::doJuHeSubmitGameDataCreate(const std::string& roleCreateTime,
                                            const std::string& roleId, const std::string& roleLevel,
                                            const std::string& roleName,
                                            const std::string& serverId,
                                            const std::string& serverName) {
  return Role("doJuHeSubmitGameDataCreate", roleCreateTime, roleId, roleLevel, roleName, serverId,
              serverName);
}

bool SDKManager::doJuHeSubmitGameDataLogin(const std::string& roleCreateTime,
                                           const std::string& roleId, const std::string& roleLevel,
                                           const std::string& roleName, const std::string& serverId,
                                           const std::string& serverName) {
  return Role("doJuHeSubmitGameDataLogin", roleCreateTime, roleId, roleLevel, roleName, serverId,
              serverName);
}

bool SDKManager::doJuHeSubmitGameDataLevelup(
    const std::string& roleCreateTime, const std::string& roleId, const std::string& roleLevel,
    const std::string& roleName, const std::string& serverId, const std::string& serverName) {
  return Role("doJuHeSubmitGameDataLevelup", roleCreateTime, roleId, roleLevel, roleName, serverId,
              serverName);
}

float SDKManager::getBatteryPower() {
  return CallValue<float>("getBatteryPower");
}

int32_t SDKManager::getWifiRssi() {
  return CallValue<int32_t>("getWifiRssi");
}

bool SDKManager::openURL(const std::string& url) {
  return CallVoid("openURL", {url});
}

bool SDKManager::payment(const std::string& productName, const std::string& productId,
                         const std::string& orderId, const std::string& price,
                         const std::string& extra, const std::string& roleId,
                         const std::string& roleName, const std::string& roleLevel,
                         const std::string& serverId, const std::string& serverName) {
  // All ten arguments are strings matched by position. Swapping two would still compile and would
  // send the wrong values, so keep this order in step with the Java method.
  return CallVoid("payment", {productName, productId, orderId, price, extra, roleId, roleName,
                              roleLevel, serverId, serverName});
}

bool SDKManager::pushAdjustEvent(const std::string& eventToken) {
  return CallVoid("pushAdjustEvent", {eventToken});
}

bool SDKManager::pushAdjustRevenueEvent(const std::string& eventToken, const std::string& price,
                                        const std::string& currency) {
  return CallVoid("pushAdjustRevenueEvent", {eventToken, price, currency});
}

std::string SDKManager::getDeviceId() {
  // The Java method has a different name from this one; the string decides what is called.
  return CallValue<std::string>("getMacAddress");
}

std::string SDKManager::getAppBuild() {
  return CallValue<std::string>("getAppBuild");
}

std::string SDKManager::getAppVersion() {
  return CallValue<std::string>("getAppVersion");
}

std::string SDKManager::getWifi4G() {
  return CallValue<std::string>("getWifi4G");
}

bool SDKManager::showPrivacy() {
  return CallVoid("showPrivacy", {});
}

bool SDKManager::setStrings(const std::string& str) {
  return CallVoid("setStrings", {str});
}

std::string SDKManager::getCpServerId() {
  return CallValue<std::string>("getCpServerId");
}

// Does nothing, but has to exist for the table in ReceiveMessage: without its row there the
// message would be logged as refused.
void SDKManager::OnInitSuccess(const std::string&) {}

void SDKManager::OnInitFailed(const std::string&) {}

// The common path of the login, logout and payment answers: log, look the function up, log again,
// call. `event` names the message in error lines, while `prefix` labels the progress lines.
void SDKManager::Forward(CachedScriptFunction& fn, const char* event, const char* prefix,
                         const std::string& message, const std::string& shown) {
  // Only `shown` is written to the log here, so a caller with something to hide passes a masked
  // text and still hands the full message to the script.
  Logger::Log("{0}{1}", prefix, shown);
  using Outcome = CachedScriptFunction::Outcome;
  // Looked up before the second line, called after it.
  Outcome fetched = fn.Fetch();
  // This case and the next end the delivery. The message is not queued, so scripts that start
  // later do not receive it.
  if (fetched == Outcome::NoScripts) {
    Logger::LogError("SDKManager: {0} arrived before the scripts exist; dropped", event);
    return;
  }
  if (fetched == Outcome::NotDefined) {
    Logger::LogError("SDKManager: the scripts define no function {0}; {1} dropped", fn.name(),
                     event);
    return;
  }
  Logger::Log("{0} Lua", prefix);
  // Call runs Fetch again. That normally finds the function just cached, and it picks up a new
  // environment if one has appeared in between.
  fn.Call(message);  // a script error is logged by the host; the caller's steps go on
}

// The script gets the raw message and the log the masked one: "12|abc|7" is logged as
// "12|***(3)|7". The script runs first, so the login reaches it before crash reporting is tried.
void SDKManager::OnLoginSuccess(const std::string& channeluserid_token_userid) {
  Forward(OnLoginSuccessLua, "OnLoginSuccess", "OnLoginSuccess", channeluserid_token_userid,
          MaskLoginMessage(channeluserid_token_userid));
  if (!vigilInited) {
    // Set before the attempt, so a missing application id gives its error line at the first login
    // and is not tried again at each later one.
    vigilInited = true;
    if (SwitchOnCrashReporting()) Logger::Log("开启vigil");
  }
}

void SDKManager::OnLogoutSuccess(const std::string& msg) {
  Forward(OnLogoutCallLua, "OnLogoutSuccess", "OnLogoutCallLua", msg, msg);
}

void SDKManager::OnPaymentCallback(const std::string& msg) {
  Forward(OnPayCallLua, "OnPaymentCallback", "paymentCallback", msg, msg);
}

bool SDKManager::ReceiveMessage(std::string_view method, const std::string& argument) {
  using Handler = void (SDKManager::*)(const std::string&);
  // Maps message names to member functions. A new answer needs a row here as well as its method,
  // and every handler must take a single string.
  static constexpr struct {
    std::string_view name;
    Handler handler;
  } kAnswers[] = {
      {"OnInitSuccess", &SDKManager::OnInitSuccess},
      {"OnInitFailed", &SDKManager::OnInitFailed},
      {"OnLoginSuccess", &SDKManager::OnLoginSuccess},
      {"OnLogoutSuccess", &SDKManager::OnLogoutSuccess},
      {"OnPaymentCallback", &SDKManager::OnPaymentCallback},
  };
  for (const auto& a : kAnswers) {
    // The comparison is exact and case-sensitive: "onLoginSuccess" matches no row and ends in the
    // error line below.
    if (a.name == method) {
      (this->*a.handler)(argument);
      return true;
    }
  }
  Logger::LogError("SDKManager refuses the message '{0}'", method);
  return true;
}

}  // namespace skald::SDK

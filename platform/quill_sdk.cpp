// The PC channel SDK. The library's callbacks only read the reply and queue it; everything else
// (state, chained steps, messages) happens on the main thread, so a reply that arrives at once
// inside a call and one from the library's own thread take the same path.
#include "platform/quill_sdk.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <memory>

#include "core/logger.h"
#include "engine/dynlib/shared_library.h"
#include "engine/game_object.h"
#include "engine/sendmessage/send_message.h"
#include "platform/channel_dock_api.h"
#include "platform/java_platform.h"
#include "platform/sdk_manager.h"
#include "platform/secret_mask.h"
#include "util/config.h"

namespace skald::SDK {
namespace {

// Loads the channel library, passes game requests to its C functions, and turns its replies into
// log lines and messages. Login starts in deviceLoginView, which stores a success and a failure
// step and runs InitStep; the success reply then starts gameLogin, whose reply goes to the
// SDKManager object as one joined string. Payment, logout and data submission load the library on
// demand but don't check the initialisation state. The loaded Dock, that state, the stored steps
// and the retry count have no lock, so they belong to the main thread.
struct Dock {
  std::unique_ptr<engine::SharedLibrary> library;
  channel_dock_game_init init = nullptr;
  channel_dock_game_login login = nullptr;
  channel_dock_game_pay pay = nullptr;
  channel_dock_game_logout logout = nullptr;
  channel_dock_game_submit_info submit = nullptr;
};

// Stays empty until EnsureLibrary has found every entry point, so code that gets a non-null dock
// can call its functions without checking them one by one.
std::unique_ptr<Dock>& TheDock() {
  static std::unique_ptr<Dock> dock;
  return dock;
}

// The pointer is borrowed and holds until Reset. The entry name serves only the error line.
Dock* Loaded(const char* entry) {
  Dock* dock = TheDock().get();
  if (!dock) Logger::LogError("QuillSDK {0}: the channel library is not loaded", entry);
  return dock;
}

// One value for each callback handed to the library. Payment has only an error callback and logout
// has none, so a successful payment brings no reply here.
enum class Reply { InitSuccess, InitFail, LoginSuccess, LoginFail, PayError, SubmitOk, SubmitFail };

void HandleReply(Reply kind, const std::optional<std::string>& text) {
  if (!text) {
    Logger::LogError("QuillSDK: a channel library reply has no terminator within {0} bytes",
                     kMaxReplyBytes);
    // The callback that fired still tells the outcome; only a login needs the text itself.
    if (kind == Reply::LoginSuccess) return;
  }
  // An unterminated reply goes on as an empty string, so an unreadable InitFail still resets the
  // state and runs the retry step. The conditional makes a temporary string, which the reference
  // keeps alive to the end of the function.
  const std::string& reply = text ? *text : std::string();
  switch (kind) {
    case Reply::InitSuccess:
      QuillSDK::gameInitSuccess(reply);
      break;
    case Reply::InitFail:
      QuillSDK::gameInitFail(reply);
      break;
    case Reply::LoginSuccess:
      QuillSDK::gameLoginSuccess(reply);
      break;
    case Reply::LoginFail:
      QuillSDK::gameLoginFail(reply);
      break;
    case Reply::PayError:
      QuillSDK::payError(reply);
      break;
    case Reply::SubmitOk:
      QuillSDK::gameSubmitInfoSuccess(reply);
      break;
    case Reply::SubmitFail:
      QuillSDK::gameSubmitInfoFail(reply);
      break;
  }
}

// Runs on the library's thread: nothing here may throw into the library.
void OnReply(Reply kind, const char* reply) noexcept {
  // The text is copied in the capture initialiser, on the calling thread, so the library's pointer
  // is not used after the callback returns. If the copy or the queuing throws, the reply is
  // dropped without a log line.
  try {
    engine::PostToMainThread(
        [kind, text = QuillSDK::ReadReply(reply)] { HandleReply(kind, text); });
  } catch (...) {
  }
}

// The callbacks receive nothing but a text, so a separate function for each one is what tells the
// replies apart.
void CInitSuccess(const char* r) {
  OnReply(Reply::InitSuccess, r);
}
void CInitFail(const char* r) {
  OnReply(Reply::InitFail, r);
}
void CLoginSuccess(const char* r) {
  OnReply(Reply::LoginSuccess, r);
}
void CLoginFail(const char* r) {
  OnReply(Reply::LoginFail, r);
}
void CPayError(const char* r) {
  OnReply(Reply::PayError, r);
}
void CSubmitOk(const char* r) {
  OnReply(Reply::SubmitOk, r);
}
void CSubmitFail(const char* r) {
  OnReply(Reply::SubmitFail, r);
}

// Without an object of that name the message is dropped silently; the handlers have already
// written their log line by then.
void SendToSdkManager(const char* method, const std::string& argument) {
  if (engine::GameObject::Find("SDKManager")) engine::SendMessage("SDKManager", method, argument);
}

// Accepts an id sent either as a string or as a whole number: "42" and 42 both give 42. A missing
// member, null, a boolean or a fraction gives an empty string. The unsigned test matters only for
// values above the signed 64-bit maximum.
std::string Member(const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return {};
  const rapidjson::Value& v = it->value;
  if (v.IsString()) return std::string(v.GetString(), v.GetStringLength());
  if (v.IsInt64()) return std::to_string(v.GetInt64());
  if (v.IsUint64()) return std::to_string(v.GetUint64());
  return {};
}

}  // namespace

std::optional<std::string> QuillSDK::ReadReply(const char* reply) {
  if (!reply) return std::string();
  // The terminator itself must lie within the bound, so the longest accepted text is 1,048,575
  // bytes.
  const void* end = std::memchr(reply, '\0', kMaxReplyBytes);
  if (!end) return std::nullopt;
  return std::string(reply, static_cast<const char*>(end));
}

std::optional<std::string> QuillSDK::LoginMessage(const std::string& reply, std::string* shown) {
  rapidjson::Document doc;
  doc.Parse(reply.data(), reply.size());
  if (doc.HasParseError() || !doc.IsObject()) return std::nullopt;
  // Built before the masking below, which overwrites the token in the document. A reply with
  // channel_uid 7, access_token "ab" and no user_id gives "7|ab|": a missing member leaves its
  // place empty and the separators stay.
  std::string message =
      Member(doc, "channel_uid") + "|" + Member(doc, "access_token") + "|" + Member(doc, "user_id");
  if (shown) {
    auto token = doc.FindMember("access_token");
    if (token != doc.MemberEnd()) {
      std::string masked = MaskSecret(Member(doc, "access_token"));
      // Passing the allocator makes the document copy the text, since masked is gone before the
      // document is written out. A token that was a number becomes a string here.
      token->value.SetString(masked.data(), static_cast<rapidjson::SizeType>(masked.size()),
                             doc.GetAllocator());
    }
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    doc.Accept(writer);
    *shown = std::string(out.GetString(), out.GetSize());
  }
  return message;
}

// Looks the window up afresh on each call and stores the result in Handle, so a window created or
// replaced since the last call is picked up.
engine::WindowHandle QuillSDK::GetProcessWnd() {
  Handle = engine::FindProcessWindow(engine::Windows(), engine::CurrentProcessId());
  Logger::Log("{0}", reinterpret_cast<uintptr_t>(Handle));
  return Handle;
}

bool QuillSDK::EnsureLibrary() {
  // A failed attempt leaves the dock empty, so the next call reads the setting and tries to load
  // again.
  if (TheDock()) return true;
  std::string file = Config::Get(kChannelLibrarySetting, kDefaultChannelLibrary);
  std::string error;
  auto dock = std::make_unique<Dock>();
  dock->library = engine::SharedLibrary::Open(file, &error);
  if (dock->library) {
    dock->init = dock->library->Function<channel_dock_game_init>("gameInit", &error);
    dock->login = dock->library->Function<channel_dock_game_login>("gameLogin", &error);
    dock->pay = dock->library->Function<channel_dock_game_pay>("gamePay", &error);
    dock->logout = dock->library->Function<channel_dock_game_logout>("gameLogout", &error);
    dock->submit = dock->library->Function<channel_dock_game_submit_info>("gameSubmitInfo", &error);
  }
  // All or nothing: one absent entry point rejects the library, and the local dock unloads it on
  // return. The lookups share one error string, which goes into this single line.
  if (!dock->library || !dock->init || !dock->login || !dock->pay || !dock->logout ||
      !dock->submit) {
    Logger::LogError("QuillSDK: cannot use the channel library {0}: {1}", file, error);
    return false;
  }
  TheDock() = std::move(dock);
  return true;
}

// True means only that the request was made; the outcome comes later through a callback. The
// character pointers belong to the caller's strings, so they are good for the length of the call
// and no longer.
bool QuillSDK::gameInit(engine::WindowHandle handler, const std::string& app_name,
                        const std::string& bundle_id, const std::string& app_version,
                        const std::string& juHePackageId, const std::string& juHeSecret,
                        const std::string& channelAppId, const std::string& channelSecret,
                        const std::string& channelExtend) {
  Dock* dock = Loaded("gameInit");
  if (!dock) return false;
  dock->init(handler, app_name.c_str(), bundle_id.c_str(), app_version.c_str(),
             juHePackageId.c_str(), juHeSecret.c_str(), channelAppId.c_str(), channelSecret.c_str(),
             channelExtend.c_str(), CInitSuccess, CInitFail);
  return true;
}

bool QuillSDK::gameLogin() {
  Dock* dock = Loaded("gameLogin");
  if (!dock) return false;
  dock->login(CLoginSuccess, CLoginFail);
  return true;
}

bool QuillSDK::gamePay(engine::WindowHandle parent, const std::string& product_id,
                       const std::string& server_id, const std::string& server_name,
                       const std::string& role_id, const std::string& role_name,
                       const std::string& props_name, const std::string& body,
                       const std::string& cp_order_number, const std::string& price,
                       const std::string& extra) {
  Dock* dock = Loaded("gamePay");
  if (!dock) return false;
  dock->pay(parent, product_id.c_str(), server_id.c_str(), server_name.c_str(), role_id.c_str(),
            role_name.c_str(), props_name.c_str(), body.c_str(), cp_order_number.c_str(),
            price.c_str(), extra.c_str(), CPayError);
  return true;
}

bool QuillSDK::gameLogout() {
  Dock* dock = Loaded("gameLogout");
  if (!dock) return false;
  // No callback is passed and the state stays 2, so a later deviceLoginView goes straight to login
  // without initialising again.
  dock->logout();
  return true;
}

bool QuillSDK::gameSubmitInfo(int32_t type, const std::string& server_id,
                              const std::string& server_name, const std::string& role_id,
                              const std::string& role_name, const std::string& role_level,
                              const std::string& role_createtime) {
  Dock* dock = Loaded("gameSubmitInfo");
  if (!dock) return false;
  dock->submit(type, server_id.c_str(), server_name.c_str(), role_id.c_str(), role_name.c_str(),
               role_level.c_str(), role_createtime.c_str(), CSubmitOk, CSubmitFail);
  return true;
}

void QuillSDK::gameInitSuccess(const std::string& reply) {
  Logger::Log("初始化成功:{0}", reply);
  SendToSdkManager("OnInitSuccess", reply);
  // Set before the step runs, so that a step which enters InitStep finds the SDK ready instead of
  // still running.
  init_state_ = 2;
  if (auto step = initSuccessCB) step();  // a copy: the step may store the next one
}

void QuillSDK::gameInitFail(const std::string& reply) {
  Logger::Log("初始化失败:{0}", reply);
  SendToSdkManager("OnInitFailed", reply);
  // Must come before the step: the retry enters InitStep, which returns at once while the state is
  // 1, and no retry would happen.
  init_state_ = 0;
  if (auto step = initFailCB) step();
}

void QuillSDK::gameLoginSuccess(const std::string& reply) {
  std::string shown;
  std::optional<std::string> message = LoginMessage(reply, &shown);
  if (!message) {
    // The reply may carry the token, so only its size is shown.
    Logger::Log("账号登录成功:({0} bytes)", reply.size());
    Logger::LogError("QuillSDK: the login reply is not a JSON object; the login is not handed on");
    return;
  }
  // Only the masked copy is logged; the message below carries the real token to SDKManager.
  Logger::Log("账号登录成功:{0}", shown);
  SendToSdkManager("OnLoginSuccess", *message);
}

// Ends at the log line: no message goes to SDKManager and the login is not tried again.
void QuillSDK::gameLoginFail(const std::string& reply) {
  Logger::Log("账号登录失败:{0}", reply);
}

void QuillSDK::payError(const std::string& reply) {
  Logger::Log("支付失败:{0}", reply);
}

void QuillSDK::gameSubmitInfoSuccess(const std::string& reply) {
  Logger::Log("上报数据成功:{0}", reply);
}

void QuillSDK::gameSubmitInfoFail(const std::string& reply) {
  Logger::Log("上报数据失败:{0}", reply);
}

// Clearing initnum gives the retries back; nothing else lowers it, not even a successful
// initialisation.
void QuillSDK::Reset() {
  TheDock().reset();
  init_state_ = 0;
  initSuccessCB = nullptr;
  initFailCB = nullptr;
  Handle = nullptr;
  QuillSDKHelper::initnum = 0;
}

// Moves initialisation on from whatever state it is in, and is both the first attempt and the
// retry. The early returns for a missing setting or library leave the state at 0 and don't run the
// failure step, so they use up no retry.
void QuillSDKHelper::InitStep() {
  switch (QuillSDK::InitState()) {
    // An initialisation is already running; its reply will run whichever steps are stored by then,
    // so a second request is not needed.
    case 1:
      return;
    case 2:
      if (auto step = QuillSDK::initSuccessCB) step();
      return;
    default:
      break;
  }
  // The order of this array is the order in which required[0] to required[4] are passed to
  // gameInit below. The values are all strings, so the compiler would not notice a swap.
  struct Required {
    const char* key;
    std::string value;
  } required[] = {{"quill.package_id", {}},
                  {"quill.package_secret", {}},
                  {"quill.channel_app_id", {}},
                  {"quill.channel_secret", {}},
                  {"quill.channel_extend", {}}};
  for (auto& r : required) {
    r.value = Config::Get(r.key);
    if (r.value.empty()) {
      Logger::LogError("QuillSDK: the setting {0} is not set; the channel cannot initialise",
                       r.key);
      return;
    }
  }
  if (!QuillSDK::EnsureLibrary()) return;
  std::string bundle_id;
  // With Java available, the app name from the platform serves as the bundle id; the setting is
  // used when there is no Java or the name comes back empty.
  if (Java().available()) bundle_id = SDKManager::Instance()->getAppName();
  if (bundle_id.empty()) bundle_id = Config::Get("quill.bundle_id");
  // Set first: an answer given inside the call must not be overwritten afterwards.
  QuillSDK::SetInitState(1);
  if (!QuillSDK::gameInit(QuillSDK::GetProcessWnd(), Config::Get("quill.app_name", "Miravel"),
                          bundle_id, Config::Get("quill.app_version", "1.0.0"), required[0].value,
                          required[1].value, required[2].value, required[3].value,
                          required[4].value)) {
    // The call never reached the library, so no reply will come to move the state off 1; without
    // this, later attempts would return at once.
    QuillSDK::SetInitState(0);
  }
}

void QuillSDKHelper::deviceLoginView() {
  SDKManager::Instance();  // its pump hands the library's replies to the main thread
  // Both steps are stored before InitStep, which runs the success step immediately when the SDK is
  // already initialised.
  QuillSDK::initSuccessCB = [] { QuillSDK::gameLogin(); };
  QuillSDK::initFailCB = [] {
    // The count before the increment is compared, so failures that find 0, 1 and 2 retry and the
    // fourth finds 3 and stops: at most four attempts. The count is kept for the process, so a
    // later deviceLoginView doesn't start it again.
    if (initnum++ <= 2) InitStep();
  };
  InitStep();
}

// The unnamed parameter is the role level, which the library's payment call has no place for.
void QuillSDKHelper::gamePay(const std::string& productName, const std::string& productId,
                             const std::string& orderId, const std::string& price,
                             const std::string& extra, const std::string& roleId,
                             const std::string& roleName, const std::string&,
                             const std::string& serverId, const std::string& serverName) {
  if (!QuillSDK::EnsureLibrary()) return;
  SDKManager::Instance();
  // The library's order differs from this method's: the product id comes first, the product name
  // goes in as props_name, the order id as cp_order_number, and body is left empty.
  QuillSDK::gamePay(QuillSDK::GetProcessWnd(), productId, serverId, serverName, roleId, roleName,
                    productName, "", orderId, price, extra);
}

void QuillSDKHelper::gameLogout() {
  // Logout brings no reply, so unlike payment and submission it doesn't need SDKManager to exist.
  if (QuillSDK::EnsureLibrary()) QuillSDK::gameLogout();
}

void QuillSDKHelper::gameSubmitInfo(int32_t type, const std::string& roleCreateTime,
                                    const std::string& roleId, const std::string& roleLevel,
                                    const std::string& roleName, const std::string& serverId,
                                    const std::string& serverName) {
  if (!QuillSDK::EnsureLibrary()) return;
  SDKManager::Instance();
  // The creation time moves from second place to last, and the server fields from last to just
  // after the type. The neighbouring arguments are all strings, so check the order by hand when
  // changing either signature.
  QuillSDK::gameSubmitInfo(type, serverId, serverName, roleId, roleName, roleLevel, roleCreateTime);
}

}  // namespace skald::SDK

// The PC channel SDK: the channel library's entry points, its initialisation state, and its
// replies turned into log lines and messages to the "SDKManager" object. The library may answer
// on any thread; replies are read there and handled on the main thread at the next frame.
//
// Settings: "quill.library" (the library's file name), "quill.app_name", "quill.app_version",
// "quill.bundle_id" (when the platform names no app), "quill.package_id",
// "quill.package_secret", "quill.channel_app_id", "quill.channel_secret",
// "quill.channel_extend".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/window/window.h"

namespace skald::SDK {

inline constexpr const char* kChannelLibrarySetting = "quill.library";
inline constexpr const char* kDefaultChannelLibrary = "libChannelDock.so";
// Replies longer than this are refused as unterminated.
inline constexpr size_t kMaxReplyBytes = 1 << 20;

class QuillSDK {
 public:
  static inline std::string token;  // reserved
  static inline engine::WindowHandle Handle = nullptr;
  static inline std::function<void()> initSuccessCB;
  static inline std::function<void()> initFailCB;

  // 0 not initialised (also after a failure), 1 initialisation running, 2 initialised.
  static int32_t InitState() { return init_state_; }
  static void SetInitState(int32_t state) { init_state_ = state; }

  // The game's top-level window (null without one), logged.
  static engine::WindowHandle GetProcessWnd();

  // Loads the library named by the settings unless loaded; false with an error line.
  static bool EnsureLibrary();
  // The library's entry points; each false with an error line when it is not loaded.
  static bool gameInit(engine::WindowHandle handler, const std::string& app_name,
                       const std::string& bundle_id, const std::string& app_version,
                       const std::string& juHePackageId, const std::string& juHeSecret,
                       const std::string& channelAppId, const std::string& channelSecret,
                       const std::string& channelExtend);
  static bool gameLogin();
  static bool gamePay(engine::WindowHandle parent, const std::string& product_id,
                      const std::string& server_id, const std::string& server_name,
                      const std::string& role_id, const std::string& role_name,
                      const std::string& props_name, const std::string& body,
                      const std::string& cp_order_number, const std::string& price,
                      const std::string& extra);
  static bool gameLogout();
  static bool gameSubmitInfo(int32_t type, const std::string& server_id,
                             const std::string& server_name, const std::string& role_id,
                             const std::string& role_name, const std::string& role_level,
                             const std::string& role_createtime);

  // Reply handlers, on the main thread.
  static void gameInitSuccess(const std::string& reply);
  static void gameInitFail(const std::string& reply);
  static void gameLoginSuccess(const std::string& reply);
  static void gameLoginFail(const std::string& reply);
  static void payError(const std::string& reply);
  static void gameSubmitInfoSuccess(const std::string& reply);
  static void gameSubmitInfoFail(const std::string& reply);

  // A reply text read to its terminator, at most kMaxReplyBytes; null reads as empty.
  // nullopt when no terminator comes within the bound.
  static std::optional<std::string> ReadReply(const char* reply);
  // "channel_uid|access_token|user_id" from a login reply; nullopt when it is not a JSON object.
  // `shown` receives the reply with the token masked, for the log.
  static std::optional<std::string> LoginMessage(const std::string& reply, std::string* shown);

  // Unloads the library and clears the state (tests).
  static void Reset();

 private:
  static inline int32_t init_state_ = 0;
};

class QuillSDKHelper {
 public:
  static inline int32_t initnum = 0;  // retries of a failed initialisation in this process

  static void setParameters() {}
  static engine::WindowHandle deviceInit() { return QuillSDK::GetProcessWnd(); }
  // Initialises when needed, then logs in; a failed initialisation is retried three times.
  static void deviceLoginView();
  static void gamePay(const std::string& productName, const std::string& productId,
                      const std::string& orderId, const std::string& price,
                      const std::string& extra, const std::string& roleId,
                      const std::string& roleName, const std::string& roleLevel,
                      const std::string& serverId, const std::string& serverName);
  static void gameLogout();
  static void gameSubmitInfo(int32_t type, const std::string& roleCreateTime,
                             const std::string& roleId, const std::string& roleLevel,
                             const std::string& roleName, const std::string& serverId,
                             const std::string& serverName);

 private:
  static void InitStep();
};

}  // namespace skald::SDK

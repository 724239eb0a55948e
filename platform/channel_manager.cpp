// Channel selection and the channel's callbacks. Every callback is taken out of its field
// before it runs, so one that starts the next step keeps the callbacks that step stores.
#include "platform/channel_manager.h"

#include <utility>

#include "core/logger.h"
#include "platform/android_sdk_helper.h"
#include "platform/test_channel.h"
#include "util/text.h"

namespace skald::GameChannel {

// Turns a package name into a channel and relays that channel's results to the callbacks its
// callers passed in. Init comes before InitSDK and StartDownLoadGame, which otherwise log an
// error. A download and an install share the success and failure fields, so starting one replaces
// callbacks still pending from the other.
std::optional<ChannelType> ChannelManager::ParseChannelType(std::string_view text) {
  std::string_view t = text::Trim(text);
  if (t == "Test") return ChannelType::Test;
  // The enumeration's number, as a decimal with an optional sign.
  bool digits = !t.empty();
  // A sign counts only in first place with something after it: "-1" passes this scan, while "-"
  // and "1-2" do not.
  for (size_t i = 0; i < t.size(); ++i) {
    bool sign = i == 0 && (t[i] == '-' || t[i] == '+') && t.size() > 1;
    if (!sign && (t[i] < '0' || t[i] > '9')) digits = false;
  }
  int64_t n = 0;
  // The range is tested before narrowing, since 4294967296 would otherwise wrap to 0, which is
  // Test. A number in range is accepted even if the enumeration has no name for it.
  if (!digits || !text::ParseInt(t, &n) || n < INT32_MIN || n > INT32_MAX) return std::nullopt;
  return static_cast<ChannelType>(static_cast<int32_t>(n));
}

std::unique_ptr<BaseChannel> ChannelManager::CreateChannel(std::string_view name) {
  std::optional<ChannelType> type = ParseChannelType(name);
  if (!type) {
    Logger::LogError("ChannelManager: the package name '{0}' is not a channel type", name);
    return nullptr;
  }
  // Every type runs on the test channel until a build brings its own.
  return std::make_unique<TestChannel>();
}

bool ChannelManager::Init(std::string_view name) {
  packageName = std::string(text::Trim(name));
  channel = CreateChannel(packageName);
  if (channel) return true;
  Logger::LogError("ChannelManager: this build runs on the Test channel");
  channel = std::make_unique<TestChannel>();
  return false;
}

void ChannelManager::InitSDK(std::function<void()> delFun) {
  // Stored before the channel starts, so that a channel finishing inside its own Init already
  // finds it.
  initDelFun = std::move(delFun);
  if (!channel) {
    Logger::LogError("ChannelManager.InitSDK: there is no channel yet (Init was not called)");
    return;
  }
  channel->Init();
  channel->DataTrackInit();
}

void ChannelManager::InitSDKComplete(const std::string&) {
  Logger::SetContext(&Logger::Context::platChannel, packageName);
  if (auto done = std::exchange(initDelFun, nullptr)) done();
}

void ChannelManager::StartDownLoadGame(const std::string& url, std::function<void()> succeed,
                                       std::function<void()> fail,
                                       std::function<void(int32_t)> progress,
                                       const std::string& saveName) {
  // Stored before the channel is checked, because the failure below is reported through these
  // fields.
  downLoadGameSucceed = std::move(succeed);
  downLoadGameFail = std::move(fail);
  downLoadGameProgress = std::move(progress);
  if (!channel) {
    Logger::LogError("ChannelManager.StartDownLoadGame: there is no channel yet");
    DownLoadGameEnd(false);
    return;
  }
  channel->DownloadGame({url, saveName});
}

void ChannelManager::DownLoadGameProgress(int32_t progress) {
  // Copied, not taken, because progress can be reported repeatedly. The copy also stays alive if
  // the callback ends the download and so clears the field.
  if (auto report = downLoadGameProgress) report(progress);
}

void ChannelManager::DownLoadGameEnd(bool succeed) {
  // Both are taken whatever the outcome, so a second end report runs neither.
  auto ok = std::exchange(downLoadGameSucceed, nullptr);
  auto failed = std::exchange(downLoadGameFail, nullptr);
  downLoadGameProgress = nullptr;
  if (succeed) {
    if (ok) ok();
  } else if (failed) {
    failed();
  }
}

void ChannelManager::InstallGame(std::function<void()> succeed, std::function<void()> fail) {
  downLoadGameSucceed = std::move(succeed);
  downLoadGameFail = std::move(fail);
  if (!SDK::AndroidSDKHelper::FuncCall("InstallApk", {})) DownLoadGameEnd(false);
}

}  // namespace skald::GameChannel

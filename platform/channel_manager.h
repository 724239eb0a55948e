// The build's channel identity and version strings, the channel chosen from the package name,
// and the relay of the channel's initialisation and app-download callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/singleton.h"
#include "platform/base_channel.h"

namespace skald::GameChannel {

class ChannelManager : public Singleton<ChannelManager> {
 public:
  std::unique_ptr<BaseChannel> channel;
  std::string packageName;
  std::string noticeVersion;
  std::string resVersion;
  std::string appVersion;
  std::string svnVersion;
  // Pending callbacks of an app download or install; each is cleared before it runs.
  std::function<void()> downLoadGameSucceed;
  std::function<void()> downLoadGameFail;
  std::function<void(int32_t)> downLoadGameProgress;

  // A channel type by member name (case-sensitive) or decimal number, blanks around it
  // ignored; nullopt otherwise.
  static std::optional<ChannelType> ParseChannelType(std::string_view text);

  // Keeps the package name (trimmed) and creates its channel. A name that is not a channel
  // type is an error line naming it; the build then runs on the Test channel, and the answer
  // is false.
  bool Init(std::string_view packageName);
  using Singleton<ChannelManager>::Init;  // the creation hook
  // The channel for `packageName`; null with an error line when it is not a channel type.
  std::unique_ptr<BaseChannel> CreateChannel(std::string_view packageName);

  void InitSDK(std::function<void()> delFun);
  void InitSDKComplete(const std::string& msg);
  void StartDownLoadGame(const std::string& url, std::function<void()> succeed,
                         std::function<void()> fail, std::function<void(int32_t)> progress,
                         const std::string& saveName);
  void DownLoadGameProgress(int32_t progress);
  void DownLoadGameEnd(bool succeed);
  // Asks the activity to install the downloaded app; reported through DownLoadGameEnd, at once
  // with failure when the activity cannot be asked.
  void InstallGame(std::function<void()> succeed, std::function<void()> fail);
  bool IsInternalVersion() const { return channel ? channel->IsInternalChannel() : true; }
  void Dispose() override {}

 private:
  std::function<void()> initDelFun;
};

}  // namespace skald::GameChannel

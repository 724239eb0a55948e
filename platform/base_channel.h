// A distribution channel: the store or partner a build is published through, with its own
// account, payment and whole-app download services.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace skald::GameChannel {

enum class ChannelType : int32_t { Test = 0 };

using ParamList = std::vector<std::string>;

class BaseChannel {
 public:
  virtual ~BaseChannel() = default;
  virtual void Init() = 0;
  virtual void Login() = 0;
  virtual void Logout() = 0;
  virtual void ShowUserCenter(int32_t serverId, const std::string& roleId) = 0;
  virtual void Pay(const ParamList& paramList) = 0;
  virtual void SubmitUserConfig(const ParamList& paramList) = 0;
  // [url, saveName]; the outcome is reported through ChannelManager.DownLoadGameEnd.
  virtual void DownloadGame(const ParamList& paramList) = 0;
  virtual std::string GetBundleID() = 0;
  virtual std::string GetPackageName() = 0;
  virtual bool IsInternalChannel() { return false; }
  virtual void DataTrackInit() {}
  virtual bool IsGooglePlay() { return false; }
};

}  // namespace skald::GameChannel

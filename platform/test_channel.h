// The channel of every build of this system: initialises at once and offers no services.
#pragma once

#include "platform/base_channel.h"

namespace skald::GameChannel {

class TestChannel final : public BaseChannel {
 public:
  void Init() override;
  void Login() override {}
  void Logout() override {}
  void ShowUserCenter(int32_t, const std::string&) override {}
  void Pay(const ParamList&) override {}
  void SubmitUserConfig(const ParamList&) override {}
  // There is nothing to download through this channel: the download ends failed at once.
  void DownloadGame(const ParamList& paramList) override;
  std::string GetBundleID() override { return "com.corvend.framework"; }
  std::string GetPackageName() override { return "skaldframework"; }
  bool IsInternalChannel() override { return true; }
};

}  // namespace skald::GameChannel

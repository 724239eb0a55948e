// The test channel.
#include "platform/test_channel.h"

#include "core/logger.h"
#include "platform/channel_manager.h"

namespace skald::GameChannel {

void TestChannel::Init() {
  // Reports completion from inside Init itself, so nothing has to be waited for.
  ChannelManager::instance()->InitSDKComplete("");
}

void TestChannel::DownloadGame(const ParamList& paramList) {
  // front() on an empty list is undefined, hence the test before it.
  Logger::LogError("The Test channel cannot download the game ({0})",
                   paramList.empty() ? std::string("no address") : paramList.front());
  ChannelManager::instance()->DownLoadGameEnd(false);
}

}  // namespace skald::GameChannel

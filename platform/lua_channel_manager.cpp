// Script binding of ChannelManager. The channel itself is reached only through the manager.
#include "platform/channel_manager.h"
#include "platform/lua_platform.h"
#include "scripting/lua_class.h"

namespace skald::SDK {
namespace {

using GameChannel::BaseChannel;
using GameChannel::ChannelManager;

// The singleton lives to the end of the process: scripts hold it without owning it.
std::shared_ptr<ChannelManager> Instance() {
  // The aliasing constructor with an empty owner gives a non-null pointer that has no control
  // block. Its use count is 0, so when a script releases its last copy nothing is deleted, and the
  // manager stays where its own code keeps it.
  return std::shared_ptr<ChannelManager>(std::shared_ptr<ChannelManager>(),
                                         ChannelManager::instance());
}
bool Init(ChannelManager& m, const std::string& packageName) {
  return m.Init(packageName);
}
void Dispose(ChannelManager& m) {
  m.Dispose();
}
std::shared_ptr<BaseChannel> CreateChannel(ChannelManager& m, const std::string& packageName) {
  return m.CreateChannel(packageName);
}
// The pending callbacks read as whether one is pending; scripts set them with functions.
bool HasSucceed(ChannelManager& m) {
  return bool(m.downLoadGameSucceed);
}
void SetSucceed(ChannelManager& m, std::function<void()> f) {
  // Assigning replaces the earlier callback rather than adding to it. An empty function clears it,
  // and HasSucceed then reads false.
  m.downLoadGameSucceed = std::move(f);
}
bool HasFail(ChannelManager& m) {
  return bool(m.downLoadGameFail);
}
void SetFail(ChannelManager& m, std::function<void()> f) {
  m.downLoadGameFail = std::move(f);
}
bool HasProgress(ChannelManager& m) {
  return bool(m.downLoadGameProgress);
}
void SetProgress(ChannelManager& m, std::function<void(int32_t)> f) {
  // Unlike the other two callbacks, this one takes an argument, a 32-bit integer, so a script
  // function set here must accept one number.
  m.downLoadGameProgress = std::move(f);
}

}  // namespace

// Scripts find members by the quoted strings, so renaming a C++ member is harmless to them while
// its string stays. Mind the case: downLoadGameProgress is the callback property,
// DownLoadGameProgress the method.
void RegisterChannelManager() {
  // Registered with no members: a script can hold what CreateChannel returns and pass it on, but
  // has nothing to call on it.
  lua::Class<BaseChannel>("GameChannel.BaseChannel");
  lua::Class<ChannelManager>("GameChannel.ChannelManager")
      .StaticProperty<&Instance>("instance")
      .Field<&ChannelManager::packageName>("packageName")
      .Field<&ChannelManager::appVersion>("appVersion")
      .Field<&ChannelManager::resVersion>("resVersion")
      .Field<&ChannelManager::svnVersion>("svnVersion")
      .Field<&ChannelManager::noticeVersion>("noticeVersion")
      .Property<&HasProgress, &SetProgress>("downLoadGameProgress")
      .Property<&HasSucceed, &SetSucceed>("downLoadGameSucceed")
      .Property<&HasFail, &SetFail>("downLoadGameFail")
      .Method<&Init>("Init")
      .Method<&Dispose>("Dispose")
      .Method<&CreateChannel>("CreateChannel")
      .Method<&ChannelManager::InitSDK>("InitSDK")
      .Method<&ChannelManager::InitSDKComplete>("InitSDKComplete")
      .Method<&ChannelManager::IsInternalVersion>("IsInternalVersion")
      .Method<&ChannelManager::StartDownLoadGame>("StartDownLoadGame")
      .Method<&ChannelManager::DownLoadGameProgress>("DownLoadGameProgress")
      .Method<&ChannelManager::DownLoadGameEnd>("DownLoadGameEnd")
      .Method<&ChannelManager::InstallGame>("InstallGame");
}

}  // namespace skald::SDK

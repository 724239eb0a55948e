// The platform services' registrations in one call.
#include "platform/lua_platform.h"

namespace skald::SDK {

void RegisterPlatformTypes() {
  RegisterSDKManager();
  RegisterChannelManager();
  RegisterInputSDKManager();
}

}  // namespace skald::SDK

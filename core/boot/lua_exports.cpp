// The registration list of the script exports: the Lua host's own, then each subsystem's.
#include "core/boot/lua_exports.h"

#include "engine/game_object.h"
#include "engine/player_prefs.h"
#include "media/lua_media.h"
#include "net/lua_net.h"
#include "platform/lua_platform.h"
#include "presentation/lua_presentation.h"
#include "scripting/lua_bindings.h"
#include "scripting/skald_helper.h"
#include "ui/lua_ui.h"
#include "update/assetbundle_background_updater.h"
#include "update/assetbundle_updater.h"
#include "update/lua_simple_http.h"
#include "update/lua_update.h"
#include "update/progress_record.h"
#include "update/update_host.h"
#include "world/lua_world.h"

namespace skald {
namespace {

// Registers the script bindings of all listed subsystems and hands the script helper the callbacks
// it needs from the update code. StopUpdaters and ResetRecords are only passed on here, not
// called.
void StopUpdaters() {
  for (engine::GameObject* go : engine::GameObject::All()) {
    for (auto* u : go->GetComponents<AssetbundleUpdater>()) u->StopDownloads();
    for (auto* b : go->GetComponents<AssetbundleBackgroundUpdater>()) b->StopDownloads();
  }
}

// As the update's own clearing leaves them.
void ResetRecords() {
  ProgressRecord(AssetbundleUpdater::kProgressKey).Clear();
  ProgressRecord(AssetbundleUpdater::kBackgroundProgressKey).Clear(true);
  engine::PlayerPrefs::SetInt(AssetbundleUpdater::kBackgroundDoneKey, 1);
  // Writes the changed preference out at once, so it does not depend on a later save.
  engine::PlayerPrefs::Save();
}

}  // namespace

void RegisterAllScriptTypes() {
  // Process-wide, so a second boot pass or another caller returns at once.
  static bool registered = false;
  if (registered) return;
  registered = true;
  lua::RegisterScriptingTypes();
  SDK::RegisterPlatformTypes();
  lua::RegisterUpdateTypes();
  lua::RegisterSimpleHttp();
  lua::RegisterWorldTypes();
  lua::RegisterPresentationTypes();
  lua::RegisterUiTypes();
  lua::RegisterNetTypes();
  lua::RegisterMediaTypes();
  RegisterGameLaunch();
  // The lambda asks for the update host when it is called, not now: boot runs this registration
  // before InstallUpdateServices.
  SkaldHelper::SetClearServices(
      {StopUpdaters, ResetRecords, [] { GetUpdateHost().RestartClient(); }, nullptr});
}

}  // namespace skald

// The update host bound to the real managers (script host, bundle manager, SDK, channel, UI
// packages), and the language manager's services, installed by the boot.
#pragma once

#include "engine/routine.h"

namespace skald {

// Installs the bound update host and the language manager's loader and restart, and makes
// the update's types known to scripts. Idempotent.
void InstallUpdateServices();

// The client restart shared by the update, the clearing of downloads and the language switch:
// the bundle manager's clean-up, then Lua, SDK, UI root and packages, and scene 0.
engine::Routine RestartClientRoutine();

}  // namespace skald

// Script binding of SkaldManager: the operations the host offers to scripts.
#include "scripting/lua_bindings.h"
#include "scripting/lua_class.h"
#include "scripting/skald_manager.h"

namespace skald::lua {
namespace {

SkaldManager* Instance() {
  return SkaldManager::Instance();
}

}  // namespace

void RegisterSkaldManager() {
  Class<SkaldManager>("SkaldManager")
      .Base<engine::Behaviour>()
      .StaticProperty<&Instance>("Instance")
      .Method<&SkaldManager::OnInit>("OnInit")
      .Method<&SkaldManager::StartGame>("StartGame")
      .Method<&SkaldManager::StartHotfix>("StartHotfix")
      .Method<&SkaldManager::StopHotfix>("StopHotfix");
}

}  // namespace skald::lua

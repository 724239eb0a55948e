// Script bindings of the engine objects that the Lua host itself hands to scripts (behaviour
// scripts' `self` and injections) and of the engine log. The full engine surface is added to
// these lists by the export-list work.
#include "engine/game_object.h"
#include "engine/log.h"
#include "scripting/lua_bindings.h"
#include "scripting/lua_class.h"

namespace skald::lua {
namespace {

const std::string& ObjectName(engine::Object& o) {
  return o.name();
}
void SetObjectName(engine::Object& o, std::string name) {
  o.SetName(std::move(name));
}
engine::GameObject* ComponentObject(engine::Component& c) {
  return c.gameObject();
}
bool BehaviourEnabled(engine::Behaviour& b) {
  return b.enabled();
}
void SetBehaviourEnabled(engine::Behaviour& b, bool on) {
  b.SetEnabled(on);
}
bool ActiveSelf(engine::GameObject& go) {
  return go.activeSelf();
}
bool ActiveInHierarchy(engine::GameObject& go) {
  return go.activeInHierarchy();
}
void SetActive(engine::GameObject& go, bool on) {
  go.SetActive(on);
}
engine::GameObject* FindObject(std::string name) {
  return engine::GameObject::Find(name);
}
engine::GameObject* CreateObject(std::string name) {
  return engine::GameObject::Create(std::move(name));
}
void DestroyObject(engine::Object* o) {
  if (o) engine::GameObject::Destroy(o);
}
void DebugLog(std::string_view text) {
  engine::EngineLog::Info(text);
}
void DebugLogWarning(std::string_view text) {
  engine::EngineLog::Warning(text);
}
void DebugLogError(std::string_view text) {
  engine::EngineLog::Error(text);
}

}  // namespace

void RegisterEngineTypes() {
  Class<engine::Object>("Object")
      .Property<&ObjectName, &SetObjectName>("name")
      .Function<&DestroyObject>("Destroy");
  Class<engine::Component>("Component")
      .Base<engine::Object>()
      .Property<&ComponentObject>("gameObject");
  Class<engine::Behaviour>("Behaviour")
      .Base<engine::Component>()
      .Property<&BehaviourEnabled, &SetBehaviourEnabled>("enabled");
  Class<engine::GameObject>("GameObject")
      .Base<engine::Object>()
      .Property<&ActiveSelf>("activeSelf")
      .Property<&ActiveInHierarchy>("activeInHierarchy")
      .Method<&SetActive>("SetActive")
      .Function<&FindObject>("Find")
      .Function<&CreateObject>("New");
  Class<engine::EngineLog>("Debug")
      .Function<&DebugLog>("Log")
      .Function<&DebugLogWarning>("LogWarning")
      .Function<&DebugLogError>("LogError");
}

}  // namespace skald::lua

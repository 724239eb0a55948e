// Script bindings of the engine's scene objects: objects, components, behaviours, scene
// objects and transforms, components by type, the frame clock and the engine log.
#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "scripting/lua_api.h"
#include "scripting/lua_bindings.h"
#include "scripting/lua_class.h"
#include "scripting/lua_host_types.h"

namespace skald::lua {
namespace {

using engine::GameObject;
using engine::Quat;
using engine::Transform;
using engine::Vec3;

// Thin functions adapt engine calls to script members: they fill in defaults, ignore null objects
// and drop numbers the engine should not receive. Component lookups work on the Lua stack
// directly, because the type they return is itself an argument. RegisterEngineTypes then ties
// these functions to script names, base kinds before the kinds derived from them, and goes on to
// the math, render, UI, tween and remaining kinds.
const std::string& ObjectName(engine::Object& o) {
  return o.name();
}
void SetObjectName(engine::Object& o, std::string name) {
  o.SetName(std::move(name));
}
engine::GameObject* ComponentObject(engine::Component& c) {
  return c.gameObject();
}
Transform* ComponentTransform(engine::Component& c) {
  return c.transform();
}
bool BehaviourEnabled(engine::Behaviour& b) {
  return b.enabled();
}
void SetBehaviourEnabled(engine::Behaviour& b, bool on) {
  b.SetEnabled(on);
}
bool ActiveAndEnabled(engine::Behaviour& b) {
  return b.isActiveAndEnabled();
}
bool ActiveSelf(GameObject& go) {
  return go.activeSelf();
}
bool ActiveInHierarchy(GameObject& go) {
  return go.activeInHierarchy();
}
void SetActive(GameObject& go, bool on) {
  go.SetActive(on);
}
Transform* ObjectTransform(GameObject& go) {
  return go.transform();
}
GameObject* FindObject(std::string name) {
  return GameObject::Find(name);
}
// Only an absent name gets the default; an empty string counts as given and is passed on as it is.
GameObject* CreateObject(std::optional<std::string> name) {
  return GameObject::Create(name.value_or("New Game Object"));
}
// Takes a pointer rather than a reference so that null can be tested here and makes the call do
// nothing.
void DestroyObject(engine::Object* o) {
  if (o) GameObject::Destroy(o);
}
void DestroyObjectNow(engine::Object* o) {
  if (o) GameObject::DestroyImmediate(o);
}
void KeepOnLoad(GameObject* go) {
  if (go) GameObject::DontDestroyOnLoad(go);
}

// Components by type: go:GetComponent(skald.Button), go:AddComponent(skald.Button).
const TypeInfo* ComponentType(lua_State* L, int index) {
  // Only a plain type with a getComponent hook passes. luaL_argerror does not return, so callers
  // can use the result and its getComponent without a null check; addComponent is not covered and
  // must be tested separately.
  HostType t = detail::ReadHostType(L, index);
  const TypeInfo* type = t.shape == HostType::Shape::Plain ? t.type : nullptr;
  if (!type || !type->getComponent) luaL_argerror(L, index, "a component type open to scripts");
  return type;
}
int GetComponent(lua_State* L) {
  auto* go = static_cast<GameObject*>(detail::CheckSelf(L, 1, &TypeOf<GameObject>()));
  const TypeInfo* type = ComponentType(L, 2);
  // The object is pushed as the requested type, not as a bare Component, so the script sees the
  // members of the kind it asked for.
  detail::PushObject(L, type->getComponent(go), type);
  return 1;
}
int AddComponent(lua_State* L) {
  auto* go = static_cast<GameObject*>(detail::CheckSelf(L, 1, &TypeOf<GameObject>()));
  const TypeInfo* type = ComponentType(L, 2);
  // A type may be open to lookup but not to creation: ComponentType vouches for getComponent only.
  if (!type->addComponent)
    return luaL_error(L, "%s cannot be added by scripts", type->DisplayName());
  // The message is carried out of the handler and raised afterwards. A Lua error may leave by
  // longjmp, which must not jump out of a catch block while the exception is still alive.
  engine::Component* c = nullptr;
  std::string error;
  try {
    c = type->addComponent(go);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) detail::RaiseError(L, "host error: " + error);
  detail::PushObject(L, c, type);
  return 1;
}
int GetComponentInChildren(lua_State* L) {
  auto* go = static_cast<GameObject*>(detail::CheckSelf(L, 1, &TypeOf<GameObject>()));
  const TypeInfo* type = ComponentType(L, 2);
  // Depth first, active objects only, as the engine's own search.
  std::vector<GameObject*> stack{go};
  // The starting object is examined first, so its own component wins over one on a child. The
  // explicit stack replaces recursion, so a deep hierarchy does not use up the native call stack.
  while (!stack.empty()) {
    GameObject* o = stack.back();
    stack.pop_back();
    // Skipping here also skips the whole subtree, since the children are pushed only further down.
    if (!o->activeInHierarchy()) continue;
    if (engine::Component* c = type->getComponent(o)) {
      detail::PushObject(L, c, type);
      return 1;
    }
    Transform* t = o->transform();
    // Children go on in reverse so that the lowest index is popped first. With children A (0) and
    // B (1), B is pushed and then A; A and everything below it are searched before B.
    for (int i = t->childCount() - 1; i >= 0; --i) stack.push_back(t->GetChild(i)->gameObject());
  }
  lua_pushnil(L);
  return 1;
}

// Transforms: positions and rotations never take a value that is not finite.
Vec3 Position(Transform& t) {
  return t.position();
}
void SetPosition(Transform& t, Vec3 p) {
  // A rejected value raises no error: the assignment has no effect and the old position stays. The
  // other transform setters do the same.
  if (p.finite()) t.SetPosition(p);
}
Vec3 LocalPosition(Transform& t) {
  return t.localPosition();
}
void SetLocalPosition(Transform& t, Vec3 p) {
  if (p.finite()) t.SetLocalPosition(p);
}
Quat Rotation(Transform& t) {
  return t.rotation();
}
void SetRotation(Transform& t, Quat q) {
  // Scripts can build quaternions of any length, so the value is brought to unit length before it
  // is stored: (0, 0, 0, 2) becomes (0, 0, 0, 1).
  if (q.finite()) t.SetRotation(q.Normalized());
}
Quat LocalRotation(Transform& t) {
  return t.localRotation();
}
void SetLocalRotation(Transform& t, Quat q) {
  if (q.finite()) t.SetLocalRotation(q.Normalized());
}
Vec3 EulerAngles(Transform& t) {
  // The angles are worked out from the quaternion at each read, so they need not be the numbers a
  // script last assigned, although they describe the same rotation.
  return t.rotation().ToEuler();
}
void SetEulerAngles(Transform& t, Vec3 e) {
  if (e.finite()) t.SetRotation(Quat::Euler(e));
}
Vec3 LocalEulerAngles(Transform& t) {
  return t.localRotation().ToEuler();
}
void SetLocalEulerAngles(Transform& t, Vec3 e) {
  if (e.finite()) t.SetLocalRotation(Quat::Euler(e));
}
Vec3 LocalScale(Transform& t) {
  return t.localScale();
}
void SetLocalScale(Transform& t, Vec3 s) {
  if (s.finite()) t.SetLocalScale(s);
}
Vec3 LossyScale(Transform& t) {
  return t.lossyScale();
}
Vec3 Forward(Transform& t) {
  // Turns the local +z axis by the world rotation; with no rotation the result is (0, 0, 1). Right
  // and Up do the same with +x and +y.
  return t.rotation() * Vec3{0, 0, 1};
}
Vec3 Right(Transform& t) {
  return t.rotation() * Vec3{1, 0, 0};
}
Vec3 Up(Transform& t) {
  return t.rotation() * Vec3{0, 1, 0};
}
Transform* Parent(Transform& t) {
  return t.parent();
}
void SetParentProperty(Transform& t, Transform* p) {
  // Assigning the property keeps the world position and drops the result of the engine call. A
  // script that needs that result, or wants the local values kept instead, calls SetParent.
  t.SetParent(p, true);
}
bool SetParent(Transform& t, Transform* p, std::optional<bool> worldPositionStays) {
  return t.SetParent(p, worldPositionStays.value_or(true));
}
int ChildCount(Transform& t) {
  return t.childCount();
}
Transform* GetChild(Transform& t, int index) {
  return t.GetChild(index);
}
Transform* FindChild(Transform& t, std::string path) {
  return t.Find(path);
}
Vec3 TransformPoint(Transform& t, Vec3 p) {
  return t.TransformPoint(p);
}
Vec3 InverseTransformPoint(Transform& t, Vec3 p) {
  return t.InverseTransformPoint(p);
}
void Translate(Transform& t, Vec3 d) {
  // The offset is added in world space, so the object's rotation plays no part: from (1, 0, 0), an
  // offset of (0, 2, 0) leads to (1, 2, 0).
  if (d.finite()) t.SetPosition(t.position() + d);
}
void Rotate(Transform& t, Vec3 euler) {
  // Multiplying on the right turns the object about its own axes instead of its parent's.
  // Normalizing after each step keeps rounding errors from building up when a script calls this
  // every frame.
  if (euler.finite()) t.SetLocalRotation((t.localRotation() * Quat::Euler(euler)).Normalized());
}
void LookAt(Transform& t, Vec3 target) {
  Vec3 d = target - t.position();
  // A target closer than about 1e-6 units (1e-12 squared) gives no usable direction, so the
  // rotation is left alone. The finite test covers the difference, and with it both the target and
  // the current position.
  if (d.finite() && d.sqrMagnitude() > 1e-12f) t.SetRotation(Quat::LookRotation(d));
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

// Returned as double because a running clock outgrows float: at 100,000 seconds neighbouring float
// values are about 0.008 apart, half a frame at 60 frames per second.
double TimeNow() {
  return engine::Time::time();
}
double UnscaledTime() {
  return engine::Time::unscaledTime();
}
double Realtime() {
  return engine::Time::realtimeSinceStartup();
}
float DeltaTime() {
  return engine::Time::deltaTime();
}
float UnscaledDeltaTime() {
  return engine::Time::unscaledDeltaTime();
}
float FixedDeltaTime() {
  return engine::Time::fixedDeltaTime();
}
float TimeScale() {
  return engine::Time::timeScale();
}
void SetTimeScale(float s) {
  // Zero is accepted; negative, infinite and NaN scales are ignored and the current scale stays.
  if (std::isfinite(s) && s >= 0) engine::Time::SetTimeScale(s);
}
int64_t FrameCount() {
  return engine::Time::frameCount();
}

}  // namespace

void RegisterEngineTypes() {
  RegisterHostTypes();
  // The destroy and keep calls are functions of the kind, not methods, so scripts pass the object
  // as an argument.
  Class<engine::Object>("Object")
      .Property<&ObjectName, &SetObjectName>("name")
      .Function<&DestroyObject>("Destroy")
      .Function<&DestroyObjectNow>("DestroyImmediate")
      .Function<&KeepOnLoad>("DontDestroyOnLoad");
  Class<engine::Component>("Component")
      .Base<engine::Object>()
      .Property<&ComponentObject>("gameObject")
      .Property<&ComponentTransform>("transform");
  Class<engine::Behaviour>("Behaviour")
      .Base<engine::Component>()
      .Property<&BehaviourEnabled, &SetBehaviourEnabled>("enabled")
      .Property<&ActiveAndEnabled>("isActiveAndEnabled");
  // The component calls are raw methods because their result type depends on a type passed at run
  // time, which a fixed C++ signature cannot express.
  Class<GameObject>("GameObject")
      .Base<engine::Object>()
      .Property<&ActiveSelf>("activeSelf")
      .Property<&ActiveInHierarchy>("activeInHierarchy")
      .Property<&ObjectTransform>("transform")
      .Method<&SetActive>("SetActive")
      .RawMethod("GetComponent", GetComponent)
      .RawMethod("AddComponent", AddComponent)
      .RawMethod("GetComponentInChildren", GetComponentInChildren)
      .Function<&FindObject>("Find")
      .Function<&CreateObject>("New");
  // Properties given a single function, such as lossyScale, forward and childCount, have no setter
  // and can only be read.
  Class<Transform>("Transform")
      .Base<engine::Component>()
      .Property<&Position, &SetPosition>("position")
      .Property<&LocalPosition, &SetLocalPosition>("localPosition")
      .Property<&Rotation, &SetRotation>("rotation")
      .Property<&LocalRotation, &SetLocalRotation>("localRotation")
      .Property<&EulerAngles, &SetEulerAngles>("eulerAngles")
      .Property<&LocalEulerAngles, &SetLocalEulerAngles>("localEulerAngles")
      .Property<&LocalScale, &SetLocalScale>("localScale")
      .Property<&LossyScale>("lossyScale")
      .Property<&Forward>("forward")
      .Property<&Right>("right")
      .Property<&Up>("up")
      .Property<&Parent, &SetParentProperty>("parent")
      .Property<&ChildCount>("childCount")
      .Method<&SetParent>("SetParent")
      .Method<&GetChild>("GetChild")
      .Method<&FindChild>("Find")
      .Method<&TransformPoint>("TransformPoint")
      .Method<&InverseTransformPoint>("InverseTransformPoint")
      .Method<&Translate>("Translate")
      .Method<&Rotate>("Rotate")
      .Method<&LookAt>("LookAt");
  Class<engine::EngineLog>("Debug")
      .Function<&DebugLog>("Log")
      .Function<&DebugLogWarning>("LogWarning")
      .Function<&DebugLogError>("LogError");
  // Among the clock values, timeScale alone has a setter.
  Class<engine::Time>("Time")
      .StaticProperty<&TimeNow>("time")
      .StaticProperty<&UnscaledTime>("unscaledTime")
      .StaticProperty<&Realtime>("realtimeSinceStartup")
      .StaticProperty<&DeltaTime>("deltaTime")
      .StaticProperty<&UnscaledDeltaTime>("unscaledDeltaTime")
      .StaticProperty<&FixedDeltaTime>("fixedDeltaTime")
      .StaticProperty<&TimeScale, &SetTimeScale>("timeScale")
      .StaticProperty<&FrameCount>("frameCount");
  // This must follow the classes above: it registers Collider2D, which names Behaviour as its
  // base.
  RegisterEngineMath();
  RegisterEngineRender();
  RegisterEngineUi();
  RegisterEngineTween();
  RegisterEngineKinds();
}

}  // namespace skald::lua

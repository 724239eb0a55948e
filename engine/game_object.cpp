// Scene objects, transforms and behaviours.
#include "engine/game_object.h"

#include <algorithm>

#include "engine/log.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

// Implements the scene tree: coordinates are composed up the parent chain, and activation changes
// flow down it into behaviour callbacks. SetActive and SetParent compare the effective state
// before and after, and call PropagateActive only on a difference. AwakeAndEnable and
// DisableAndStop keep flags on each behaviour, so Awake runs once and OnEnable pairs with
// OnDisable. Creation, destruction, coroutines and registration go to the current Runtime, which
// must exist by then.
Runtime& rt() {
  return *Runtime::Current();
}

}  // namespace

Transform* Component::transform() const {
  return game_object_ ? game_object_->transform() : nullptr;
}

// ---- Transform ----

Vec3 Transform::position() const {
  return parent_ ? parent_->TransformPoint(local_position_) : local_position_;
}

void Transform::SetPosition(Vec3 world) {
  local_position_ = parent_ ? parent_->InverseTransformPoint(world) : world;
}

Quat Transform::rotation() const {
  return parent_ ? parent_->rotation() * local_rotation_ : local_rotation_;
}

void Transform::SetRotation(Quat world) {
  // World rotation is parent times local, so the parent's inverse has to be multiplied on the
  // left; quaternion products do not commute.
  local_rotation_ = parent_ ? parent_->rotation().Inverse() * world : world;
}

Vec3 Transform::lossyScale() const {
  // Scales multiply axis by axis and ignore rotation, so under a rotated, unevenly scaled parent
  // the result is approximate.
  return parent_ ? Vec3::Scale(parent_->lossyScale(), local_scale_) : local_scale_;
}

Vec3 Transform::TransformPoint(Vec3 local) const {
  // Scale, then rotate, then move: unrotated, x = 1 with scale 2 and position 5 gives 7. The
  // parent then treats that as its own local point.
  Vec3 p = local_rotation_ * Vec3::Scale(local, local_scale_) + local_position_;
  return parent_ ? parent_->TransformPoint(p) : p;
}

Vec3 Transform::InverseTransformPoint(Vec3 world) const {
  // Undoes TransformPoint in reverse, outermost parent first: 7 - 5 = 2, then 2 / 2 = 1.
  Vec3 p = parent_ ? parent_->InverseTransformPoint(world) : world;
  Vec3 r = local_rotation_.Inverse() * (p - local_position_);
  // A zero scale cannot be undone, so that axis yields 0 instead of a division by zero.
  auto safe = [](float v, float s) { return s == 0 ? 0.0f : v / s; };
  return {safe(r.x, local_scale_.x), safe(r.y, local_scale_.y), safe(r.z, local_scale_.z)};
}

bool Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return true;
  // Meeting this transform above the new parent would close a cycle, and loops that climb to the
  // root would never end.
  for (Transform* p = parent; p; p = p->parent_) {
    if (p == this) {
      EngineLog::Error("SetParent refused: '" + gameObject()->name() +
                       "' would become its own ancestor");
      return false;
    }
  }
  // State and world values are derived through parent_, so they must be read before it changes.
  bool was_active = gameObject()->activeInHierarchy();
  Vec3 world_pos = position();
  Quat world_rot = rotation();
  Vec3 world_scale = lossyScale();
  if (parent_) std::erase(parent_->children_, this);
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  if (worldPositionStays) {
    SetPosition(world_pos);
    SetRotation(world_rot);
    Vec3 ps = parent_ ? parent_->lossyScale() : Vec3{1, 1, 1};
    // World scale 6 under a parent scale of 2 becomes local 3. An axis where the parent's scale is
    // 0 keeps the world value.
    auto safe = [](float v, float s) { return s == 0 ? v : v / s; };
    local_scale_ = {safe(world_scale.x, ps.x), safe(world_scale.y, ps.y),
                    safe(world_scale.z, ps.z)};
  }
  bool now_active = gameObject()->activeInHierarchy();
  if (was_active != now_active) gameObject()->PropagateActive(now_active);
  return true;
}

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

Transform* Transform::Find(std::string_view path) const {
  const Transform* at = this;
  // An empty path returns this transform, and empty parts are skipped, so "a//b" equals "a/b".
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty()) continue;
    const Transform* next = nullptr;
    for (Transform* c : at->children_) {
      // The first living child with the name is taken for good: if the rest of the path is not
      // below it, a sibling of the same name is not tried.
      if (!c->gameObject()->destroyed() && c->gameObject()->name() == part) {
        next = c;
        break;
      }
    }
    if (!next) return nullptr;
    at = next;
  }
  return const_cast<Transform*>(at);
}

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

// ---- Behaviour ----

bool Behaviour::isActiveAndEnabled() const {
  return enabled_ && gameObject() && gameObject()->activeInHierarchy() && !destroyed();
}

void Behaviour::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  // The flag is already stored, so on an inactive object the change takes effect at the next
  // activation.
  if (!gameObject() || !gameObject()->activeInHierarchy() || destroyed()) return;
  if (on) {
    GameObject::AwakeAndEnable(this);
  } else if (enable_called_) {
    // Cleared before the callback, so a nested disable cannot run OnDisable again. Coroutines keep
    // running here, unlike on deactivation.
    enable_called_ = false;
    GuardedCall("OnDisable", [&] { OnDisable(); });
  }
}

RoutineHandle Behaviour::StartCoroutine(Routine routine) {
  if (!gameObject() || !gameObject()->activeInHierarchy() || destroyed()) {
    EngineLog::Error("Coroutine couldn't be started because the the game object '" +
                     (gameObject() ? gameObject()->name() : std::string()) + "' is inactive!");
    return {};
  }
  // The behaviour's id marks it as owner, which is how StopAllCoroutines finds the routine.
  return rt().scheduler().Start(std::move(routine), id());
}

void Behaviour::StopCoroutine(RoutineHandle handle) {
  rt().scheduler().Stop(handle);
}

void Behaviour::StopAllCoroutines() {
  rt().scheduler().StopOwnedBy(id());
}

void GameObject::AwakeAndEnable(Behaviour* b) {
  // Awake does not depend on enabled_, so a disabled behaviour on an active object still gets it.
  if (!b->awoken_) {
    b->awoken_ = true;
    GuardedCall("Awake", [&] { b->Awake(); });
  }
  // Tested after Awake because Awake itself may disable or destroy the behaviour or deactivate its
  // object.
  if (b->enabled_ && !b->enable_called_ && !b->destroyed() &&
      b->gameObject()->activeInHierarchy()) {
    b->enable_called_ = true;
    GuardedCall("OnEnable", [&] { b->OnEnable(); });
  }
}

void GameObject::DisableAndStop(Behaviour* b) {
  if (b->enable_called_) {
    b->enable_called_ = false;
    GuardedCall("OnDisable", [&] { b->OnDisable(); });
  }
  // Runs outside the check, so coroutines of a behaviour that was already disabled stop too.
  b->StopAllCoroutines();
}

// ---- GameObject ----

GameObject::GameObject(Key) {}

GameObject::~GameObject() = default;

GameObject* GameObject::Create(std::string name) {
  return rt().CreateObject(std::move(name));
}

GameObject* GameObject::Find(std::string_view name_or_path) {
  size_t slash = name_or_path.find('/');
  std::string_view first = name_or_path.substr(0, slash);
  for (auto& owned : rt().objects()) {
    GameObject* go = owned.get();
    if (go->destroyed() || !go->activeInHierarchy()) continue;
    // A bare name matches at any depth, while a path such as "A/B" must start at a root named A.
    if (slash == std::string_view::npos) {
      if (go->name() == first) return go;
      continue;
    }
    if (go->transform()->parent() || go->name() != first) continue;
    Transform* t = go->transform()->Find(name_or_path.substr(slash + 1));
    // Transform::Find also returns inactive objects, so activity is checked again; on failure the
    // next root with that name is tried.
    if (t && t->gameObject()->activeInHierarchy()) return t->gameObject();
  }
  return nullptr;
}

void GameObject::Destroy(Object* object) {
  if (object && !object->destroyed()) rt().QueueDestroy(object);
}

void GameObject::DestroyImmediate(Object* object) {
  if (object) rt().DestroyNow(object);
}

void GameObject::DontDestroyOnLoad(GameObject* object) {
  if (!object) return;
  // Only roots survive on their own; a child survives with its root.
  object->transform()->root()->gameObject()->keep_on_load_ = true;
}

bool GameObject::activeInHierarchy() const {
  // One inactive ancestor is enough for false. Before a transform is attached the loop does not
  // run and the answer is true.
  for (const Transform* t = transform_; t; t = t->parent()) {
    if (!t->gameObject()->active_self_) return false;
  }
  return true;
}

void GameObject::SetActive(bool active) {
  if (active == active_self_) return;
  bool before = activeInHierarchy();
  active_self_ = active;
  // Under an inactive parent both values are false: the flag changes, but no callback runs.
  bool after = activeInHierarchy();
  if (before != after) PropagateActive(after);
}

void GameObject::PropagateActive(bool now_active) {
  // Components first, then children whose own flag lets the change through.
  for (size_t i = 0; i < components_.size(); ++i) {
    // The loop uses an index because a callback may attach a component, and growing the vector
    // would invalidate iterators.
    auto* b = dynamic_cast<Behaviour*>(components_[i].get());
    if (!b || b->destroyed()) continue;
    if (now_active) {
      AwakeAndEnable(b);
    } else {
      DisableAndStop(b);
    }
  }
  for (int i = 0; i < transform_->childCount(); ++i) {
    GameObject* child = transform_->GetChild(i)->gameObject();
    // A child switched off by its own flag was inactive before and stays so, hence its whole
    // subtree is skipped.
    if (child->active_self_ && !child->destroyed()) child->PropagateActive(now_active);
  }
}

void GameObject::Attach(std::unique_ptr<Component> component) {
  Component* raw = component.get();
  // The owner must be set before the callbacks below, which reach the object through gameObject().
  raw->game_object_ = this;
  components_.push_back(std::move(component));
  if (auto* t = dynamic_cast<Transform*>(raw)) {
    // The first transform attached stays the object's transform.
    if (!transform_) transform_ = t;
    return;
  }
  if (auto* b = dynamic_cast<Behaviour*>(raw)) {
    rt().RegisterBehaviour(b);
    // On an inactive object Awake waits until PropagateActive reaches the behaviour.
    if (activeInHierarchy()) AwakeAndEnable(b);
  }
}

std::vector<GameObject*> GameObject::All() {
  std::vector<GameObject*> out;
  for (auto& owned : rt().objects()) {
    // Inactive objects are included, unlike in Find.
    if (!owned->destroyed()) out.push_back(owned.get());
  }
  return out;
}

}  // namespace skald::engine

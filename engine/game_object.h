// Scene objects, their components and the per-component lifecycle.
//
// Lifecycle of a `Behaviour`: Awake when created on an active object (or when the object is
// first activated), OnEnable whenever it becomes active and enabled, Start before its first
// Update or FixedUpdate, then Update / LateUpdate each frame and FixedUpdate each physics step,
// OnDisable, and OnDestroy at the end of the frame in which it was destroyed. An exception
// escaping a lifecycle call is logged as an engine exception; the other components still run.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/routine.h"

namespace skald::engine {

class GameObject;
class Transform;

class Component : public Object {
 public:
  GameObject* gameObject() const { return game_object_; }
  Transform* transform() const;
  template <class T>
  T* GetComponent() const;

 protected:
  Component() = default;

 private:
  friend class GameObject;
  friend class Runtime;
  GameObject* game_object_ = nullptr;
};

class Transform final : public Component {
 public:
  Vec3 localPosition() const { return local_position_; }
  void SetLocalPosition(Vec3 p) { local_position_ = p; }
  Quat localRotation() const { return local_rotation_; }
  void SetLocalRotation(Quat q) { local_rotation_ = q; }
  Vec3 localScale() const { return local_scale_; }
  void SetLocalScale(Vec3 s) { local_scale_ = s; }

  Vec3 position() const;
  void SetPosition(Vec3 world);
  Quat rotation() const;
  void SetRotation(Quat world);
  Vec3 lossyScale() const;
  Vec3 TransformPoint(Vec3 local) const;
  Vec3 InverseTransformPoint(Vec3 world) const;

  Transform* parent() const { return parent_; }
  // Moves this transform under `parent` (null: to the root). With `worldPositionStays` the
  // world position and rotation are kept. Refuses to make a cycle.
  bool SetParent(Transform* parent, bool worldPositionStays = true);
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int index) const;
  // A descendant by "a/b/c" path of names, or null.
  Transform* Find(std::string_view path) const;
  Transform* root();

 private:
  friend class GameObject;
  friend class Runtime;
  Vec3 local_position_;
  Quat local_rotation_;
  Vec3 local_scale_{1, 1, 1};
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
};

class Behaviour : public Component {
 public:
  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool isActiveAndEnabled() const;

  // Starts a routine owned by this component (see routine.h); it stops when the component's
  // object is destroyed or deactivated.
  RoutineHandle StartCoroutine(Routine routine);
  void StopCoroutine(RoutineHandle handle);
  void StopAllCoroutines();

 protected:
  Behaviour() = default;
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void FixedUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationFocus(bool /*focused*/) {}
  virtual void OnApplicationQuit() {}

 private:
  friend class GameObject;
  friend class Runtime;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enable_called_ = false;  // OnEnable ran without a matching OnDisable
};

class GameObject final : public Object {
 public:
  // Creates an active root object in the current scene.
  static GameObject* Create(std::string name);
  // The first active object whose name is `name`, or, for "a/b/c", the active root "a" and its
  // descendants by name. Null when none.
  static GameObject* Find(std::string_view name_or_path);
  // Destroys an object (with its children) or a component at the end of the frame; handles
  // read null at once.
  static void Destroy(Object* object);
  // Destroys now, running OnDisable and OnDestroy before returning.
  static void DestroyImmediate(Object* object);
  static void DontDestroyOnLoad(GameObject* object);

  Transform* transform() const { return transform_; }
  bool activeSelf() const { return active_self_; }
  bool activeInHierarchy() const;
  void SetActive(bool active);
  bool survivesSceneLoad() const { return keep_on_load_; }

  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = owned.get();
    Attach(std::move(owned));
    return raw;
  }
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_) {
      if (c->destroyed()) continue;
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    }
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_) {
      if (c->destroyed()) continue;
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    }
    return out;
  }
  template <class T>
  T* GetComponentInChildren(bool include_inactive = false) const;

  // Every object of the runtime, in creation order (destroyed ones excluded).
  static std::vector<GameObject*> All();
  // The first active and enabled component of type T in the loaded scenes, or null.
  template <class T>
  static T* FindObjectOfType() {
    for (GameObject* go : All()) {
      if (!go->activeInHierarchy()) continue;
      if (T* t = go->GetComponent<T>()) {
        if constexpr (std::is_base_of_v<Behaviour, T>) {
          if (!t->enabled()) continue;
        }
        return t;
      }
    }
    return nullptr;
  }

  // Only the runtime makes objects (through Create); the key keeps the constructor private.
  class Key {
    friend class Runtime;
    Key() = default;
  };
  explicit GameObject(Key);
  ~GameObject() override;

 private:
  friend class Runtime;
  friend class Transform;
  friend class Behaviour;
  static void AwakeAndEnable(Behaviour* b);
  static void DisableAndStop(Behaviour* b);
  void Attach(std::unique_ptr<Component> component);
  // Applies a change of activeInHierarchy to this object's components and its children.
  void PropagateActive(bool now_active);

  Transform* transform_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;
  bool active_self_ = true;
  bool keep_on_load_ = false;
};

template <class T>
T* Component::GetComponent() const {
  return game_object_ ? game_object_->GetComponent<T>() : nullptr;
}

template <class T>
T* GameObject::GetComponentInChildren(bool include_inactive) const {
  if (!include_inactive && !activeInHierarchy()) return nullptr;
  if (T* t = GetComponent<T>()) return t;
  for (int i = 0; i < transform_->childCount(); ++i) {
    if (T* t = transform_->GetChild(i)->gameObject()->GetComponentInChildren<T>(include_inactive)) {
      return t;
    }
  }
  return nullptr;
}

}  // namespace skald::engine

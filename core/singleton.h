// Per-type singleton bases. Component singletons live on their own object under the
// persistent "Boot" object and survive scene loads; plain singletons are process-wide objects.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/game_object.h"

namespace skald {

namespace detail {
// T's class name without namespaces ("SDKManager").
std::string SimpleTypeName(const std::type_info& type);
// The persistent "Boot" object, made with its console on first need.
engine::GameObject* BootObject();
void LogSecondInstance(const std::string& type_name);
}  // namespace detail

template <class T>
class MonoSingleton : public engine::Behaviour {
 public:
  // The live instance: the one known, else the first active one in the loaded scenes, else a
  // new object named after T under "Boot".
  static T* Instance() {
    if (T* live = mInstance.get()) return live;
    mInstance.reset();
    if (T* found = engine::GameObject::FindObjectOfType<T>()) {
      mInstance = found;
      return found;
    }
    engine::GameObject* go = engine::GameObject::Create(detail::SimpleTypeName(typeid(T)));
    go->AddComponent<T>();  // its creation hook sets mInstance and runs Init
    go->transform()->SetParent(detail::BootObject()->transform());
    return mInstance.get();
  }
  static bool HasInstance() { return bool(mInstance); }

  // The idiom for starting a manager: T::Instance()->Startup().
  void Startup() {}
  virtual void Dispose() {}
  void DestroySelf() {
    Dispose();
    mInstance.reset();
    engine::GameObject::Destroy(gameObject());
  }

 protected:
  virtual void Init() {}

  // Creation hook. A second live instance is refused: it is destroyed without Init.
  void Awake() final {
    if (T* live = mInstance.get(); live && live != static_cast<T*>(this)) {
      detail::LogSecondInstance(detail::SimpleTypeName(typeid(T)));
      refused_ = true;
      engine::GameObject::Destroy(this);
      return;
    }
    mInstance = static_cast<T*>(this);
    engine::GameObject::DontDestroyOnLoad(gameObject());
    Init();
  }
  bool refused() const { return refused_; }

  static inline engine::Ref<T> mInstance;

 private:
  bool refused_ = false;
};

template <class T>
class Singleton {
 public:
  virtual ~Singleton() = default;
  static T* instance() {
    if (!m_instance) {
      m_instance = std::make_unique<T>();
      m_instance->Init();
    }
    return m_instance.get();
  }
  // Forgets the instance without telling it; it stays allocated for holders until exit.
  static void Release() {
    if (m_instance) released().push_back(std::move(m_instance));
  }
  virtual void Init() {}
  virtual void Dispose() {}

 protected:
  static inline std::unique_ptr<T> m_instance;

 private:
  static std::vector<std::unique_ptr<T>>& released() {
    static std::vector<std::unique_ptr<T>> r;
    return r;
  }
};

}  // namespace skald

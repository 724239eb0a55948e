// Scene registry and asynchronous scene loads.
#include "engine/scene_manager.h"

#include <map>
#include <vector>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

// Holds the registered scenes and carries out requested loads at a fixed point of the frame.
// LoadSceneAsync only queues a request and returns its operation; Runtime::Frame later calls
// ProcessPending, which clears the old objects, runs the scene's builder and marks the operation
// done. The operation is shared between caller and queue, so a caller may drop it without
// cancelling the load.
struct SceneState {
  std::map<int, std::pair<std::string, SceneManager::Builder>> scenes;
  int active = -1;
  std::string active_name;
  int loads = 0;
  std::vector<std::pair<int, std::shared_ptr<SceneLoadOperation>>> pending;
};

SceneState& state() {
  static SceneState s;
  return s;
}

}  // namespace

void SceneManager::RegisterScene(int build_index, std::string name, Builder builder) {
  // Registering an index again replaces its earlier name and builder.
  state().scenes[build_index] = {std::move(name), std::move(builder)};
}

bool SceneManager::HasScene(int build_index) {
  return state().scenes.count(build_index) != 0;
}

std::shared_ptr<SceneLoadOperation> SceneManager::LoadSceneAsync(int build_index) {
  auto& s = state();
  if (!HasScene(build_index)) {
    EngineLog::Error("Scene with build index " + std::to_string(build_index) +
                     " couldn't be loaded because it is not registered");
    return nullptr;
  }
  auto op = std::make_shared<SceneLoadOperation>();
  s.pending.emplace_back(build_index, op);
  return op;
}

int SceneManager::activeSceneIndex() {
  return state().active;
}
const std::string& SceneManager::activeSceneName() {
  return state().active_name;
}
int SceneManager::loadCount() {
  return state().loads;
}

void SceneManager::Reset() {
  state() = SceneState{};
}

void SceneManager::ProcessPending() {
  auto& st = state();
  if (st.pending.empty()) return;
  // Taken out first, so a load requested by a builder or destructor goes into the emptied list and
  // waits for the next frame.
  auto pending = std::move(st.pending);
  st.pending.clear();
  for (auto& [index, op] : pending) {
    // Roots first, as handles: destroying one frees its children, and a destructor may
    // destroy other roots.
    std::vector<Ref<GameObject>> going;
    for (GameObject* go : GameObject::All()) {
      // Only a root's flag counts: a child goes with its root whatever its own flag says.
      if (!go->transform()->parent() && !go->survivesSceneLoad()) going.emplace_back(go);
    }
    for (auto& ref : going) {
      if (GameObject* go = ref.get()) GameObject::DestroyImmediate(go);
    }
    auto& [name, builder] = st.scenes[index];
    // Set before the builder runs, so it already sees its own scene as active. With two loads
    // pending, the second clears what the first built, and both count.
    st.active = index;
    st.active_name = name;
    GuardedCall("scene builder", builder);
    ++st.loads;
    op->succeeded_ = true;
    op->done_ = true;
  }
}

}  // namespace skald::engine

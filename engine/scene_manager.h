// Scenes are built by code: each build index has a builder that creates its objects. Loading
// a scene replaces every object that was not marked to survive scene loads.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/async_operation.h"

namespace skald::engine {

class SceneLoadOperation final : public AsyncOperation {
 public:
  bool IsDone() const override { return done_; }
  bool succeeded() const { return succeeded_; }

 private:
  friend class SceneManager;
  bool done_ = false;
  bool succeeded_ = false;
};

class SceneManager {
 public:
  using Builder = std::function<void()>;
  static void RegisterScene(int build_index, std::string name, Builder builder);
  static bool HasScene(int build_index);
  // Starts loading; the old objects go and the builder runs at the start of the next frame.
  // Null (with an error line) for an unknown index.
  static std::shared_ptr<SceneLoadOperation> LoadSceneAsync(int build_index);
  static int activeSceneIndex();
  static const std::string& activeSceneName();
  static int loadCount();  // scene loads completed in this process
  // Clears the registry and the active scene (tests).
  static void Reset();
  // Called by the frame loop before the per-frame updates.
  static void ProcessPending();
};

}  // namespace skald::engine

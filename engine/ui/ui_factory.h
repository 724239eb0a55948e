// Making UI objects: copies of a template tree (rect nodes, images and labels; other
// components are left out), and the factory that says which loader class every loader is.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/ui/loader.h"
#include "engine/ui/rect_transform.h"

namespace skald::engine {

// A copy of `source` and its children under `parent`, active as the source is.
GameObject* CloneUiObject(GameObject* source, RectTransform* parent);

class UIObjectFactory {
 public:
  using LoaderCreator = std::function<UILoader*(GameObject* go)>;
  // Every loader made through NewLoader is of class T from now on.
  template <class T>
  static void SetLoaderExtension() {
    SetLoaderCreator([](GameObject* go) -> UILoader* { return go->AddComponent<T>(); });
  }
  static void SetLoaderCreator(LoaderCreator creator);
  // A loader component on `go`: of the registered class, else the base loader.
  static UILoader* NewLoader(GameObject* go);
};

}  // namespace skald::engine

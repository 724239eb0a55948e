// Script binding of MyGLoader, the loader widget that shows web images ("http..." URLs) and
// bundle textures (asset paths); its other members are the loader's ("Loader").
#include "scripting/lua_class.h"
#include "ui/lua_ui.h"
#include "ui/my_gloader.h"

namespace skald::lua {
namespace {

bool Loading(MyGLoader& l) {
  return l.loading();
}
// Shown: the image arrived and is on screen (false while loading, after a failure, when empty).
bool Shown(MyGLoader& l) {
  return l.content() != nullptr;
}
bool ErrorSignShown(MyGLoader& l) {
  return l.errorSignShown();
}

}  // namespace

void RegisterMyGLoader() {
  Class<MyGLoader>("MyGLoader")
      .Base<engine::UILoader>()
      .Property<&Loading>("loading")
      .Property<&Shown>("shown")
      .Property<&ErrorSignShown>("errorSignShown");
}

}  // namespace skald::lua

// Built-in resources registry.
#include "engine/asset.h"

#include <map>

namespace skald::engine {
namespace {
// Keeps built-in assets in one process-wide map by name, sharing their ownership while lookups
// return plain pointers.
std::map<std::string, std::shared_ptr<Asset>, std::less<>>& builtins() {
  static std::map<std::string, std::shared_ptr<Asset>, std::less<>> m;
  return m;
}
}  // namespace

void BuiltinResources::Add(std::shared_ptr<Asset> asset) {
  // Null is ignored, and a repeated name replaces the earlier asset.
  if (asset) builtins()[asset->name()] = std::move(asset);
}

Asset* BuiltinResources::Find(std::string_view name) {
  auto it = builtins().find(name);
  return it == builtins().end() ? nullptr : it->second.get();
}

void BuiltinResources::Clear() {
  builtins().clear();
}

}  // namespace skald::engine

// Where the by-code map loaders find their attribute files: the bundle manager's asset cache.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/asset.h"

namespace skald {

class MapAssetSource {
 public:
  // The cached text asset at the package path, or null with `error` saying why.
  static std::shared_ptr<engine::TextAsset> CachedTextAsset(std::string_view path,
                                                            std::string* error);
};

}  // namespace skald

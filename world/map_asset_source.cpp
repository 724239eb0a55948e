// Map attribute assets from the bundle manager's cache.
#include "world/map_asset_source.h"

namespace skald {

std::shared_ptr<engine::TextAsset> MapAssetSource::CachedTextAsset(std::string_view,
                                                                   std::string* error) {
  if (error) *error = "the asset bundle manager is not part of this build";
  return nullptr;
}

}  // namespace skald

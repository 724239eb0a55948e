// Image assets from bundles: the "image" kind (a PNG, loaded as a texture) and the "atlas" kind
// (a PNG and its named sprite rectangles, loaded as a sprite atlas), and the copy of a sprite
// into a texture of its own for sub-asset loads ("path?sprite").
#pragma once

#include <memory>
#include <string_view>

#include "engine/asset.h"

namespace skald {

// Registers the two kinds with the bundle reader; the bundle manager does it when it starts.
void RegisterImageAssetKinds();

// For an atlas asset: a new texture holding a copy of the pixels of its sprite `sprite` (the
// rectangle truncated to whole pixels). Null with an error line when `atlas` is not a sprite
// atlas, lacks the sprite, or images are not part of this build.
std::shared_ptr<engine::Asset> CopySpriteOfAtlas(const std::shared_ptr<engine::Asset>& atlas,
                                                 std::string_view sprite,
                                                 std::string_view atlas_path);

}  // namespace skald

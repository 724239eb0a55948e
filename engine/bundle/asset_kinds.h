// Asset kinds: how the stored bytes of a bundle entry become an asset. Each kind has a decoder
// that may run on a background thread and yields a value whose Create makes the asset on the
// main thread (assets are engine objects). Built in: "text" (TextAsset, the bytes whole) and
// "manifest" (AssetBundleManifest); the layers that own other asset types register theirs
// ("image", "atlas", "audio"). An entry of a kind nobody registered loads as a TextAsset, so
// tools can read every bundle.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/asset.h"

namespace skald::engine {

class DecodedAsset {
 public:
  virtual ~DecodedAsset() = default;
  // Main thread; called at most once.
  virtual std::shared_ptr<Asset> Create(std::string name) = 0;
};

// Any thread. Null with `error` set when the bytes are not of the kind.
using AssetDecoder =
    std::function<std::unique_ptr<DecodedAsset>(std::string raw, std::string* error)>;

class AssetKinds {
 public:
  // Adds or replaces a kind; thread-safe, best done at start.
  static void Register(const std::string& kind, AssetDecoder decoder);
  static bool IsRegistered(std::string_view kind);
  // Decodes with the kind's decoder (a TextAsset for unknown kinds).
  static std::unique_ptr<DecodedAsset> Decode(std::string_view kind, std::string raw,
                                              std::string* error);
};

// The stored form of an "atlas" entry (docs/bundle-format.md): u32 PNG length (little-endian),
// the PNG, then one "name x y width height" line per sprite.
std::string EncodeAtlas(std::string_view png, std::string_view sprite_lines);

}  // namespace skald::engine

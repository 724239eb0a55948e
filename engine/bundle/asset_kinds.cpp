// The asset kind registry and the built-in kinds.
#include "engine/bundle/asset_kinds.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/bundle/bundle_manifest.h"
#include "util/text.h"

namespace skald::engine {
namespace {

// Turns the stored bytes of a bundle entry into a decoded value through a process-wide table of
// decoders keyed by kind. Decode looks the decoder up and runs it, and the value it yields keeps
// the data until Create moves it into the asset. One mutex guards the table, which starts with two
// kinds and grows through Register.
class DecodedText final : public DecodedAsset {
 public:
  explicit DecodedText(std::string bytes) : bytes_(std::move(bytes)) {}
  std::shared_ptr<Asset> Create(std::string name) override {
    // The bytes are moved out, not copied, which is why Create may run only once.
    return std::make_shared<TextAsset>(std::move(name), std::move(bytes_));
  }

 private:
  std::string bytes_;
};

class DecodedManifest final : public DecodedAsset {
 public:
  explicit DecodedManifest(std::vector<AssetBundleManifest::Bundle> bundles)
      : bundles_(std::move(bundles)) {}
  std::shared_ptr<Asset> Create(std::string name) override {
    return std::make_shared<AssetBundleManifest>(std::move(name), std::move(bundles_));
  }

 private:
  std::vector<AssetBundleManifest::Bundle> bundles_;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, AssetDecoder> decoders;
  Registry() {
    decoders["text"] = [](std::string raw, std::string*) -> std::unique_ptr<DecodedAsset> {
      return std::make_unique<DecodedText>(std::move(raw));
    };
    decoders["manifest"] = [](std::string raw,
                              std::string* error) -> std::unique_ptr<DecodedAsset> {
      // A refused manifest ends here as null, with the message ParseText put in error.
      auto bundles = AssetBundleManifest::ParseText(raw, error);
      if (!bundles) return nullptr;
      return std::make_unique<DecodedManifest>(std::move(*bundles));
    };
  }
};

Registry& registry() {
  // Built on first use, and C++ makes that initialisation thread-safe, so the built-in kinds are
  // present before any lookup.
  static Registry r;
  return r;
}

}  // namespace

void AssetKinds::Register(const std::string& kind, AssetDecoder decoder) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.decoders[kind] = std::move(decoder);
}

bool AssetKinds::IsRegistered(std::string_view kind) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.decoders.count(std::string(kind)) != 0;
}

std::unique_ptr<DecodedAsset> AssetKinds::Decode(std::string_view kind, std::string raw,
                                                 std::string* error) {
  // Copied under the lock and run after its release, so a slow decode does not hold up other
  // threads and Register may replace the kind meanwhile.
  AssetDecoder decoder;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.decoders.find(std::string(kind));
    if (it != r.decoders.end()) decoder = it->second;
  }
  // Also taken when an empty function was registered for the kind.
  if (!decoder) return std::make_unique<DecodedText>(std::move(raw));
  try {
    return decoder(std::move(raw), error);
  } catch (const std::exception& e) {
    // A decoder's exception must not reach a background thread's loop.
    if (error) *error = std::string("decoder failed: ") + e.what();
    return nullptr;
  }
}

std::string EncodeAtlas(std::string_view png, std::string_view sprite_lines) {
  std::string out;
  const uint32_t n = static_cast<uint32_t>(png.size());
  // Lowest byte first: a 300-byte PNG gets the prefix 2c 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  out.append(png);
  out.append(sprite_lines);
  return out;
}

}  // namespace skald::engine

// The audio asset kind.
#include "media/audio_assets.h"

#include "engine/audio/audio_clip.h"
#include "engine/bundle/asset_kinds.h"

namespace skald {
namespace {

// Turns an audio bundle entry into a clip in two steps: the registered function decodes the raw
// bytes into float samples, and the DecodedClip it returns builds the AudioClip once the asset's
// name is given. A failed decode returns null, with the error text left to DecodePcm.
class DecodedClip final : public engine::DecodedAsset {
 public:
  DecodedClip(int frequency, int channels, std::vector<float> samples)
      : frequency_(frequency), channels_(channels), samples_(std::move(samples)) {}
  std::shared_ptr<engine::Asset> Create(std::string name) override {
    // Moves the samples out, so a second Create on the same object would not get them again.
    return std::make_shared<engine::AudioClip>(std::move(name), frequency_, channels_,
                                               std::move(samples_));
  }

 private:
  int frequency_, channels_;
  std::vector<float> samples_;
};

}  // namespace

void RegisterAudioAssetKind() {
  engine::AssetKinds::Register(
      "audio", [](std::string raw, std::string* error) -> std::unique_ptr<engine::DecodedAsset> {
        int frequency = 0, channels = 0;
        std::vector<float> samples;
        std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
        if (!engine::AudioClip::DecodePcm(bytes, "", &frequency, &channels, &samples, error))
          return nullptr;
        return std::make_unique<DecodedClip>(frequency, channels, std::move(samples));
      });
}

}  // namespace skald

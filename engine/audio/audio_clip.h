// Audio clips: decoded PCM samples, interleaved, as floats in -1 .. 1.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/asset.h"

namespace skald::engine {

class AudioClip final : public Asset {
 public:
  AudioClip(std::string name, int frequency, int channels, std::vector<float> samples)
      : frequency_(frequency), channels_(channels), samples_(std::move(samples)) {
    SetName(std::move(name));
  }
  const char* typeName() const override { return "AudioClip"; }
  int frequency() const { return frequency_; }
  int channels() const { return channels_; }
  const std::vector<float>& samples() const { return samples_; }
  // Sample frames (one sample per channel each).
  int64_t frames() const {
    return channels_ > 0 ? static_cast<int64_t>(samples_.size()) / channels_ : 0;
  }
  float length() const {
    return frequency_ > 0 ? static_cast<float>(frames()) / static_cast<float>(frequency_) : 0.0f;
  }
  // True when the clip can be played: a positive rate, one or two channels, whole frames.
  bool playable() const {
    return frequency_ > 0 && (channels_ == 1 || channels_ == 2) && !samples_.empty() &&
           samples_.size() % static_cast<size_t>(channels_) == 0;
  }

  // Decodes WAV, Ogg Vorbis or FLAC bytes. Null with `error` set when the bytes are not audio,
  // hold more than two channels, or would decode to more than kMaxSamples samples.
  static std::shared_ptr<AudioClip> Decode(std::string name, std::span<const uint8_t> bytes,
                                           std::string* error);
  static constexpr int64_t kMaxSamples = int64_t(1) << 26;  // 256 MiB of floats
  // The same decoding without making the clip (an engine object): callable from any thread.
  static bool DecodePcm(std::span<const uint8_t> bytes, const std::string& name, int* frequency,
                        int* channels, std::vector<float>* samples, std::string* error);

  // A mono sine tone (tests, demos and benchmarks).
  static std::shared_ptr<AudioClip> Sine(std::string name, float hz, float seconds,
                                         int frequency = 44100, float amplitude = 0.5f);

 private:
  int frequency_;
  int channels_;
  std::vector<float> samples_;
};

}  // namespace skald::engine

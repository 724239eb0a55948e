// Audio clips and sources as the boot's movie sound track needs them.
#pragma once

#include <vector>

#include "engine/asset.h"
#include "engine/game_object.h"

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
  float length() const {
    return frequency_ > 0 && channels_ > 0
               ? float(samples_.size()) / float(channels_) / float(frequency_)
               : 0.0f;
  }

 private:
  int frequency_;
  int channels_;
  std::vector<float> samples_;
};

class AudioSource final : public Behaviour {
 public:
  AudioClip* clip() const { return clip_.get(); }
  void SetClip(AudioClip* clip) { clip_ = clip; }
  float volume() const { return volume_; }
  void SetVolume(float v) { volume_ = v < 0 ? 0 : (v > 1 ? 1 : v); }
  bool loop() const { return loop_; }
  void SetLoop(bool v) { loop_ = v; }
  void Play() { playing_ = clip_.get() != nullptr; }
  void Stop() { playing_ = false; }
  bool isPlaying() const { return playing_; }

 private:
  Ref<AudioClip> clip_;
  float volume_ = 1;
  bool loop_ = false;
  bool playing_ = false;
};

}  // namespace skald::engine

// The mixer: once per frame, after every update, it mixes the sample frames of that frame's
// unscaled time (the fraction of a frame carried over to the next) from every sounding source
// into stereo and hands them to the sink. Without a sink the sources still advance.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_sink.h"
#include "engine/math.h"
#include "engine/object.h"

namespace skald::engine {

class AudioSource;
class AudioListener;

class AudioMixer {
 public:
  static constexpr int kChannels = 2;
  static AudioMixer& Instance();

  int sampleRate() const { return rate_; }
  // Takes effect for what is mixed from now on.
  void SetSampleRate(int rate);

  // Replaces the sink (the old one is closed, a close failure logged).
  void SetSink(std::unique_ptr<AudioSink> sink);
  // Closes and drops the sink; false with `error` set when closing failed.
  bool CloseSink(std::string* error);
  AudioSink* sink() const { return sink_.get(); }

  // Sample frames mixed since the process started: the frame at which a source played now
  // begins.
  int64_t position() const { return position_; }
  // Mixes `seconds` of output (plus the carried fraction of a frame).
  void MixSeconds(double seconds);
  // Mixes exactly `frames` frames.
  void MixFrames(int64_t frames);

  // Makes sure the current frame loop mixes every frame; sources call it when they start.
  void EnsureAttached();

  size_t sourceCount() const { return sources_.size(); }
  Vec3 listenerPosition() const;

  // Forgets sources, listener, sink and position (tests).
  void Reset();

 private:
  friend class AudioSource;
  friend class AudioListener;
  void Add(AudioSource* source);
  void Remove(AudioSource* source);
  void SetListener(AudioListener* listener);
  void DropListener(AudioListener* listener);

  int rate_ = 44100;
  int64_t position_ = 0;
  double carry_ = 0;
  double last_time_ = 0;
  std::vector<AudioSource*> sources_;
  std::vector<AudioListener*> listeners_;  // enabled ones, most recent last
  std::unique_ptr<AudioSink> sink_;
  std::vector<float> block_;
  std::weak_ptr<int> attached_;  // alive while the frame loop holds the mixing hook
};

}  // namespace skald::engine

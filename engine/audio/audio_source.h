// Audio sources and the listener. A source plays one clip through the mixer; its start, pause
// and end fall on exact sample frames of the mixer's output.
#pragma once

#include <cstdint>

#include "engine/audio/audio_clip.h"
#include "engine/game_object.h"

namespace skald::engine {

enum class AudioSourceState {
  Stopped,    // never played, stopped, or at the end of a clip that does not loop
  Scheduled,  // started with a delay that has not run out yet
  Playing,
  Paused,
};

class AudioSource final : public Behaviour {
 public:
  AudioSource();
  ~AudioSource() override;

  AudioClip* clip() const { return clip_.get(); }
  // A new clip stops what was sounding.
  void SetClip(AudioClip* clip);

  float volume() const { return volume_; }
  void SetVolume(float v);  // limited to 0 .. 1; a non-finite value counts as 0
  bool loop() const { return loop_; }
  void SetLoop(bool v) { loop_ = v; }
  // 0: plain 2D; 1: fully attenuated by the distance to the listener.
  float spatialBlend() const { return spatial_blend_; }
  void SetSpatialBlend(float v);
  // Linear roll-off: full volume up to minDistance, silent from maxDistance on. Negative or
  // non-finite values count as 0; a maximum below the minimum acts as the minimum.
  float minDistance() const { return min_distance_; }
  float maxDistance() const { return max_distance_; }
  void SetMinDistance(float d);
  void SetMaxDistance(float d);
  // The distance factor of the roll-off at `distance` (1 .. 0).
  float Attenuation(float distance) const;

  // Starts the clip from its beginning in the mixer's next block.
  void Play() { PlayDelayed(0); }
  // Starts the clip `seconds` later, to the sample frame.
  void PlayDelayed(double seconds);
  // Only a scheduled or playing source pauses; the rest of its delay or its place is kept.
  void Pause();
  // Only a paused source resumes.
  void UnPause();
  void Stop();

  AudioSourceState state() const { return state_; }
  // Scheduled or playing (a paused source is not playing).
  bool isPlaying() const {
    return state_ == AudioSourceState::Scheduled || state_ == AudioSourceState::Playing;
  }
  bool isPaused() const { return state_ == AudioSourceState::Paused; }
  // Place in the clip, in the clip's sample frames.
  int64_t timeSamples() const { return static_cast<int64_t>(position_); }
  // Mixer frame at which a scheduled play begins.
  int64_t scheduledStart() const { return start_frame_; }

 protected:
  void OnDisable() override { Stop(); }

 private:
  friend class AudioMixer;
  // Adds this source's part of the block [block_start, block_start + frames) to `out`
  // (interleaved stereo at `rate`), with `gain` already including distance.
  void MixInto(float* out, int64_t frames, int64_t block_start, int rate, float gain);

  Ref<AudioClip> clip_;
  float volume_ = 1;
  bool loop_ = false;
  float spatial_blend_ = 0;
  float min_distance_ = 1;
  float max_distance_ = 500;
  AudioSourceState state_ = AudioSourceState::Stopped;
  int64_t start_frame_ = 0;   // mixer frame of the start, while scheduled
  int64_t paused_delay_ = 0;  // frames of delay left when paused while scheduled
  bool paused_scheduled_ = false;
  double position_ = 0;  // clip frames
};

// Where the sound is heard from; the most recently enabled listener counts.
class AudioListener final : public Behaviour {
 public:
  ~AudioListener() override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace skald::engine

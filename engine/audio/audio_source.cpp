// Audio sources and the listener.
#include "engine/audio/audio_source.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_mixer.h"

namespace skald::engine {
namespace {

// The setters filter through this first because std::clamp hands a NaN back unchanged and std::max
// would let infinity through.
float Finite0(float v) {
  return std::isfinite(v) ? v : 0.0f;
}

}  // namespace

// The mixer keeps a plain pointer from here until the destructor removes it, whether or not the
// source ever plays.
AudioSource::AudioSource() {
  AudioMixer::Instance().Add(this);
}

AudioSource::~AudioSource() {
  AudioMixer::Instance().Remove(this);
}

void AudioSource::SetClip(AudioClip* clip) {
  if (clip_.get() == clip) return;
  // The place is counted in the old clip's frames, so it must be rewound before the swap.
  Stop();
  clip_ = clip;
}

void AudioSource::SetVolume(float v) {
  volume_ = std::clamp(Finite0(v), 0.0f, 1.0f);
}

void AudioSource::SetSpatialBlend(float v) {
  spatial_blend_ = std::clamp(Finite0(v), 0.0f, 1.0f);
}

void AudioSource::SetMinDistance(float d) {
  min_distance_ = std::max(0.0f, Finite0(d));
}

void AudioSource::SetMaxDistance(float d) {
  max_distance_ = std::max(0.0f, Finite0(d));
}

// With the default 1 and 500, a distance of 250.5 gives 1 - 249.5 / 499 = 0.5. When both limits
// are equal, one of the early returns answers, so the division never sees zero.
float AudioSource::Attenuation(float distance) const {
  float lo = min_distance_;
  float hi = std::max(lo, max_distance_);
  if (!(distance > lo)) return 1.0f;  // also a NaN distance
  if (distance >= hi) return 0.0f;
  return 1.0f - (distance - lo) / (hi - lo);
}

void AudioSource::PlayDelayed(double seconds) {
  AudioMixer& mixer = AudioMixer::Instance();
  mixer.EnsureAttached();
  if (!clip_) {
    state_ = AudioSourceState::Stopped;
    return;
  }
  double delay = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
  // The delay becomes an absolute mixer frame at the present rate: 0.25 s at 44100 is 11025 frames
  // past the mixer's position. A later rate change does not move it.
  start_frame_ = mixer.position() + static_cast<int64_t>(std::llround(delay * mixer.sampleRate()));
  position_ = 0;
  paused_scheduled_ = false;
  state_ = AudioSourceState::Scheduled;
}

void AudioSource::Pause() {
  if (!isPlaying()) return;
  paused_scheduled_ = state_ == AudioSourceState::Scheduled;
  // The mixer's position runs on during the pause, so the delay is kept as a remainder. A start at
  // 10000 paused at 4096 leaves 5904 frames; resumed at 20480, it begins at 26384.
  if (paused_scheduled_)
    paused_delay_ = std::max<int64_t>(0, start_frame_ - AudioMixer::Instance().position());
  state_ = AudioSourceState::Paused;
}

void AudioSource::UnPause() {
  if (state_ != AudioSourceState::Paused) return;
  AudioMixer& mixer = AudioMixer::Instance();
  mixer.EnsureAttached();
  if (paused_scheduled_) {
    start_frame_ = mixer.position() + paused_delay_;
    state_ = AudioSourceState::Scheduled;
  } else {
    state_ = AudioSourceState::Playing;
  }
  paused_scheduled_ = false;
}

void AudioSource::Stop() {
  state_ = AudioSourceState::Stopped;
  position_ = 0;
  paused_scheduled_ = false;
}

// Settles the state first, then adds to `out` rather than overwriting it, since all sources share
// the block. The sum is not limited here.
void AudioSource::MixInto(float* out, int64_t frames, int64_t block_start, int rate, float gain) {
  int64_t offset = 0;
  if (state_ == AudioSourceState::Scheduled) {
    if (start_frame_ >= block_start + frames) return;
    // Frames of the block to leave untouched before the start: a start at 10000 in a block from
    // 8192 gives 1808. A start already passed gives 0.
    offset = std::max<int64_t>(0, start_frame_ - block_start);
    state_ = AudioSourceState::Playing;
    position_ = 0;
  } else if (state_ != AudioSourceState::Playing) {
    return;
  }
  const AudioClip* clip = clip_.get();
  // Beyond this check the clip has one or two channels and at least one frame; the loops below
  // rely on that, as an empty looping clip would never use up the block.
  if (!clip || !clip->playable()) {
    Stop();
    return;
  }
  const float* data = clip->samples().data();
  const int ch = clip->channels();
  const int64_t length = clip->frames();
  // Clip frames per output frame: a 22050 Hz clip mixed at 44100 advances by 0.5.
  const double step = static_cast<double>(clip->frequency()) / rate;
  float* o = out + offset * AudioMixer::kChannels;
  if (step == 1.0) {
    // Same rate: whole frames, copied.
    int64_t pos = static_cast<int64_t>(position_);
    int64_t left = frames - offset;
    while (left > 0) {
      int64_t n = std::min(left, length - pos);
      // At zero gain only the adding is skipped; the place still advances, so a muted source stays
      // in time.
      if (gain > 0) {
        const float* s = data + pos * ch;
        if (ch == 1) {
          for (int64_t i = 0; i < n; ++i) {
            float v = s[i] * gain;
            o[2 * i] += v;
            o[2 * i + 1] += v;
          }
        } else {
          // Stereo clips are interleaved like the output, so one run over 2 * n samples serves
          // both channels.
          for (int64_t i = 0; i < 2 * n; ++i) o[i] += s[i] * gain;
        }
      }
      o += 2 * n;
      left -= n;
      pos += n;
      if (pos >= length) {
        if (!loop_) {
          Stop();
          return;
        }
        pos = 0;
      }
    }
    position_ = static_cast<double>(pos);
    return;
  }
  // Another rate: linear interpolation between neighbouring frames.
  double pos = position_;
  for (int64_t i = offset; i < frames; ++i) {
    int64_t i0 = static_cast<int64_t>(pos);
    int64_t i1 = i0 + 1;
    float frac = static_cast<float>(pos - static_cast<double>(i0));
    // The last frame blends into the first when looping, and towards silence otherwise.
    bool has_next = i1 < length || loop_;
    if (i1 >= length) i1 = 0;
    for (int c = 0; c < 2; ++c) {
      int src_c = ch == 1 ? 0 : c;
      float a = data[i0 * ch + src_c];
      float b = has_next ? data[i1 * ch + src_c] : 0.0f;
      o[c] += (a + (b - a) * frac) * gain;
    }
    o += 2;
    pos += step;
    if (pos >= static_cast<double>(length)) {
      if (!loop_) {
        Stop();
        return;
      }
      // Keeps the fraction past the end, so loops do not drift: 100.5 in a 100-frame clip
      // continues at 0.5. fmod also covers a step longer than the whole clip.
      pos = std::fmod(pos, static_cast<double>(length));
    }
  }
  position_ = pos;
}

// Dropping a listener that is not registered changes nothing, so this is harmless after OnDisable.
AudioListener::~AudioListener() {
  AudioMixer::Instance().DropListener(this);
}

// Enabling puts this listener last, where the mixer looks; disabling it hands the role back to the
// one enabled before it.
void AudioListener::OnEnable() {
  AudioMixer::Instance().SetListener(this);
}

void AudioListener::OnDisable() {
  AudioMixer::Instance().DropListener(this);
}

}  // namespace skald::engine

// The mixer and its frame hook.
#include "engine/audio/audio_mixer.h"

#include <algorithm>
#include <cmath>

#include "engine/application.h"
#include "engine/audio/audio_source.h"
#include "engine/log.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {
constexpr int64_t kBlockFrames = 4096;
}

AudioMixer& AudioMixer::Instance() {
  static AudioMixer* mixer = new AudioMixer();  // outlives the sources of static objects
  return *mixer;
}

void AudioMixer::SetSampleRate(int rate) {
  if (rate >= 8000 && rate <= 192000) rate_ = rate;
}

void AudioMixer::SetSink(std::unique_ptr<AudioSink> sink) {
  std::string error;
  if (!CloseSink(&error)) EngineLog::Error("Audio output: " + error);
  sink_ = std::move(sink);
}

bool AudioMixer::CloseSink(std::string* error) {
  if (!sink_) return true;
  auto sink = std::move(sink_);
  return sink->Close(error);
}

void AudioMixer::MixSeconds(double seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  carry_ += seconds * rate_;
  // Sums of frame times are a hair short of whole frames now and then; do not lose one to it.
  double whole = std::floor(carry_ + 1e-6);
  carry_ -= whole;
  MixFrames(static_cast<int64_t>(whole));
}

Vec3 AudioMixer::listenerPosition() const {
  if (listeners_.empty()) return {};
  return listeners_.back()->transform()->position();
}

void AudioMixer::MixFrames(int64_t frames) {
  while (frames > 0) {
    int64_t n = std::min(frames, kBlockFrames);
    block_.assign(static_cast<size_t>(n * kChannels), 0.0f);
    Vec3 ear = listenerPosition();
    for (size_t i = 0; i < sources_.size(); ++i) {
      AudioSource* s = sources_[i];
      if (!s->isPlaying() || s->destroyed()) continue;
      float gain = s->volume();
      if (s->spatialBlend() > 0) {
        float d = (s->transform()->position() - ear).magnitude();
        float blend = s->spatialBlend();
        gain *= (1.0f - blend) + blend * s->Attenuation(d);
      }
      s->MixInto(block_.data(), n, position_, rate_, gain);
    }
    if (sink_) sink_->Write(block_);
    position_ += n;
    frames -= n;
  }
}

void AudioMixer::EnsureAttached() {
  if (!attached_.expired()) return;
  Runtime* rt = Runtime::Current();
  if (!rt) return;
  auto token = std::make_shared<int>(0);
  attached_ = token;
  last_time_ = Time::unscaledTime();
  // Before the updates: a frame's block covers the time since the previous frame, so a sound
  // started in a frame begins at that frame's time.
  rt->AddHook(Runtime::Phase::BeforeUpdate, [this, token] {
    double now = Time::unscaledTime();
    double dt = now - last_time_;
    last_time_ = now;
    MixSeconds(dt);
  });
}

void AudioMixer::Reset() {
  std::string ignored;
  CloseSink(&ignored);
  position_ = 0;
  carry_ = 0;
  last_time_ = Time::unscaledTime();
}

void AudioMixer::Add(AudioSource* source) {
  sources_.push_back(source);
}

void AudioMixer::Remove(AudioSource* source) {
  std::erase(sources_, source);
}

void AudioMixer::SetListener(AudioListener* listener) {
  std::erase(listeners_, listener);
  listeners_.push_back(listener);
}

void AudioMixer::DropListener(AudioListener* listener) {
  std::erase(listeners_, listener);
}

}  // namespace skald::engine

// Video clips and the video player. Headless: a clip has a known length and playing it
// takes that long on the game clock; nothing is decoded.
#pragma once

#include "engine/asset.h"
#include "engine/game_object.h"

namespace skald::engine {

class VideoClip final : public Asset {
 public:
  VideoClip(std::string name, double length) : length_(length) { SetName(std::move(name)); }
  const char* typeName() const override { return "VideoClip"; }
  double length() const { return length_; }

 private:
  double length_;
};

class VideoPlayer final : public Behaviour {
 public:
  VideoClip* clip() const { return clip_.get(); }
  void SetClip(VideoClip* clip) {
    clip_ = clip;
    prepared_ = false;
  }
  // Preparing finishes in the next frame.
  void Prepare() { preparing_ = clip_.get() != nullptr; }
  bool isPrepared() const { return prepared_; }
  void Play();
  void Stop() { playing_ = false; }
  bool isPlaying() const { return playing_; }
  double time() const { return position_; }
  double length() const { return clip_ ? clip_->length() : 0.0; }

 protected:
  void Update() override;

 private:
  Ref<VideoClip> clip_;
  bool preparing_ = false;
  bool prepared_ = false;
  bool playing_ = false;
  double position_ = 0;
};

}  // namespace skald::engine

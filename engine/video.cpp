// Headless video player.
#include "engine/video.h"

#include "engine/application.h"

namespace skald::engine {

void VideoPlayer::Play() {
  if (!clip_) return;
  playing_ = true;
  position_ = 0;
}

// The frame that finishes preparing returns early, so position_ first advances one frame later,
// even when Play was called before that.
void VideoPlayer::Update() {
  if (preparing_) {
    preparing_ = false;
    prepared_ = clip_.get() != nullptr;
    return;
  }
  if (!playing_) return;
  position_ += Time::deltaTime();
  if (position_ >= length()) playing_ = false;
}

}  // namespace skald::engine

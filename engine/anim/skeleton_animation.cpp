// Skeletal animation playback state.
#include "engine/anim/skeleton_animation.h"

#include "engine/application.h"

namespace skald::engine {

TrackEntry* AnimationState::SetAnimation(int trackIndex, std::string_view animationName,
                                         bool loop) {
  if (trackIndex < 0) return nullptr;
  if (static_cast<size_t>(trackIndex) >= tracks_.size()) tracks_.resize(trackIndex + 1);
  tracks_[trackIndex] = std::make_unique<TrackEntry>(trackIndex, std::string(animationName), loop);
  return tracks_[trackIndex].get();
}

TrackEntry* AnimationState::GetCurrent(int trackIndex) const {
  if (trackIndex < 0 || static_cast<size_t>(trackIndex) >= tracks_.size()) return nullptr;
  return tracks_[trackIndex].get();
}

void AnimationState::ClearTrack(int trackIndex) {
  if (trackIndex < 0 || static_cast<size_t>(trackIndex) >= tracks_.size()) return;
  tracks_[trackIndex].reset();
  while (!tracks_.empty() && !tracks_.back()) tracks_.pop_back();
}

void AnimationState::ClearTracks() {
  tracks_.clear();
}

void AnimationState::Update(float delta) {
  for (auto& t : tracks_) {
    if (t) t->SetTrackTime(t->trackTime() + delta * time_scale_ * t->timeScale());
  }
}

const std::string& SkeletonAnimation::AnimationName() const {
  static const std::string kNone;
  const TrackEntry* e = state_.GetCurrent(0);
  return e ? e->animationName() : kNone;
}

void SkeletonAnimation::SetAnimationName(std::string_view name) {
  if (name == AnimationName()) return;
  if (name.empty()) {
    state_.ClearTrack(0);
    return;
  }
  state_.SetAnimation(0, name, loop_);
}

void SkeletonAnimation::Update() {
  state_.Update(Time::deltaTime() * time_scale_);
}

}  // namespace skald::engine

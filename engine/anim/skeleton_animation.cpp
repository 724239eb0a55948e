// Skeletal animation playback state.
#include "engine/anim/skeleton_animation.h"

#include "engine/application.h"

namespace skald::engine {

// Plays named animations on numbered tracks and turns the result into a mesh. Each frame the
// component advances its tracks, puts the skeleton back in its setup pose, applies the tracks in
// ascending order, updates the world transforms and rebuilds the mesh. Unused track slots are null
// and are skipped. The playback state holds a plain pointer to the skeleton data, so the
// component's asset must outlive its use.
TrackEntry* AnimationState::SetAnimation(int trackIndex, std::string_view animationName,
                                         bool loop) {
  if (trackIndex < 0) return nullptr;
  // Starting track 2 on an empty list makes three slots, with 0 and 1 null.
  if (static_cast<size_t>(trackIndex) >= tracks_.size()) tracks_.resize(trackIndex + 1);
  tracks_[trackIndex] = std::make_unique<TrackEntry>(trackIndex, std::string(animationName), loop);
  if (data_) {
    if (const Animation* a = data_->FindAnimation(animationName))
      tracks_[trackIndex]->SetAnimationEnd(a->duration);
  }
  return tracks_[trackIndex].get();
}

TrackEntry* AnimationState::GetCurrent(int trackIndex) const {
  if (trackIndex < 0 || static_cast<size_t>(trackIndex) >= tracks_.size()) return nullptr;
  return tracks_[trackIndex].get();
}

void AnimationState::ClearTrack(int trackIndex) {
  if (trackIndex < 0 || static_cast<size_t>(trackIndex) >= tracks_.size()) return;
  // Empty slots at the end are then removed, which keeps the track count one past the highest used
  // track.
  tracks_[trackIndex].reset();
  while (!tracks_.empty() && !tracks_.back()) tracks_.pop_back();
}

void AnimationState::ClearTracks() {
  tracks_.clear();
}

void AnimationState::Update(float delta) {
  for (auto& t : tracks_) {
    // A delta of 0.1 with scales 2 and 1.5 adds 0.3 seconds; the time is not wrapped at the
    // animation's end.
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

void AnimationState::Apply(Skeleton& skeleton) const {
  for (auto& t : tracks_) {
    if (!t) continue;
    if (const Animation* a = skeleton.data().FindAnimation(t->animationName()))
      skeleton.ApplyAnimation(*a, t->trackTime(), t->loop());
  }
}

void SkeletonAnimation::SetSkeletonDataAsset(std::shared_ptr<SkeletonDataAsset> asset) {
  asset_ = std::move(asset);
  skeleton_.reset();
  // Cleared before the early return, so an asset without data leaves no pointer to the previous
  // data.
  state_.SetData(nullptr);
  if (!asset_ || !asset_->GetSkeletonData()) return;
  // The skeleton shares its data with the asset, which keeps it alive.
  std::shared_ptr<SkeletonData> data(asset_, asset_->GetSkeletonData());
  skeleton_ = std::make_unique<Skeleton>(data);
  // Lengths are looked up when an animation starts, so entries already playing keep theirs.
  state_.SetData(data.get());
  if (!filter_) {
    filter_ = GetComponent<MeshFilter>();
    if (!filter_) filter_ = gameObject()->AddComponent<MeshFilter>();
  }
  if (!renderer_) {
    renderer_ = GetComponent<MeshRenderer>();
    if (!renderer_) renderer_ = gameObject()->AddComponent<MeshRenderer>();
  }
  ApplyPose();
}

void SkeletonAnimation::ApplyPose() {
  if (!skeleton_) return;
  // Tracks are applied over the current pose, so without this reset the previous frame's pose
  // would carry over.
  skeleton_->SetBonesToSetupPose();
  state_.Apply(*skeleton_);
  skeleton_->UpdateWorldTransform();
  MeshFilter* f = filter_.get();
  MeshRenderer* r = renderer_.get();
  if (!f || !r) return;
  BuildSkeletonMesh(*skeleton_, asset_->scale(), *f->mesh(), materials_);
  if (r->sharedMaterials() != materials_) r->SetSharedMaterials(materials_);
}

void SkeletonAnimation::Update() {
  state_.Update(Time::deltaTime() * time_scale_);
  ApplyPose();
}

}  // namespace skald::engine

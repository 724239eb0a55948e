// Skeletal animation playback state: per track, the animation that plays and whether it loops.
//
// Without skeleton data an animation's length is 0 unless set on its entry, so a "once" entry
// is complete as soon as it has been updated. With skeleton data (SetSkeletonDataAsset) entries
// take the animations' lengths, and the component poses its skeleton from its tracks every
// frame and writes the pose into the mesh of its object.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/game_object.h"
#include "engine/render/renderer.h"
#include "engine/skeleton/skeleton.h"

namespace skald::engine {

// One animation playing on one track.
class TrackEntry {
 public:
  TrackEntry(int trackIndex, std::string animationName, bool loop)
      : track_index_(trackIndex), animation_name_(std::move(animationName)), loop_(loop) {}

  int trackIndex() const { return track_index_; }
  const std::string& animationName() const { return animation_name_; }
  bool loop() const { return loop_; }
  void SetLoop(bool loop) { loop_ = loop; }
  // Seconds this entry has played (scaled by the state's and the entry's time scales).
  float trackTime() const { return track_time_; }
  void SetTrackTime(float t) { track_time_ = t; }
  // Length of the animation in seconds.
  float animationEnd() const { return animation_end_; }
  void SetAnimationEnd(float seconds) { animation_end_ = seconds; }
  float timeScale() const { return time_scale_; }
  void SetTimeScale(float s) { time_scale_ = s; }
  // A "once" entry that has played to its end; looping entries never complete.
  bool IsComplete() const { return !loop_ && track_time_ >= animation_end_; }

 private:
  int track_index_;
  std::string animation_name_;
  bool loop_;
  float track_time_ = 0;
  float animation_end_ = 0;
  float time_scale_ = 1;
};

class AnimationState {
 public:
  // Starts `animationName` on `trackIndex` (0 or more), replacing what played there. Answers
  // the new entry, valid until the track is set or cleared again; null for a negative track.
  TrackEntry* SetAnimation(int trackIndex, std::string_view animationName, bool loop);
  // What plays on the track, or null.
  TrackEntry* GetCurrent(int trackIndex) const;
  void ClearTrack(int trackIndex);
  void ClearTracks();
  // Advances every track by `delta` seconds times the time scales.
  void Update(float delta);
  // One past the highest track index in use.
  int tracksCount() const { return static_cast<int>(tracks_.size()); }

  float timeScale() const { return time_scale_; }
  void SetTimeScale(float s) { time_scale_ = s; }

  // Where animation lengths come from (null: none).
  void SetData(const SkeletonData* data) { data_ = data; }
  // Poses `skeleton` from every track's animation at its track time, over its current pose.
  void Apply(Skeleton& skeleton) const;

 private:
  const SkeletonData* data_ = nullptr;
  std::vector<std::unique_ptr<TrackEntry>> tracks_;
  float time_scale_ = 1;
};

// The component on a skeletal character: its playback state, advanced every frame.
class SkeletonAnimation : public Behaviour {
 public:
  AnimationState& state() { return state_; }
  const AnimationState& state() const { return state_; }

  // The animation playing on track 0 ("" when none).
  const std::string& AnimationName() const;
  // Starts `name` on track 0 with the component's `loop` setting, unless it already plays
  // there; an empty name clears track 0.
  void SetAnimationName(std::string_view name);
  bool loop() const { return loop_; }
  void SetLoop(bool loop) { loop_ = loop; }
  float timeScale() const { return time_scale_; }
  void SetTimeScale(float s) { time_scale_ = s; }

  // Gives the component its skeleton (in the setup pose, with the default skin) and a mesh
  // filter and renderer on its object to draw it.
  void SetSkeletonDataAsset(std::shared_ptr<SkeletonDataAsset> asset);
  SkeletonDataAsset* skeletonDataAsset() const { return asset_.get(); }
  Skeleton* skeleton() const { return skeleton_.get(); }
  // Poses the skeleton from the tracks and rebuilds the mesh now (done every frame).
  void ApplyPose();

 protected:
  void Update() override;

 private:
  std::shared_ptr<SkeletonDataAsset> asset_;
  std::unique_ptr<Skeleton> skeleton_;
  std::vector<std::shared_ptr<Material>> materials_;
  Ref<MeshFilter> filter_;
  Ref<MeshRenderer> renderer_;
  AnimationState state_;
  bool loop_ = false;
  float time_scale_ = 1;
};

}  // namespace skald::engine

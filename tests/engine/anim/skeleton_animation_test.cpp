// Tests of the skeletal-animation playback state and the animation controller parameters.
#include "engine/anim/skeleton_animation.h"

#include <gtest/gtest.h>

#include "engine/anim/animator.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

// Checks playback state without real skeleton data: animations are plain names, and tests set an
// entry's end time themselves where it matters. AnimationState keeps one entry per track index and
// advances the entries by the elapsed time. SkeletonAnimation drives track 0 of such a state from
// the runtime's steps, and Animator is tested as a store of named floats.
TEST(AnimationStateTest, TracksHoldTheirOwnEntries) {
  AnimationState state;
  EXPECT_EQ(state.GetCurrent(0), nullptr);
  EXPECT_EQ(state.SetAnimation(-1, "walk", true), nullptr);
  state.SetAnimation(2, "attack", false);
  state.SetAnimation(0, "walk", true);
  EXPECT_EQ(state.tracksCount(), 3);
  EXPECT_EQ(state.GetCurrent(1), nullptr);
  ASSERT_NE(state.GetCurrent(0), nullptr);
  EXPECT_EQ(state.GetCurrent(0)->animationName(), "walk");
  EXPECT_TRUE(state.GetCurrent(0)->loop());
  EXPECT_EQ(state.GetCurrent(2)->animationName(), "attack");
  state.ClearTrack(2);
  EXPECT_EQ(state.GetCurrent(2), nullptr);
  EXPECT_EQ(state.tracksCount(), 1);
}

TEST(AnimationStateTest, OnceEntriesCompleteAtTheirEndAndLoopingOnesNever) {
  AnimationState state;
  TrackEntry* once = state.SetAnimation(0, "jump", false);
  TrackEntry* loop = state.SetAnimation(1, "idle", true);
  once->SetAnimationEnd(0.5f);
  loop->SetAnimationEnd(0.5f);
  state.Update(0.25f);
  EXPECT_FALSE(once->IsComplete());
  state.SetTimeScale(2);
  // With the time scale at 2 this adds 0.25 * 2, so the entry stands at 0.25 + 0.5 = 0.75, past
  // its end at 0.5. The looping entry has passed the same end and still does not count as
  // complete.
  state.Update(0.25f);
  EXPECT_FLOAT_EQ(once->trackTime(), 0.75f);
  EXPECT_TRUE(once->IsComplete());
  EXPECT_FALSE(loop->IsComplete());
}

TEST(SkeletonAnimationTest, SettingTheSameNameDoesNotRestartIt) {
  Runtime rt;
  auto* go = GameObject::Create("hero");
  auto* skel = go->AddComponent<SkeletonAnimation>();
  EXPECT_EQ(skel->AnimationName(), "");
  skel->SetLoop(true);
  skel->SetAnimationName("walk");
  rt.Step(0.1);
  rt.Step(0.1);
  TrackEntry* entry = skel->state().GetCurrent(0);
  ASSERT_NE(entry, nullptr);
  EXPECT_NEAR(entry->trackTime(), 0.2f, 1e-5);
  skel->SetAnimationName("walk");
  // The same entry object is still there, so its 0.2 s of progress was kept; a different name
  // starts a new entry at 0.
  EXPECT_EQ(skel->state().GetCurrent(0), entry);
  skel->SetAnimationName("idle");
  EXPECT_EQ(skel->AnimationName(), "idle");
  EXPECT_FLOAT_EQ(skel->state().GetCurrent(0)->trackTime(), 0.0f);
  // An empty name stops the animation by clearing the track.
  skel->SetAnimationName("");
  EXPECT_EQ(skel->state().GetCurrent(0), nullptr);
}

TEST(AnimatorTest, FloatParametersByName) {
  Runtime rt;
  auto* animator = GameObject::Create("monster")->AddComponent<Animator>();
  EXPECT_FALSE(animator->HasParameter("velocityX"));
  EXPECT_EQ(animator->GetFloat("velocityX"), 0.0f);
  animator->SetFloat("velocityX", 1);
  animator->SetFloat("velocityX", 0.5f);
  EXPECT_TRUE(animator->HasParameter("velocityX"));
  EXPECT_EQ(animator->GetFloat("velocityX"), 0.5f);
  // The second SetFloat replaced the value under the same name instead of adding a parameter.
  EXPECT_EQ(animator->parameters().size(), 1u);
}

}  // namespace
}  // namespace skald::engine

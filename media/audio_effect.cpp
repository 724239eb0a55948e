// The sound player.
#include "media/audio_effect.h"

#include "media/audio_manager.h"

namespace skald {

// Runs one sound at a time through an engine source and reports its end from the frame loop.
// SetParm prepares a play, which then goes through BeginLoad and Play, or straight to Play when
// the clip is at hand. Stop and a failed load only mark the play finished; the next Update sees
// that and calls ReportEnd, which clears the play before running the callbacks. The token goes up
// whenever a play is replaced or ended, so a late clip can be recognised.
int32_t AudioEffect::NextUid() {
  static int32_t next = 0;
  return ++next;
}

void AudioEffect::Init(float volume, float minDistance, float maxDistance) {
  if (!adSource) adSource = gameObject()->AddComponent<engine::AudioSource>();
  adSource->SetVolume(volume);
  adSource->SetMinDistance(minDistance);
  adSource->SetMaxDistance(maxDistance);
  isDestroy = false;
}

void AudioEffect::SetParm(bool isLoop, bool is3D, engine::Vec3 pos, FinishCallback cbFinish,
                          std::string oKey, std::string path, bool bAttach) {
  isFinish = false;
  isActive = true;
  isPause = false;
  ++token_;
  ++use_;
  // Update treats Idle as ended, so Play or BeginLoad has to follow before the next Update, or the
  // play is reported as finished at once.
  state_ = AudioPlayState::Idle;
  cBackFinish = std::move(cbFinish);
  transform()->SetPosition(pos);
  if (adSource) {
    adSource->SetLoop(isLoop);
    adSource->SetSpatialBlend(is3D ? 1.0f : 0.0f);
  }
  audioPath = std::move(path);
  objKey = std::move(oKey);
  isAttach = bAttach;
}

AudioPlayState AudioEffect::state() const {
  // Only Playing is refined by asking the source, which knows whether the delay still runs or the
  // clip has run out; the other states are known here alone.
  if (state_ != AudioPlayState::Playing) return state_;
  if (!adSource) return AudioPlayState::Finished;
  switch (adSource->state()) {
    case engine::AudioSourceState::Scheduled:
      return AudioPlayState::Scheduled;
    case engine::AudioSourceState::Playing:
      return AudioPlayState::Playing;
    case engine::AudioSourceState::Paused:
      return AudioPlayState::Paused;
    case engine::AudioSourceState::Stopped:
      return AudioPlayState::Finished;
  }
  return AudioPlayState::Finished;
}

uint64_t AudioEffect::BeginLoad() {
  ++token_;
  if (adSource) adSource->Stop();
  clip_.reset();
  isPause = false;
  state_ = AudioPlayState::Loading;
  return token_;
}

void AudioEffect::FailLoad(uint64_t token) {
  // If BeginLoad answered 5 and a Stop has since made the token 6, a late FailLoad(5) changes
  // nothing.
  if (token != token_ || state_ != AudioPlayState::Loading) return;
  state_ = AudioPlayState::Finished;
}

void AudioEffect::Play(std::shared_ptr<engine::AudioClip> clip, float delay) {
  ++token_;
  isPause = false;
  if (!clip || !adSource) {
    state_ = AudioPlayState::Finished;
    return;
  }
  clip_ = std::move(clip);
  adSource->SetClip(clip_.get());
  adSource->PlayDelayed(delay);
  state_ = AudioPlayState::Playing;
}

void AudioEffect::Stop() {
  if (adSource) adSource->Stop();
  ++token_;  // a clip still loading for this play is dropped
  isPause = false;
  isFinish = true;
  state_ = AudioPlayState::Finished;
}

void AudioEffect::Pause() {
  if (!adSource || !adSource->isPlaying() || state_ != AudioPlayState::Playing) return;
  adSource->Pause();
  isPause = true;
  state_ = AudioPlayState::Paused;
}

void AudioEffect::Continue() {
  if (!isPause || state_ != AudioPlayState::Paused) return;
  isPause = false;
  state_ = AudioPlayState::Playing;
  if (adSource) adSource->UnPause();
}

void AudioEffect::SetAudioVolumn(float vol) {
  if (adSource) adSource->SetVolume(vol);
}

void AudioEffect::SetMaxDistance(float d) {
  if (adSource) adSource->SetMaxDistance(d);
}

void AudioEffect::SetMinDistance(float d) {
  if (adSource) adSource->SetMinDistance(d);
}

void AudioEffect::Update() {
  if (!isActive) return;
  bool ended = !adSource || isFinish;
  switch (state()) {
    case AudioPlayState::Loading:
    case AudioPlayState::Paused:
    case AudioPlayState::Scheduled:
    case AudioPlayState::Playing:
      break;
    case AudioPlayState::Idle:  // nothing was given to play
    case AudioPlayState::Finished:
      ended = true;
      break;
  }
  if (ended) ReportEnd();
}

void AudioEffect::ReportEnd() {
  // The play's state is taken and cleared first, so that either callback may start the next
  // play on this very player.
  isActive = false;
  isPause = false;
  state_ = AudioPlayState::Finished;
  ++token_;
  clip_.reset();
  if (adSource) adSource->SetClip(nullptr);
  BookkeepingCallback bookkeeping = std::move(cBackFinishCallback);
  cBackFinishCallback = nullptr;
  FinishCallback user = std::move(cBackFinish);
  cBackFinish = nullptr;
  // Copies, because a callback that sets up the next play on this player overwrites objKey and
  // audioPath.
  std::string key = objKey;
  std::string path = audioPath;
  // The manager lowers its counts and pools the player here, so a sound started by the caller's
  // callback can already reuse both.
  if (bookkeeping) bookkeeping(key, path, this);
  if (user) user();
}

void AudioEffect::OnDestroy() {
  // Set first: the bookkeeping run by ReportEnd below offers this player to the pool, which
  // refuses it by this flag.
  isDestroy = true;
  if (AudioManager* manager = AudioManager::Live()) manager->AudioEffectDestroyed(this);
  if (isActive) ReportEnd();
}

}  // namespace skald

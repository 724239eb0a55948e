// One sound player of the audio manager: an engine audio source on its own object and the
// bookkeeping that tells the manager, then the caller, when its sound has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/audio.h"
#include "engine/game_object.h"

namespace skald {

// Where one play stands. Only a play that has really run out (or was stopped) is finished: a
// paused play, or one whose clip is still loading, is not.
enum class AudioPlayState { Idle, Loading, Scheduled, Playing, Paused, Finished };

class AudioEffect : public engine::Behaviour {
 public:
  using FinishCallback = std::function<void()>;
  using BookkeepingCallback =
      std::function<void(const std::string& objKey, const std::string& path, AudioEffect* eff)>;

  void Init(float volume, float minDistance, float maxDistance);
  void SetParm(bool isLoop, bool is3D, engine::Vec3 pos, FinishCallback cbFinish, std::string oKey,
               std::string path, bool bAttach);
  // Plays `clip` after `delay` seconds; the effect keeps the clip alive while it sounds.
  void Play(std::shared_ptr<engine::AudioClip> clip, float delay);
  void Stop();
  void Pause();
  void Continue();
  void SetAudioVolumn(float vol);
  void SetMaxDistance(float d);
  void SetMinDistance(float d);

  const std::string& GetAudioPath() const { return audioPath; }
  const std::string& GetObjKey() const { return objKey; }
  bool IsPlayFinish() const { return isFinish; }
  bool IsActive() const { return isActive; }
  bool IsAttach() const { return isAttach; }
  bool IsDestroy() const { return isDestroy; }
  bool IsPause() const { return isPause; }

  // The manager's bookkeeping for the current play; called before the caller's callback.
  BookkeepingCallback cBackFinishCallback;

  // A process-unique id (the manager's key for this player).
  int32_t uid() const { return uid_; }
  // Counts the plays this player was set up for (SetParm); tells a script's play from a later
  // one once the pool has handed the player out again.
  uint32_t use() const { return use_; }
  AudioPlayState state() const;
  // A new number for every play, so that a clip arriving for an earlier play is dropped.
  uint64_t playToken() const { return token_; }
  // Marks the current play as waiting for its clip; answers its token.
  uint64_t BeginLoad();
  // The clip of the play `token` could not be had: the play ends silently.
  void FailLoad(uint64_t token);
  engine::AudioSource* source() const { return adSource.get(); }

 protected:
  void Update() override;
  void OnDestroy() override;

 private:
  void ReportEnd();

  engine::Ref<engine::AudioSource> adSource;
  FinishCallback cBackFinish;
  bool isPause = false;
  bool isFinish = true;
  std::string audioPath;
  std::string objKey;
  bool isActive = false;
  bool isAttach = false;
  bool isDestroy = false;

  AudioPlayState state_ = AudioPlayState::Idle;
  uint64_t token_ = 0;
  uint32_t use_ = 0;
  int32_t uid_ = NextUid();
  std::shared_ptr<engine::AudioClip> clip_;
  static int32_t NextUid();
};

}  // namespace skald

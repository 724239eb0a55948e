// The game's music channel and pooled sound-effect players, with per-path instance limits,
// a clip cache and the three saved volumes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "engine/audio.h"
#include "media/audio_effect.h"

namespace skald {

class AudioManager : public MonoSingleton<AudioManager> {
 public:
  // Loads the asset at `path` and calls `done` with it (null when it cannot be had), at once or
  // in a later frame. Answers the loader, which the manager holds until `done` has run and
  // then releases, whether that happened inside the call or later.
  using ClipLoader = std::function<std::shared_ptr<void>(
      const std::string& path, std::function<void(std::shared_ptr<engine::Asset>)> done)>;
  // Null restores the default, which finds clips among the built-in resources.
  static void SetClipLoader(ClipLoader loader);

  // The live manager, without creating one.
  static AudioManager* Live() { return mInstance.get(); }

  AudioEffect* PlayMusic(const std::string& path, float delay, bool isCache);
  void StopMusic();
  void PauseMusic();
  void ContinueMusic();
  AudioEffect* Play2DSound(const std::string& path, float delay, bool isCache, bool isLoop,
                           AudioEffect::FinishCallback cb, bool isAttach);
  AudioEffect* Play3DSound(const std::string& path, float delay, bool isCache, bool isLoop,
                           bool is3D, engine::Vec3 pos, AudioEffect::FinishCallback cb,
                           bool isAttach);
  void Play(AudioEffect* adEff, const std::string& path, float delay, bool isCache);

  void SetMusicVolume(float vol);
  void SetSoundVolumn(float vol);
  void SetTeamSoundVolumn(float vol);
  float GetMusicVolume() const { return volMusic; }
  float GetSoundVolume() const { return volSound; }
  float GetvolVoiceVolume() const { return volVoice; }
  void SetMaxDistance(float distance);
  void SetMinDistance(float distance);

  void ClearCache() { dictAudioClip.clear(); }
  std::vector<AudioEffect*> GetAudioSoundList() const;
  AudioEffect* GetAudioEffectPool();
  void RecycleadAudioEffectPool(AudioEffect* eff);
  void OnAudioEffectFinishCallback(const std::string& objKey, const std::string& path,
                                   AudioEffect* audioEffect);
  void AudioEffectDestroyed(AudioEffect* destroyedObject);

  int32_t MaxNum() const { return maxNum_; }
  void SetMaxNum(int32_t n) { maxNum_ = n; }
  int32_t PerMaxNum() const { return perMaxNum_; }
  void SetPerMaxNum(int32_t n) { perMaxNum_ = n; }

  void Dispose() override;

  // Inspection.
  AudioEffect* music() const { return adMusic.get(); }
  int32_t PathCount(const std::string& path) const;
  int32_t PairCount(const std::string& objKey, const std::string& path) const;
  size_t PoolSize() const { return adSoundCachedList.size(); }
  size_t PlayerCount() const { return adSoundDic.size(); }
  bool IsCached(const std::string& path) const { return dictAudioClip.count(path) != 0; }
  // Loads waiting for their clip.
  size_t PendingLoads() const { return pending_.size(); }
  // True while a changed volume waits to be saved.
  bool SavePending() const { return save_due_ >= 0; }
  // Seconds a changed volume waits before the store is saved (a slider drag saves once).
  static constexpr double kSaveDelay = 0.5;

 protected:
  void Init() override;
  void Update() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;

 private:
  struct PendingLoad {
    std::shared_ptr<void> loader;
    bool completed = false;
  };
  void OnClipLoaded(const std::shared_ptr<PendingLoad>& load, int32_t uid, uint64_t token,
                    const std::string& key, const std::string& path, float delay, bool isCache,
                    std::shared_ptr<engine::Asset> asset);
  AudioEffect* FindPlayer(int32_t uid, const std::string& key) const;
  void StoreVolume(const char* key, float* field, float vol);
  void SaveNow();

  engine::Ref<AudioEffect> adMusic;
  std::map<int32_t, engine::Ref<AudioEffect>> adSoundDic;
  std::vector<engine::Ref<AudioEffect>> adSoundCachedList;
  float volMusic = 0.5f;
  float volSound = 1.0f;
  float volVoice = 0.5f;
  float minDistance = 400;
  float maxDistance = 600;
  int32_t maxNum_ = 15;
  int32_t perMaxNum_ = 3;
  std::string m_objMusicKey = "objMusicKey";
  std::map<std::string, std::shared_ptr<engine::AudioClip>> dictAudioClip;
  std::map<std::string, int32_t> audioNumDic_ObjKeyPath;
  std::map<std::string, int32_t> audioNumDic_Path;

  std::set<std::shared_ptr<PendingLoad>> pending_;
  double save_due_ = -1;
  bool disposing_ = false;
};

}  // namespace skald

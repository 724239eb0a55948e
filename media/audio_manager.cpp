// The audio manager.
#include "media/audio_manager.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/player_prefs.h"
#include "media/audio_assets.h"
#include "resources/asset_bundle_manager.h"

namespace skald {
namespace {

// Plays one music track and many pooled sound effects, with clips loaded asynchronously and
// volumes kept in the player preferences. A play either finds its clip in the cache or registers a
// pending load, whose callback looks the player up again by id and hands over the clip only if the
// player still waits for that very play. When a sound ends, its player calls back to lower the
// per-path counts that limit simultaneous plays, and then returns to the pool. Init has to run
// before music can play, and Dispose drops pending loads before destroying the players.
AudioManager::ClipLoader& CustomLoader() {
  static AudioManager::ClipLoader loader;
  return loader;
}

// Through the bundle manager when it runs, else among the built-in resources.
std::shared_ptr<void> LoadDefault(const std::string& path,
                                  std::function<void(std::shared_ptr<engine::Asset>)> done) {
  if (AssetBundleManager::HasInstance()) {
    BaseAssetAsyncLoader* loader = AssetBundleManager::Instance()->LoadAssetAsyncWithCallBack(
        path, "AudioClip", [done](const std::shared_ptr<engine::Asset>& asset) { done(asset); });
    // An unknown path gets no loader and no callback: it ends here, as a missing clip.
    if (!loader) {
      done(nullptr);
      return nullptr;
    }
    // The deleter makes dropping the last reference call Dispose, so the manager can hold any kind
    // of loader as a plain shared_ptr<void>.
    return std::shared_ptr<void>(loader, [](BaseAssetAsyncLoader* l) { l->Dispose(); });
  }
  // Built-in resources live for the whole process: the pointer does not own them.
  engine::Asset* found = engine::BuiltinResources::Find(path);
  // Sharing ownership with an empty pointer gives a shared_ptr that is not null yet owns nothing,
  // so releasing it never deletes the built-in asset.
  done(found ? std::shared_ptr<engine::Asset>(std::shared_ptr<engine::Asset>(), found) : nullptr);
  return nullptr;
}

// A usable volume (0 .. 1), or nothing for a value that is not a number.
std::optional<float> CleanVolume(float v) {
  // NaN has to be caught first, since std::clamp would pass it through. Other values are pulled
  // into range: 1.5 becomes 1 and -0.2 becomes 0.
  if (std::isnan(v)) return std::nullopt;
  return std::clamp(v, 0.0f, 1.0f);
}

std::optional<float> CleanDistance(float d) {
  if (std::isnan(d)) return std::nullopt;
  return std::clamp(d, 0.0f, 1e9f);
}

}  // namespace

// An empty loader brings back LoadDefault, because Play tests the stored function before calling
// it.
void AudioManager::SetClipLoader(ClipLoader loader) {
  CustomLoader() = std::move(loader);
}

void AudioManager::Init() {
  RegisterAudioAssetKind();
  auto stored = [](const char* key, float current) {
    // A key without a stored value gives the current volume back, and so does a stored NaN.
    return CleanVolume(engine::PlayerPrefs::GetFloat(key, current)).value_or(current);
  };
  volMusic = stored("volMusic", volMusic);
  volSound = stored("volSound", volSound);
  volVoice = stored("volVoice", volVoice);
  engine::GameObject* go = engine::GameObject::Create("objMusic");
  go->transform()->SetParent(transform(), false);
  AudioEffect* music = go->AddComponent<AudioEffect>();
  adMusic = music;
  music->Init(volMusic, minDistance, maxDistance);
  // The music key set here is what FindPlayer recognises the music player by. PlayMusic does not
  // call SetParm again, so looping and the flat 2D blend stay in force for every track.
  music->SetParm(true, false, {}, nullptr, m_objMusicKey, "", false);
}

AudioEffect* AudioManager::PlayMusic(const std::string& path, float delay, bool isCache) {
  Play(adMusic.get(), path, delay, isCache);
  return adMusic.get();
}

void AudioManager::StopMusic() {
  if (adMusic) adMusic->Stop();
}

void AudioManager::PauseMusic() {
  if (adMusic) adMusic->Pause();
}

void AudioManager::ContinueMusic() {
  if (adMusic) adMusic->Continue();
}

AudioEffect* AudioManager::Play2DSound(const std::string& path, float delay, bool isCache,
                                       bool isLoop, AudioEffect::FinishCallback cb, bool isAttach) {
  return Play3DSound(path, delay, isCache, isLoop, false, {}, std::move(cb), isAttach);
}

AudioEffect* AudioManager::Play3DSound(const std::string& path, float delay, bool isCache,
                                       bool isLoop, bool is3D, engine::Vec3 pos,
                                       AudioEffect::FinishCallback cb, bool isAttach) {
  const std::string key;  // sound effects have the empty object key
  const std::string pair = key + path;
  auto pc = audioNumDic_ObjKeyPath.find(pair);
  int32_t pair_count = pc == audioNumDic_ObjKeyPath.end() ? 0 : pc->second;
  auto pa = audioNumDic_Path.find(path);
  int32_t path_count = pa == audioNumDic_Path.end() ? 1 : pa->second;
  if (pair_count >= perMaxNum_ || path_count >= maxNum_) return nullptr;

  AudioEffect* player = GetAudioEffectPool();
  if (!player) {
    engine::GameObject* go = engine::GameObject::Create("objSound");
    go->transform()->SetParent(transform(), false);
    player = go->AddComponent<AudioEffect>();
    // The player stays in this map while it is pooled, so volume and distance changes reach idle
    // players too and a reused one needs no new Init.
    adSoundDic[player->uid()] = player;
    player->Init(volSound, minDistance, maxDistance);
  }
  player->SetParm(isLoop, is3D, pos, std::move(cb), key, path, isAttach);
  // Looks the manager up when the sound ends instead of capturing this, as the player may report
  // its end after the manager has gone.
  player->cBackFinishCallback = [](const std::string& k, const std::string& p, AudioEffect* e) {
    if (AudioManager* m = Live()) m->OnAudioEffectFinishCallback(k, p, e);
  };
  // A load that fails inside this call only marks the player finished; the end is reported from a
  // later Update. The counts raised below are therefore in place before the bookkeeping lowers
  // them.
  Play(player, path, delay, isCache);
  ++audioNumDic_Path[path];
  ++audioNumDic_ObjKeyPath[pair];
  return player;
}

void AudioManager::Play(AudioEffect* adEff, const std::string& path, float delay, bool isCache) {
  if (!adEff) return;
  if (auto it = dictAudioClip.find(path); it != dictAudioClip.end()) {
    adEff->Play(it->second, delay);
    return;
  }
  // Taken before the loader is called, because the callback may run inside that call and must find
  // the player in the Loading state with this token.
  const uint64_t token = adEff->BeginLoad();
  const int32_t uid = adEff->uid();
  const std::string key = adEff->GetObjKey();
  auto load = std::make_shared<PendingLoad>();
  pending_.insert(load);
  // The loader may own the callback, and the pending load owns the loader; a strong reference here
  // would close that circle and keep all three alive. It also lets Dispose cancel a load by
  // clearing pending_.
  std::weak_ptr<PendingLoad> weak = load;
  auto done = [weak, uid, token, key, path, delay, isCache](std::shared_ptr<engine::Asset> asset) {
    std::shared_ptr<PendingLoad> load = weak.lock();
    AudioManager* manager = Live();
    if (!load || !manager) return;  // the manager has gone meanwhile
    manager->OnClipLoaded(load, uid, token, key, path, delay, isCache, std::move(asset));
  };
  std::shared_ptr<void> loader =
      CustomLoader() ? CustomLoader()(path, done) : LoadDefault(path, done);
  // Completed inside the call: nothing holds the loader beyond this point.
  if (!load->completed) load->loader = std::move(loader);
}

void AudioManager::OnClipLoaded(const std::shared_ptr<PendingLoad>& load, int32_t uid,
                                uint64_t token, const std::string& key, const std::string& path,
                                float delay, bool isCache, std::shared_ptr<engine::Asset> asset) {
  if (load->completed) return;
  // Set before anything else happens: it turns a repeated callback away, and tells Play, when the
  // load completes inside its call, not to store the loader.
  load->completed = true;
  auto clip = std::dynamic_pointer_cast<engine::AudioClip>(asset);
  // The id is looked up afresh because the player may have been destroyed while the clip was
  // loading.
  AudioEffect* target = FindPlayer(uid, key);
  if (!asset) {
    Logger::LogError("AudioManager: the audio clip {0} cannot be loaded", path);
  } else if (!clip) {
    Logger::LogError("AudioManager: {0} is not an audio clip but a {1}", path, asset->typeName());
  }
  // A player that has moved on to another play (or gone) does not get this clip.
  if (target && target->playToken() == token && target->state() == AudioPlayState::Loading) {
    if (clip) {
      // With two loads of one path in flight, the clip that arrives first stays in the cache and
      // the second is only played.
      if (isCache && !dictAudioClip.count(path)) dictAudioClip[path] = clip;
      target->Play(clip, delay);
    } else {
      target->FailLoad(token);
    }
  }
  // Released in every case; the holder may be this very callback's owner, so it goes last.
  auto loader = std::move(load->loader);
  pending_.erase(load);
}

AudioEffect* AudioManager::FindPlayer(int32_t uid, const std::string& key) const {
  if (key == m_objMusicKey) return adMusic.get();
  auto it = adSoundDic.find(uid);
  return it == adSoundDic.end() ? nullptr : it->second.get();
}

void AudioManager::StoreVolume(const char* key, float* field, float vol) {
  auto clean = CleanVolume(vol);
  if (!clean) {
    Logger::LogError("AudioManager: {0} must be a number from 0 to 1", key);
    return;
  }
  *field = *clean;
  engine::PlayerPrefs::SetFloat(key, *clean);
  // Each change moves the deadline on, so dragging a volume slider writes the preferences once,
  // kSaveDelay after the last change, and not on every step.
  save_due_ = engine::Time::unscaledTime() + kSaveDelay;
}

void AudioManager::SetMusicVolume(float vol) {
  StoreVolume("volMusic", &volMusic, vol);
  if (adMusic) adMusic->SetAudioVolumn(volMusic);
}

void AudioManager::SetSoundVolumn(float vol) {
  StoreVolume("volSound", &volSound, vol);
  for (auto& [uid, eff] : adSoundDic) {
    if (eff) eff->SetAudioVolumn(volSound);
  }
}

void AudioManager::SetTeamSoundVolumn(float vol) {
  StoreVolume("volVoice", &volVoice, vol);
}

void AudioManager::SetMaxDistance(float distance) {
  auto d = CleanDistance(distance);
  if (!d) return;
  maxDistance = *d;
  for (auto& [uid, eff] : adSoundDic) {
    if (eff) eff->SetMaxDistance(maxDistance);
  }
}

void AudioManager::SetMinDistance(float distance) {
  auto d = CleanDistance(distance);
  if (!d) return;
  minDistance = *d;
  for (auto& [uid, eff] : adSoundDic) {
    if (eff) eff->SetMinDistance(minDistance);
  }
}

std::vector<AudioEffect*> AudioManager::GetAudioSoundList() const {
  std::vector<AudioEffect*> out;
  for (auto& [uid, eff] : adSoundDic) {
    if (AudioEffect* e = eff.get()) out.push_back(e);
  }
  return out;
}

AudioEffect* AudioManager::GetAudioEffectPool() {
  while (!adSoundCachedList.empty()) {
    AudioEffect* e = adSoundCachedList.front().get();
    adSoundCachedList.erase(adSoundCachedList.begin());
    // References whose player has died are dropped on the way, and the search goes on with the
    // next oldest entry.
    if (e && !e->IsDestroy()) return e;
  }
  return nullptr;
}

void AudioManager::RecycleadAudioEffectPool(AudioEffect* eff) {
  if (!eff || eff->IsDestroy() || eff->destroyed()) return;
  // ReportEnd clears the active flag before its callbacks, so a player returned by its own
  // bookkeeping passes this test.
  if (eff->IsActive()) {
    Logger::LogError("AudioManager: a player still sounding cannot go back to the pool");
    return;
  }
  // A player listed twice would be handed to two sounds, the second cutting off the first.
  for (auto& e : adSoundCachedList) {
    if (e.get() == eff) {
      Logger::LogError("AudioManager: a player is in the pool already");
      return;
    }
  }
  adSoundCachedList.push_back(eff);
}

void AudioManager::OnAudioEffectFinishCallback(const std::string& objKey, const std::string& path,
                                               AudioEffect* audioEffect) {
  // Entries stay in the map at zero. One that Dispose has cleared is simply not found, so a late
  // end cannot push a count below zero.
  if (auto it = audioNumDic_Path.find(path); it != audioNumDic_Path.end() && it->second > 0)
    --it->second;
  if (auto it = audioNumDic_ObjKeyPath.find(objKey + path);
      it != audioNumDic_ObjKeyPath.end() && it->second > 0)
    --it->second;
  if (!disposing_) RecycleadAudioEffectPool(audioEffect);
}

void AudioManager::AudioEffectDestroyed(AudioEffect* destroyedObject) {
  if (disposing_ || !destroyedObject) return;
  // The cached clip of the player's last path goes with it, so the next play of that path loads it
  // again; a player still sounding that clip holds its own reference.
  dictAudioClip.erase(destroyedObject->GetAudioPath());
  std::erase_if(adSoundCachedList, [&](const engine::Ref<AudioEffect>& e) {
    return !e || e.get() == destroyedObject;
  });
  adSoundDic.erase(destroyedObject->uid());
}

int32_t AudioManager::PathCount(const std::string& path) const {
  auto it = audioNumDic_Path.find(path);
  return it == audioNumDic_Path.end() ? 0 : it->second;
}

int32_t AudioManager::PairCount(const std::string& objKey, const std::string& path) const {
  auto it = audioNumDic_ObjKeyPath.find(objKey + path);
  return it == audioNumDic_ObjKeyPath.end() ? 0 : it->second;
}

void AudioManager::SaveNow() {
  // A negative deadline means no volume change is waiting to be written, so repeated calls cost
  // nothing.
  if (save_due_ < 0) return;
  save_due_ = -1;
  engine::PlayerPrefs::Save();
}

void AudioManager::Update() {
  if (save_due_ >= 0 && engine::Time::unscaledTime() >= save_due_) SaveNow();
}

void AudioManager::OnApplicationPause(bool paused) {
  // A paused application may be ended without another frame, so the delayed save cannot wait for
  // Update.
  if (paused) SaveNow();
}

void AudioManager::OnApplicationQuit() {
  SaveNow();
}

void AudioManager::Dispose() {
  SaveNow();
  // While this is set, players that end or are destroyed neither enter the pool nor change the
  // maps being emptied here.
  disposing_ = true;
  audioNumDic_ObjKeyPath.clear();
  audioNumDic_Path.clear();
  dictAudioClip.clear();
  // Dropping the loader releases the request itself, for a bundle load through its Dispose.
  for (auto& load : pending_) load->loader.reset();
  pending_.clear();
  // A snapshot: destroying a player calls back into the manager.
  std::vector<engine::GameObject*> objects;
  if (AudioEffect* m = adMusic.get()) objects.push_back(m->gameObject());
  for (auto& [uid, eff] : adSoundDic) {
    if (AudioEffect* e = eff.get()) objects.push_back(e->gameObject());
  }
  adSoundDic.clear();
  adSoundCachedList.clear();
  adMusic.reset();
  for (engine::GameObject* go : objects) engine::GameObject::Destroy(go);
  disposing_ = false;
}

}  // namespace skald

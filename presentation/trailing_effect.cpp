// The afterimage trail.
#include "presentation/trailing_effect.h"

#include "core/logger.h"
#include "engine/application.h"
#include "engine/tween/tween.h"

namespace skald {
namespace {

// Leaves fading copies of a character behind it. LateUpdate calls SnapShotMesh at the set
// interval; that takes an idle copy from pools_ or builds one under the shared SnapPool object,
// places it where the character stands now, starts a fade for each part and sets a timer. When the
// timer ends, the copy goes back through AddSnapToPools to the pool of its direction, or is
// destroyed if its character has gone. Awake must run before the first snapshot, as it finds or
// creates SnapPool.
void CollectRenderers(engine::Transform* t, std::vector<engine::Ref<engine::Renderer>>* out) {
  for (engine::Renderer* r : t->gameObject()->GetComponents<engine::Renderer>()) {
    if (dynamic_cast<engine::MeshRenderer*>(r)) out->push_back(r);
  }
  for (int i = 0; i < t->childCount(); ++i) CollectRenderers(t->GetChild(i), out);
}

void Place(engine::Transform* t, engine::Transform* like) {
  t->SetPosition(like->position());
  t->SetRotation(like->rotation());
  t->SetLocalScale(like->localScale());
}

// A part keeps its size on screen: its scale under the copy is its world scale over the copy's
// (a part on the character's own object would otherwise carry the character's scale twice).
void PlacePart(engine::Transform* t, engine::Transform* like, engine::Transform* copy) {
  t->SetPosition(like->position());
  t->SetRotation(like->rotation());
  engine::Vec3 w = like->lossyScale(), c = copy->lossyScale();
  auto ratio = [](float a, float b) { return b != 0 ? a / b : a; };
  t->SetLocalScale({ratio(w.x, c.x), ratio(w.y, c.y), ratio(w.z, c.z)});
}

}  // namespace

void TrailingEffect::Awake() {
  IsTrailing = false;
  timeSnap_ = 0;
  offsetTime_ = 0.05f;
  showTime_ = 0.25f;
  direction = 0;
  color = {1, 1, 1, 1};
  blackcolor = {0, 0, 0, 1};
  engine::GameObject* pool = engine::GameObject::Find("SnapPool");
  if (!pool) {
    pool = engine::GameObject::Create("SnapPool");
    engine::GameObject::DontDestroyOnLoad(pool);
  }
  SnapPool = pool;
  CollectRenderers(transform(), &meshrenderers);
}

// Awake has already collected the renderers once, so the list is emptied first; otherwise a part
// would be listed twice and copied twice.
void TrailingEffect::Start() {
  // The character's parts are taken once it is fully built, in its first frame.
  meshrenderers.clear();
  CollectRenderers(transform(), &meshrenderers);
}

void TrailingEffect::InitTrail(float offsettime, float showtime) {
  offsetTime_ = offsettime;
  showTime_ = showtime;
}

// With a last snapshot at 2.00 s and an interval of 0.05 s, a frame at 2.04 takes none and one at
// 2.06 does. The next is then due at 2.11, so at most one copy is left per frame.
void TrailingEffect::LateUpdate() {
  float now = static_cast<float>(engine::Time::time());
  if (IsTrailing && now >= timeSnap_ + offsetTime_) {
    SnapShotMesh(direction, true);
    timeSnap_ = now;
  }
}

engine::GameObject* TrailingEffect::TakeIdle(int32_t dir) {
  auto it = pools_.find(dir);
  if (it == pools_.end() || it->second.empty()) return nullptr;
  engine::GameObject* go = it->second.front().get();
  it->second.erase(it->second.begin());
  if (!go) return nullptr;  // destroyed from outside: dropped, a new copy is built
  go->SetActive(true);
  return go;
}

void TrailingEffect::SnapShotMesh(int32_t dir, bool IsDestory) {
  engine::GameObject* pool = SnapPool.get();
  if (!pool) {
    Logger::LogError("TrailingEffect: the SnapPool object has gone");
    return;
  }
  engine::GameObject* go = TakeIdle(dir);
  SnapShotCopy* copy = nullptr;
  if (!go) {
    go = engine::GameObject::Create("ActorSnapShot");
    Place(go->transform(), transform());
    go->transform()->SetParent(pool->transform(), true);
    copy = go->AddComponent<SnapShotCopy>();
    copy->owner = this;
    copy->direction = dir;
    copy->block.SetColor("_Black", blackcolor);
    for (auto& ref : meshrenderers) {
      engine::Renderer* src = ref.get();
      if (!src) continue;
      const engine::Mesh* mesh = src->renderMesh();
      engine::GameObject* child = engine::GameObject::Create(src->gameObject()->name());
      child->transform()->SetParent(go->transform(), false);
      auto* filter = child->AddComponent<engine::MeshFilter>();
      auto* r = child->AddComponent<engine::MeshRenderer>();
      r->sortingOrder = 10;
      r->castShadows = false;
      std::vector<std::shared_ptr<engine::Material>> materials;
      for (auto& m : src->sharedMaterials()) {
        if (!m) continue;
        auto clone = m->Clone();
        clone->SetShaderByName(kTintShader);
        materials.push_back(std::move(clone));
      }
      r->SetSharedMaterials(std::move(materials));
      // The mesh is cloned so that the copy keeps the shape of this moment; a renderer without a
      // mesh gets an empty one.
      filter->SetSharedMesh(mesh ? mesh->Clone() : std::make_shared<engine::Mesh>());
      // Comes after the copy itself is placed, because the part's world scale is divided by the
      // copy's: 3 under a copy of scale 2 gives 1.5.
      PlacePart(child->transform(), src->transform(), go->transform());
      auto* part = child->AddComponent<SnapShotPart>();
      part->renderer = r;
      part->copy = copy;
    }
  } else {
    copy = go->GetComponent<SnapShotCopy>();
    // A reused copy keeps the meshes and materials it was built with; only its placement and
    // colours are renewed.
    Place(go->transform(), transform());
    if (copy) copy->block.SetColor("_Black", blackcolor);
  }
  if (!copy) return;
  engine::Transform* t = go->transform();
  for (int i = 0; i < t->childCount(); ++i) {
    if (auto* part = t->GetChild(i)->gameObject()->GetComponent<SnapShotPart>()) Fade(part);
  }
  // Without the timer the copy still fades, but it returns to a pool only if the caller passes it
  // to AddSnapToPools.
  if (IsDestory) {
    // Ends a timer left from earlier use, which would otherwise pool the copy while it is shown
    // again.
    engine::Tweens::Kill(copy);
    engine::Tweens::Timer(showTime_).SetTarget(copy).OnComplete([copy] {
      if (TrailingEffect* owner = copy->owner.get()) {
        owner->AddSnapToPools(copy->direction, copy->gameObject());
      } else {
        engine::GameObject::Destroy(copy->gameObject());  // its character has gone
      }
    });
  }
}

void TrailingEffect::Fade(SnapShotPart* part) {
  // A reused copy's previous fade ends first.
  engine::Tweens::Kill(part);
  part->color = color;
  auto apply = [part](float alpha) {
    engine::MeshRenderer* r = part->renderer.get();
    SnapShotCopy* copy = part->copy.get();
    if (!r || !copy) return;
    // The block is shared by the copy's parts, so the colour is written anew right before it is
    // handed to this renderer.
    copy->block.SetColor("_Color", {part->color.r, part->color.g, part->color.b, alpha});
    r->SetPropertyBlock(copy->block);
  };
  // Shows the starting alpha at once, since a reused part still has the last value of its previous
  // fade.
  apply(color.a);
  engine::Tweens::To(color.a, 0, showTime_).SetTarget(part).OnUpdate(apply);
}

void TrailingEffect::AddSnapToPools(int32_t dir, engine::GameObject* go) {
  auto& queue = pools_[dir];
  if (!go || go->destroyed()) return;
  go->SetActive(false);
  queue.push_back(go);
}

void TrailingEffect::ClearSnapPools() {
  for (auto& [dir, queue] : pools_) {
    for (auto& ref : queue) {
      if (engine::GameObject* go = ref.get()) engine::GameObject::Destroy(go);
    }
  }
  pools_.clear();
}

size_t TrailingEffect::IdleCount(int32_t dir) const {
  auto it = pools_.find(dir);
  return it == pools_.end() ? 0 : it->second.size();
}

void TrailingEffect::OnDestroy() {
  ClearSnapPools();
}

}  // namespace skald

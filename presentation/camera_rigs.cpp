// The camera rigs.
#include "presentation/camera_rigs.h"

#include <algorithm>
#include <cmath>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/render/shader.h"

namespace skald {
namespace {

bool Finite(engine::Vec3 v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Logs the first time a rig lacks something it needs, until it has it again.
void WarnOnce(bool* warned, const char* rig, const char* what) {
  if (*warned) return;
  *warned = true;
  Logger::LogError("{0}: no {1}; skipped", rig, what);
}

// Where `c` lies between e and scene - e, as a fraction; 0 when that range is empty.
float Ratio(float c, float e, float denominator) {
  return denominator != 0 ? (c - e) / denominator : 0.0f;
}

engine::Camera* MainCamera() {
  if (engine::GameObject* go = engine::GameObject::Find("Main Camera"))
    return go->GetComponent<engine::Camera>();
  return nullptr;
}

}  // namespace

void GoalCamera::LateUpdate() {
  engine::GameObject* t = target.get();
  if (!t) {
    WarnOnce(&warned_, "GoalCamera", "target");
    return;
  }
  warned_ = false;
  engine::Vec3 to = t->transform()->position() + offset;
  if (Finite(to)) transform()->SetPosition(to);
}

void GoalCamera::Adjust() {
  engine::Camera* cam = GetComponent<engine::Camera>();
  if (!cam) {
    Logger::LogError("GoalCamera.Adjust: no camera on {0}", gameObject()->name());
    return;
  }
  float w = cam->visibleWidth();
  if (!std::isfinite(w)) return;
  if (max.x < w) {
    max.x = max.x * 0.5f;
    min.x = max.x * 0.5f;
  } else {
    max.x = max.x - w / 2;
    min.x = min.x + w / 2;
  }
}

void BgCamera::Start() {
  if (!ca) ca = MainCamera();
  start_ = transform()->position();
  if (engine::Camera* cam = ca.get()) {
    width_ = cam->visibleWidth();
    if (GoalCamera* goal = cam->GetComponent<GoalCamera>()) {
      sceneWidth_ = goal->max.x;
      sceneHeight_ = goal->max.y;
    }
  }
}

void BgCamera::LateUpdate() {
  engine::GameObject* t = target.get();
  if (!t) {
    WarnOnce(&warned_, "BgCamera", "target");
    return;
  }
  warned_ = false;
  engine::Vec3 tp = t->transform()->position();
  float e = width_ / 2;
  float c = std::min(std::max(tp.x, e), sceneWidth_ - e);
  engine::Vec3 goal{start_.x + Ratio(c, e, sceneWidth_ - width_) * (sceneWidth_ - picWidth),
                    start_.y + tp.y * 0.3f, start_.z};
  engine::Vec3 cur = transform()->position();
  engine::Vec3 next = cur + (goal - cur) * 0.5f;
  if (Finite(next)) transform()->SetPosition(next);
}

void FgCamera::Start() {
  spRend = GetComponent<engine::SpriteRenderer>();
  start_ = transform()->position();
  if (engine::Camera* cam = ca.get()) width = cam->visibleWidth();
  started_ = true;
}

void FgCamera::LateUpdate() {
  engine::GameObject* t = target.get();
  engine::SpriteRenderer* sr = spRend.get();
  if (!t || !ca || !sr) {
    WarnOnce(&warned_, "FgCamera", !t ? "target" : (!ca ? "camera" : "sprite renderer"));
    return;
  }
  warned_ = false;
  constexpr float kScene = 32;
  float e = width / 2;
  float c = std::min(std::max(t->transform()->position().x, e), kScene - e);
  float s = sr->bounds().size.x;
  engine::Vec3 goal{start_.x + Ratio(c, e, kScene - width) * (kScene - s), start_.y, start_.z};
  float f = std::clamp(smoothing * engine::Time::deltaTime(), 0.0f, 1.0f);
  engine::Vec3 cur = transform()->position();
  engine::Vec3 next = cur + (goal - cur) * f;
  if (Finite(next)) transform()->SetPosition(next);
}

void FloorEffectCamera::OnEnable() {
  if (!m_Camera) m_Camera = GetComponent<engine::Camera>();
  if (engine::Camera* cam = m_Camera.get()) {
    hook_ = cam->AddPreRender([this] { OnPreRender(); });
  } else {
    WarnOnce(&warned_, "FloorEffectCamera", "camera");
  }
}

void FloorEffectCamera::OnPreRender() {
  engine::Camera* cam = m_Camera.get();
  if (!cam) return;
  if (width < 1 || height < 1) {
    WarnOnce(&warned_, "FloorEffectCamera", "texture size of at least 1 x 1");
    return;
  }
  if (!m_Texture || m_Texture->width() != width || m_Texture->height() != height) {
    // The old texture goes back to the pool before the new one is taken.
    if (m_Texture) {
      if (cam->targetTexture() == m_Texture) cam->SetTargetTexture(nullptr);
      engine::RenderTexture::ReleaseTemporary(m_Texture);
    }
    m_Texture = engine::RenderTexture::GetTemporary(width, height, 16);
    m_Texture->isPowerOfTwo = true;
    m_Texture->dontSave = true;
  }
  cam->SetTargetTexture(m_Texture);
  engine::Shader::SetGlobalTexture(kTextureName, m_Texture);
  engine::Shader::SetGlobalMatrix(kMatrixName,
                                  cam->projectionMatrix() * cam->worldToCameraMatrix());
}

void FloorEffectCamera::OnDisable() {
  engine::Camera* cam = m_Camera.get();
  if (cam && hook_) cam->RemovePreRender(hook_);
  hook_ = 0;
  if (m_Texture) {
    if (cam && cam->targetTexture() == m_Texture) cam->SetTargetTexture(nullptr);
    if (engine::Shader::GetGlobalTexture(kTextureName) == m_Texture)
      engine::Shader::SetGlobalTexture(kTextureName, nullptr);
    engine::RenderTexture::ReleaseTemporary(m_Texture);
    m_Texture = nullptr;
  }
}

}  // namespace skald

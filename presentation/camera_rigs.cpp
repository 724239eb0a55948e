// The camera rigs.
#include "presentation/camera_rigs.h"

#include <algorithm>
#include <cmath>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/input/input.h"
#include "engine/render/render_math.h"
#include "engine/render/shader.h"

namespace skald {
namespace {

// Guards the rigs' position writes: one NaN or infinite component rejects the whole vector, and
// the transform keeps its last good position.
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

// Null when there is no object of that name or when it carries no camera.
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
  // Rearms the warning, so losing the target a second time is logged again.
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
    // Pulls both limits in by half the view, so that its edges rather than its centre stop at the
    // scene's ends. With limits 0 and 32 and a view 10 wide they become 5 and 27. The fields are
    // changed in place, so a second call narrows them further.
    max.x = max.x - w / 2;
    min.x = min.x + w / 2;
  }
}

void BgCamera::Start() {
  // A camera assigned beforehand is kept; the search by name is only the fallback.
  if (!ca) ca = MainCamera();
  start_ = transform()->position();
  if (engine::Camera* cam = ca.get()) {
    width_ = cam->visibleWidth();
    if (GoalCamera* goal = cam->GetComponent<GoalCamera>()) {
      // Read once. If Adjust changes the GoalCamera's limits after this, the background keeps the
      // old ones.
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
  // max runs before min on purpose. When the view is wider than the scene the lower bound exceeds
  // the upper, which std::clamp does not allow; here the upper one simply wins. View 10 and scene
  // 8 give 3.
  float c = std::min(std::max(tp.x, e), sceneWidth_ - e);
  // The picture shifts by the same fraction of its spare width as the target has covered of its
  // range. With view 10, scene 40, picture 20 and target x 20, the fraction is (20 - 5) / 30 = 0.5
  // and the shift 0.5 * 20 = 10.
  engine::Vec3 goal{start_.x + Ratio(c, e, sceneWidth_ - width_) * (sceneWidth_ - picWidth),
                    start_.y + tp.y * 0.3f, start_.z};
  engine::Vec3 cur = transform()->position();
  // Covers half of the remaining distance each frame, 8 then 4 then 2, whatever the frame time.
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
  // A fixed scene width, unlike BgCamera, which takes its own from the GoalCamera.
  constexpr float kScene = 32;
  float e = width / 2;
  float c = std::min(std::max(t->transform()->position().x, e), kScene - e);
  // Read every frame, so a sprite of another size is followed at once.
  float s = sr->bounds().size.x;
  engine::Vec3 goal{start_.x + Ratio(c, e, kScene - width) * (kScene - s), start_.y, start_.z};
  // The clamp stops long frames from overshooting: smoothing 5 at 0.02 s gives 0.1, while at 0.5 s
  // it would give 2.5 and is cut to 1, which lands on the goal.
  float f = std::clamp(smoothing * engine::Time::deltaTime(), 0.0f, 1.0f);
  engine::Vec3 cur = transform()->position();
  engine::Vec3 next = cur + (goal - cur) * f;
  if (Finite(next)) transform()->SetPosition(next);
}

void FloorEffectCamera::OnEnable() {
  if (!m_Camera) m_Camera = GetComponent<engine::Camera>();
  if (engine::Camera* cam = m_Camera.get()) {
    // The callback captures `this`, so OnDisable needs the handle to remove it before the
    // component goes away.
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
  // The texture is kept from frame to frame and replaced only when the requested size differs.
  if (!m_Texture || m_Texture->width() != width || m_Texture->height() != height) {
    // The old texture goes back to the pool before the new one is taken.
    if (m_Texture) {
      // The camera lets go first; otherwise it would still point at a texture the pool may hand to
      // someone else.
      if (cam->targetTexture() == m_Texture) cam->SetTargetTexture(nullptr);
      engine::RenderTexture::ReleaseTemporary(m_Texture);
    }
    m_Texture = engine::RenderTexture::GetTemporary(width, height, 16);
    m_Texture->isPowerOfTwo = true;
    m_Texture->dontSave = true;
  }
  cam->SetTargetTexture(m_Texture);
  engine::Shader::SetGlobalTexture(kTextureName, m_Texture);
  // Right to left: world to camera space, then projection. Set on every pre-render, so shaders get
  // the matrix of the frame about to be drawn.
  engine::Shader::SetGlobalMatrix(kMatrixName,
                                  cam->projectionMatrix() * cam->worldToCameraMatrix());
}

void FloorEffectCamera::OnDisable() {
  // The camera may be gone already. The global texture and the pooled one are still given up then.
  engine::Camera* cam = m_Camera.get();
  if (cam && hook_) cam->RemovePreRender(hook_);
  hook_ = 0;
  if (m_Texture) {
    if (cam && cam->targetTexture() == m_Texture) cam->SetTargetTexture(nullptr);
    // Cleared only while it is still ours, because another instance may have published its texture
    // under the same name.
    if (engine::Shader::GetGlobalTexture(kTextureName) == m_Texture)
      engine::Shader::SetGlobalTexture(kTextureName, nullptr);
    engine::RenderTexture::ReleaseTemporary(m_Texture);
    m_Texture = nullptr;
  }
}

}  // namespace skald

namespace skald {
namespace {

// An empty function here means that Update reads the engine's own input through DefaultInput.
FlyingCamera::InputSource& Source() {
  static FlyingCamera::InputSource source;
  return source;
}

FlyingCamera::InputState DefaultInput() {
  using engine::Input;
  FlyingCamera::InputState in;
  in.rightDown = Input::GetButtonDown("Fire2");
  in.rightUp = Input::GetButtonUp("Fire2");
  in.middleDown = Input::GetButtonDown("Fire3");
  in.middleUp = Input::GetButtonUp("Fire3");
  in.w = Input::GetButton("W");
  in.a = Input::GetButton("A");
  in.s = Input::GetButton("S");
  in.d = Input::GetButton("D");
  in.leftShift = Input::GetButton("Left Shift");
  in.scroll = Input::GetAxis("Mouse ScrollWheel");
  return in;
}

// fmod keeps the sign of its argument, so negatives need a full turn added: -30 becomes 330, and
// 750 becomes 30.
float Positive(float degrees) {
  float d = std::fmod(degrees, 360.0f);
  return d < 0 ? d + 360.0f : d;
}

}  // namespace

// Reads the angles back from the rotation matrix. x comes from an arcsine and stays within 90
// degrees of level, so a pitch of 120 returns as the equal rotation x 60, y 180, z 180.
engine::Vec3 EulerAngles(engine::Quat q) {
  engine::Mat4 m = engine::Mat4::Rotate(q);
  constexpr float kDeg = 180.0f / 3.14159265358979f;
  // Rounding can push the element slightly past 1, where asin would give NaN.
  float x = std::asin(std::clamp(-m.at(1, 2), -1.0f, 1.0f));
  float y = std::atan2(m.at(0, 2), m.at(2, 2));
  float z = std::atan2(m.at(1, 0), m.at(1, 1));
  return {Positive(x * kDeg), Positive(y * kDeg), Positive(z * kDeg)};
}

void FlyingCamera::SetInputSource(InputSource source) {
  Source() = std::move(source);
}

void FlyingCamera::OnEnable() {
  m_transform = transform();
}

void FlyingCamera::Update() {
  if (!operate) return;
  engine::Transform* t = m_transform.get();
  if (!t) return;
  const InputState in = Source() ? Source()() : DefaultInput();
  const float dt = engine::Time::deltaTime();
  // Releases come before the movement code, so the frame in which a button goes up no longer turns
  // or drags.
  if (in.rightUp) isRotate = false;
  if (in.middleUp) isMove = false;
  engine::Vec3 m = in.mousePosition;
  if (isRotate) {
    float a = isDown ? 0.3f : -0.3f;
    // Measured from mouseStart and traStart rather than added up per frame, so rounding errors do
    // not pile up. Upright, with rotateXSpeed 1, moving the mouse 10 to the right turns y by +3
    // degrees.
    t->SetRotation(engine::Quat::Euler(traStart.x + (m.y - mouseStart.y) * a * rotateYSpeed,
                                       traStart.y - (m.x - mouseStart.x) * a * rotateXSpeed,
                                       traStart.z));
    // The movement keys work only during a rotation, and they use the orientation just set above.
    if (isKeyOperate) {
      float k = keyMoveSpeed * (in.leftShift ? 2.0f : 1.0f);
      engine::Quat r = t->rotation();
      engine::Vec3 forward = r * engine::Vec3{0, 0, 1}, right = r * engine::Vec3{1, 0, 0};
      engine::Vec3 p = t->position();
      if (in.w) p = p + forward * (dt * 10 * k);
      if (in.s) p = p - forward * (dt * 10 * k);
      if (in.d) p = p + right * (dt * 10 * k);
      if (in.a) p = p - right * (dt * 10 * k);
      if (Finite(p)) t->SetPosition(p);
    }
  } else if (in.rightDown) {
    mouseStart = m;
    traStart = EulerAngles(t->rotation());
    // True when the camera's up vector points downwards, which flips the drag direction. The small
    // margin keeps rounding from flipping it when the camera looks straight up or down.
    isDown = (t->rotation() * engine::Vec3{0, 1, 0}).y < -0.0001f;
    isRotate = true;
  }
  if (isMove) {
    engine::Quat r = t->rotation();
    engine::Vec3 up = r * engine::Vec3{0, 1, 0}, right = r * engine::Vec3{1, 0, 0};
    // The minus signs move the camera against the mouse, so the scene seems to follow the cursor:
    // 20 to the right at moveSpeed 1 shifts it 2 units to its left.
    engine::Vec3 p = traStart + up * (-(m.y - mouseStart.y) * 0.1f * moveSpeed) +
                     right * (-(m.x - mouseStart.x) * 0.1f * moveSpeed);
    if (Finite(p)) t->SetPosition(p);
  } else if (in.middleDown) {
    mouseStart = m;
    traStart = t->position();
    isMove = true;
  }
  if (in.scroll != 0) {
    engine::Vec3 forward = t->rotation() * engine::Vec3{0, 0, 1};
    // A scroll of 0.1 at 0.02 s with scrollSpeed 1 moves 0.1 * 1000 * 0.02 = 2 units forward;
    // negative values move back.
    engine::Vec3 p = t->position() + forward * (in.scroll * 1000 * dt * scrollSpeed);
    if (Finite(p)) t->SetPosition(p);
  }
}

}  // namespace skald

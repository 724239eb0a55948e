// Cameras.
#include "engine/render/camera.h"

#include <algorithm>

#include "engine/application.h"
#include "engine/render/graphics.h"

namespace skald::engine {
namespace {
std::vector<Camera*>& cameras() {
  static auto* c = new std::vector<Camera*>();
  return *c;
}
}  // namespace

Camera::~Camera() {
  std::erase(cameras(), this);
}

void Camera::OnEnable() {
  std::erase(cameras(), this);
  cameras().push_back(this);
  Graphics::EnsureAttached();
}

void Camera::OnDisable() {
  std::erase(cameras(), this);
}

int Camera::pixelWidth() const {
  if (RenderTexture* t = target_.get()) return t->width();
  return Screen::width();
}

int Camera::pixelHeight() const {
  if (RenderTexture* t = target_.get()) return t->height();
  return Screen::height();
}

float Camera::aspect() const {
  if (aspect_ > 0) return aspect_;
  int h = pixelHeight();
  return h > 0 ? static_cast<float>(pixelWidth()) / static_cast<float>(h) : 1.0f;
}

Mat4 Camera::worldToCameraMatrix() const {
  Transform* t = transform();
  // The inverse of the camera's rotation and position, without its scale, then z flipped.
  Mat4 inverse = Mat4::Rotate(t->rotation().Inverse()) * Mat4::Translate(-t->position());
  return Mat4::Scale({1, 1, -1}) * inverse;
}

Mat4 Camera::projectionMatrix() const {
  return orthographic ? Mat4::Ortho(orthographicSize, aspect(), nearClipPlane, farClipPlane)
                      : Mat4::Perspective(fieldOfView, aspect(), nearClipPlane, farClipPlane);
}

Vec3 Camera::WorldToScreenPoint(Vec3 world) const {
  Vec4 view = worldToCameraMatrix() * Vec4{world.x, world.y, world.z, 1};
  Vec4 clip = projectionMatrix() * view;
  float w = clip.w != 0 ? clip.w : 1;
  return {(clip.x / w * 0.5f + 0.5f) * pixelWidth(), (clip.y / w * 0.5f + 0.5f) * pixelHeight(),
          -view.z};
}

int Camera::AddPreRender(std::function<void()> hook) {
  int id = next_hook_++;
  pre_render_.push_back({id, std::move(hook)});
  return id;
}

void Camera::RemovePreRender(int id) {
  std::erase_if(pre_render_, [id](const Hook& h) { return h.id == id; });
}

void Camera::RunPreRender() {
  for (size_t i = 0; i < pre_render_.size(); ++i) {
    auto fn = pre_render_[i].fn;  // a hook may remove itself
    fn();
  }
}

Camera* Camera::main() {
  for (Camera* c : cameras()) {
    if (c->isActiveAndEnabled() && c->gameObject()->name() == "Main Camera") return c;
  }
  return nullptr;
}

const std::vector<Camera*>& Camera::allCameras() {
  return cameras();
}

}  // namespace skald::engine

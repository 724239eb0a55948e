// Cameras.
#include "engine/render/camera.h"

#include <algorithm>

#include "engine/application.h"
#include "engine/render/graphics.h"

namespace skald::engine {
namespace {
// Enabled cameras in enabling order. The vector is never freed, so a camera destroyed during
// static teardown can still remove itself.
std::vector<Camera*>& cameras() {
  static auto* c = new std::vector<Camera*>();
  return *c;
}
}  // namespace

// Covers a camera destroyed while still listed; erasing an absent pointer does nothing.
Camera::~Camera() {
  std::erase(cameras(), this);
}

// Erasing first keeps a camera from being listed twice and moves a re-enabled one to the end.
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

// An explicit aspect wins. Otherwise it follows the current target, so 800 by 400 pixels gives 2,
// and a zero height gives 1 instead of a division by zero.
float Camera::aspect() const {
  if (aspect_ > 0) return aspect_;
  int h = pixelHeight();
  return h > 0 ? static_cast<float>(pixelWidth()) / static_cast<float>(h) : 1.0f;
}

Mat4 Camera::worldToCameraMatrix() const {
  Transform* t = transform();
  // The inverse of the camera's rotation and position, without its scale, then z flipped.
  Mat4 inverse = Mat4::Rotate(t->rotation().Inverse()) * Mat4::Translate(-t->position());
  // The flip makes view space look down -z: for an unrotated camera at z -10, the world origin
  // lies at 10 before the flip and at -10 after it.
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

// The factors of worldToCameraMatrix inverted and in reverse order; the z flip is its own inverse.
Mat4 Camera::cameraToWorldMatrix() const {
  Transform* t = transform();
  return Mat4::Translate(t->position()) * Mat4::Rotate(t->rotation()) * Mat4::Scale({1, 1, -1});
}

Vec3 Camera::ScreenToWorldPoint(Vec3 screen) const {
  float w = static_cast<float>(std::max(pixelWidth(), 1));
  float h = static_cast<float>(std::max(pixelHeight(), 1));
  float nx = screen.x / w * 2.0f - 1.0f;
  float ny = screen.y / h * 2.0f - 1.0f;
  // Half the visible height at the requested depth: constant for an orthographic camera, growing
  // with screen.z for a perspective one. With size 5, aspect 2 and x 600 of 800, nx is 0.5 and
  // view x is 0.5 * 10 = 5.
  float half_h =
      orthographic ? orthographicSize : std::tan(fieldOfView * kDeg2Rad * 0.5f) * screen.z;
  float half_w = half_h * aspect();
  // View space looks down -z.
  Vec3 view{nx * half_w, ny * half_h, -screen.z};
  return cameraToWorldMatrix().MultiplyPoint(view);
}

Vec3 Camera::ScreenToViewportPoint(Vec3 screen) const {
  float w = static_cast<float>(std::max(pixelWidth(), 1));
  float h = static_cast<float>(std::max(pixelHeight(), 1));
  return {screen.x / w, screen.y / h, screen.z};
}

Vec3 Camera::ViewportToScreenPoint(Vec3 viewport) const {
  return {viewport.x * pixelWidth(), viewport.y * pixelHeight(), viewport.z};
}

Vec3 Camera::WorldToViewportPoint(Vec3 world) const {
  return ScreenToViewportPoint(WorldToScreenPoint(world));
}

Vec3 Camera::ViewportToWorldPoint(Vec3 viewport) const {
  return ScreenToWorldPoint(ViewportToScreenPoint(viewport));
}

Ray Camera::ScreenPointToRay(Vec3 screen) const {
  Vec3 near_point = ScreenToWorldPoint({screen.x, screen.y, nearClipPlane});
  Transform* t = transform();
  if (orthographic) return Ray(near_point, t->rotation() * Vec3{0, 0, 1});
  // For perspective the near-plane point minus the camera position already points through the
  // pixel.
  return Ray(near_point, near_point - t->position());
}

int Camera::AddPreRender(std::function<void()> hook) {
  int id = next_hook_++;
  pre_render_.push_back({id, std::move(hook)});
  return id;
}

void Camera::RemovePreRender(int id) {
  std::erase_if(pre_render_, [id](const Hook& h) { return h.id == id; });
}

// Loops by index because a hook may add another, which can reallocate the vector and invalidate
// iterators.
void Camera::RunPreRender() {
  for (size_t i = 0; i < pre_render_.size(); ++i) {
    auto fn = pre_render_[i].fn;  // a hook may remove itself
    fn();
  }
}

Camera* Camera::main() {
  // If several cameras match, the one enabled earliest wins.
  for (Camera* c : cameras()) {
    if (c->isActiveAndEnabled() && c->gameObject()->name() == "Main Camera") return c;
  }
  return nullptr;
}

const std::vector<Camera*>& Camera::allCameras() {
  return cameras();
}

}  // namespace skald::engine

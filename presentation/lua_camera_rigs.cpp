// Script bindings of the camera rigs; and the presentation's registrations in one call.
#include <cmath>

#include "presentation/camera_rigs.h"
#include "presentation/lua_presentation.h"
#include "scripting/lua_class.h"

namespace skald::lua {
namespace {

using engine::Vec3;

Vec3 FiniteVec(Vec3 v, const char* name) {
  if (!v.finite()) throw std::invalid_argument(std::string(name) + " must be finite");
  return v;
}
float Positive(float v, const char* name) {
  if (!std::isfinite(v) || v < 0) {
    throw std::invalid_argument(std::string(name) + " must be a finite number of 0 or more");
  }
  return v;
}

// The three rigs share their script-facing fields; one set of accessors per rig type.
template <class Rig>
struct RigFields {
  static engine::GameObject* Target(Rig& r) { return r.target.get(); }
  static void SetTarget(Rig& r, engine::GameObject* go) { r.target = go; }
  static Vec3 Offset(Rig& r) { return r.offset; }
  static void SetOffset(Rig& r, Vec3 v) { r.offset = FiniteVec(v, "offset"); }
  static Vec3 Min(Rig& r) { return r.min; }
  static void SetMin(Rig& r, Vec3 v) { r.min = FiniteVec(v, "min"); }
  static Vec3 Max(Rig& r) { return r.max; }
  static void SetMax(Rig& r, Vec3 v) { r.max = FiniteVec(v, "max"); }
  static float Smoothing(Rig& r) { return r.smoothing; }
  static void SetSmoothing(Rig& r, float v) { r.smoothing = Positive(v, "smoothing"); }
};

template <class Rig>
Class<Rig>& AddRigFields(Class<Rig>& c) {
  using F = RigFields<Rig>;
  return c.template Property<&F::Target, &F::SetTarget>("target")
      .template Property<&F::Offset, &F::SetOffset>("offset")
      .template Property<&F::Smoothing, &F::SetSmoothing>("smoothing")
      .template Property<&F::Min, &F::SetMin>("min")
      .template Property<&F::Max, &F::SetMax>("max");
}

engine::Camera* BgCam(BgCamera& b) {
  return b.ca.get();
}
void SetBgCam(BgCamera& b, engine::Camera* c) {
  b.ca = c;
}
float PicWidth(BgCamera& b) {
  return b.picWidth;
}
void SetPicWidth(BgCamera& b, float v) {
  b.picWidth = Positive(v, "picWidth");
}
float PicHeight(BgCamera& b) {
  return b.picHeight;
}
void SetPicHeight(BgCamera& b, float v) {
  b.picHeight = Positive(v, "picHeight");
}
float DtHeight(BgCamera& b) {
  return b.dtHeight;
}
void SetDtHeight(BgCamera& b, float v) {
  if (!std::isfinite(v)) throw std::invalid_argument("dtHeight must be finite");
  b.dtHeight = v;
}
float BgWidth(BgCamera& b) {
  return b.width();
}
engine::Camera* FgCam(FgCamera& f) {
  return f.ca.get();
}
void SetFgCam(FgCamera& f, engine::Camera* c) {
  f.ca = c;
}
float FgWidth(FgCamera& f) {
  return f.width;
}
void SetFgWidth(FgCamera& f, float v) {
  f.width = Positive(v, "width");
}

}  // namespace

void RegisterCameraRigs() {
  Class<GoalCamera> goal("GoalCamera");
  goal.Base<engine::Behaviour>();
  AddRigFields(goal).Method<&GoalCamera::Adjust>("Adjust");
  Class<BgCamera> bg("BgCamera");
  bg.Base<engine::Behaviour>();
  AddRigFields(bg)
      .Property<&BgCam, &SetBgCam>("ca")
      .Property<&PicWidth, &SetPicWidth>("picWidth")
      .Property<&PicHeight, &SetPicHeight>("picHeight")
      .Property<&DtHeight, &SetDtHeight>("dtHeight")
      .Property<&BgWidth>("width");
  Class<FgCamera> fg("FgCamera");
  fg.Base<engine::Behaviour>();
  AddRigFields(fg).Property<&FgCam, &SetFgCam>("ca").Property<&FgWidth, &SetFgWidth>("width");
}

void RegisterPresentationTypes() {
  RegisterCameraRigs();
  RegisterSkinChange();
  RegisterTrailingEffect();
  RegisterSkeletonAnimation();
}

}  // namespace skald::lua

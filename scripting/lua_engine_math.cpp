// Script bindings of the engine's value types: vectors, quaternions, colours, bounds, rays,
// ray-cast hits and the math functions. All are copies: changing one changes only that copy.
#include <cmath>
#include <limits>
#include <string>

#include "engine/color.h"
#include "engine/math.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics2d.h"
#include "engine/render/render_math.h"
#include "scripting/lua_bindings.h"
#include "scripting/lua_class.h"
#include "util/text.h"

namespace skald::lua {
namespace {

using engine::Quat;
using engine::Vec2;
using engine::Vec3;
using engine::Vec4;

// ---- Vector2 ----
Vec2 V2New(std::optional<float> x, std::optional<float> y) {
  // Left-out components become 0, so New() is the zero vector and New(3) is (3, 0).
  return {x.value_or(0), y.value_or(0)};
}
Vec2 V2Add(Vec2 a, Vec2 b) {
  return a + b;
}
Vec2 V2Sub(Vec2 a, Vec2 b) {
  return a - b;
}
Vec2 V2Scale(Vec2 a, float s) {
  return a * s;
}
// Lua passes the operands to __mul in written order, so 2 * v arrives with the number first and
// needs this second form beside V2Scale.
Vec2 V2ScaleLeft(float s, Vec2 a) {
  return a * s;
}
Vec2 V2Div(Vec2 a, float s) {
  return {a.x / s, a.y / s};
}
Vec2 V2Neg(Vec2 a) {
  return -a;
}
bool V2Eq(Vec2 a, Vec2 b) {
  return a == b;
}
std::string V2Text(Vec2 a) {
  return text::Format("({0}, {1})", a.x, a.y);
}
float V2Magnitude(Vec2& a) {
  return a.magnitude();
}
float V2SqrMagnitude(Vec2& a) {
  return a.sqrMagnitude();
}
Vec2 V2Normalized(Vec2& a) {
  return a.normalized();
}
// Self comes by reference so that the script's own vector changes; taken by value, the new
// components would be lost on return.
void V2Set(Vec2& a, float x, float y) {
  a = {x, y};
}
// Each read of the property builds a new value, so a script that changes the vector it got from
// zero does not alter what the next reader gets. The other named vectors work the same way.
Vec2 V2Zero() {
  return {};
}
Vec2 V2One() {
  return {1, 1};
}
Vec2 V2Up() {
  return {0, 1};
}
Vec2 V2Right() {
  return {1, 0};
}

// ---- Vector3 ----
Vec3 V3New(std::optional<float> x, std::optional<float> y, std::optional<float> z) {
  return {x.value_or(0), y.value_or(0), z.value_or(0)};
}
Vec3 V3Add(Vec3 a, Vec3 b) {
  return a + b;
}
Vec3 V3Sub(Vec3 a, Vec3 b) {
  return a - b;
}
Vec3 V3Scale(Vec3 a, float s) {
  return a * s;
}
Vec3 V3ScaleLeft(float s, Vec3 a) {
  return a * s;
}
Vec3 V3Div(Vec3 a, float s) {
  // A zero divisor is not trapped: (1, 2, 0) / 0 gives (inf, inf, nan). The transform setters
  // ignore such a vector.
  return {a.x / s, a.y / s, a.z / s};
}
Vec3 V3Neg(Vec3 a) {
  return -a;
}
// Whatever Vec3's own == decides is what scripts see, so a change to that operator changes script
// comparisons too.
bool V3Eq(Vec3 a, Vec3 b) {
  return a == b;
}
std::string V3Text(Vec3 a) {
  return text::Format("({0}, {1}, {2})", a.x, a.y, a.z);
}
float V3Magnitude(Vec3& a) {
  return a.magnitude();
}
float V3SqrMagnitude(Vec3& a) {
  return a.sqrMagnitude();
}
Vec3 V3Normalized(Vec3& a) {
  return a.normalized();
}
void V3Set(Vec3& a, float x, float y, float z) {
  a = {x, y, z};
}
Vec3 V3Zero() {
  return {};
}
Vec3 V3One() {
  return {1, 1, 1};
}
Vec3 V3Up() {
  return {0, 1, 0};
}
Vec3 V3Down() {
  return {0, -1, 0};
}
Vec3 V3Right() {
  return {1, 0, 0};
}
Vec3 V3Left() {
  return {-1, 0, 0};
}
Vec3 V3Forward() {
  return {0, 0, 1};
}
Vec3 V3Back() {
  return {0, 0, -1};
}
Vec3 V3Project(Vec3 v, Vec3 n) {
  // Dividing by the squared length means n need not be a unit vector. For v = (3, 4, 0) and n =
  // (2, 0, 0), d is 4 and the dot product 6, so n is scaled by 1.5 to give (3, 0, 0). A normal of
  // almost no length gives the zero vector instead of a division by nearly nothing.
  float d = Vec3::Dot(n, n);
  return d < 1e-15f ? Vec3{} : n * (Vec3::Dot(v, n) / d);
}
Vec3 V3MoveTowards(Vec3 from, Vec3 to, float maxDelta) {
  Vec3 d = to - from;
  float m = d.magnitude();
  // Returning the target itself within reach prevents overshoot and lets scripts compare for
  // arrival exactly. The m == 0 test matters for a negative maxDelta, where the first test fails
  // and the division below would be by zero. From the origin towards (10, 0, 0) with a step of 3,
  // the result is (3, 0, 0).
  if (m <= maxDelta || m == 0) return to;
  return from + d * (maxDelta / m);
}
Vec3 V3ClampMagnitude(Vec3 v, float max) {
  float m = v.magnitude();
  // Only longer vectors are shortened, and their direction is kept: (3, 4, 0) has length 5, so a
  // limit of 2.5 halves it to (1.5, 2, 0). The m > 0 test keeps a zero vector from being divided
  // by its length when the limit is negative.
  return m > max && m > 0 ? v * (max / m) : v;
}
Vec3 V3Max(Vec3 a, Vec3 b) {
  // Works on each component separately, so the result can differ from both inputs: (1, 5, 0) and
  // (3, 2, 0) give (3, 5, 0).
  return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}
Vec3 V3Min(Vec3 a, Vec3 b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}

// ---- Vector4 ----
Vec4 V4New(std::optional<float> x, std::optional<float> y, std::optional<float> z,
           std::optional<float> w) {
  // Here a left-out w is 0, unlike the quaternion's, which is 1.
  return {x.value_or(0), y.value_or(0), z.value_or(0), w.value_or(0)};
}
Vec4 V4Add(Vec4 a, Vec4 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
Vec4 V4Sub(Vec4 a, Vec4 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
Vec4 V4Scale(Vec4 a, float s) {
  return {a.x * s, a.y * s, a.z * s, a.w * s};
}
bool V4Eq(Vec4 a, Vec4 b) {
  // An exact comparison without tolerance; a vector holding NaN is not even equal to itself.
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
float V4Dot(Vec4 a, Vec4 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
float V4Magnitude(Vec4& a) {
  // The dot product with itself is the squared length: (1, 2, 2, 4) gives 25, so the magnitude is
  // 5.
  return std::sqrt(V4Dot(a, a));
}

// ---- Quaternion ----
Quat QNew(std::optional<float> x, std::optional<float> y, std::optional<float> z,
          std::optional<float> w) {
  // With w defaulting to 1, New() is the identity rotation. Components are stored as given, not
  // normalized; the normalized property does that on request.
  return {x.value_or(0), y.value_or(0), z.value_or(0), w.value_or(1)};
}
Quat QMul(Quat a, Quat b) {
  return a * b;
}
// Shares the * operator with QMul; the type of the right-hand operand selects between combining
// rotations and turning a vector.
Vec3 QMulVec(Quat a, Vec3 v) {
  return a * v;
}
bool QEq(Quat a, Quat b) {
  return a == b;
}
std::string QText(Quat q) {
  return text::Format("({0}, {1}, {2}, {3})", q.x, q.y, q.z, q.w);
}
Quat QIdentity() {
  return {};
}
Quat QEuler(float x, float y, float z) {
  return Quat::Euler(x, y, z);
}
Quat QEulerVec(Vec3 e) {
  return Quat::Euler(e);
}
Vec3 QEulerAngles(Quat& q) {
  return q.ToEuler();
}
Quat QInverse(Quat q) {
  return q.Inverse();
}
Quat QNormalized(Quat& q) {
  return q.Normalized();
}
Quat QLookRotation(Vec3 forward, std::optional<Vec3> up) {
  // Without an up vector, +y is used, the same axis that Vector3.up returns.
  return Quat::LookRotation(forward, up.value_or(Vec3{0, 1, 0}));
}
Quat QLerp(Quat a, Quat b, float t) {
  // Forwards to Slerp, so Lerp and Slerp give scripts the same result for the same arguments.
  return Quat::Slerp(a, b, t);
}

// ---- Color ----
using engine::Color;
Color CNew(std::optional<float> r, std::optional<float> g, std::optional<float> b,
           std::optional<float> a) {
  // Alpha alone defaults to 1, so New() is opaque black, not a transparent colour.
  return {r.value_or(0), g.value_or(0), b.value_or(0), a.value_or(1)};
}
bool CEq(Color a, Color b) {
  return a == b;
}
Color CMul(Color a, Color b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}
Color CScale(Color a, float s) {
  // Alpha is scaled along with the colour channels: white times 0.5 is half-transparent grey. To
  // darken a colour and keep its alpha, multiply by a colour whose alpha is 1.
  return {a.r * s, a.g * s, a.b * s, a.a * s};
}
Color CLerp(Color a, Color b, float t) {
  // A t outside 0 to 1 stops at the nearer end, so 1.5 gives b and the channels never run past the
  // two inputs.
  t = std::clamp(t, 0.0f, 1.0f);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}
Color CRed() {
  return Color::red();
}
Color CGreen() {
  return Color::green();
}
Color CBlue() {
  return Color::blue();
}
Color CWhite() {
  return Color::white();
}
Color CBlack() {
  return Color::black();
}
Color CYellow() {
  return Color::yellow();
}
Color CClear() {
  return Color::clear();
}
// Unlike Color.New, the three colour channels are required here and only alpha may be left out.
engine::ColorRGBA RgbaNew(float r, float g, float b, std::optional<float> a) {
  return {r, g, b, a.value_or(1)};
}

// ---- Bounds ----
using engine::Bounds;
Bounds BNew(Vec3 center, Vec3 size) {
  return Bounds(center, size);
}
Vec3 BSize(Bounds& b) {
  return b.size();
}
Vec3 BMin(Bounds& b) {
  return b.min();
}
Vec3 BMax(Bounds& b) {
  return b.max();
}
bool BContains(Bounds& b, Vec3 p) {
  return b.Contains(p);
}
bool BIntersects(Bounds& b, Bounds o) {
  return b.Intersects(o);
}
// Grows the script's own bounds in place and also returns them by value, so the result is a
// separate copy: later changes to it leave the original alone.
Bounds BEncapsulate(Bounds& b, Vec3 p) {
  b.Encapsulate(p);
  return b;
}

// ---- rays and hits ----
engine::Ray RayNew(Vec3 origin, Vec3 direction) {
  return engine::Ray(origin, direction);
}
Vec3 RayPoint(engine::Ray& r, float d) {
  return r.GetPoint(d);
}
engine::Ray2D Ray2New(Vec2 origin, Vec2 direction) {
  return engine::Ray2D(origin, direction);
}
Vec2 Ray2Point(engine::Ray2D& r, float d) {
  return r.GetPoint(d);
}
engine::Collider2D* HitCollider(engine::RaycastHit2D& h) {
  return h.collider.get();
}
engine::Transform* HitTransform(engine::RaycastHit2D& h) {
  // The hit may hold no collider, in which case get() yields null and the transform is null too,
  // so a script can read it after a miss.
  engine::Collider2D* c = h.collider.get();
  return c ? c->transform() : nullptr;
}
engine::Vec2 BoxSize(engine::BoxCollider2D& b) {
  return b.size();
}
void SetBoxSize(engine::BoxCollider2D& b, engine::Vec2 s) {
  // Zero is a valid size. If either side is negative or not finite the whole assignment is
  // dropped, so the box never ends up with one side updated.
  if (std::isfinite(s.x) && std::isfinite(s.y) && s.x >= 0 && s.y >= 0) b.SetSize(s);
}
int ColliderLayer(engine::Collider2D& c) {
  return c.layer();
}
// The result goes back to the script, which is why changing the layer is a method while the layer
// property is read-only: an assignment could not report it.
bool SetColliderLayer(engine::Collider2D& c, int layer) {
  return c.SetLayer(layer);
}

// ---- Mathf ----
float Abs(float v) {
  return std::fabs(v);
}
float Clamp(float v, float lo, float hi) {
  // The lower bound is tested first, so it wins when the bounds are reversed: Clamp(5, 10, 0) is
  // 10. NaN fails both tests and comes back unchanged.
  return v < lo ? lo : (v > hi ? hi : v);
}
float Clamp01(float v) {
  return Clamp(v, 0, 1);
}
float Lerp(float a, float b, float t) {
  // Lerp(10, 20, 0.25) is 12.5, and a t of 2 gives 20. LerpUnclamped would give 30 for the same t.
  return a + (b - a) * Clamp01(t);
}
float LerpUnclamped(float a, float b, float t) {
  return a + (b - a) * t;
}
float InverseLerp(float a, float b, float v) {
  // Equal ends return 0 instead of dividing by zero. A falling range works as well:
  // InverseLerp(10, 0, 7.5) is -2.5 / -10 = 0.25.
  return a == b ? 0 : Clamp01((v - a) / (b - a));
}
float Min(float a, float b) {
  return std::min(a, b);
}
float Max(float a, float b) {
  return std::max(a, b);
}
float Sqrt(float v) {
  return std::sqrt(v);
}
float Sin(float v) {
  return std::sin(v);
}
float Cos(float v) {
  return std::cos(v);
}
float Tan(float v) {
  return std::tan(v);
}
float Atan2(float y, float x) {
  return std::atan2(y, x);
}
float Pow(float a, float b) {
  return std::pow(a, b);
}
float Sign(float v) {
  // Zero counts as positive, so the result is 1 or -1 and never 0.
  return v >= 0 ? 1.0f : -1.0f;
}
float Floor(float v) {
  return std::floor(v);
}
float Ceil(float v) {
  return std::ceil(v);
}
float Round(float v) {
  return std::nearbyint(v);  // halves to even
}
int FloorToInt(float v) {
  // The floor comes before the cast because a cast alone cuts towards zero: -1.5 must become -2,
  // not -1.
  return static_cast<int>(std::floor(v));
}
int RoundToInt(float v) {
  // Follows the same rule as Round: 2.5 becomes 2 and 3.5 becomes 4.
  return static_cast<int>(std::nearbyint(v));
}
bool Approximately(float a, float b) {
  // The tolerance grows with the larger input, about 0.001 at 1000, since floats are spaced wider
  // there. Near zero that share would shrink to nothing, so a fixed floor of 8 epsilons, about
  // 9.5e-7, takes over.
  return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)),
                                     8 * std::numeric_limits<float>::epsilon());
}
float MoveTowards(float from, float to, float maxDelta) {
  // Returning the target itself avoids stepping past it and ends the movement on the exact value.
  // Otherwise Sign picks the direction: from 10 towards 4 with a step of 2, the result is 8.
  if (std::fabs(to - from) <= maxDelta) return to;
  return from + Sign(to - from) * maxDelta;
}
float Repeat(float t, float length) {
  // Using floor instead of a remainder wraps negative values upwards: for -30 and 360 the quotient
  // floors to -1, giving 330. The clamp catches rounding that lands just outside the range, and a
  // length of 0 returns 0 before it can divide.
  return length == 0 ? 0 : Clamp(t - std::floor(t / length) * length, 0, length);
}
float DeltaAngle(float a, float b) {
  // The wrapped difference lies in 0 to 360, and anything over 180 is shorter the other way round.
  // From 350 to 10, -340 wraps to 20; from 10 to 350, 340 becomes -20. Exactly 180 stays positive.
  float d = Repeat(b - a, 360);
  return d > 180 ? d - 360 : d;
}
float LerpAngle(float a, float b, float t) {
  // Takes the short way round, but the result is not wrapped: halfway from 350 to 10 is 360, not
  // 0.
  return a + DeltaAngle(a, b) * Clamp01(t);
}

// These constants are bound by address as template arguments, so they must keep static storage and
// cannot become locals of the register function.
const double kPi = 3.14159265358979323846;
const double kDeg2Rad = engine::kDeg2Rad;
const double kRad2Deg = engine::kRad2Deg;
const double kInfinity = std::numeric_limits<double>::infinity();
// The smallest positive float, about 1.4e-45, not the gap between 1 and the next float that
// Approximately builds on. Adding it to 1 changes nothing, so it suits tests against zero, not
// comparisons of ordinary values.
const double kEpsilon = std::numeric_limits<float>::denorm_min();

}  // namespace

// Members bound with Field are read and written in place, while a Property given one function is
// computed at each read and cannot be assigned. Functions whose engine form already suits scripts,
// such as Dot and Distance, are bound directly; the wrappers above exist for optional arguments,
// operators and results that need extra steps.
void RegisterEngineMath() {
  Class<Vec2>("Vector2")
      .Field<&Vec2::x>("x")
      .Field<&Vec2::y>("y")
      .Function<&V2New>("New")
      .Property<&V2Magnitude>("magnitude")
      .Property<&V2SqrMagnitude>("sqrMagnitude")
      .Property<&V2Normalized>("normalized")
      .Method<&V2Set>("Set")
      .Function<&Vec2::Dot>("Dot")
      .Function<&Vec2::Distance>("Distance")
      .Function<&Vec2::Lerp>("Lerp")
      .StaticProperty<&V2Zero>("zero")
      .StaticProperty<&V2One>("one")
      .StaticProperty<&V2Up>("up")
      .StaticProperty<&V2Right>("right")
      .Meta<&V2Add>("__add")
      .Meta<&V2Sub>("__sub")
      .OverloadedMeta<&V2Scale, &V2ScaleLeft>("__mul")
      .Meta<&V2Div>("__div")
      .Meta<&V2Neg>("__unm")
      .Meta<&V2Eq>("__eq")
      .Meta<&V2Text>("__tostring");
  Class<Vec3>("Vector3")
      .Field<&Vec3::x>("x")
      .Field<&Vec3::y>("y")
      .Field<&Vec3::z>("z")
      .Function<&V3New>("New")
      .Property<&V3Magnitude>("magnitude")
      .Property<&V3SqrMagnitude>("sqrMagnitude")
      .Property<&V3Normalized>("normalized")
      .Method<&V3Set>("Set")
      .Function<&Vec3::Dot>("Dot")
      .Function<&Vec3::Cross>("Cross")
      .Function<&Vec3::Distance>("Distance")
      .Function<&Vec3::Lerp>("Lerp")
      .Function<&Vec3::LerpUnclamped>("LerpUnclamped")
      .Function<&Vec3::Angle>("Angle")
      .Function<&Vec3::Scale>("Scale")
      .Function<&V3Project>("Project")
      .Function<&V3MoveTowards>("MoveTowards")
      .Function<&V3ClampMagnitude>("ClampMagnitude")
      .Function<&V3Max>("Max")
      .Function<&V3Min>("Min")
      .StaticProperty<&V3Zero>("zero")
      .StaticProperty<&V3One>("one")
      .StaticProperty<&V3Up>("up")
      .StaticProperty<&V3Down>("down")
      .StaticProperty<&V3Right>("right")
      .StaticProperty<&V3Left>("left")
      .StaticProperty<&V3Forward>("forward")
      .StaticProperty<&V3Back>("back")
      .Meta<&V3Add>("__add")
      .Meta<&V3Sub>("__sub")
      .OverloadedMeta<&V3Scale, &V3ScaleLeft>("__mul")
      .Meta<&V3Div>("__div")
      .Meta<&V3Neg>("__unm")
      .Meta<&V3Eq>("__eq")
      .Meta<&V3Text>("__tostring");
  Class<Vec4>("Vector4")
      .Field<&Vec4::x>("x")
      .Field<&Vec4::y>("y")
      .Field<&Vec4::z>("z")
      .Field<&Vec4::w>("w")
      .Function<&V4New>("New")
      .Property<&V4Magnitude>("magnitude")
      .Function<&V4Dot>("Dot")
      .Meta<&V4Add>("__add")
      .Meta<&V4Sub>("__sub")
      .Meta<&V4Scale>("__mul")
      .Meta<&V4Eq>("__eq");
  // Euler accepts either three numbers or one vector, through two overloads under one name.
  Class<Quat>("Quaternion")
      .Field<&Quat::x>("x")
      .Field<&Quat::y>("y")
      .Field<&Quat::z>("z")
      .Field<&Quat::w>("w")
      .Function<&QNew>("New")
      .StaticProperty<&QIdentity>("identity")
      .OverloadedFunction<&QEuler, &QEulerVec>("Euler")
      .Function<&Quat::AngleAxis>("AngleAxis")
      .Function<&QLookRotation>("LookRotation")
      .Function<&Quat::FromToRotation>("FromToRotation")
      .Function<&Quat::Slerp>("Slerp")
      .Function<&QLerp>("Lerp")
      .Function<&Quat::Angle>("Angle")
      .Function<&Quat::Dot>("Dot")
      .Function<&QInverse>("Inverse")
      .Property<&QEulerAngles>("eulerAngles")
      .Property<&QNormalized>("normalized")
      .OverloadedMeta<&QMul, &QMulVec>("__mul")
      .Meta<&QEq>("__eq")
      .Meta<&QText>("__tostring");
  Class<Color>("Color")
      .Field<&Color::r>("r")
      .Field<&Color::g>("g")
      .Field<&Color::b>("b")
      .Field<&Color::a>("a")
      .Function<&CNew>("New")
      .Function<&CLerp>("Lerp")
      .StaticProperty<&CRed>("red")
      .StaticProperty<&CGreen>("green")
      .StaticProperty<&CBlue>("blue")
      .StaticProperty<&CWhite>("white")
      .StaticProperty<&CBlack>("black")
      .StaticProperty<&CYellow>("yellow")
      .StaticProperty<&CClear>("clear")
      .OverloadedMeta<&CMul, &CScale>("__mul")
      .Meta<&CEq>("__eq");
  Class<engine::ColorRGBA>("ColorRGBA")
      .Field<&engine::ColorRGBA::r>("r")
      .Field<&engine::ColorRGBA::g>("g")
      .Field<&engine::ColorRGBA::b>("b")
      .Field<&engine::ColorRGBA::a>("a")
      .Function<&RgbaNew>("New");
  Class<Bounds>("Bounds")
      .Field<&Bounds::center>("center")
      .Field<&Bounds::extents>("extents")
      .Function<&BNew>("New")
      .Property<&BSize>("size")
      .Property<&BMin>("min")
      .Property<&BMax>("max")
      .Method<&BContains>("Contains")
      .Method<&BIntersects>("Intersects")
      .Method<&BEncapsulate>("Encapsulate");
  // The origin can be moved, but the direction can only be read; a script that needs another
  // direction makes a new ray with New.
  Class<engine::Ray>("Ray")
      .Field<&engine::Ray::origin>("origin")
      .ReadOnlyField<&engine::Ray::direction>("direction")
      .Function<&RayNew>("New")
      .Method<&RayPoint>("GetPoint");
  Class<engine::Ray2D>("Ray2D")
      .Field<&engine::Ray2D::origin>("origin")
      .ReadOnlyField<&engine::Ray2D::direction>("direction")
      .Function<&Ray2New>("New")
      .Method<&Ray2Point>("GetPoint");
  // Relies on Behaviour having been registered already, and must itself come before BoxCollider2D,
  // which names it as its base.
  Class<engine::Collider2D>("Collider2D")
      .Base<engine::Behaviour>()
      .Property<&ColliderLayer>("layer")
      .Method<&SetColliderLayer>("SetLayer");
  Class<engine::BoxCollider2D>("BoxCollider2D")
      .Base<engine::Collider2D>()
      .Property<&BoxSize, &SetBoxSize>("size");
  // Nothing in a hit can be assigned: it reports the outcome of a query.
  Class<engine::RaycastHit2D>("RaycastHit2D")
      .ReadOnlyField<&engine::RaycastHit2D::point>("point")
      .ReadOnlyField<&engine::RaycastHit2D::normal>("normal")
      .ReadOnlyField<&engine::RaycastHit2D::distance>("distance")
      .ReadOnlyField<&engine::RaycastHit2D::fraction>("fraction")
      .ReadOnlyField<&engine::RaycastHit2D::hit>("hit")
      .Property<&HitCollider>("collider")
      .Property<&HitTransform>("transform");
  Class<engine::Physics2D>("Physics2D")
      .Function<&engine::Physics2D::Linecast>("Linecast")
      .Function<&engine::Physics2D::Raycast>("Raycast")
      .Function<&engine::Physics2D::GetRayIntersection>("GetRayIntersection")
      .Function<&engine::Physics2D::OverlapPoint>("OverlapPoint")
      .Function<&engine::Physics2D::SyncTransforms>("SyncTransforms");
  // Class needs a C++ type to register under, and these free functions belong to none, so an empty
  // local struct stands in. No object of it is created here.
  struct MathfTag {};
  Class<MathfTag>("Mathf")
      .Function<&Abs>("Abs")
      .Function<&Clamp>("Clamp")
      .Function<&Clamp01>("Clamp01")
      .Function<&Lerp>("Lerp")
      .Function<&LerpUnclamped>("LerpUnclamped")
      .Function<&InverseLerp>("InverseLerp")
      .Function<&LerpAngle>("LerpAngle")
      .Function<&DeltaAngle>("DeltaAngle")
      .Function<&Repeat>("Repeat")
      .Function<&Min>("Min")
      .Function<&Max>("Max")
      .Function<&Sqrt>("Sqrt")
      .Function<&Sin>("Sin")
      .Function<&Cos>("Cos")
      .Function<&Tan>("Tan")
      .Function<&Atan2>("Atan2")
      .Function<&Pow>("Pow")
      .Function<&Sign>("Sign")
      .Function<&Floor>("Floor")
      .Function<&Ceil>("Ceil")
      .Function<&Round>("Round")
      .Function<&FloorToInt>("FloorToInt")
      .Function<&RoundToInt>("RoundToInt")
      .Function<&Approximately>("Approximately")
      .Function<&MoveTowards>("MoveTowards")
      .ReadOnlyStaticField<&kPi>("PI")
      .ReadOnlyStaticField<&kDeg2Rad>("Deg2Rad")
      .ReadOnlyStaticField<&kRad2Deg>("Rad2Deg")
      .ReadOnlyStaticField<&kInfinity>("Infinity")
      .ReadOnlyStaticField<&kEpsilon>("Epsilon");
}

}  // namespace skald::lua

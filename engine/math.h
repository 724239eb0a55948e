// Plain value types for positions, rotations and rays.
//
// Rotations are unit quaternions acting on column vectors (q * v). Euler angles are in degrees
// and apply z first, then x, then y: Euler(x, y, z) = AngleAxis(y, Y) * AngleAxis(x, X) *
// AngleAxis(z, Z). ToEuler is its inverse, each angle in 0 .. 360; at x = +-90 degrees (where
// y and z turn about the same axis) it answers z = 0. Degrees convert with kDeg2Rad.
#pragma once

#include <algorithm>
#include <cmath>

namespace skald::engine {

inline constexpr float kPi = 3.14159265358979f;
inline constexpr float kDeg2Rad = 0.017453292f;
inline constexpr float kRad2Deg = 57.29578f;

struct Vec2 {
  float x = 0, y = 0;
  friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vec2 operator-(Vec2 a) { return {-a.x, -a.y}; }
  friend Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
  friend Vec2 operator*(float s, Vec2 a) { return a * s; }
  friend bool operator==(Vec2 a, Vec2 b) = default;
  float magnitude() const { return std::sqrt(x * x + y * y); }
  float sqrMagnitude() const { return x * x + y * y; }
  // Unit length; the zero vector for a vector too short to have a direction.
  Vec2 normalized() const {
    float m = magnitude();
    return m > 1e-5f ? Vec2{x / m, y / m} : Vec2{};
  }
  static float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
  static float Distance(Vec2 a, Vec2 b) { return (a - b).magnitude(); }
  // t clamped to 0 .. 1.
  static Vec2 Lerp(Vec2 a, Vec2 b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
  }
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
  friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
  friend Vec3 operator*(float s, Vec3 a) { return a * s; }
  friend bool operator==(Vec3 a, Vec3 b) = default;
  static Vec3 Scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  float magnitude() const { return std::sqrt(Dot(*this, *this)); }
  float sqrMagnitude() const { return Dot(*this, *this); }
  // Unit length; the zero vector for a vector too short to have a direction.
  Vec3 normalized() const {
    float m = magnitude();
    return m > 1e-5f ? Vec3{x / m, y / m, z / m} : Vec3{};
  }
  bool finite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
  static float Distance(Vec3 a, Vec3 b) { return (a - b).magnitude(); }
  // t clamped to 0 .. 1.
  static Vec3 Lerp(Vec3 a, Vec3 b, float t) {
    return LerpUnclamped(a, b, std::clamp(t, 0.0f, 1.0f));
  }
  static Vec3 LerpUnclamped(Vec3 a, Vec3 b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
  }
  // The angle between two directions in degrees, 0 .. 180; 0 when either is (nearly) zero.
  static float Angle(Vec3 a, Vec3 b) {
    float denom = std::sqrt(a.sqrMagnitude() * b.sqrMagnitude());
    if (denom < 1e-15f) return 0;
    return std::acos(std::clamp(Dot(a, b) / denom, -1.0f, 1.0f)) * kRad2Deg;
  }
};

struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
  static Quat Identity() { return {}; }
  friend Quat operator*(Quat a, Quat b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
  }
  friend Vec3 operator*(Quat q, Vec3 v) {
    Vec3 u{q.x, q.y, q.z};
    Vec3 t = Vec3::Cross(u, v) * 2.0f;
    return v + t * q.w + Vec3::Cross(u, t);
  }
  friend bool operator==(Quat a, Quat b) = default;
  Quat Inverse() const { return {-x, -y, -z, w}; }
  // Unit length; the identity for a quaternion too short (or not finite) to be a rotation.
  Quat Normalized() const {
    float m = std::sqrt(x * x + y * y + z * z + w * w);
    if (!(m > 1e-6f) || !std::isfinite(m)) return {};
    return {x / m, y / m, z / m, w / m};
  }
  bool finite() const {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w);
  }
  static float Dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  // The angle in degrees of the rotation from a to b, 0 .. 180.
  static float Angle(Quat a, Quat b) {
    float d = std::min(std::fabs(Dot(a.Normalized(), b.Normalized())), 1.0f);
    return 2.0f * std::acos(d) * kRad2Deg;
  }
  // The rotation by `degrees` about `axis` (any length but 0; the zero axis: the identity).
  static Quat AngleAxis(float degrees, Vec3 axis);
  static Quat Euler(float x_deg, float y_deg, float z_deg);
  static Quat Euler(Vec3 deg) { return Euler(deg.x, deg.y, deg.z); }
  // Euler angles (x, y, z) in degrees, each 0 .. 360, in the convention above.
  Vec3 ToEuler() const;
  // The rotation that turns the direction `from` onto `to`. Opposite directions turn 180
  // degrees about an axis perpendicular to `from` (world z when that is one).
  static Quat FromToRotation(Vec3 from, Vec3 to);
  // The rotation whose +z points along `forward` and whose +y leans toward `up`; the identity
  // for a zero `forward`. With `up` along `forward` another up is taken.
  static Quat LookRotation(Vec3 forward, Vec3 up = {0, 1, 0});
  // Spherical interpolation along the shorter arc, t clamped to 0 .. 1.
  static Quat Slerp(Quat a, Quat b, float t);
  // The rotation with the basis columns x, y, z (orthonormal).
  static Quat FromBasis(Vec3 x, Vec3 y, Vec3 z);
};

inline Quat Quat::AngleAxis(float degrees, Vec3 axis) {
  float len = axis.magnitude();
  if (len == 0) return {};
  float half = degrees * kPi / 360.0f;
  float s = std::sin(half) / len;
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
}

inline Quat Quat::Euler(float x_deg, float y_deg, float z_deg) {
  return AngleAxis(y_deg, {0, 1, 0}) * AngleAxis(x_deg, {1, 0, 0}) * AngleAxis(z_deg, {0, 0, 1});
}

inline Vec3 Quat::ToEuler() const {
  Quat q = Normalized();
  // The matrix entries that the decomposition needs (row, column).
  float m02 = 2 * (q.x * q.z + q.w * q.y);
  float m12 = 2 * (q.y * q.z - q.w * q.x);
  float m22 = 1 - 2 * (q.x * q.x + q.y * q.y);
  float m10 = 2 * (q.x * q.y + q.w * q.z);
  float m11 = 1 - 2 * (q.x * q.x + q.z * q.z);
  float m00 = 1 - 2 * (q.y * q.y + q.z * q.z);
  float m20 = 2 * (q.x * q.z - q.w * q.y);
  float sx = std::clamp(-m12, -1.0f, 1.0f);
  float ax = std::asin(sx);
  float ay, az;
  if (std::fabs(sx) < 0.99999f) {
    ay = std::atan2(m02, m22);
    az = std::atan2(m10, m11);
  } else {
    ay = std::atan2(-m20, m00);
    az = 0;
  }
  auto wrap = [](float rad) {
    float d = std::fmod(rad * kRad2Deg, 360.0f);
    if (d < 0) d += 360.0f;
    return d >= 360.0f ? 0.0f : d;
  };
  return {wrap(ax), wrap(ay), wrap(az)};
}

inline Quat Quat::FromBasis(Vec3 c0, Vec3 c1, Vec3 c2) {
  // Shepperd's method: divide by the largest of the four candidates.
  float trace = c0.x + c1.y + c2.z;
  Quat q;
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2;
    q = {(c1.z - c2.y) / s, (c2.x - c0.z) / s, (c0.y - c1.x) / s, 0.25f * s};
  } else if (c0.x > c1.y && c0.x > c2.z) {
    float s = std::sqrt(1.0f + c0.x - c1.y - c2.z) * 2;
    q = {0.25f * s, (c1.x + c0.y) / s, (c2.x + c0.z) / s, (c1.z - c2.y) / s};
  } else if (c1.y > c2.z) {
    float s = std::sqrt(1.0f + c1.y - c0.x - c2.z) * 2;
    q = {(c1.x + c0.y) / s, 0.25f * s, (c2.y + c1.z) / s, (c2.x - c0.z) / s};
  } else {
    float s = std::sqrt(1.0f + c2.z - c0.x - c1.y) * 2;
    q = {(c2.x + c0.z) / s, (c2.y + c1.z) / s, 0.25f * s, (c0.y - c1.x) / s};
  }
  return q.Normalized();
}

inline Quat Quat::FromToRotation(Vec3 from, Vec3 to) {
  Vec3 a = from.normalized(), b = to.normalized();
  if (a == Vec3{} || b == Vec3{}) return {};
  float d = std::clamp(Vec3::Dot(a, b), -1.0f, 1.0f);
  if (d > 0.999999f) return {};
  if (d < -0.999999f) {
    // Any axis perpendicular to `from` turns it onto `to`; world z when it is one.
    if (std::fabs(a.z) < 1e-6f) return AngleAxis(180, Vec3{0, 0, 1});
    Vec3 axis = Vec3::Cross(a, Vec3{0, 0, 1});
    if (axis.sqrMagnitude() < 1e-10f) axis = Vec3::Cross(a, Vec3{0, 1, 0});
    return AngleAxis(180, axis);
  }
  return AngleAxis(std::acos(d) * kRad2Deg, Vec3::Cross(a, b));
}

inline Quat Quat::LookRotation(Vec3 forward, Vec3 up) {
  Vec3 z = forward.normalized();
  if (z == Vec3{}) return {};
  Vec3 x = Vec3::Cross(up, z).normalized();
  if (x == Vec3{}) {
    // `up` along `forward`: any perpendicular will do; prefer world y, then world x.
    x = Vec3::Cross(Vec3{0, 1, 0}, z).normalized();
    if (x == Vec3{}) x = Vec3::Cross(Vec3{1, 0, 0}, z).normalized();
  }
  Vec3 y = Vec3::Cross(z, x);
  return FromBasis(x, y, z);
}

inline Quat Quat::Slerp(Quat a, Quat b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  float d = Dot(a, b);
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  if (d > 0.9995f) {
    return Quat{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                a.w + (b.w - a.w) * t}
        .Normalized();
  }
  float theta = std::acos(d);
  float s = std::sin(theta);
  float wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
  return Quat{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}
      .Normalized();
}

// An axis-aligned box: its centre and half its size.
struct Bounds {
  Vec3 center;
  Vec3 extents;
  Bounds() = default;
  Bounds(Vec3 c, Vec3 size) : center(c), extents(size * 0.5f) {}
  Vec3 size() const { return extents * 2.0f; }
  Vec3 min() const { return center - extents; }
  Vec3 max() const { return center + extents; }
  bool Contains(Vec3 p) const {
    Vec3 lo = min(), hi = max();
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
  }
  bool Intersects(const Bounds& o) const {
    Vec3 a0 = min(), a1 = max(), b0 = o.min(), b1 = o.max();
    return a0.x <= b1.x && a1.x >= b0.x && a0.y <= b1.y && a1.y >= b0.y && a0.z <= b1.z &&
           a1.z >= b0.z;
  }
  // Grows to take in the point.
  void Encapsulate(Vec3 p) {
    Vec3 lo = min(), hi = max();
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    center = (lo + hi) * 0.5f;
    extents = (hi - lo) * 0.5f;
  }
  friend bool operator==(const Bounds& a, const Bounds& b) = default;
};

// A half-line in 3D: `direction` is kept at unit length (zero when given zero).
struct Ray {
  Vec3 origin;
  Vec3 direction{0, 0, 1};
  Ray() = default;
  Ray(Vec3 o, Vec3 d) : origin(o), direction(d.normalized()) {}
  Vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

struct Ray2D {
  Vec2 origin;
  Vec2 direction{1, 0};
  Ray2D() = default;
  Ray2D(Vec2 o, Vec2 d) : origin(o), direction(d.normalized()) {}
  Vec2 GetPoint(float distance) const { return origin + direction * distance; }
};

}  // namespace skald::engine

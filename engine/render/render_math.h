// Colours and 4 x 4 matrices for rendering.
//
// Matrices are column-major and act on column vectors (M * v): a chain applies right to left.
// The world is left-handed (x right, y up, z forward, away from the viewer); view space is
// right-handed with the camera looking down -z, so the view matrix flips z; clip space is
// x, y, z in -1 .. 1 after the divide by w.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/math.h"

namespace skald::engine {

struct ColorRGBA {
  float r = 1, g = 1, b = 1, a = 1;
  friend bool operator==(ColorRGBA x, ColorRGBA y) = default;
  friend ColorRGBA operator*(ColorRGBA x, ColorRGBA y) {
    return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a};
  }
  static constexpr ColorRGBA White() { return {1, 1, 1, 1}; }
  static constexpr ColorRGBA Black() { return {0, 0, 0, 1}; }
  static constexpr ColorRGBA Clear() { return {0, 0, 0, 0}; }
  static uint8_t Byte(float c) {
    return static_cast<uint8_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f);
  }
};

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
};

struct Mat4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // m[col * 4 + row]

  float& at(int row, int col) { return m[col * 4 + row]; }
  float at(int row, int col) const { return m[col * 4 + row]; }
  static Mat4 Identity() { return {}; }

  friend Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int c = 0; c < 4; ++c) {
      for (int row = 0; row < 4; ++row) {
        float s = 0;
        for (int k = 0; k < 4; ++k) s += a.at(row, k) * b.at(k, c);
        r.at(row, c) = s;
      }
    }
    return r;
  }
  friend bool operator==(const Mat4& a, const Mat4& b) { return std::equal(a.m, a.m + 16, b.m); }
  Vec4 operator*(Vec4 v) const {
    return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z + at(0, 3) * v.w,
            at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z + at(1, 3) * v.w,
            at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z + at(2, 3) * v.w,
            at(3, 0) * v.x + at(3, 1) * v.y + at(3, 2) * v.z + at(3, 3) * v.w};
  }
  Vec3 MultiplyPoint(Vec3 p) const {
    Vec4 r = *this * Vec4{p.x, p.y, p.z, 1};
    float w = r.w != 0 ? r.w : 1;
    return {r.x / w, r.y / w, r.z / w};
  }

  static Mat4 Translate(Vec3 t) {
    Mat4 r;
    r.at(0, 3) = t.x;
    r.at(1, 3) = t.y;
    r.at(2, 3) = t.z;
    return r;
  }
  static Mat4 Scale(Vec3 s) {
    Mat4 r;
    r.at(0, 0) = s.x;
    r.at(1, 1) = s.y;
    r.at(2, 2) = s.z;
    return r;
  }
  static Mat4 Rotate(Quat q) {
    Mat4 r;
    Vec3 x = q * Vec3{1, 0, 0}, y = q * Vec3{0, 1, 0}, z = q * Vec3{0, 0, 1};
    r.at(0, 0) = x.x, r.at(1, 0) = x.y, r.at(2, 0) = x.z;
    r.at(0, 1) = y.x, r.at(1, 1) = y.y, r.at(2, 1) = y.z;
    r.at(0, 2) = z.x, r.at(1, 2) = z.y, r.at(2, 2) = z.z;
    return r;
  }
  static Mat4 TRS(Vec3 t, Quat q, Vec3 s) { return Translate(t) * Rotate(q) * Scale(s); }
  // Orthographic projection of the view volume half-height `size` and `aspect` (width over
  // height), between `near` and `far` in front of the camera.
  static Mat4 Ortho(float size, float aspect, float near, float far) {
    Mat4 r;
    r.at(0, 0) = 1.0f / (size * aspect);
    r.at(1, 1) = 1.0f / size;
    r.at(2, 2) = -2.0f / (far - near);
    r.at(2, 3) = -(far + near) / (far - near);
    return r;
  }
  // Perspective projection with the vertical field of view `fov_deg`.
  static Mat4 Perspective(float fov_deg, float aspect, float near, float far) {
    Mat4 r;
    float f = 1.0f / std::tan(fov_deg * 3.14159265358979f / 360.0f);
    r.at(0, 0) = f / aspect;
    r.at(1, 1) = f;
    r.at(2, 2) = (far + near) / (near - far);
    r.at(2, 3) = 2.0f * far * near / (near - far);
    r.at(3, 2) = -1;
    r.at(3, 3) = 0;
    return r;
  }
};

}  // namespace skald::engine

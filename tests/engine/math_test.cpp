// Vector and quaternion maths: the Euler convention and its inverse, look and from-to
// rotations (the opposite direction included), angles and interpolation.
#include "engine/math.h"

#include <gtest/gtest.h>

namespace skald::engine {
namespace {

void ExpectVec(Vec3 a, Vec3 b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(MathTest, EulerAppliesZThenXThenYAndToEulerInvertsIt) {
  // Turning +x by z 90 gives +y; then x 90 takes +y to +z; then y 90 takes +z to +x.
  ExpectVec(Quat::Euler(0, 0, 90) * Vec3{1, 0, 0}, {0, 1, 0});
  ExpectVec(Quat::Euler(90, 0, 90) * Vec3{1, 0, 0}, {0, 0, 1});
  ExpectVec(Quat::Euler(90, 90, 90) * Vec3{1, 0, 0}, {1, 0, 0});
  struct Case {
    Vec3 in, out;
  } cases[] = {
      {{10, 20, 30}, {10, 20, 30}},     {{-10, -20, -30}, {350, 340, 330}},
      {{0, 0, 0}, {0, 0, 0}},           {{45, 200, 359}, {45, 200, 359}},
      {{90, 30, 0}, {90, 30, 0}},       {{0, 720, 0}, {0, 0, 0}},
      {{80, 170, 260}, {80, 170, 260}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in.x << " " << c.in.y << " " << c.in.z);
    Vec3 e = Quat::Euler(c.in).ToEuler();
    ExpectVec(e, c.out, 2e-2f);
    // Whatever the angles, they give back the same rotation.
    EXPECT_LT(Quat::Angle(Quat::Euler(e), Quat::Euler(c.in)), 0.05f);
  }
}

TEST(MathTest, FromToAndLookRotationsPointTheAxisWithOppositesTurningAboutZ) {
  struct Case {
    Vec3 from, to;
  } cases[] = {
      {{1, 0, 0}, {0, 1, 0}},   {{1, 0, 0}, {1, 1, 0}},  {{0, 1, 0}, {0, 0, 5}},
      {{1, 0, 0}, {-3, 0, 0}},  {{0, 1, 0}, {0, -1, 0}}, {{0, 0, 1}, {0, 0, -1}},
      {{1, 0, 1}, {-1, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.to.x << " " << c.to.y << " " << c.to.z);
    Quat q = Quat::FromToRotation(c.from, c.to);
    ASSERT_TRUE(q.finite());
    ExpectVec(q * c.from.normalized(), c.to.normalized());
  }
  // Straight behind in the side-view plane: 180 degrees about world z, nothing else.
  Quat behind = Quat::FromToRotation({1, 0, 0}, {-1, 0, 0});
  ExpectVec(behind * Vec3{0, 0, 1}, {0, 0, 1});
  ExpectVec(behind * Vec3{0, 1, 0}, {0, -1, 0});
  EXPECT_EQ(Quat::FromToRotation({0, 0, 0}, {1, 0, 0}), Quat::Identity());

  ExpectVec(Quat::LookRotation({1, 0, 0}) * Vec3{0, 0, 1}, {1, 0, 0});
  ExpectVec(Quat::LookRotation({1, 0, 0}) * Vec3{0, 1, 0}, {0, 1, 0});
  ExpectVec(Quat::LookRotation({0, 3, 0}) * Vec3{0, 0, 1}, {0, 1, 0});  // up along forward
  EXPECT_EQ(Quat::LookRotation({0, 0, 0}), Quat::Identity());
}

TEST(MathTest, AnglesLerpsAndSlerpsClampAndNeverAnswerNaN) {
  EXPECT_NEAR(Vec3::Angle({1, 0, 0}, {0, 2, 0}), 90, 1e-4);
  EXPECT_NEAR(Vec3::Angle({1, 0, 0}, {-1, 0, 0}), 180, 1e-3);
  EXPECT_EQ(Vec3::Angle({0, 0, 0}, {1, 0, 0}), 0);
  ExpectVec(Vec3::Lerp({0, 0, 0}, {2, 4, 6}, 1.5f), {2, 4, 6});
  ExpectVec(Vec3::Lerp({0, 0, 0}, {2, 4, 6}, -1), {0, 0, 0});
  ExpectVec(Vec3::LerpUnclamped({0, 0, 0}, {2, 4, 6}, 1.5f), {3, 6, 9});
  EXPECT_EQ(Vec3{}.normalized(), Vec3{});
  Quat a = Quat::Euler(0, 0, 0), b = Quat::Euler(0, 0, 90);
  EXPECT_NEAR(Quat::Angle(Quat::Slerp(a, b, 0.5f), Quat::Euler(0, 0, 45)), 0, 0.05f);
  EXPECT_NEAR(Quat::Angle(Quat::Slerp(a, b, 2), b), 0, 0.05f);
  EXPECT_EQ((Quat{0, 0, 0, 0}.Normalized()), Quat::Identity());
  Ray r({1, 2, 3}, {0, 0, 10});
  ExpectVec(r.GetPoint(2), {1, 2, 5});
}

}  // namespace
}  // namespace skald::engine

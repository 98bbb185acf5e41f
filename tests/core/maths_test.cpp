/*
 * Checks the scalar, vector, quaternion and matrix helpers against hand-worked values and round
 * trips. Matrices are mostly built from a translation, a rotation and a scale, then inverted,
 * decomposed or turned back into a quaternion. Results are compared within a tolerance, because
 * float rounding rules out exact equality; a tolerance of 0 marks the fallbacks that must be
 * exact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/maths.h"

namespace {

void expectMatNear(const Mat4& a, const Mat4& b, float tol) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

// Same rotation up to sign.
void expectQuatNear(const Quat& a, const Quat& b, float tol) {
    // q and -q turn a vector the same way, so a negative dot product means b has to be flipped
    // before the components are compared.
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    float s = d < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(a.x, s * b.x, tol);
    EXPECT_NEAR(a.y, s * b.y, tol);
    EXPECT_NEAR(a.z, s * b.z, tol);
    EXPECT_NEAR(a.w, s * b.w, tol);
}

}  // namespace

TEST(Maths, ScalarHelpers) {
    // NaN fails ordered comparisons, so the outcome depends on how clampf words its tests; the
    // lower bound is the required answer.
    EXPECT_EQ(clampf(std::nanf(""), -2.0f, 3.0f), -2.0f);
    EXPECT_EQ(clampf(-5.0f, -2.0f, 3.0f), -2.0f);
    EXPECT_EQ(clampf(5.0f, -2.0f, 3.0f), 3.0f);
    EXPECT_EQ(clampf(1.0f, -2.0f, 3.0f), 1.0f);
    Vec3 z = normalize(Vec3(1e-13f, 0, 0));
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(normalize(Vec3::zero()).lengthSq(), 0.0f);
    EXPECT_NEAR(normalize(Vec3(3, 0, 4)).z, 0.8f, 1e-6f);
    EXPECT_FLOAT_EQ(length2d(3, 4), 5.0f);
}

TEST(Maths, WrapAngleKeepsBothEndsAndTerminates) {
    const float PI = 3.1415927f;
    // Worked by whole turns: 1.5 PI - 2 PI = -0.5 PI, -4 + 6.2831853 = 2.2831853, and 7 PI less
    // three turns is PI.
    struct Case { float in, out; } cases[] = {
        {PI, PI}, {-PI, -PI}, {1.5f * PI, -0.5f * PI}, {-4.0f, 2.2831853f}, {0.25f, 0.25f}, {7 * PI, PI},
    };
    for (auto c : cases) EXPECT_NEAR(wrapAngle(c.in), c.out, 1e-5f) << c.in;
    const float inf = std::numeric_limits<float>::infinity();
    // Neighbouring floats near 3e8 are 32 apart, so taking off one turn of 6.28 rounds back to the
    // same value and a plain subtracting loop would never end.
    for (float bad : {std::nanf(""), inf, -inf, 1e30f, -1e30f, 3e8f}) {
        float r = wrapAngle(bad);  // must return at all
        EXPECT_TRUE(r >= -PI && r <= PI) << bad;
    }
}

TEST(Maths, QuatRotateAndProduct) {
    Quat q = Quat::axisAngle(Vec3(0, 1, 0), 3.1415927f / 2);
    Vec3 v = q.rotate(Vec3(1, 0, 0));
    EXPECT_NEAR(v.x, 0, 1e-6f);
    EXPECT_NEAR(v.z, -1, 1e-6f);
    Quat qq = q * q;  // two quarter turns
    Vec3 w = qq.rotate(Vec3(1, 0, 0));
    EXPECT_NEAR(w.x, -1, 1e-6f);
}

TEST(Maths, InverseTimesMatrixIsIdentity) {
    Mat4 a = Mat4::trs(Vec3(1, -2, 3), Quat::axisAngle(normalize(Vec3(1, 2, 3)), 0.7f), Vec3(2, 0.5f, -1.5f));
    a.m[3] = 0.1f;  // not affine either
    expectMatNear(a * a.inverse(), Mat4::identity(), 1e-5f);
    EXPECT_NEAR(a.determinant() * a.inverse().determinant(), 1.0f, 1e-4f);
    Mat4 zero;
    for (float& e : zero.m) e = 0;
    expectMatNear(zero.inverse(), Mat4::identity(), 0);
    // A y scale of 0 makes the determinant 0, so the inverse falls back to the identity here too.
    expectMatNear(Mat4::trs(Vec3(1, 2, 3), Quat(), Vec3(1, 0, 1)).inverse(), Mat4::identity(), 0);
}

TEST(Maths, DecomposeRoundTrips) {
    struct Case { Vec3 t; Quat q; Vec3 s; } cases[] = {
        {{1, 2, 3}, Quat::axisAngle(normalize(Vec3(1, 1, 0)), 0.9f), {1, 2, 3}},
        {{0, 0, 0}, Quat::axisAngle(Vec3(0, 0, 1), 2.5f), {0.5f, 0.5f, 0.5f}},
        {{-4, 5, 0.5f}, Quat::axisAngle(Vec3(1, 0, 0), -1.2f), {-1, 1, 1}},  // mirrored
        {{2, 0, 0}, Quat::axisAngle(Vec3(0, 1, 0), 3.1415927f), {1, 1, 1}},
    };
    for (const Case& c : cases) {
        Vec3 t, s;
        Quat q;
        Mat4::decompose(Mat4::trs(c.t, c.q, c.s), t, q, s);
        EXPECT_NEAR(t.x, c.t.x, 1e-5f);
        EXPECT_NEAR(t.y, c.t.y, 1e-5f);
        EXPECT_NEAR(t.z, c.t.z, 1e-5f);
        EXPECT_NEAR(s.x, c.s.x, 1e-5f);
        EXPECT_NEAR(s.y, c.s.y, 1e-5f);
        EXPECT_NEAR(s.z, c.s.z, 1e-5f);
        expectQuatNear(q, c.q, 1e-4f);
    }
}

TEST(Maths, ToQuatOfHalfTurns) {
    const float PI = 3.1415927f;
    Vec3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (Vec3 a : axes) {
        // A half turn has w = 0 and a matrix trace of -1, so the conversion cannot divide by w;
        // each axis makes a different component the largest.
        Quat q = Mat4::trs(Vec3(), Quat::axisAngle(a, PI), Vec3(1, 1, 1)).toQuat();
        expectQuatNear(q, Quat(a.x, a.y, a.z, 0), 1e-3f);
    }
}

TEST(Maths, LookAt) {
    Mat4 v = lookAt(Vec3(0, 0, 5), Vec3(0, 0, 0), Vec3(0, 1, 0));
    Vec3 p = v.transformPoint(Vec3(0, 0, 0));  // target in front: negative z
    EXPECT_NEAR(p.z, -5, 1e-5f);
    Vec3 r = v.transformPoint(Vec3(1, 0, 0));
    EXPECT_NEAR(r.x, 1, 1e-5f);
    // Looking straight down with up parallel to the view: right falls back to +x, still invertible.
    Mat4 d = lookAt(Vec3(0, 10, 0), Vec3(0, 0, 0), Vec3(0, 1, 0));
    EXPECT_GT(std::fabs(d.determinant()), 0.5f);
    EXPECT_NEAR(d.transformPoint(Vec3(0, 0, 0)).z, -10, 1e-5f);
    EXPECT_NEAR(d.transformDir(Vec3(1, 0, 0)).x, 1, 1e-5f);
}

/*
 * Arithmetic for vectors, quaternions and column-major matrices, each function working from its
 * arguments alone. The determinant and the inverse share one set of 2x2 minors; toQuat and
 * decompose use the determinant's sign to treat mirrored matrices alike, and lookAt places a
 * camera matrix and inverts it. Several guards are phrased so that a NaN fails the test and takes
 * the fallback.
 */
#include "core/maths.h"

#include <cmath>

Vec3 normalize(const Vec3& v) {
    float len = v.length();
    if (len > 1e-12f) return {v.x / len, v.y / len, v.z / len};
    return {0, 0, 0};
}

Vec3 lerpVec3(const Vec3& a, const Vec3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

float length2d(float a, float b) { return std::sqrt(a * a + b * b); }

float clampf(float x, float lo, float hi) {
    if (!(x >= lo)) return lo;  // also catches NaN
    return x < hi ? x : hi;
}

float lerp(float a, float b, float t) { return (b - a) * t + a; }

float wrapAngle(float x) {
    const float PI = 3.1415927f, TWO_PI = 6.2831855f;
    // Neither loop below could bring an infinity into range, so non-finite input leaves here.
    if (!std::isfinite(x)) return 0.0f;
    // Far outside the range, whole turns are removed at once: stepping would take too long or stop changing x.
    if (std::fabs(x) > 1024.0f) x = std::fmod(x, TWO_PI);
    // One turn per step: 4.0 becomes 4.0 - 6.2831855, about -2.283. After the fmod one step is
    // enough; without it, 1024 takes about 163.
    while (x > PI) {
        float next = x - TWO_PI;
        if (next == x) return 0.0f;
        x = next;
    }
    while (!(x >= -PI)) {
        float next = x + TWO_PI;
        if (next == x) return 0.0f;
        x = next;
    }
    return x;
}

// In a * b the rotation b acts first and a second, so swapping the operands changes the result.
Quat Quat::operator*(const Quat& b) const {
    return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y + y * b.w + z * b.x - x * b.z,
            w * b.z + z * b.w + x * b.y - y * b.x, w * b.w - x * b.x - y * b.y - z * b.z};
}

// The conjugate equals the inverse only at unit length; a quaternion of length 2 would also make
// the vector four times as long.
Vec3 Quat::rotate(const Vec3& v) const {
    Quat p(v.x, v.y, v.z, 0.0f);
    Quat conj(-x, -y, -z, w);
    Quat r = (*this * p) * conj;
    return {r.x, r.y, r.z};
}

Quat Quat::axisAngle(const Vec3& axis, float angle) {
    // Half the angle, because rotate applies the quaternion on both sides of the vector.
    float s = std::sin(angle * 0.5f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

// The product applies b to a point first, then this matrix. Sums go into a separate r, so squaring
// a matrix never reads half-written elements.
Mat4 Mat4::operator*(const Mat4& b) const {
    Mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += m[4 * k + row] * b.m[4 * c + k];
            r.m[4 * c + row] = s;
        }
    return r;
}

namespace {
// The twelve 2x2 minors of the upper (rows 0,1) and lower (rows 2,3) row pairs, shared by the determinant
// and the inverse.
struct Minors {
    // Index i means the same column pair in both sets: 0 to 5 stand for columns 01, 02, 03, 12,
    // 13, 23.
    float s0, s1, s2, s3, s4, s5, c5, c4, c3, c2, c1, c0;
};
Minors minors(const float* a) {
    auto e = [&](int row, int col) { return a[4 * col + row]; };
    Minors n;
    n.s0 = e(0, 0) * e(1, 1) - e(1, 0) * e(0, 1);
    n.s1 = e(0, 0) * e(1, 2) - e(1, 0) * e(0, 2);
    n.s2 = e(0, 0) * e(1, 3) - e(1, 0) * e(0, 3);
    n.s3 = e(0, 1) * e(1, 2) - e(1, 1) * e(0, 2);
    n.s4 = e(0, 1) * e(1, 3) - e(1, 1) * e(0, 3);
    n.s5 = e(0, 2) * e(1, 3) - e(1, 2) * e(0, 3);
    n.c5 = e(2, 2) * e(3, 3) - e(3, 2) * e(2, 3);
    n.c4 = e(2, 1) * e(3, 3) - e(3, 1) * e(2, 3);
    n.c3 = e(2, 1) * e(3, 2) - e(3, 1) * e(2, 2);
    n.c2 = e(2, 0) * e(3, 3) - e(3, 0) * e(2, 3);
    n.c1 = e(2, 0) * e(3, 2) - e(3, 0) * e(2, 2);
    n.c0 = e(2, 0) * e(3, 1) - e(3, 0) * e(2, 1);
    return n;
}
// Expansion along the top two rows: each s minor meets the c minor of the two remaining columns,
// so the indices add up to 5.
float detOf(const Minors& n) {
    return n.s0 * n.c5 - n.s1 * n.c4 + n.s2 * n.c3 + n.s3 * n.c2 - n.s4 * n.c1 + n.s5 * n.c0;
}
}  // namespace

float Mat4::determinant() const { return detOf(minors(m)); }

Mat4 Mat4::inverse() const {
    Minors n = minors(m);
    float det = detOf(n);
    // The limit is absolute, so a plain uniform scale of 1e-7 (determinant 1e-21) already returns
    // the identity. A NaN determinant does too.
    if (!(std::fabs(det) >= 1e-20f)) return Mat4::identity();
    float inv = 1.0f / det;
    auto e = [&](int row, int col) { return m[4 * col + row]; };
    float r[4][4];  // r[row][col]
    // Each entry is a signed 3x3 cofactor, transposed and divided by the determinant. Result
    // columns 0 and 1 use the c minors, columns 2 and 3 the s minors.
    r[0][0] = (e(1, 1) * n.c5 - e(1, 2) * n.c4 + e(1, 3) * n.c3) * inv;
    r[0][1] = (-e(0, 1) * n.c5 + e(0, 2) * n.c4 - e(0, 3) * n.c3) * inv;
    r[0][2] = (e(3, 1) * n.s5 - e(3, 2) * n.s4 + e(3, 3) * n.s3) * inv;
    r[0][3] = (-e(2, 1) * n.s5 + e(2, 2) * n.s4 - e(2, 3) * n.s3) * inv;
    r[1][0] = (-e(1, 0) * n.c5 + e(1, 2) * n.c2 - e(1, 3) * n.c1) * inv;
    r[1][1] = (e(0, 0) * n.c5 - e(0, 2) * n.c2 + e(0, 3) * n.c1) * inv;
    r[1][2] = (-e(3, 0) * n.s5 + e(3, 2) * n.s2 - e(3, 3) * n.s1) * inv;
    r[1][3] = (e(2, 0) * n.s5 - e(2, 2) * n.s2 + e(2, 3) * n.s1) * inv;
    r[2][0] = (e(1, 0) * n.c4 - e(1, 1) * n.c2 + e(1, 3) * n.c0) * inv;
    r[2][1] = (-e(0, 0) * n.c4 + e(0, 1) * n.c2 - e(0, 3) * n.c0) * inv;
    r[2][2] = (e(3, 0) * n.s4 - e(3, 1) * n.s2 + e(3, 3) * n.s0) * inv;
    r[2][3] = (-e(2, 0) * n.s4 + e(2, 1) * n.s2 - e(2, 3) * n.s0) * inv;
    r[3][0] = (-e(1, 0) * n.c3 + e(1, 1) * n.c1 - e(1, 2) * n.c0) * inv;
    r[3][1] = (e(0, 0) * n.c3 - e(0, 1) * n.c1 + e(0, 2) * n.c0) * inv;
    r[3][2] = (-e(3, 0) * n.s3 + e(3, 1) * n.s1 - e(3, 2) * n.s0) * inv;
    r[3][3] = (e(2, 0) * n.s3 - e(2, 1) * n.s1 + e(2, 2) * n.s0) * inv;
    Mat4 out;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) out.m[4 * col + row] = r[row][col];
    return out;
}

Mat4 Mat4::trs(const Vec3& t, const Quat& q, const Vec3& s) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    Mat4 r;
    // Scale multiplies whole columns, so a point is scaled first, then rotated, then moved. The
    // rotation terms assume q has unit length.
    r.m[0] = (1 - 2 * (y * y + z * z)) * s.x;
    r.m[1] = 2 * (x * y + z * w) * s.x;
    r.m[2] = 2 * (x * z - y * w) * s.x;
    r.m[3] = 0;
    r.m[4] = 2 * (x * y - z * w) * s.y;
    r.m[5] = (1 - 2 * (x * x + z * z)) * s.y;
    r.m[6] = 2 * (y * z + x * w) * s.y;
    r.m[7] = 0;
    r.m[8] = 2 * (x * z + y * w) * s.z;
    r.m[9] = 2 * (y * z - x * w) * s.z;
    r.m[10] = (1 - 2 * (x * x + y * y)) * s.z;
    r.m[11] = 0;
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    r.m[15] = 1;
    return r;
}

Quat Mat4::toQuat() const {
    float len0 = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    float len1 = std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]);
    float len2 = std::sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
    // Negating the first length flips that column, which turns a mirrored block into a proper
    // rotation. decompose negates s.x to match.
    if (determinant() < 0) len0 = -len0;
    // mRC = row R, column C of the normalised block.
    float m00 = m[0] / len0, m10 = m[1] / len0, m20 = m[2] / len0;
    float m01 = m[4] / len1, m11 = m[5] / len1, m21 = m[6] / len1;
    float m02 = m[8] / len2, m12 = m[9] / len2, m22 = m[10] / len2;
    float trace = m00 + m11 + m22;
    Quat q;
    // The branch picks a component that is safely far from zero to divide by. A half turn about y
    // has trace -1 and m11 = 1, so the third branch gets r = 2, c = 0.25 and yields (0, 1, 0, 0).
    if (trace > 0) {
        float s = 0.5f / std::sqrt(trace + 1.0f);
        q = {(m21 - m12) * s, (m02 - m20) * s, (m10 - m01) * s, 0.25f / s};
    } else if (m00 > m11 && m00 > m22) {
        float r = std::sqrt(1.0f + m00 - m11 - m22), c = 0.5f / r;
        q = {0.5f * r, (m01 + m10) * c, (m02 + m20) * c, (m21 - m12) * c};
    } else if (m11 > m22) {
        float r = std::sqrt(1.0f + m11 - m00 - m22), c = 0.5f / r;
        q = {(m01 + m10) * c, 0.5f * r, (m12 + m21) * c, (m02 - m20) * c};
    } else {
        float r = std::sqrt(1.0f + m22 - m00 - m11), c = 0.5f / r;
        q = {(m02 + m20) * c, (m12 + m21) * c, 0.5f * r, (m10 - m01) * c};
    }
    float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // An all-zero column makes 0/0 above, and the NaN spreads to this length; the result is then
    // the identity rotation.
    if (!(len > 0)) return {0, 0, 0, 1};
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

void Mat4::decompose(const Mat4& a, Vec3& t, Quat& q, Vec3& s) {
    t = {a.m[12], a.m[13], a.m[14]};
    q = a.toQuat();
    s = {std::sqrt(a.m[0] * a.m[0] + a.m[1] * a.m[1] + a.m[2] * a.m[2]),
         std::sqrt(a.m[4] * a.m[4] + a.m[5] * a.m[5] + a.m[6] * a.m[6]),
         std::sqrt(a.m[8] * a.m[8] + a.m[9] * a.m[9] + a.m[10] * a.m[10])};
    // The lengths above cannot show a sign, so any mirroring is reported on x: a scale of (1, -1,
    // 1) comes back as (-1, 1, 1) with a different rotation.
    if (!(a.determinant() >= 0)) s.x = -s.x;
}

Mat4 lookAt(const Vec3& eye, const Vec3& target, const Vec3& up) {
    // Points from the target back to the eye, since the camera looks down its negative z. If both
    // coincide, f is zero, the matrix below is singular and inverse returns the identity.
    Vec3 f = normalize(eye - target);
    Vec3 c = cross(up, f);
    // Used when up is parallel to f. Looking straight down with up (0, 1, 0), f is (0, 1, 0) and
    // trueUp becomes (0, 0, -1).
    Vec3 right(1, 0, 0);
    float len = c.length();
    if (len > 1e-12f) {
        Vec3 n = c * (1.0f / len);
        if (!(n.lengthSq() < 1e-8f)) right = n;
    }
    Vec3 trueUp = cross(f, right);
    Mat4 cam;
    cam.m[0] = right.x; cam.m[1] = right.y; cam.m[2] = right.z; cam.m[3] = 0;
    cam.m[4] = trueUp.x; cam.m[5] = trueUp.y; cam.m[6] = trueUp.z; cam.m[7] = 0;
    cam.m[8] = f.x; cam.m[9] = f.y; cam.m[10] = f.z; cam.m[11] = 0;
    cam.m[12] = eye.x; cam.m[13] = eye.y; cam.m[14] = eye.z; cam.m[15] = 1;
    return cam.inverse();
}

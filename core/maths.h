// Small geometric value types shared by every subsystem: Vec3, Quat, Mat4 and scalar helpers.
// No state, no allocation, no errors: degenerate inputs have fixed fallbacks so callers never test a result.
#pragma once
#include <cmath>

struct Vec3 {
    float x = 0, y = 0, z = 0;
    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    static constexpr Vec3 zero() { return {0, 0, 0}; }
    constexpr Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vec3& operator-=(const Vec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    float lengthSq() const { return x * x + y * y + z * z; }
    float length() const { return std::sqrt(lengthSq()); }
};

inline float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// v / |v| when |v| > 1e-12, else (0, 0, 0).
Vec3 normalize(const Vec3& v);
Vec3 lerpVec3(const Vec3& a, const Vec3& b, float t);
// 2-D length sqrt(a² + b²), used for x–z distances.
float length2d(float a, float b);

// lo when x < lo or x is NaN, else min(x, hi).
float clampf(float x, float lo, float hi);
float lerp(float a, float b, float t);
// Brings x into [-pi, pi] by whole turns. Terminates on NaN, infinities and huge values (returns 0 for
// non-finite input).
float wrapAngle(float x);

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
    constexpr Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // Hamilton product this·b.
    Quat operator*(const Quat& b) const;
    // Rotates v by this unit quaternion (q·v·q̄).
    Vec3 rotate(const Vec3& v) const;
    // (axis·sin(angle/2), cos(angle/2)); the axis is not normalised.
    static Quat axisAngle(const Vec3& axis, float angle);
};

// Column-major 4x4: element 4·col + row, translation in 12..14. Vectors multiply from the right (M·v).
struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
    static Mat4 identity() { return Mat4{}; }
    Mat4 operator*(const Mat4& b) const;
    float determinant() const;
    // Inverse by cofactors; the identity when |det| < 1e-20.
    Mat4 inverse() const;
    static Mat4 trs(const Vec3& t, const Quat& q, const Vec3& s);
    // Rotation of the upper 3x3 block; a mirrored matrix yields a proper rotation.
    Quat toQuat() const;
    // Translation, rotation and per-axis scale (x scale negated for a mirrored matrix).
    static void decompose(const Mat4& m, Vec3& t, Quat& q, Vec3& s);
    Vec3 transformPoint(const Vec3& p) const {
        return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
    }
    Vec3 transformDir(const Vec3& d) const {
        return {m[0] * d.x + m[4] * d.y + m[8] * d.z, m[1] * d.x + m[5] * d.y + m[9] * d.z,
                m[2] * d.x + m[6] * d.y + m[10] * d.z};
    }
};

// View matrix looking from eye at target; the camera looks down its negative forward axis.
Mat4 lookAt(const Vec3& eye, const Vec3& target, const Vec3& up);

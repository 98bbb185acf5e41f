// Just enough of HLSL for the ray tracer's shading math (render/shaders/dxr_math.hlsli) to compile as C++, so
// the CPU reference tracer runs the very same code as the compute shaders. Float vectors, the intrinsics that file
// uses, and QB_CONST / QB_INOUT for the few spellings the two languages do not share.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace hlsl {

using uint = uint32_t;

struct float2 {
  float x = 0, y = 0;
  float2() = default;
  constexpr float2(float a, float b) : x(a), y(b) {}
  // The scalar constructors are explicit, so a lone number must be written float2(s) or float3(s)
  // to fill a vector; it does not convert silently.
  explicit constexpr float2(float s) : x(s), y(s) {}
};
struct float3 {
  float x = 0, y = 0, z = 0;
  float3() = default;
  constexpr float3(float a, float b, float c) : x(a), y(b), z(c) {}
  explicit constexpr float3(float s) : x(s), y(s), z(s) {}
};
struct float4 {
  float x = 0, y = 0, z = 0, w = 0;
  float4() = default;
  constexpr float4(float a, float b, float c, float d) : x(a), y(b), z(c), w(d) {}
  constexpr float4(float3 v, float d) : x(v.x), y(v.y), z(v.z), w(d) {}
};

// The scalar-first overload keeps its operand order, which matters for - and /: 1.0f / float2(2,
// 4) gives (0.5, 0.25).
#define QB_V2(op)                                                                                   \
  inline float2 operator op(float2 a, float2 b) { return {a.x op b.x, a.y op b.y}; }               \
  inline float2 operator op(float2 a, float s) { return {a.x op s, a.y op s}; }                    \
  inline float2 operator op(float s, float2 a) { return {s op a.x, s op a.y}; }
#define QB_V3(op)                                                                                   \
  inline float3 operator op(float3 a, float3 b) { return {a.x op b.x, a.y op b.y, a.z op b.z}; }    \
  inline float3 operator op(float3 a, float s) { return {a.x op s, a.y op s, a.z op s}; }          \
  inline float3 operator op(float s, float3 a) { return {s op a.x, s op a.y, s op a.z}; }
QB_V2(+) QB_V2(-) QB_V2(*) QB_V2(/)
QB_V3(+) QB_V3(-) QB_V3(*) QB_V3(/)
#undef QB_V2
#undef QB_V3
inline float3 operator-(float3 a) { return {-a.x, -a.y, -a.z}; }
inline float3& operator+=(float3& a, float3 b) { return a = a + b; }
inline float3& operator*=(float3& a, float3 b) { return a = a * b; }
inline float3& operator*=(float3& a, float s) { return a = a * s; }

inline float dot(float3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float3 cross(float3 a, float3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(float3 a) { return std::sqrt(dot(a, a)); }
// Needs a non-zero vector: with a length of 0 each component becomes 0 / 0, which is NaN.
inline float3 normalize(float3 a) { return a / length(a); }
// i points towards the surface and n must have unit length. With i = (1, -1, 0) and n = (0, 1, 0)
// the dot product is -1, so the result is i + 2n = (1, 1, 0).
inline float3 reflect(float3 i, float3 n) { return i - 2.0f * dot(n, i) * n; }
inline float saturate(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline float clamp(float v, float a, float b) { return std::clamp(v, a, b); }
// floor rounds down, so negative input wraps instead of mirroring: frac(-0.25) is -0.25 + 1 =
// 0.75.
inline float frac(float v) { return v - std::floor(v); }
inline float2 frac(float2 v) { return {frac(v.x), frac(v.y)}; }
inline float3 frac(float3 v) { return {frac(v.x), frac(v.y), frac(v.z)}; }
inline float2 floor(float2 v) { return {std::floor(v.x), std::floor(v.y)}; }
// t is not clamped, so values outside 0..1 extrapolate: lerp(2, 6, 1.5) is 8.
inline float lerp(float a, float b, float t) { return a + (b - a) * t; }
inline float3 lerp(float3 a, float3 b, float t) { return a + (b - a) * t; }
inline float3 lerp(float3 a, float3 b, float3 t) { return a + (b - a) * t; }
inline float max(float a, float b) { return std::max(a, b); }
inline float min(float a, float b) { return std::min(a, b); }
inline float3 max(float3 a, float b) { return {std::max(a.x, b), std::max(a.y, b), std::max(a.z, b)}; }
inline float3 max(float3 a, float3 b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }
// Declared here so that an unqualified abs inside this namespace takes the float version; the C
// integer abs would cut 0.5 to 0.
inline float abs(float v) { return std::fabs(v); }
inline float sqrt(float v) { return std::sqrt(v); }
inline float sin(float v) { return std::sin(v); }
inline float cos(float v) { return std::cos(v); }
inline float log2(float v) { return std::log2(v); }
// Reinterprets the bits rather than converting the value: 0x3f800000 gives 1.0. The copy avoids
// the undefined behaviour of reading a uint through a float pointer.
inline float asfloat(uint u) {
  float f;
  static_assert(sizeof f == sizeof u);
  __builtin_memcpy(&f, &u, 4);
  return f;
}

// Constants declared with this need compile-time initialisers, which is why the vector
// constructors are constexpr.
#define QB_CONST static constexpr
// HLSL copies an inout argument in and back out, while a reference aliases it, so passing one
// variable for two such parameters can give different results in the two languages.
#define QB_INOUT(T) T&

}  // namespace hlsl

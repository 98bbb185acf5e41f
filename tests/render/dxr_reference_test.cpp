// A brute-force CPU reference of CSShadow and CSTrace over small scenes, running the compute shaders' own shading
// math (render/shaders/dxr_math.hlsli) and reading the same records: TraceConstants, GeometryRecord, 52-byte
// vertices with 32-bit indices. Textures are left out (records without F_TEX).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "render/dxr_scene.h"
#include "render/hlsl_compat.h"

namespace hlsl {
#include "render/shaders/dxr_math.hlsli"
}

using namespace hlsl;

namespace {

float3 v3(const float* p) { return float3(p[0], p[1], p[2]); }

struct RefInstance {
  ::Row3 rows;  // object to world
  uint8_t mask = dxr::kMaskShadowCaster;
  uint32_t id = 0;                          // first record
  std::vector<uint32_t> geometryTriangles;  // triangles of each geometry
};

struct Hit {
  float t = 0;
  uint32_t id = 0, geometry = 0, primitive = 0;
  float b1 = 0, b2 = 0;
  const RefInstance* inst = nullptr;
};

struct RefScene {
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
  std::vector<dxr::GeometryRecord> staticRecords, frameRecords;
  std::vector<RefInstance> staticTlas, frameTlas;
  dxr::TraceConstants tc{};
  // One pixel of each shared input (the kernels below read pixel f).
  float4 depthBytes, normalRough;

  RefScene() {
    std::memcpy(tc.invViewProj, Mat4{}.m, sizeof tc.invViewProj);
    tc.flags[1] = 1;
    tc.sunDir[0] = 0, tc.sunDir[1] = 1, tc.sunDir[2] = 0, tc.sunDir[3] = 3;
    tc.sunColour[0] = tc.sunColour[1] = tc.sunColour[2] = 1;
    tc.sunColour[3] = 0.006f;
    tc.fog[1] = 1;
    tc.sh[0][0] = tc.sh[0][1] = tc.sh[0][2] = 0.5f;
    tc.size[0] = tc.size[1] = 1;
  }

  // The pixel's world point is (0, 0, depth) through the identity inverse view-projection of a 1 x 1 image;
  // `at` moves it by a translation.
  void pixel(float3 at, float depth, float3 normal, float rough) {
    Mat4 m;
    m.m[12] = at.x, m.m[13] = at.y, m.m[14] = at.z;
    std::memcpy(tc.invViewProj, m.m, sizeof m.m);
    uint32_t bits;
    std::memcpy(&bits, &depth, 4);
    depthBytes = float4(float(bits & 255) / 255.0f, float((bits >> 8) & 255) / 255.0f,
                        float((bits >> 16) & 255) / 255.0f, float(bits >> 24) / 255.0f);
    normalRough = float4(normal, rough);
  }
  void camera(float3 c) { tc.camPos[0] = c.x, tc.camPos[1] = c.y, tc.camPos[2] = c.z; }

  // A world-space quad (two triangles) as its own mesh and record, added to the static or per-frame structure.
  void quad(float3 a, float3 b, float3 c, float3 d, bool frame, uint8_t mask, dxr::GeometryRecord rec = {}) {
    const uint32_t first = uint32_t(vertices.size());
    for (float3 p : {a, b, c, d}) {
      Vertex v{};
      const float3 n = normalize(cross(b - a, c - a));
      v.position[0] = p.x, v.position[1] = p.y, v.position[2] = p.z;
      v.normal[0] = n.x, v.normal[1] = n.y, v.normal[2] = n.z;
      vertices.push_back(v);
    }
    rec.firstVertex = first;
    rec.firstIndex = uint32_t(indices.size());
    indices.insert(indices.end(), {0, 1, 2, 0, 2, 3});
    std::vector<dxr::GeometryRecord>& recs = frame ? frameRecords : staticRecords;
    RefInstance in;
    in.rows = ::Row3{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    in.mask = mask;
    in.id = uint32_t(recs.size());
    in.geometryTriangles = {2};
    recs.push_back(rec);
    (frame ? frameTlas : staticTlas).push_back(in);
  }

  float3 position(const dxr::GeometryRecord& r, uint32_t i) const {
    const Vertex& v = vertices[r.firstVertex + indices[r.firstIndex + i]];
    return v3(v.position);
  }

  // Closest hit with t in [0, tMax] over instances whose mask meets the ray's.
  std::optional<Hit> closest(const std::vector<RefInstance>& tlas, const std::vector<dxr::GeometryRecord>& recs,
                             float3 o, float3 d, float tMax, uint8_t rayMask) const {
    std::optional<Hit> best;
    for (const RefInstance& in : tlas) {
      if (!(in.mask & rayMask)) continue;
      for (uint32_t g = 0; g < in.geometryTriangles.size(); ++g) {
        const dxr::GeometryRecord& r = recs[in.id + g];
        for (uint32_t p = 0; p < in.geometryTriangles[g]; ++p) {
          const float3 p0 = position(r, 3 * p), p1 = position(r, 3 * p + 1), p2 = position(r, 3 * p + 2);
          const float3 e1 = p1 - p0, e2 = p2 - p0, q = cross(d, e2);
          const float det = dot(e1, q);
          if (std::fabs(det) < 1e-9f) continue;  // culling disabled: both faces count
          const float3 s = o - p0;
          const float b1 = dot(s, q) / det;
          const float3 k = cross(s, e1);
          const float b2 = dot(d, k) / det;
          const float t = dot(e2, k) / det;
          if (b1 < 0 || b2 < 0 || b1 + b2 > 1 || t < 0 || t > tMax) continue;
          if (!best || t < best->t) best = Hit{t, in.id, g, p, b1, b2, &in};
        }
      }
    }
    return best;
  }
  // Per-frame structure first, the static one only when it misses.
  std::optional<Hit> either(float3 o, float3 d, float tMax, uint8_t mask) const {
    if (auto h = closest(frameTlas, frameRecords, o, d, tMax, mask)) return h;
    return closest(staticTlas, staticRecords, o, d, tMax, mask);
  }

  struct Surface {
    float3 p, n, o;
    float dist = 0, rough = 0;
  };
  std::optional<Surface> surface() const {
    const float depth = dxrDepth(depthBytes);
    if (!(depth > 0)) return std::nullopt;
    Mat4 inv;
    std::memcpy(inv.m, tc.invViewProj, sizeof inv.m);
    const float u = 0.5f / tc.size[0], v = 0.5f / tc.size[1];
    const float x = 2 * u - 1, y = 1 - 2 * v;
    const float* m = inv.m;
    const float w = m[3] * x + m[7] * y + m[11] * depth + m[15];
    Surface s;
    s.p = float3(m[0] * x + m[4] * y + m[8] * depth + m[12], m[1] * x + m[5] * y + m[9] * depth + m[13],
                 m[2] * x + m[6] * y + m[10] * depth + m[14]) / w;
    s.n = normalize(float3(normalRough.x, normalRough.y, normalRough.z));
    s.dist = length(v3(tc.camPos) - s.p);
    s.o = dxrOrigin(s.p, s.n, s.dist);
    s.rough = normalRough.w;
    return s;
  }

  // CSShadow for half-size pixel (0, 0): (occlusion, sun visibility, 0, 1).
  float4 shadow() const {
    auto s = surface();
    if (!s) return float4(1, 1, 1, 1);
    const float ga = dxrIgn(float2(0, 0)), gb = dxrIgn(float2(37, 11));
    const float3 sun = v3(tc.sunDir);
    float vis = 0;
    if (dot(s->n, sun) > 0)
      for (int j = 0; j < 2; ++j)
        if (!either(s->o, dxrSunRay(sun, tc.sunColour[3], ga, gb, float(j)), 4000, 1)) vis += 0.5f;
    const float radius = dxrOcclusionRadius(s->dist);
    float sum = 0;
    for (int k = 0; k < 4; ++k)
      if (auto h = either(s->o, dxrOcclusionRay(s->n, ga, gb, float(k)), radius, 3)) sum += dxrHitWeight(h->t, radius);
    return float4(dxrOcclusion(sum), vis, 0, 1);
  }

  // CSTrace for pixel (0, 0): (reflected radiance, 1 on a hit).
  float4 trace() const {
    auto s = surface();
    if (!s) return float4(0, 0, 0, 0);
    const float3 view = normalize(v3(tc.camPos) - s->p);
    const float3 r = reflect(-view, s->n);
    if (!dxrWantsReflection(tc.flags[1], s->rough, dot(r, s->n))) return float4(0, 0, 0, 0);
    auto hs = closest(staticTlas, staticRecords, s->o, r, 3000, 2);
    auto hf = closest(frameTlas, frameRecords, s->o, r, hs ? hs->t : 3000, 2);
    if (!hs && !hf) return float4(0, 0, 0, 0);
    const Hit h = hf ? *hf : *hs;
    const dxr::GeometryRecord& rec = (hf ? frameRecords : staticRecords)[h.id + h.geometry];
    float3 n(0, 0, 0), colour(0, 0, 0);
    const float w[3] = {1 - h.b1 - h.b2, h.b1, h.b2};
    for (int c = 0; c < 3; ++c) {
      const Vertex& v = vertices[rec.firstVertex + indices[rec.firstIndex + 3 * h.primitive + uint32_t(c)]];
      n += v3(v.normal) * w[c];
      colour += float3(v.weights[0], v.weights[1], v.weights[2]) * w[c];
    }
    n = normalize(n);  // identity instances and geometry rows in these scenes
    if (dot(n, r) > 0) n = -n;
    const float3 hp = s->o + r * h.t;
    DxrSurface m;
    m.albedo = v3(rec.base);
    m.emissive = v3(rec.emissive);
    if (rec.flags & F_PIGMENT) m.albedo *= colour, m.emissive *= colour;
    m.metal = rec.metal;
    m.rough = rec.rough;
    m.unlit = (rec.flags & F_UNLIT) != 0;
    const float3 sun = v3(tc.sunDir);
    float vis = 0;
    if (saturate(dot(n, sun)) > 0) vis = either(hp + n * 0.03f, sun, 4000, 1) ? 0.0f : 1.0f;
    DxrSky sky;
    for (int i = 0; i < 9; ++i) sky.sh[i] = v3(tc.sh[i]);
    sky.intensity = tc.fog[1];
    const float3 rad = dxrShade(m, sky, n, r, sun, v3(tc.sunColour) * tc.sunDir[3], vis);
    return float4(rad, 1);
  }
};

// A horizontal square of half size h at height y (facing up).
void floorQuad(RefScene& s, float y, float h, bool frame, uint8_t mask, dxr::GeometryRecord rec = {}) {
  s.quad(float3(-h, y, -h), float3(-h, y, h), float3(h, y, h), float3(h, y, -h), frame, mask, rec);
}

}  // namespace

TEST(DxrReference, SkyPixelsAreOpenAndUnreflected) {
  RefScene s;
  floorQuad(s, 2, 10, false, 3);  // a roof that would block everything
  s.pixel(float3(0, 0, 0), 0.0f, float3(0, 1, 0), 0.1f);
  const float4 sh = s.shadow(), tr = s.trace();
  EXPECT_EQ(sh.x, 1);
  EXPECT_EQ(sh.y, 1);
  EXPECT_EQ(tr.w, 0);
  EXPECT_EQ(tr.x, 0);
}

TEST(DxrReference, SunVisibilityAndInstanceMasks) {
  // Point at the origin on an upward floor; a slab 1 m above it: caster (mask 3) or not (mask 2).
  struct Case { uint8_t slabMask; float3 normal; float vis; bool occluded; };
  for (Case c : {Case{0, float3(0, 1, 0), 1.0f, false},   // nothing above
                 Case{3, float3(0, 1, 0), 0.0f, true},    // caster: blocks the sun, occludes
                 Case{2, float3(0, 1, 0), 1.0f, true},    // non-caster: sun passes, still occludes
                 Case{0, float3(0, -1, 0), 0.0f, false}}) {  // facing away from the sun: no rays at all
    RefScene s;
    s.camera(float3(0, 1.0f, 10));  // near: occlusion radius 0.5
    if (c.slabMask) floorQuad(s, 0.3f, 5, false, c.slabMask);
    s.pixel(float3(0, 0, -0.5f), 0.5f, c.normal, 0.9f);
    const float4 r = s.shadow();
    EXPECT_FLOAT_EQ(r.y, c.vis) << int(c.slabMask);
    EXPECT_EQ(r.x < 1.0f, c.occluded) << int(c.slabMask);
  }
}

TEST(DxrReference, OcclusionRadiusFollowsDistance) {
  EXPECT_FLOAT_EQ(dxrOcclusionRadius(1), 0.5f);
  EXPECT_FLOAT_EQ(dxrOcclusionRadius(50), 1.5f);
  EXPECT_FLOAT_EQ(dxrOcclusionRadius(1000), 2.5f);
  // A ceiling 1 m up: out of reach near the camera (0.5 m rays), within reach far away (2.5 m rays).
  for (float camDist : {5.0f, 500.0f}) {
    RefScene s;
    floorQuad(s, 1.0f, 50, false, 3);
    s.camera(float3(0, 0.5f, camDist));
    s.pixel(float3(0, 0, -0.5f), 0.5f, float3(0, 1, 0), 0.9f);
    EXPECT_EQ(s.shadow().x < 1.0f, camDist > 100) << camDist;
  }
}

TEST(DxrReference, ReflectionGates) {
  // Camera above and in front; a wall behind the point catches the mirror ray.
  struct Case { float rough; float3 cam; bool hit; };
  for (Case c : {Case{0.2f, float3(0, 5, 5), true}, Case{0.6f, float3(0, 5, 5), false},
                 Case{0.59f, float3(0, 5, 5), true},
                 Case{0.2f, float3(0, 0.001f, 50), false}}) {  // grazing: R . N <= 0.01
    RefScene s;
    dxr::GeometryRecord wall;
    wall.base[0] = 0.5f;
    s.quad(float3(-20, -20, -10), float3(20, -20, -10), float3(20, 20, -10), float3(-20, 20, -10), false, 2, wall);
    s.camera(c.cam);
    s.pixel(float3(0, 0, -0.5f), 0.5f, float3(0, 1, 0), c.rough);
    const float4 r = s.trace();
    EXPECT_EQ(r.w == 1.0f, c.hit) << c.rough << " " << c.cam.y;
    if (!c.hit) EXPECT_EQ(r.x, 0.0f);
  }
}

TEST(DxrReference, MovingHitsWinOnlyWhenNearerAndGlintsAreCapped) {
  RefScene s;
  dxr::GeometryRecord dim, lamp;
  dim.base[0] = dim.base[1] = dim.base[2] = 0.1f;
  lamp.flags = F_UNLIT;
  lamp.base[0] = lamp.base[1] = lamp.base[2] = 0;
  lamp.emissive[0] = lamp.emissive[1] = lamp.emissive[2] = 1000;
  // Static wall at z = -10, a moving lamp (non-caster, mask 2: still seen by reflections) at z = -5.
  s.quad(float3(-20, -20, -10), float3(20, -20, -10), float3(20, 20, -10), float3(-20, 20, -10), false, 3, dim);
  s.quad(float3(-20, -20, -5), float3(20, -20, -5), float3(20, 20, -5), float3(-20, 20, -5), true, 2, lamp);
  s.camera(float3(0, 5, 5));
  s.pixel(float3(0, 0, -0.5f), 0.5f, float3(0, 1, 0), 0.1f);
  const float4 r = s.trace();
  ASSERT_EQ(r.w, 1.0f);
  EXPECT_NEAR(dxrLuminance(float3(r.x, r.y, r.z)), 40.0f, 0.01f);
  // Behind the static wall the lamp is not seen.
  RefScene t = s;
  t.frameTlas.clear();
  t.frameRecords.clear();
  t.quad(float3(-20, -20, -15), float3(20, -20, -15), float3(20, 20, -15), float3(-20, 20, -15), true, 2, lamp);
  const float4 r2 = t.trace();
  ASSERT_EQ(r2.w, 1.0f);
  EXPECT_LT(dxrLuminance(float3(r2.x, r2.y, r2.z)), 5.0f);
}

TEST(DxrReference, SkinningBlendsRowsWithStoredWeights) {
  DxrRows zero{}, a{}, b{};
  a.r0 = float4(1, 0, 0, 1), a.r1 = float4(0, 1, 0, 0), a.r2 = float4(0, 0, 1, 0);  // +1 in x
  b.r0 = float4(2, 0, 0, 0), b.r1 = float4(0, 2, 0, 0), b.r2 = float4(0, 0, 2, 0);  // scale 2
  const DxrRows m = dxrAddRows(dxrAddRows(zero, a, 0.5f), b, 0.25f);  // weights sum to 0.75: kept as stored
  const float3 p = dxrApplyPoint(m, float3(1, 1, 1));
  EXPECT_FLOAT_EQ(p.x, 0.5f * 2 + 0.25f * 2);
  EXPECT_FLOAT_EQ(p.y, 0.5f + 0.5f);
  const float3 n = dxrApplyDir(m, float3(0, 1, 0));
  EXPECT_FLOAT_EQ(n.y, 1.0f);  // not normalised, no translation
}

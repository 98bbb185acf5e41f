#include <gtest/gtest.h>

#include <cmath>

#include "render/frame_logic.h"
#include "tests/render/gl_fixture.h"

namespace {

struct Clip {
  float x, y, z, w;
};
Clip project(const Mat4& m, const Vec3& p) {
  return {m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12], m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13],
          m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14], m.m[3] * p.x + m.m[7] * p.y + m.m[11] * p.z + m.m[15]};
}

}  // namespace

TEST(FrameDynamicResolution, ControllerTable) {
  struct Case {
    float scale;
    int dynfps;
    float gpuMs;
    bool enabled;
    float want;
  } cases[] = {
      {0.9f, 60, 15.0f, true, 0.9f},            // on target: kept
      {0.9f, 60, 20.0f, true, 0.9f * 0.985f},   // too slow: -1.5 %
      {0.76f, 60, 40.0f, true, 0.75f},          // floor
      {0.9f, 60, 5.0f, true, 0.9f * 1.01f},     // fast: +1 %
      {0.995f, 60, 5.0f, true, 1.0f},           // ceiling
      {0.8f, 0, 20.0f, true, 1.0f},             // off
      {0.8f, 60, 20.0f, false, 1.0f},           // garage bay or hardware tracer
      {0.8f, 60, 0.0f, true, 1.0f},             // nothing measured yet
  };
  for (const Case& c : cases)
    EXPECT_NEAR(nextDynamicScale(c.scale, c.dynfps, c.gpuMs, c.enabled), c.want, 1e-5f)
        << c.scale << " " << c.dynfps << " " << c.gpuMs;

  float s = 1.0f;
  for (int i = 0; i < 100; ++i) s = nextDynamicScale(s, 60, 20.0f, true);
  EXPECT_FLOAT_EQ(s, 0.75f);
}

TEST(FrameDynamicResolution, ExtentRoundsAndHasAFloor) {
  EXPECT_EQ(dynamicExtent(20, 0.75f), 16);  // 15 raised to 16
  EXPECT_EQ(dynamicExtent(1920, 0.75f), 1440);
  EXPECT_EQ(dynamicExtent(101, 0.5f), 51);  // 50.5 rounds away from zero
  EXPECT_EQ(dynamicExtent(1, 1.0f), 16);
}

TEST(FrameLamps, NearestThirtyTwoTiesByIndex) {
  std::vector<Lamp> lamps(40);
  for (int i = 0; i < 40; ++i) {
    lamps[size_t(i)].pos = Vec3(float(40 - i), 0, 0);  // later lamps are nearer
    lamps[size_t(i)].alwaysOn = true;
    lamps[size_t(i)].reach = 10;
  }
  lamps[3].pos = lamps[30].pos;  // equal distance: lower index first
  std::vector<int> got = chooseLamps(lamps, 0, 0.0f, Vec3());
  ASSERT_EQ(got.size(), 32u);
  EXPECT_EQ(got[0], 39);
  EXPECT_EQ(got[9], 3);
  EXPECT_EQ(got[10], 30);
  EXPECT_EQ(got[11], 29);
  // The farthest eight are left out.
  for (int id : got) EXPECT_FALSE((id >= 0 && id <= 2) || (id >= 4 && id <= 8)) << id;
}

TEST(FrameLamps, NightFactorRangeAndFirstIndex) {
  std::vector<Lamp> lamps(3);
  lamps[0].pos = Vec3(1, 0, 0);  // not always on
  lamps[0].colour = Vec3(2, 4, 6);
  lamps[1].pos = Vec3(160, 0, 0);  // exactly at the range: out
  lamps[1].alwaysOn = true;
  lamps[2].pos = Vec3(0, 0, 5);
  lamps[2].alwaysOn = true;
  lamps[2].colour = Vec3(1, 1, 1);

  EXPECT_EQ(chooseLamps(lamps, 0, 0.01f, Vec3()), (std::vector<int>{2}));
  std::vector<int> night = chooseLamps(lamps, 0, 0.5f, Vec3());
  EXPECT_EQ(night, (std::vector<int>{0, 2}));
  EXPECT_EQ(chooseLamps(lamps, 1, 0.5f, Vec3()), (std::vector<int>{2}));  // garage: only the appended ones

  FrameCB f;
  fillLamps(f, lamps, night, 0.5f);
  EXPECT_FLOAT_EQ(f.lightInfo.x, 2);
  EXPECT_FLOAT_EQ(f.lightInfo.y, 0.5f);
  EXPECT_FLOAT_EQ(f.lightC[0].y, 2.0f);  // dimmed by the lamp factor
  EXPECT_FLOAT_EQ(f.lightC[1].x, 1.0f);  // always on: full
  EXPECT_FLOAT_EQ(f.lightP[1].z, 5.0f);
}

TEST(FrameFrustum, ReversedInfiniteProjection) {
  Mat4 view = lookAt(Vec3(0, 2, 0), Vec3(0, 2, -10), Vec3(0, 1, 0));
  Mat4 vp = reversedInfinite(1.0f, 1.5f, 0.05f) * view;
  Frustum f = frustumPlanes(vp);
  ASSERT_EQ(f.count, 5);
  auto inside = [&](Vec3 c, float r) {
    DrawItem it;
    it.centre = c;
    it.radius = r;
    CullParams p;
    p.frustum = &f;
    p.camPos = Vec3(0, 2, 0);
    return acceptDraw(it, p);
  };
  struct Case {
    Vec3 c;
    float r;
    bool in;
  } cases[] = {
      {{0, 2, -10}, 0.5f, true},
      {{0, 2, -1e6f}, 0.5f, true},   // no far plane
      {{0, 2, 5}, 0.5f, false},      // behind the camera
      {{0, 2, 5}, 6.0f, true},       // ... but reaching in front
      {{-100, 2, -10}, 1.0f, false}, // far left
      {{100, 2, -10}, 1.0f, false},  // far right
      {{0, 100, -10}, 1.0f, false},  // above
      {{0, -100, -10}, 1.0f, false}, // below
      {{0, 2, 1e7f}, 1e9f, true},    // the default radius passes everything
  };
  for (const Case& c : cases) EXPECT_EQ(inside(c.c, c.r), c.in) << c.c.x << " " << c.c.y << " " << c.c.z;
  // Planes are normalised: the left plane's distance to a point on the axis grows 1:1 sideways.
  float a = f.p[0][0] * 0 + f.p[0][1] * 2 + f.p[0][2] * -10 + f.p[0][3];
  float b = f.p[0][0] * 1 + f.p[0][1] * 2 + f.p[0][2] * -10 + f.p[0][3];
  EXPECT_NEAR(std::sqrt(f.p[0][0] * f.p[0][0] + f.p[0][1] * f.p[0][1] + f.p[0][2] * f.p[0][2]), 1.0f, 1e-5f);
  EXPECT_GT(b, a);
}

TEST(FrameCascades, FitQuantiseAndSnap) {
  Mat4 view = lookAt(Vec3(3.3f, 1.7f, 8.1f), Vec3(40, 0, -20), Vec3(0, 1, 0));
  Vec3 cam(3.3f, 1.7f, 8.1f);
  for (Vec3 sun : {normalize(Vec3(0.4f, 0.6f, -0.3f)), Vec3(0, 1, 0)}) {  // also straight overhead
    Cascade cs[4];
    fitCascades(view, 1.0f, 16.0f / 9.0f, 0.05f, cam, sun, 2048, cs);
    for (int c = 0; c < 4; ++c) {
      const Cascade& k = cs[c];
      EXPECT_FLOAT_EQ(k.radius * 8, std::round(k.radius * 8)) << c;
      EXPECT_FLOAT_EQ(k.texel, 2 * k.radius / 2048);
      // Translation snapped to whole texels.
      for (int i : {12, 13}) EXPECT_NEAR(k.matrix.m[i] * 1024, std::round(k.matrix.m[i] * 1024), 2e-2f);
      // The sphere's centre lands in the middle (within a texel) at the expected depth.
      Clip p = project(k.matrix, k.centre);
      EXPECT_NEAR(p.x, 0, 1.0f / 1024 + 1e-4f);
      EXPECT_NEAR(p.y, 0, 1.0f / 1024 + 1e-4f);
      EXPECT_FLOAT_EQ(p.w, 1);
      EXPECT_NEAR(p.z, (k.radius + 699) / (2 * k.radius + 749), 1e-4f);
      // A point on the sphere towards the sun is nearer (smaller depth) than one away from it.
      EXPECT_LT(project(k.matrix, k.centre + sun * k.radius).z, project(k.matrix, k.centre - sun * k.radius).z);
      // Sideways, the sphere's edge maps to the map's edge.
      Vec3 side = normalize(cross(sun, std::fabs(sun.y) > 0.99f ? Vec3(1, 0, 0) : Vec3(0, 1, 0)));
      Clip e = project(k.matrix, k.centre + side * k.radius);
      EXPECT_NEAR(std::sqrt(e.x * e.x + e.y * e.y), 1.0f, 2e-3f);
    }
    EXPECT_LT(cs[0].radius, cs[1].radius);
    EXPECT_LT(cs[2].radius, cs[3].radius);
  }
}

TEST(FrameCascades, MovingCameraKeepsStableSnappedOffsets) {
  // Moving the camera by a fraction of a texel along the light's x keeps the projection's texel phase: a world
  // point shifts by whole texels or not at all.
  Vec3 sun = normalize(Vec3(0.3f, 0.8f, 0.2f));
  Cascade a[4], b[4];
  Vec3 cam(0, 2, 0);
  fitCascades(lookAt(cam, Vec3(0, 2, -1), Vec3(0, 1, 0)), 1.0f, 1.0f, 0.05f, cam, sun, 1024, a);
  Vec3 cam2(0.013f, 2, 0);
  fitCascades(lookAt(cam2, cam2 + Vec3(0, 0, -1), Vec3(0, 1, 0)), 1.0f, 1.0f, 0.05f, cam2, sun, 1024, b);
  ASSERT_FLOAT_EQ(a[3].radius, b[3].radius);
  Vec3 w(5, 0, -30);
  float dx = (project(b[3].matrix, w).x - project(a[3].matrix, w).x) * 512;
  EXPECT_NEAR(dx, std::round(dx), 2e-2f);
}

TEST(FrameCascades, RedrawSchedule) {
  CascadeCache cache;
  int32_t frame = 0;
  Cascade fit[4];
  for (int c = 0; c < 4; ++c) {
    fit[c].centre = Vec3(0, 0, float(c) * 100);
    fit[c].radius = 10.0f * float(c + 1);
  }
  auto step = [&](bool garage, bool drawing, int size = 2048, uint32_t map = 7) {
    Cascade now[4] = {fit[0], fit[1], fit[2], fit[3]};
    decideCascadeRedraw(cache, now, frame, size, map, garage, drawing);
    return std::array<bool, 4>{cache.redraw[0], cache.redraw[1], cache.redraw[2], cache.redraw[3]};
  };
  using R = std::array<bool, 4>;
  EXPECT_EQ(step(false, true), (R{true, true, true, true}));    // frame 1: first frame, size 0 -> 2048
  EXPECT_EQ(step(false, true), (R{true, true, true, false}));   // frame 2
  EXPECT_EQ(step(false, true), (R{true, true, false, false}));  // frame 3
  EXPECT_EQ(step(false, true), (R{true, true, true, false}));   // frame 4
  EXPECT_EQ(step(false, true), (R{true, true, false, true}));   // frame 5
  EXPECT_EQ(step(true, true), (R{true, true, true, true}));     // garage bay: everything
  EXPECT_EQ(step(false, true, 4096), (R{true, true, true, true}));     // new map size
  EXPECT_EQ(step(false, true, 4096, 9), (R{true, true, true, true}));  // recreated map, same size
  EXPECT_EQ(frame, 8);

  // Cascade 3 moves by more than 0.2 of its radius between its scheduled frames.
  fit[3].centre = fit[3].centre + Vec3(9, 0, 0);  // radius 40: 0.2 r = 8
  Cascade now[4] = {fit[0], fit[1], fit[2], fit[3]};
  decideCascadeRedraw(cache, now, frame, 4096, 9, false, true);  // frame 9 (scheduled anyway)
  fit[3].centre = fit[3].centre + Vec3(7, 0, 0);                  // within 0.2 r: kept
  Cascade now2[4] = {fit[0], fit[1], fit[2], fit[3]};
  decideCascadeRedraw(cache, now2, frame, 4096, 9, false, true);  // frame 10
  EXPECT_FALSE(cache.redraw[3]);
  EXPECT_FLOAT_EQ(now2[3].centre.x, 9);  // the constants keep the drawn values
  fit[3].radius = 43;                    // grew by more than 5 %
  Cascade now3[4] = {fit[0], fit[1], fit[2], fit[3]};
  decideCascadeRedraw(cache, now3, frame, 4096, 9, false, true);  // frame 11
  EXPECT_TRUE(cache.redraw[3]);
  EXPECT_FLOAT_EQ(now3[3].centre.x, 16);
}

TEST(FrameCascades, SwitchingShadowsOnRedrawsSlicesNeverDrawn) {
  CascadeCache cache;
  int32_t frame = 0;
  Cascade fit[4];
  for (int c = 0; c < 4; ++c) fit[c].radius = 10.0f * float(c + 1);
  // Shadows off from the start: the bookkeeping runs, nothing is drawn.
  for (int i = 0; i < 3; ++i) {
    Cascade now[4] = {fit[0], fit[1], fit[2], fit[3]};
    decideCascadeRedraw(cache, now, frame, 2048, 5, false, false);
  }
  // Frame 4 would schedule only cascades 0, 1 and 2; the empty slice 3 must be drawn before it is sampled.
  Cascade now[4] = {fit[0], fit[1], fit[2], fit[3]};
  decideCascadeRedraw(cache, now, frame, 2048, 5, false, true);
  for (int c = 0; c < 4; ++c) EXPECT_TRUE(cache.redraw[c]) << c;
  // From then on the schedule applies again.
  Cascade next[4] = {fit[0], fit[1], fit[2], fit[3]};
  decideCascadeRedraw(cache, next, frame, 2048, 5, false, true);  // frame 5
  EXPECT_FALSE(cache.redraw[2]);
  EXPECT_TRUE(cache.redraw[3]);
}

TEST(FrameCulling, VegetationShadowAndTransparencyTable) {
  auto item = [](Vec3 c, float r, uint32_t flags, bool transparent = false, bool casts = true) {
    DrawItem it;
    it.mesh = 0;
    it.centre = c;
    it.radius = r;
    it.material.flags = flags;
    it.material.transparent = transparent;
    it.castsShadow = casts;
    return it;
  };
  CullParams main;
  CullParams shadow;
  shadow.shadow = true;
  shadow.cascadeCentre = Vec3();
  shadow.cascadeRadius = 1e6f;  // sphere test out of the way
  shadow.sun = Vec3(0, 1, 0);
  CullParams shadow2 = shadow;
  shadow2.detailFactor = 2;
  CullParams mainT = main;
  mainT.wantTransparent = true;

  struct Case {
    const char* what;
    DrawItem it;
    const CullParams* p;
    bool drawn;
  } cases[] = {
      {"tree at 900 m", item({900, 0, 0}, 5, F_TREE), &main, false},
      {"tree at 894 m", item({894, 0, 0}, 5, F_TREE), &main, true},
      {"bough uses the tree limit", item({894, 0, 0}, 5, F_BOUGH), &main, true},
      {"leaf bit wins over tree", item({200, 0, 0}, 5, F_LEAF | F_TREE), &main, false},
      {"fan at 320 m", item({320, 0, 0}, 1, F_FAN), &main, true},
      {"grass at 110 m", item({110, 0, 0}, 1, F_SWAY), &main, false},
      {"shadow grass x2 at 200 m", item({200, 0, 0}, 1, F_SWAY), &shadow2, true},
      {"shadow tree x2 at 300 m", item({300, 0, 0}, 10, F_TREE), &shadow2, false},
      {"default radius never culled", DrawItem{}, &main, true},
      {"transparent in the opaque pass", item({0, 0, 0}, 1, 0, true), &main, false},
      {"transparent in the transparent pass", item({0, 0, 0}, 1, 0, true), &mainT, true},
      {"opaque in the transparent pass", item({0, 0, 0}, 1, 0), &mainT, false},
      {"transparent never casts", item({0, 0, 0}, 1, 0, true), &shadow, false},
      {"non-caster", item({0, 0, 0}, 1, 0, false, false), &shadow, false},
  };
  for (const Case& c : cases) EXPECT_EQ(acceptDraw(c.it, *c.p), c.drawn) << c.what;
}

TEST(FrameCulling, CascadeCylinderTowardsTheSun) {
  CullParams p;
  p.shadow = true;
  p.cascadeCentre = Vec3(10, 0, 0);
  p.cascadeRadius = 20;
  p.sun = normalize(Vec3(0, 1, 1));
  auto at = [&](Vec3 c, float r) {
    DrawItem it;
    it.centre = c;
    it.radius = r;
    return acceptDraw(it, p);
  };
  EXPECT_TRUE(at(Vec3(10, 0, 0), 1));                               // inside
  EXPECT_TRUE(at(Vec3(10, 0, 0) + p.sun * 500.0f, 1));              // far towards the sun: may shadow the sphere
  EXPECT_FALSE(at(Vec3(10, 0, 0) - p.sun * 30.0f, 1));              // beyond the sphere, away from the sun
  EXPECT_TRUE(at(Vec3(10, 0, 0) - p.sun * 30.0f, 12));              // ... unless large enough to reach in
  EXPECT_FALSE(at(Vec3(10 + 25, 0, 0) + p.sun * 100.0f, 1));        // beside the cylinder
  EXPECT_TRUE(at(Vec3(10 + 20.5f, 0, 0) + p.sun * 100.0f, 1));      // touching it
}

TEST(FrameDraws, ConstantsFlagsAndCategories) {
  DrawItem it;
  it.material.flags = F_ROAD;
  it.material.base[1] = 0.5f;
  it.material.rough = 0.3f;
  it.material.uvScale = 4;
  it.world.m[12] = 7;
  DrawCB d = drawConstants(it, 99);
  EXPECT_EQ(d.flags.x, uint32_t(F_ROAD));
  EXPECT_EQ(d.flags.y, 0u);
  EXPECT_EQ(d.flags.z, 0u);
  EXPECT_FLOAT_EQ(d.base.y, 0.5f);
  EXPECT_FLOAT_EQ(d.pbr.y, 0.3f);
  EXPECT_FLOAT_EQ(d.emis.w, 4);
  EXPECT_FLOAT_EQ(d.world.m[12], 7);

  it.boneOffset = 0;  // skinned from the first matrix
  it.material.texture = 3;
  it.group = 2;
  d = drawConstants(it, 40);
  EXPECT_EQ(d.flags.x, uint32_t(F_ROAD | F_SKIN | F_TEX | F_INST));
  EXPECT_EQ(d.flags.y, 0u);
  EXPECT_EQ(d.flags.z, 40u);
  it.boneOffset = 12;
  EXPECT_EQ(drawConstants(it, 40).flags.y, 12u);

  EXPECT_EQ(triangleCategory(F_LEAF | F_SWAY, false, false), 2);
  EXPECT_EQ(triangleCategory(F_SWAY | F_TREE, true, false), 3);
  EXPECT_EQ(triangleCategory(F_TREE | F_FAN, false, true), 4);
  EXPECT_EQ(triangleCategory(F_FAN, true, true), 5);
  EXPECT_EQ(triangleCategory(0, true, true), 2);
  EXPECT_EQ(triangleCategory(F_ROAD, false, true), 3);
  EXPECT_EQ(triangleCategory(F_ROAD, false, false), 6);
  EXPECT_EQ(depthOnlyPixelShader(F_NEEDLE | F_TREE), gpu::Program::PSShadow);
  EXPECT_EQ(depthOnlyPixelShader(F_TREE), gpu::Program::None);
}

TEST(FrameGroups, DetailBands) {
  std::vector<InstanceGroup> groups(3);
  groups[0].mesh = 4;  // no band: always
  groups[0].radius = 3;
  groups[1].lodNear = 0;
  groups[1].lodFar = 100;
  groups[1].castsShadow = false;
  groups[2].lodNear = 100;
  groups[2].lodFar = 400;
  groups[2].lodRef = Vec3(0, 0, 0);
  struct Case {
    float dist, detail;
    bool g1, g2;
  } cases[] = {{50, 1, true, false}, {100, 1, false, true}, {150, 2, true, false}, {399, 1, false, true},
               {400, 1, false, false}};
  for (const Case& c : cases) {
    Vec3 cam(c.dist, 0, 0);
    EXPECT_TRUE(groupInBand(groups[0], cam, c.detail));
    EXPECT_EQ(groupInBand(groups[1], cam, c.detail), c.g1) << c.dist;
    EXPECT_EQ(groupInBand(groups[2], cam, c.detail), c.g2) << c.dist;
  }
  std::vector<DrawItem> d = buildGroupDraws(groups, Vec3(50, 0, 0), 1, false);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].group, 0);
  EXPECT_EQ(d[0].mesh, 4);
  EXPECT_EQ(d[0].boneOffset, -1);
  EXPECT_FLOAT_EQ(d[0].radius, 3);
  EXPECT_EQ(d[1].group, 1);
  EXPECT_FALSE(d[1].castsShadow);
  EXPECT_TRUE(buildGroupDraws(groups, Vec3(50, 0, 0), 1, true).empty());
}

TEST(FrameOrder, TransparentsAndParticlesFarToNear) {
  auto item = [](float z, bool transparent, int mesh) {
    DrawItem it;
    it.mesh = mesh;
    it.centre = Vec3(0, 0, z);
    it.material.transparent = transparent;
    return it;
  };
  std::vector<DrawItem> statics = {item(5, true, 1), item(100, false, 2), item(-50, true, 3)};
  std::vector<DrawItem> frame = {item(20, true, 4), item(-1, true, 5)};
  std::vector<DrawItem> t = transparentsFarToNear(statics, frame, Vec3());
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].mesh, 3);
  EXPECT_EQ(t[1].mesh, 4);
  EXPECT_EQ(t[2].mesh, 1);
  EXPECT_EQ(t[3].mesh, 5);

  std::vector<Part> parts(4);
  float zs[4] = {1, -9, 4, NAN};
  for (int i = 0; i < 4; ++i) {
    parts[size_t(i)].posSize[2] = zs[i];
    parts[size_t(i)].col[0] = float(i);
  }
  sortParticles(parts, Vec3(0, 0, 2));
  EXPECT_FLOAT_EQ(parts[0].col[0], 1);  // 11 m
  EXPECT_FLOAT_EQ(parts[1].col[0], 2);  // 2 m
}

TEST(FrameConversions, RowsAndWinterMode) {
  Mat4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = float(i);
  Row3 r = toRow3(m);
  EXPECT_EQ((std::array<float, 4>{r.r0[0], r.r0[1], r.r0[2], r.r0[3]}), (std::array<float, 4>{0, 4, 8, 12}));
  EXPECT_EQ((std::array<float, 4>{r.r2[0], r.r2[1], r.r2[2], r.r2[3]}), (std::array<float, 4>{2, 6, 10, 14}));
  EXPECT_EQ(winterMode(false, true, false), 0);
  EXPECT_EQ(winterMode(true, false, false), 1);
  EXPECT_EQ(winterMode(true, true, false), 2);
  EXPECT_EQ(winterMode(true, true, true), 0);
}

TEST(FramePassTimes, PassesThatDidNotRunCountZeroAndTheRestAddUp) {
  // Stamps 0..11 in ms; a stale value sits where a pass did not run this frame.
  const double stamps[kPassCount + 1] = {0, 140, -999, 142, 143, 145, 150, 151, 152, 152.5, 153, 154};
  const uint32_t all = (1u << (kPassCount + 1)) - 1;
  struct Case {
    uint32_t taken;
    float want[kPassCount];
  } cases[] = {
      // Without the prepass stamp the time up to stamp 3 goes to the next pass that ran; "pre" is 0.
      {all & ~(1u << 2), {140, 0, 2, 1, 2, 5, 1, 1, 0.5f, 0.5f, 1}},
      // Two passes in a row missing.
      {all & ~(1u << 2) & ~(1u << 3), {140, 0, 0, 3, 2, 5, 1, 1, 0.5f, 0.5f, 1}},
      // No stamps at all: nothing measured.
      {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    float t[kPassCount];
    passTimes(stamps, c.taken, t);
    float sum = 0;
    for (int m = 0; m < kPassCount; ++m) {
      EXPECT_FLOAT_EQ(t[m], c.want[m]) << std::hex << c.taken << " pass " << m;
      sum += t[m];
    }
    if (c.taken) {
      EXPECT_FLOAT_EQ(sum, 154.0f);  // first stamp to last
    }
  }
  // A clock that went backwards never gives a negative time.
  double back[kPassCount + 1] = {0, 5, 4, 6, 6, 6, 6, 6, 6, 6, 6, 6};
  float t[kPassCount];
  passTimes(back, all, t);
  for (float v : t) EXPECT_GE(v, 0.0f);
}

// The region that reads one cascade: a slice of view depths 10-20 of a camera at (0, 2, 0) looking down -z (field
// of view 1 rad, square), grown by 0.5 m. With the sun overhead it is a trapezoid on the ground plane: half-width
// 5.46 m at z = -10, 10.93 m at z = -20, and its lowest point 2 - 10.93 m.
TEST(FrameCulling, CasterSliceTable) {
  const Mat4 view = lookAt(Vec3(0, 2, 0), Vec3(0, 2, -10), Vec3(0, 1, 0));
  const Mat4 proj = reversedInfinite(1.0f, 1.0f, 0.05f);
  const CasterSlice top = casterSlice(view, proj, 10, 20, Vec3(0, 1, 0), 0.5f);
  const Vec3 oblique = normalize(Vec3(1, 1, 0));
  const CasterSlice side = casterSlice(view, proj, 10, 20, oblique, 0.5f);
  ASSERT_FALSE(top.all);
  struct Case {
    const char* what;
    const CasterSlice* s;
    Vec3 c;
    float r;
    bool reaches;
  };
  const Case cases[] = {
      {"inside", &top, {0, 2, -15}, 0.1f, true},
      {"far above, in its shadow volume", &top, {3, 500, -18}, 1, true},
      {"beside", &top, {20, 5, -15}, 1, false},
      {"in front of the near end", &top, {0, 5, -5}, 1, false},
      {"below its lowest point", &top, {0, -12, -15}, 1, false},
      {"below, reaching up into it", &top, {0, -12, -15}, 3, true},
      {"beyond the far edge", &top, {0, 5, -25}, 4.4f, false},
      {"touching the far edge", &top, {0, 5, -25}, 4.6f, true},
      {"touching a far corner", &top, {10.93f + 4.0f * 0.8944f, 5, -20 - 4.0f * 0.4472f}, 3.6f, true},
      {"beside a far corner", &top, {10.93f + 4.0f * 0.8944f, 5, -20 - 4.0f * 0.4472f}, 3.4f, false},
      {"low sun: far up the sun's ray", &side, Vec3(0, 2, -15) + oblique * 60.0f, 1, true},
      {"low sun: down the ray, beneath", &side, Vec3(0, 2, -15) - oblique * 30.0f, 1, false},
      {"low sun: above but off the ray", &side, {0, 40, -15}, 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(casterSliceReaches(*c.s, c.c, c.r), c.reaches) << c.what;

  // A non-perspective projection slices nothing.
  EXPECT_TRUE(casterSlice(view, Mat4(), 10, 20, Vec3(0, 1, 0), 0.5f).all);
}

// A cascade drawn for one region serves a later frame only while that frame's region lies inside it.
TEST(FrameCulling, CasterSliceCovers) {
  const Mat4 proj = reversedInfinite(1.0f, 2.0f, 0.05f);
  const Vec3 sun = normalize(Vec3(0.3f, 1, 0.2f));
  auto region = [&](Vec3 eye, Vec3 up, float grow) {
    return casterSlice(lookAt(eye, eye + Vec3(0, 0, -10), up), proj, 52, 200, sun, grow);
  };
  const CasterSlice drawn = region(Vec3(0, 2, 0), Vec3(0, 1, 0), 8);
  EXPECT_TRUE(casterSliceCovers(drawn, region(Vec3(0, 2, 0), Vec3(0, 1, 0), 2)));
  EXPECT_TRUE(casterSliceCovers(drawn, region(Vec3(3, 2, -2), Vec3(0, 1, 0), 2)));
  EXPECT_FALSE(casterSliceCovers(drawn, region(Vec3(9, 2, 0), Vec3(0, 1, 0), 2)));    // moved aside
  EXPECT_FALSE(casterSliceCovers(drawn, region(Vec3(0, -6, 0), Vec3(0, 1, 0), 2)));   // moved down
  EXPECT_FALSE(casterSliceCovers(drawn, region(Vec3(0, 2, 0), Vec3(1, 0, 0), 2)));    // rolled on its side
  EXPECT_FALSE(casterSliceCovers(drawn, region(Vec3(0, 2, 0), Vec3(0, 1, 0), 9)));    // looks further
  EXPECT_TRUE(casterSliceCovers(CasterSlice{}, drawn));
  EXPECT_FALSE(casterSliceCovers(drawn, CasterSlice{}));
}

/*
 * The per-frame choices of the renderer are computed here as plain functions of their arguments,
 * with no device calls. Cascade data takes the longest path: the camera slices are fitted to light
 * matrices, then compared with a cache that either accepts the new fit or hands back the one the
 * map was drawn with. The outline of a view slice across the sun can further narrow the casters
 * accepted for a cascade. The only state kept between calls is the cascade cache and the shadow
 * frame counter, both owned by the caller, so the redraw decision has to run after the fit and
 * before anything reads the cascade values.
 */
#include "render/frame_logic.h"

#include <algorithm>
#include <cmath>
#include <utility>

float nextDynamicScale(float scale, int dynfps, float gpuMsSum, bool enabled) {
  // Written as a negated comparison so that a NaN time also switches the controller off.
  if (dynfps <= 0 || !enabled || !(gpuMsSum > 0)) return 1.0f;
  // Time ratio to side-length ratio: area scales with the square of the side.
  float f = std::sqrt(900.0f / (float(dynfps) * gpuMsSum));
  // The clamp spreads a correction over many frames, falling faster than it rises. At dynfps 60
  // and 20 ms the wanted factor is sqrt(0.75) = 0.866, so a scale of 1 goes only to 0.985 this
  // frame; at 15 ms the factor is 1 and the scale holds.
  f = clampf(f, 0.985f, 1.01f);
  return clampf(scale * f, 0.75f, 1.0f);
}

int dynamicExtent(int renderSize, float scale) {
  long v = std::lround(double(float(renderSize) * scale));
  return int(std::max(16L, v));
}

// Each candidate is a (squared distance, index) pair, so equal distances fall back to the lower
// index and the choice doesn't flicker between frames. A NaN distance fails the range test and so
// never reaches the sort.
std::vector<int> chooseLamps(const std::vector<Lamp>& lamps, size_t first, float lampFactor, const Vec3& camPos) {
  std::vector<std::pair<float, int>> cand;
  bool night = lampFactor > 0.01f;
  for (size_t i = first; i < lamps.size(); ++i) {
    const Lamp& l = lamps[i];
    if (!l.alwaysOn && !night) continue;
    float d2 = (l.pos - camPos).lengthSq();
    if (d2 < kLampRangeSq) cand.push_back({d2, int(i)});
  }
  size_t keep = std::min<size_t>(kMaxFrameLamps, cand.size());
  std::partial_sort(cand.begin(), cand.begin() + keep, cand.end());
  std::vector<int> out(keep);
  for (size_t i = 0; i < keep; ++i) out[i] = cand[i].second;
  return out;
}

// Entries past the written count keep whatever they held, so a reader must stop at lightInfo.x.
// Lamps that are always on ignore the night factor; the others fade in with it.
void fillLamps(FrameCB& f, const std::vector<Lamp>& lamps, const std::vector<int>& chosen, float lampFactor) {
  int n = 0;
  for (int idx : chosen) {
    if (n >= kMaxFrameLamps) break;
    const Lamp& l = lamps[size_t(idx)];
    float k = l.alwaysOn ? 1.0f : lampFactor;
    f.lightP[n] = {l.pos.x, l.pos.y, l.pos.z, l.reach};
    f.lightC[n] = {l.colour.x * k, l.colour.y * k, l.colour.z * k, 0};
    ++n;
  }
  f.lightInfo = {float(n), lampFactor, 0, 0};
}

// Comparing with -r needs planes of unit length. The test is conservative: a sphere beyond a
// corner of the frustum may be outside no single plane and is then kept. With no planes nothing is
// outside.
bool outsideFrustum(const Frustum& f, Vec3 c, float r) {
  for (int i = 0; i < f.count; ++i) {
    const float* pl = f.p[i];
    if (pl[0] * c.x + pl[1] * c.y + pl[2] * c.z + pl[3] < -r) return true;
  }
  return false;
}

Frustum frustumPlanes(const Mat4& vp) {
  auto row = [&](int r, float out[4]) {
    for (int c = 0; c < 4; ++c) out[c] = vp.m[4 * c + r];
  };
  float r1[4], r2[4], r3[4], r4[4];
  row(0, r1);
  row(1, r2);
  row(2, r3);
  row(3, r4);
  Frustum f;
  // Each plane is the fourth row plus or minus another row, from -w <= x <= w and the same for y.
  // The last one is w - z >= 0, because reversed depth puts the near plane at z = w.
  const float sgn[5] = {1, -1, 1, -1, -1};
  const float* other[5] = {r1, r1, r2, r2, r3};
  for (int i = 0; i < 5; ++i) {
    float* p = f.p[i];
    for (int c = 0; c < 4; ++c) p[c] = r4[c] + sgn[i] * other[i][c];
    float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // A plane with no usable normal is left unscaled instead of being divided by almost zero.
    if (len > 1e-12f)
      for (int c = 0; c < 4; ++c) p[c] /= len;
  }
  f.count = 5;
  return f;
}

void fitCascades(const Mat4& view, float fovY, float aspect, float nearPlane, const Vec3& camPos,
                 const Vec3& sunDir, int mapSize, Cascade out[4]) {
  Mat4 inv = view.inverse();
  Vec3 right = normalize(Vec3(inv.m[0], inv.m[1], inv.m[2]));
  Vec3 up = normalize(Vec3(inv.m[4], inv.m[5], inv.m[6]));
  Vec3 fwd = normalize(Vec3(-inv.m[8], -inv.m[9], -inv.m[10]));
  float t = std::tan(fovY * 0.5f), tx = t * aspect;
  Vec3 s = normalize(sunDir);
  // With the sun nearly vertical the usual up vector would be parallel to the view direction and
  // leave lookAt without a sideways axis.
  Vec3 lightUp = std::fabs(s.y) <= 0.99f ? Vec3(0, 1, 0) : Vec3(0, 0, 1);
  int size = std::max(1, mapSize);
  float half = float(size) * 0.5f;
  for (int c = 0; c < 4; ++c) {
    float n = c == 0 ? nearPlane : kCascadeSplits[c - 1];
    float f = kCascadeSplits[c];
    Vec3 corners[8];
    int k = 0;
    for (float d : {n, f})
      for (float kv : {-1.0f, 1.0f})
        for (float h : {-1.0f, 1.0f}) corners[k++] = camPos + right * (h * tx * d) + up * (kv * t * d) + fwd * d;
    Vec3 centre;
    for (const Vec3& p : corners) centre += p;
    centre *= 1.0f / 8.0f;
    float r = 0;
    for (const Vec3& p : corners) r = std::max(r, (p - centre).length());
    // Rounding up to 1/8 keeps the radius, and so the texel size, steady against float noise as
    // the camera turns: 10.03 becomes 81 / 8 = 10.125. Rounding down could cut off corners.
    r = std::ceil(r * 8.0f) / 8.0f;
    // A degenerate camera (zero field of view at the near plane) must not divide by zero below.
    r = std::max(r, 0.125f);

    Vec3 eye = centre + s * (r + 700.0f);
    Mat4 lv = lookAt(eye, centre, lightUp);
    // Depth is 0 at 1 m from the eye and 1 at 2r + 750 m. The sphere ends at 2r + 700 m, which
    // leaves 700 m for casters on the sun's side and 50 m beyond the sphere.
    float depthSpan = 2.0f * r + 749.0f;
    Mat4 proj;
    proj.m[0] = 1.0f / r;
    proj.m[5] = 1.0f / r;
    proj.m[10] = -1.0f / depthSpan;  // distance in front of the eye is -z
    proj.m[14] = -1.0f / depthSpan;
    Mat4 m = proj * lv;
    // One clip unit covers half the map's texels, so v is the translation in texels. With a 2048
    // map, 0.3 gives 307.2, and the matrix is shifted by -0.2 / 1024 to land on 307. Without
    // whole-texel steps shadow edges would shimmer as the camera moves.
    for (int i : {12, 13}) {
      float v = m.m[i] * half;
      m.m[i] = m.m[i] + (std::round(v) - v) / half;
    }
    out[c].matrix = m;
    out[c].texel = 2.0f * r / float(size);
    out[c].centre = centre;
    out[c].radius = r;
  }
}

namespace {

// Positive when o, a, b turn counter-clockwise.
float cross2(const float o[2], const float a[2], const float b[2]) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Distance from a point to the outline (0 inside it).
float outlineDistance(const CasterSlice& s, float x, float y) {
  const float p[2] = {x, y};
  // The inside test relies on the counter-clockwise order of the hull. One or two points enclose
  // nothing and go straight to the edge distances, where a zero-length edge counts as a point.
  if (s.count >= 3) {
    bool inside = true;
    for (int i = 0; i < s.count && inside; ++i) inside = cross2(s.hull[i], s.hull[(i + 1) % s.count], p) >= 0;
    if (inside) return 0;
  }
  float best = INFINITY;
  for (int i = 0; i < s.count; ++i) {
    const float* a = s.hull[i];
    const float* b = s.hull[(i + 1) % s.count];
    float ex = b[0] - a[0], ey = b[1] - a[1];
    float len2 = ex * ex + ey * ey;
    float t = len2 > 0 ? clampf(((x - a[0]) * ex + (y - a[1]) * ey) / len2, 0, 1) : 0;
    float dx = x - (a[0] + t * ex), dy = y - (a[1] + t * ey);
    best = std::min(best, std::sqrt(dx * dx + dy * dy));
  }
  return best;
}

}  // namespace

CasterSlice casterSlice(const Mat4& view, const Mat4& proj, float nearDepth, float farDepth, const Vec3& sunDir,
                        float grow) {
  CasterSlice s;
  const float* p = proj.m;
  Vec3 sun = normalize(sunDir);
  bool perspective = p[1] == 0 && p[2] == 0 && p[3] == 0 && p[4] == 0 && p[6] == 0 && p[7] == 0 && p[11] == -1 &&
                     p[15] == 0 && p[12] == 0 && p[13] == 0 && p[0] != 0 && p[5] != 0;
  // Returning here leaves `all` set, so unusable input culls nothing. The negated comparisons
  // catch NaN as well.
  if (!perspective || sun.lengthSq() < 0.5f || !(grow >= 0) || !(farDepth >= nearDepth)) return s;
  const Mat4 inv = view.inverse();
  s.origin = Vec3(inv.m[12], inv.m[13], inv.m[14]);
  s.sun = sun;
  // The helper axis is swapped near the vertical so that the cross product with the sun can't
  // vanish. u, v and sun then form a right-handed set of unit axes.
  Vec3 a = std::fabs(sun.y) <= 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0);
  s.u = normalize(cross(a, sun));
  s.v = cross(sun, s.u);
  // View-space corners: a point at depth d (z = -d) is on the edge of the view where clip x = +-w, w = d.
  struct P2 {
    float x, y;
  };
  P2 pts[8];
  float lowest = INFINITY;
  int k = 0;
  for (float d : {std::max(0.0f, nearDepth), farDepth})
    for (float sy : {-1.0f, 1.0f})
      for (float sx : {-1.0f, 1.0f}) {
        // Solves p[0] x + p[8] z = sx w with z = -d and w = d. For d = 10, p[0] = 2, p[8] = 0 and
        // sx = 1 this gives x = 5.
        float x = d * (sx + p[8]) / p[0], y = d * (sy + p[9]) / p[5], z = -d;
        Vec3 w(inv.m[0] * x + inv.m[4] * y + inv.m[8] * z, inv.m[1] * x + inv.m[5] * y + inv.m[9] * z,
               inv.m[2] * x + inv.m[6] * y + inv.m[10] * z);  // relative to the origin
        pts[k++] = {dot(w, s.u), dot(w, s.v)};
        lowest = std::min(lowest, dot(w, sun));
      }
  // Convex hull (monotone chain), counter-clockwise, collinear points dropped.
  std::sort(pts, pts + 8, [](const P2& a, const P2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  P2 h[17];
  int n = 0;
  auto turn = [](const P2& o, const P2& a, const P2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  // The first pass walks the sorted points forwards for the lower chain, the second backwards for
  // the upper one. `start` keeps the second pass from popping points of the first.
  for (int pass = 0; pass < 2; ++pass) {
    const int start = n;
    for (int i = 0; i < 8; ++i) {
      const P2& q = pts[pass == 0 ? i : 7 - i];
      while (n >= start + 2 && turn(h[n - 2], h[n - 1], q) <= 0) --n;
      h[n++] = q;
    }
    --n;  // each chain's last point starts the other
  }
  s.count = std::clamp(n, 1, 8);
  for (int i = 0; i < s.count; ++i) {
    s.hull[i][0] = h[i].x;
    s.hull[i][1] = h[i].y;
  }
  s.grow = grow;
  s.lowest = lowest - grow;
  s.all = !std::isfinite(lowest);
  return s;
}

bool casterSliceReaches(const CasterSlice& s, const Vec3& centre, float radius) {
  if (s.all) return true;
  Vec3 c = centre - s.origin;
  // Shadows fall away from the sun, so only a caster wholly below the region is rejected here.
  // There is no upper limit: one far towards the sun can still throw its shadow down into the
  // region.
  if (dot(c, s.sun) + radius < s.lowest) return false;
  return outlineDistance(s, dot(c, s.u), dot(c, s.v)) <= radius + s.grow;
}

bool casterSliceCovers(const CasterSlice& outer, const CasterSlice& inner) {
  if (outer.all) return true;
  if (inner.all || dot(outer.sun, inner.sun) < 1 - 1e-5f) return false;
  // The outlines are convex: inner's corners within outer.grow - inner.grow of outer's outline keep all of inner's
  // grown outline inside outer's.
  Vec3 shift = inner.origin - outer.origin;
  float ds = dot(shift, outer.sun);
  // The two origins differ, so inner's lowest extent is moved into outer's frame before comparing.
  if (inner.lowest + ds < outer.lowest) return false;
  for (int i = 0; i < inner.count; ++i) {
    // inner's axes may differ from outer's by the rounding of the same sun: the corner goes back to 3-D.
    Vec3 w = inner.u * inner.hull[i][0] + inner.v * inner.hull[i][1] + shift;
    // With grows of 5 and 2 a corner may lie up to 3 m outside outer's outline. If outer has the
    // smaller grow the allowance is negative and the answer is false even for corners inside.
    if (outlineDistance(outer, dot(w, outer.u), dot(w, outer.v)) > outer.grow - inner.grow) return false;
  }
  return true;
}

void decideCascadeRedraw(CascadeCache& cache, Cascade now[4], int32_t& shadowFrame, int mapSize, uint32_t mapId,
                         bool garageBay, bool drawing) {
  ++shadowFrame;
  bool forced = mapSize != cache.lastSize || mapId != cache.lastMapId || garageBay;
  cache.lastSize = mapSize;
  cache.lastMapId = mapId;
  for (int c = 0; c < 4; ++c) {
    // Slices 0 and 1 are drawn each frame, 2 on even frames and 3 on every fourth, at an odd
    // count, so the schedule does not put the two larger ones in the same frame.
    bool scheduled = c < 2 || (c == 2 && shadowFrame % 2 == 0) || (c == 3 && shadowFrame % 4 == 1);
    const Cascade& d = cache.drawn[c];
    // Limits scale with the slice: at radius 50 a shift of more than 10 m or a radius change above
    // 2.5 m forces a redraw.
    bool moved = (now[c].centre - d.centre).length() > 0.2f * now[c].radius ||
                 std::fabs(now[c].radius - d.radius) > 0.05f * now[c].radius;
    // A slice never drawn since the map was last maintained would be sampled with stale or empty contents.
    bool stale = !cache.valid[c];
    bool redraw = forced || scheduled || moved || (drawing && stale);
    cache.redraw[c] = redraw;
    // A slice that isn't redrawn must be sampled with the matrix its contents were made with, so
    // the old values replace this frame's.
    if (redraw)
      cache.drawn[c] = now[c];
    else
      now[c] = cache.drawn[c];
    // With no shadow pass, `drawn` may already hold values the map never received; clearing the
    // flag makes the next drawing frame redo the slice.
    cache.valid[c] = drawing && (redraw || cache.valid[c]);
  }
}

// The first matching flag wins: a material with both F_LEAF and F_TREE gets 153, not 890.
float vegetationLimit(uint32_t flags) {
  if (flags & F_LEAF) return 153.0f;
  if (flags & F_SWAY) return 108.0f;
  if (flags & F_FAN) return 325.0f;
  if (flags & (F_TREE | F_BOUGH)) return 890.0f;
  return -1.0f;
}

bool acceptDraw(const DrawItem& it, const CullParams& p) {
  const Vec3& c = it.centre;
  if (!p.shadow) {
    if (it.material.transparent != p.wantTransparent) return false;
    if (p.frustum && outsideFrustum(*p.frustum, c, it.radius)) return false;
  } else {
    if (!it.castsShadow || it.material.transparent) return false;
    // Cylinder from the cascade sphere towards the sun: anything in it can throw shadow into the sphere.
    Vec3 v = c - p.cascadeCentre;
    float l = dot(v, p.sun);
    float perp = (v - p.sun * l).length();
    float reach = p.cascadeRadius + it.radius;
    // The cylinder is closed only on the side away from the sun, so l has no upper bound.
    if (perp > reach || l < -reach) return false;
    if (p.slice && !casterSliceReaches(*p.slice, c, it.radius)) return false;
  }
  float limit = vegetationLimit(it.material.flags);
  if (limit >= 0) {
    limit *= p.detailFactor;
    // The cap comes after the detail factor: a tree's 890 m becomes 245 m for shadows, while a
    // sway limit of 108 x 0.5 = 54 m stays.
    if (p.shadow) limit = std::min(limit, 245.0f);
    if ((c - p.camPos).length() > limit + it.radius) return false;
  }
  return true;
}

// Material flags are tested before the kind of draw, so skinned and instanced draws share counters
// 2 and 3 with leaf and sway only when no vegetation flag applies.
int triangleCategory(uint32_t flags, bool skinned, bool instanced) {
  if (flags & F_LEAF) return 2;
  if (flags & F_SWAY) return 3;
  if (flags & F_TREE) return 4;
  if (flags & F_FAN) return 5;
  if (skinned) return 2;
  if (instanced) return 3;
  return 6;
}

gpu::Program depthOnlyPixelShader(uint32_t flags) {
  return (flags & F_NEEDLE) ? gpu::Program::PSShadow : gpu::Program::None;
}

DrawCB drawConstants(const DrawItem& it, int32_t groupFirst) {
  DrawCB d;
  for (int i = 0; i < 16; ++i) d.world.m[i] = it.world.m[i];
  const Material& m = it.material;
  d.base = {m.base[0], m.base[1], m.base[2], m.base[3]};
  d.pbr = {m.metal, m.rough, m.clearcoat, m.clearcoatRough};
  d.emis = {m.emissive[0], m.emissive[1], m.emissive[2], m.uvScale};
  uint32_t f = m.flags;
  if (m.texture >= 0) f |= F_TEX;
  if (it.boneOffset >= 0) f |= F_SKIN;
  if (it.group >= 0) f |= F_INST;
  // Negative offsets mean "none" and are turned into 0 before the unsigned conversion, which would
  // make -1 a huge index.
  d.flags = {f, it.boneOffset >= 0 ? uint32_t(it.boneOffset) : 0u,
             it.group >= 0 ? uint32_t(std::max(0, groupFirst)) : 0u, 0u};
  return d;
}

bool groupInBand(const InstanceGroup& g, const Vec3& camPos, float detailFactor) {
  if (g.lodFar <= 0) return true;
  float d2 = (g.lodRef - camPos).lengthSq();
  float n = g.lodNear * detailFactor, f = g.lodFar * detailFactor;
  // The far end is excluded so that two groups with the same lodRef and bands meeting at one
  // distance never both draw there.
  return d2 >= n * n && d2 < f * f;
}

std::vector<DrawItem> buildGroupDraws(const std::vector<InstanceGroup>& groups, const Vec3& camPos,
                                      float detailFactor, bool garageBay) {
  std::vector<DrawItem> out;
  if (garageBay) return out;
  for (size_t i = 0; i < groups.size(); ++i) {
    const InstanceGroup& g = groups[i];
    if (!groupInBand(g, camPos, detailFactor)) continue;
    DrawItem d;
    d.mesh = g.mesh;
    d.material = g.material;
    d.boneOffset = -1;
    // The index into `groups`, which differs from the position in `out` once a group has been
    // skipped.
    d.group = int32_t(i);
    d.castsShadow = g.castsShadow;
    d.centre = g.centre;
    d.radius = g.radius;
    out.push_back(d);
  }
  return out;
}

std::vector<DrawItem> transparentsFarToNear(const std::vector<DrawItem>& a, const std::vector<DrawItem>& b,
                                            const Vec3& camPos) {
  std::vector<std::pair<float, const DrawItem*>> keyed;
  for (const auto* list : {&a, &b})
    for (const DrawItem& it : *list)
      if (it.material.transparent) {
        float k = (it.centre - camPos).lengthSq();
        // A NaN distance becomes 0 and sorts as nearest, since NaN would break the ordering
        // std::sort needs. The pointers refer to the caller's lists, which stay unchanged until
        // the copies are made.
        keyed.push_back({k == k ? k : 0.0f, &it});
      }
  std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  std::vector<DrawItem> out;
  out.reserve(keyed.size());
  for (const auto& k : keyed) out.push_back(*k.second);
  return out;
}

void sortParticles(std::vector<Part>& parts, const Vec3& camPos) {
  auto d2 = [&](const Part& p) {
    Vec3 v(p.posSize[0] - camPos.x, p.posSize[1] - camPos.y, p.posSize[2] - camPos.z);
    float k = v.lengthSq();
    return k == k ? k : 0.0f;  // a NaN key would break the sort's ordering contract
  };
  std::sort(parts.begin(), parts.end(), [&](const Part& x, const Part& y) { return d2(x) > d2(y); });
}

// Turns columns into rows and drops the bottom row; the translation in m[12] to m[14] ends up as
// the fourth element of each row.
Row3 toRow3(const Mat4& m) {
  Row3 r;
  for (int i = 0; i < 4; ++i) {
    r.r0[i] = m.m[4 * i + 0];
    r.r1[i] = m.m[4 * i + 1];
    r.r2[i] = m.m[4 * i + 2];
  }
  return r;
}

void passTimes(const double stamps[kPassCount + 1], uint32_t taken, float out[kPassCount]) {
  // Without stamp 0 there is no starting point, so the first pass with a stamp gets 0 and only
  // starts the measuring.
  int last = (taken & 1u) ? 0 : -1;
  for (int m = 0; m < kPassCount; ++m) {
    out[m] = 0;
    if (!((taken >> (m + 1)) & 1u)) continue;
    // Stamps 0, 1 and 3 taken at 0, 2 and 5 ms give the first three passes 2, 0 and 3 ms.
    if (last >= 0) out[m] = float(std::max(stamps[m + 1] - stamps[last], 0.0));
    last = m + 1;
  }
}

int winterMode(bool winterLook, bool overcast, bool garageBay) {
  if (!winterLook || garageBay) return 0;
  return overcast ? 2 : 1;
}

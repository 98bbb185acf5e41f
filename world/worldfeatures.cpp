// Bodies of the track features: loop surfaces with lamps and frames, kicker ramps with posts, rails and lip
// bars, the rings over the landings with their ice dressing, boost-pad lamps and models, and warning signs.
#include <cmath>

#include "core/rng.h"
#include "world/build_state.h"

namespace {

// Colour carries brightness as well as hue, so its parts run far above 1: loop lamps pass up to
// 100, boost pads up to 6.7.
void addLamp(Gfx& gfx, const Vec3& pos, float reach, const Vec3& colour, bool alwaysOn) {
  Lamp l;
  l.pos = pos;
  l.reach = reach;
  l.colour = colour;
  l.alwaysOn = alwaysOn;
  gfx.persistentLamps.push_back(l);
}

// The two rods stand 10.2 either side of the centre line and the board is 20.4 wide, so it ends
// exactly on them. Its centre at 8.8 and height of 1.6 make it cover 8.0 to 9.6, which hides the
// rod tops at 8.5. Rods join the shared batch; the board needs its own mesh because the texture
// differs by call.
void addSignpost(Gfx& gfx, float s2, int texture) {
  const TrackFrame fr = trackFrame(s2, 0, 0);
  for (float sg : {-1.0f, 1.0f}) {
    const Vec3 foot = fr.p + fr.r * (10.2f * sg);
    addSegment(wb.steelRods, foot, foot + Vec3{0, 8.5f, 0}, 0.22f);
  }
  Mesh board;
  board.append(makeBox(20.4f, 1.6f, 0.3f), Mat4::trs(fr.p + Vec3{0, 8.8f, 0}, yawQuat(fr.h), {1, 1, 1}));
  addSceneMesh(gfx, board, makeMaterial({1, 1, 1}, 0.5f, 0, texture, 0, 0), true);
}

// Adding a lap before fmod brings a distance just before the start back onto the track: with L =
// 3000, s = -20 gives 2980. It works down to -L; below that the result stays negative.
float wrapLength(float s) {
  const float L = track.length;
  return L > 0 ? std::fmod(s + L, L) : 0.0f;
}

// The height y is used as given and the sample's own is ignored, so callers add the ramp's rise
// themselves.
Vec3 kickerPoint(float s, float d, float l, float y) {
  const TrackSample& sm = trackSample(s + d);
  return {sm.x + l * std::cos(sm.heading), y, sm.z - l * std::sin(sm.heading)};
}

}  // namespace

void buildLoops(Gfx& gfx) {
  for (const TrackLoop& loop : track.loops) {
    const TrackFrame fr = trackFrame(loop.s, 0, 0);
    for (const char* n : {"HelixFrame", "HelixSkin", "HelixLight"}) placeModel(n, fr.p, fr.h, {1, 1, 1}, 1);
    std::vector<Vec3> left, right;
    // 264 steps of 0.33319926 feed loopAngle values from 0 to about 87.96. Step and count belong
    // together: changing one alone makes the surface stop short or run on.
    for (int j = 0; j <= 264; ++j) {
      const float t = loopAngle(0.33319926f * float(j));
      // The extra 0.06 keeps the loop surface above the road ribbon, which buildRoad lays at 0.03,
      // wherever loopHeight is 0.
      const Vec3 c = fr.p + fr.r * loopSideOffset(t) + fr.f * loopForward(t) + Vec3{0, loopHeight(t) + 0.06f, 0};
      left.push_back(c - fr.r * 5);
      right.push_back(c + fr.r * 5);
      // Passes j = 42, 60 and so on to 222, which gives eleven lamp pairs and leaves the low ends
      // of the loop unlit.
      if (j % 18 == 6 && j >= 29 && j <= 237) {
        // Normal towards the inside of the loop: straight up at t = 0, backwards at a quarter
        // turn, straight down at half a turn.
        const Vec3 n = Vec3{0, std::cos(t), 0} - fr.f * std::sin(t);
        addLamp(gfx, c + n * 2.65f + fr.r * 4.24f, 10, {41, 74, 100}, true);
        addLamp(gfx, c + n * 2.65f - fr.r * 4.24f, 10, {88, 46, 24}, true);
      }
    }
    addRibbon(gfx, left, right, 0.0119f, wb.rampRoad, true, 33);
    addSignpost(gfx, wrapLength(loop.s - 70), wb.tex.loopSign);
  }
}

// Builds one mesh from three groups: spikes round the rim, icicles under the upper arc and a
// cluster at the crown. The random draws sit in separate statements because C++ leaves the order
// of evaluating arguments open; adding or swapping a draw changes the ice that follows.
void buildRingIce(Gfx& gfx, const Ring& ring) {
  const Vec3 C{ring.x, ring.y, ring.z};
  const float r = ring.radius;
  const Quat q = yawQuat(ring.heading);
  const Mesh prism = makeCylinder(6, 1, true), cone = makeCylinder(6, 0, false);
  Mesh ice;
  const Vec3 along = q.rotate({0, 0, 1});
  for (int k = 0; k < 30; ++k) {
    const float jitter = randRange(-0.05f, 0.05f);
    // Spikes sit 0.209 radians apart and the jitter is at most 0.05 each way, so neighbours cannot
    // swap places.
    const float th = jitter + float(k) * 2 * kPiF / 30;
    const Vec3 radial = q.rotate({std::cos(th), std::sin(th), 0});
    const float shift = randRange(-0.2f, 0.2f);
    const Vec3 base = C + radial * (r + 0.2f) + along * shift;
    const float g = randRange(-0.5f, 0.5f);
    const float rz = randRange(-0.2f, 0.2f);
    const float ry = randRange(-0.1f, 0.3f);
    const float rx = randRange(-0.2f, 0.2f);
    const Vec3 dir = normalize(radial + along * g + Vec3{rx, ry, rz});
    const float len = randRange(0.5f, 1.4f);
    // Each third spike is half as long again: 0.75 to 2.1 instead of 0.5 to 1.4.
    const float m = (k % 3 == 0 ? 1.5f : 1.0f) * len;
    const float w = randRange(0.09f, 0.17f);
    // The prism starts 0.2 behind the base to sink its foot into the ring and ends at 60% of the
    // length, where the cone takes over.
    ice.append(prism, segmentMatrix(base - dir * 0.2f, base + dir * (0.6f * m), w));
    ice.append(cone, segmentMatrix(base + dir * (0.6f * m), base + dir * m, w));
  }
  for (int k = 0; k < 26; ++k) {
    // This range keeps the icicles on the upper half and clear of both sides, so sin(th) stays
    // above 0.24 and no icicle shrinks to nothing.
    const float th = randRange(0.25f, kPiF - 0.25f);
    const float rho = r - 0.15f;
    const float dz = randRange(-0.25f, 0.25f);
    const Vec3 P = C + q.rotate({rho * std::cos(th), rho * std::sin(th), dz});
    const float drop = randRange(0.35f, 1.3f);
    // Scaling by sin(th) gives full length at the crown and about a quarter of it at the ends of
    // the arc.
    const Vec3 tip = P - Vec3{0, drop * std::sin(th), 0};
    const float w = randRange(0.05f, 0.11f);
    ice.append(cone, segmentMatrix(P, tip, w));
  }
  const Vec3 T = C + Vec3{0, r + 0.2f, 0};
  for (int k = 0; k < 9; ++k) {
    const float rz = randRange(-0.6f, 0.6f);
    const float rx = randRange(-0.6f, 0.6f);
    // With y fixed at -1 against sideways parts of at most 0.6, the direction leans no more than
    // about 40 degrees from straight down.
    const Vec3 dir = normalize({rx, -1, rz});
    const float L = randRange(0.5f, 1.2f);
    const float w = randRange(0.12f, 0.2f);
    ice.append(prism, segmentMatrix(T, T + dir * (0.7f * L), w));
    ice.append(cone, segmentMatrix(T + dir * (0.7f * L), T + dir * L, 0.16f));
  }
  ice.smoothNormals();
  Material m = makeMaterial({0.78f, 0.9f, 1.0f}, 0.04f, 0, -1, 0, F_ICE);
  m.emissive[0] = 0.35f;
  m.emissive[1] = 0.45f;
  m.emissive[2] = 0.6f;
  addSceneMesh(gfx, ice, m, true);
}

// Reads texture ids from wb.tex, so buildTextures has to run first. Each kicker also appends its
// ring to track.rings.
void buildKickers(Gfx& gfx) {
  const Material chevron = makeMaterial({1, 1, 1}, 0.6f, 0, wb.tex.chevron, 0, 0);
  const Material hazard = makeMaterial({1, 1, 1}, 0.55f, 0.2f, wb.tex.hazard, 0, 0);
  Material lip = makeMaterial({1, 0.88f, 0.3f}, 0.4f, 0, -1, 0, 0);
  lip.emissive[0] = 3;
  lip.emissive[1] = 2.2f;
  lip.emissive[2] = 0.3f;
  for (size_t i = 0; i < track.kickers.size(); ++i) {
    const Kicker& k = track.kickers[i];
    const float s = k.s, H = k.height, len = k.length;
    // The parabola starts flat and is steepest at the lip: with H = 4, half the length gives a
    // rise of 1. A zero length returns 0 instead of dividing by it.
    auto rise = [&](float d) { return len > 0 ? H * (d / len) * (d / len) : 0.0f; };
    Mesh top, sides;
    const Vec3 zero{0, 0, 0};
    for (int j = 0; j < 24; ++j) {
      const float d0 = (1.0f / 24) * len * float(j), d1 = (1.0f / 24) * len * float(j + 1);
      // The 0.04 keeps the flat start of the ramp above the road at 0.03.
      const float y0 = rise(d0) + 0.04f, y1 = rise(d1) + 0.04f;
      // v runs from 0 to 4 over any length, so a longer ramp stretches the chevrons.
      const float v0 = len > 0 ? 4 * d0 / len : 0, v1 = len > 0 ? 4 * d1 / len : 0;
      uint32_t a = top.addVertex(kickerPoint(s, d0, -9, y0), zero, 0, v0);
      uint32_t b = top.addVertex(kickerPoint(s, d0, 9, y0), zero, 1, v0);
      uint32_t c = top.addVertex(kickerPoint(s, d1, 9, y1), zero, 1, v1);
      uint32_t d = top.addVertex(kickerPoint(s, d1, -9, y1), zero, 0, v1);
      top.addQuad(a, b, c, d);
      for (float l : {-9.0f, 9.0f}) {
        // Here the texture follows distance, one repeat per 6 along, so stripes keep their size on
        // ramps of any length.
        a = sides.addVertex(kickerPoint(s, d0, l, 0), zero, d0 / 6, 0);
        b = sides.addVertex(kickerPoint(s, d0, l, y0), zero, d0 / 6, 0.5f * y0);
        c = sides.addVertex(kickerPoint(s, d1, l, y1), zero, d1 / 6, 0.5f * y1);
        d = sides.addVertex(kickerPoint(s, d1, l, 0), zero, d1 / 6, 0);
        sides.addQuad(a, b, c, d);
      }
    }
    {
      // Closes the back under the lip; u ends at 3 because 18 / 6 matches the scale of the sides.
      uint32_t a = sides.addVertex(kickerPoint(s, len, -9, 0), zero, 0, 0);
      uint32_t b = sides.addVertex(kickerPoint(s, len, 9, 0), zero, 3, 0);
      uint32_t c = sides.addVertex(kickerPoint(s, len, 9, H + 0.04f), zero, 3, 0.5f * H);
      uint32_t d = sides.addVertex(kickerPoint(s, len, -9, H + 0.04f), zero, 0, 0.5f * H);
      sides.addQuad(a, b, c, d);
    }
    // The vertices went in with zero normals, so this must follow the last quad and come before
    // addSceneMesh.
    top.smoothNormals();
    sides.smoothNormals();
    addSceneMesh(gfx, top, chevron, true);
    addSceneMesh(gfx, sides, hazard, true);

    for (float d = 3; d <= len; d += 3)
      for (float l : {-9.15f, 9.15f}) {
        const Vec3 foot = kickerPoint(s, d, l, 0);
        addSegment(wb.rampStruts, foot, foot + Vec3{0, rise(d) + 1.1f, 0}, 0.07f);
      }
    for (float l : {-9.15f, 9.15f})
      for (int p = 0; p < 12; ++p) {
        // Twelve pieces let the rail follow the curve from the first post at 3 to the lip.
        const float da = 3 + (len - 3) * float(p) / 12, db = 3 + (len - 3) * float(p + 1) / 12;
        addSegment(wb.rampStruts, kickerPoint(s, da, l, rise(da) + 1.1f), kickerPoint(s, db, l, rise(db) + 1.1f), 0.06f);
      }

    const TrackFrame lipAt = trackFrame(s + len, 0, H + 0.1f);
    Mesh bar;
    bar.append(makeBox(18, 0.14f, 0.3f), Mat4::trs(lipAt.p, yawQuat(lipAt.h), {1, 1, 1}));
    addSceneMesh(gfx, bar, lip, true);

    Ring ring;
    // An index into track.kickers, valid only while that list keeps its order.
    ring.kicker = int32_t(i);
    ring.radius = k.big ? 5.6f : 4.6f;
    const float gd = groundDistance(k.ringS);
    const TrackFrame rf = trackFrame(gd, 0, k.ringHeight);
    ring.x = rf.p.x;
    ring.z = rf.p.z;
    ring.y = k.ringHeight;
    ring.heading = rf.h;
    track.rings.push_back(ring);
    // Needs the ring's centre, radius and heading filled in.
    buildRingIce(gfx, ring);

    addSignpost(gfx, wrapLength(s - 40), wb.tex.jumpSign);
  }
}

void buildBoostPads(Gfx& gfx) {
  for (const BoostPad& pad : track.boostPads) {
    const TrackFrame fr = trackFrame(pad.s, pad.lateral, 0);
    addLamp(gfx, {fr.p.x, 0.74f, fr.p.z}, 4.5f, {0.8f, 4.6f, 6.7f}, true);
    // Height 0.032 puts the models just over the road at 0.03.
    for (const char* n : {"VectorBase", "VectorShell", "VectorLight"}) placeModel(n, {fr.p.x, 0.032f, fr.p.z}, fr.h, {1, 1, 1}, 1);
  }
}

// The roadside: grandstands with their crowds (which also define the crowd bays), advertising boards and
// street lamps with wreaths.
#include <cmath>

#include "core/rng.h"
#include "world/build_state.h"

namespace {

// side is a sign, 1 or -1, that multiplies sideways offsets and turns.
struct StandSpec {
  float s = 0;
  float side = 1;
  float length = 0;
};

// fmod keeps the sign of its input and no lap is added here, so s should not be negative.
float wrapLength(float s) {
  const float L = track.length;
  return L > 0 ? std::fmod(s, L) : 0.0f;
}

std::vector<StandSpec> standList() {
  std::vector<StandSpec> out;
  const float L = track.length;
  out.push_back({wrapLength(L - 30), 1, 70});
  out.push_back({wrapLength(L - 30), -1, 70});
  for (size_t i = 0; i < track.loops.size(); ++i) out.push_back({track.loops[i].s + 9, (i % 2) ? 1.0f : -1.0f, 56});
  // j counts small kickers too, so adding one shifts the sides of the big ones after it: j = 0 and
  // 4 get side 1, while 1 to 3 get -1.
  for (size_t j = 0; j < track.kickers.size(); ++j)
    if (track.kickers[j].big) out.push_back({wrapLength(track.kickers[j].s + 110), (j % 4 == 0) ? 1.0f : -1.0f, 56});
  return out;
}

// Local frame of one stand: x away from the road on either side, y up, z along the track.
struct StandFrame {
  Vec3 origin;
  Quat q;
  float h = 0, side = 1;
  // Multiplying x by side lets one set of numbers serve both sides of the road: negative x leads
  // towards it, so the first row at x = -6 lies 23 from the centre line.
  Vec3 point(float x, float y, float z) const { return origin + q.rotate({x * side, y, z}); }
};

}  // namespace

void buildStands(Gfx& gfx) {
  const std::vector<StandSpec> stands = standList();
  // Cleared and refilled with one bay per stand, in the order of standList, so building again does
  // not pile up bays.
  track.crowdBays.clear();
  for (const StandSpec& st : stands) {
    const TrackLatPoint& lp = trackPoint(st.s, 29 * st.side);
    track.crowdBays.push_back({lp.x, 4, lp.z});
  }
  Mesh steps, roofs, fascias;
  const Vec3 one{1, 1, 1};
  for (const StandSpec& st : stands) {
    const TrackFrame fr = trackFrame(st.s, 29 * st.side, 0);
    StandFrame sf{fr.p, yawQuat(fr.h), fr.h, st.side};
    const float len = st.length;
    for (int j = 0; j < 9; ++j) {
      // Each row is one box standing on the ground, 1.42 further back and 0.79 higher than the
      // last, from 0.7 up to 7.02.
      const float xj = 1.42f * float(j) - 6, hj = 0.7f + 0.79f * float(j);
      steps.append(makeBox(1.42f, hj, len), Mat4::trs(sf.point(xj, hj / 2, 0), sf.q, one));
      for (float z = 0.57f - len / 2; z < len / 2 - 0.35f; z += 0.68f) {
        // Leaves about one seat in twelve empty. Both skips come before the other draws, so an
        // empty seat uses only this one number.
        if (rand01() < 0.085f) continue;
        // Keeps aisles 1.32 wide at multiples of 14 from the middle: z = 13.5 has remainder -0.5
        // and is skipped.
        if (std::fabs(std::remainder(z, 14.0f)) < 0.66f) continue;
        const float c = randRange(0.89f, 1.09f);
        const uint32_t v = uint32_t(gameRng()()) % 10;
        const float shade = randRange(0.66f, 1.2f);
        // The quarter turn changes sign with the side, so both stands look at the road.
        const float yaw = randRange(-0.32f, 0.32f) + st.side * kPiF / 2 + sf.h;
        const float dz = randRange(-0.038f, 0.038f);
        const float dx = randRange(-0.09f, 0.1f);
        placeModel("Fan" + std::to_string(v), sf.point(xj + dx, hj, z + dz), yaw, {c, c, c}, shade);
      }
      for (float e : {-1.0f, 1.0f}) {
        const Vec3 p = sf.point(xj, hj, e * len / 2);
        const Vec3 top = p + Vec3{0, 1.08f, 0};
        addSegment(wb.steelRods, p, top, 0.041f);
        // Joins this post to the one in the row below, whose top is at hj - 0.79 + 1.08 = hj +
        // 0.29. The first row has none below it.
        if (j >= 1) addSegment(wb.steelRods, top, sf.point(xj - 1.42f, hj + 0.29f, e * len / 2), 0.045f);
      }
    }
    // The tilt changes sign with the side, so on either side the edge over the road is the high
    // one, as the sloping rods below also run.
    roofs.append(makeBox(16, 0.31f, len + 2),
                 Mat4::trs(sf.point(-0.36f, 10.84f, 0), sf.q * Quat::axisAngle({0, 0, 1}, -0.055f * st.side), one));
    fascias.append(makeBox(0.27f, 0.81f, len + 2), Mat4::trs(sf.point(-8.34f, 11.08f, 0), sf.q, one));
    for (int k = 0; k <= 10; ++k) {
      // Eleven frames from end to end, spaced a tenth of the length: 7 for a stand of 70, 5.6 for
      // one of 56.
      const float z = (0.1f * float(k) - 0.5f) * len;
      const Vec3 a = sf.point(7.3f, 0, z);
      addCellInstance(wb.darkPoles, segmentMatrix(a, a + Vec3{0, 10.43f, 0}, 0.14f), {1, 1, 1, 1});
      addSegment(wb.steelRods, sf.point(7.3f, 8.94f, z), sf.point(-6.93f, 11.14f, z), 0.105f);
      addSegment(wb.steelRods, sf.point(-6.76f, 0.7f, z), sf.point(-6.76f, 1.62f, z), 0.042f);
    }
    for (float y : {1.16f, 1.62f})
      addSegment(wb.steelRods, sf.point(-6.76f, y, -len / 2), sf.point(-6.76f, y, len / 2), 0.052f);
  }
  addSceneMesh(gfx, fascias, makeMaterial({0.85f, 0.08f, 0.11f}, 0.34f, 0.38f, -1, 0, 0), true);
  steps.smoothNormals();
  addSceneMesh(gfx, steps, wb.concrete, true);
  addSceneMesh(gfx, roofs, makeMaterial({0.85f, 0.86f, 0.88f}, 0.35f, 0.7f, -1, 0, 0), true);
}

void buildBoards(Gfx& gfx) {
  const float L = track.length;
  // Written as a negation so that a length that is not a number also returns here.
  if (!(L > 40)) return;
  Mesh boards;
  for (float s = 40; s < L; s += 110) {
    // Drops every other step: 40 goes, 150 stays, 260 goes, 370 stays.
    if (std::fmod(s, 220.0f) < 110) continue;
    // Of the distances kept, 150 and 370 fall on +18 and 590 on -18, a pattern that repeats every
    // 660.
    const float b = std::fmod(s, 330.0f) >= 165 ? -18.0f : 18.0f;
    bool skip = false;
    for (const TrackLoop& lp : track.loops)
      if (std::fabs(s - lp.s) < 90) skip = true;
    for (const Kicker& k : track.kickers)
      if (s > k.s - 10 && s < k.s + k.length + 20) skip = true;
    if (skip) continue;
    const TrackFrame fr = trackFrame(s, b, 1.2f);
    Mesh box = makeBox(9, 1.4f, 0.15f);
    // Drawn only for boards that are placed, so skipped places leave the random stream alone.
    const uint32_t w = uint32_t(gameRng()()) & 3u;
    // Squeezes u into one quarter of the banner image: w = 2 gives 0.5 to 0.75, the third panel.
    for (Vertex& v : box.vertices) v.uv[0] = (float(w) + v.uv[0]) / 4;
    boards.append(box, Mat4::trs(fr.p, yawQuat(fr.h), {1, 1, 1}));
  }
  addSceneMesh(gfx, boards, makeMaterial({1, 1, 1}, 0.55f, 0, wb.tex.banner, 0, 0), true);
}

void buildStreetLamps(Gfx& gfx) {
  const float L = track.length;
  const bool wreaths = modelRegistry.count("Wreath") > 0;
  float sigma = -1;
  for (float s = 20; s < L; s += 48) {
    bool skip = false;
    for (const TrackLoop& lp : track.loops)
      if (s > lp.s - 15 && s < lp.s + 32.278763f) skip = true;
    if (skip) continue;
    const TrackFrame fr = trackFrame(s, 11.2f * sigma, 0);
    // The arm reaches 2.6 back from the pole at 11.2, which puts the head 8.6 from the centre
    // line, over the road.
    const Vec3 B = fr.p, T = B + Vec3{0, 9, 0}, A = T - fr.r * (2.6f * sigma);
    addCellInstance(wb.darkPoles, segmentMatrix(B, T, 0.13f), {1, 1, 1, 1});
    addCellInstance(wb.darkPoles, segmentMatrix(T, A, 0.08f), {1, 1, 1, 1});
    addCellInstance(wb.lampHeads, Mat4::trs(A - Vec3{0, 0.12f, 0}, yawQuat(fr.h), {0.5f, 0.14f, 1.1f}), {1, 1, 1, 1});
    if (wreaths) {
      // Moved 0.18 towards the road so the wreath hangs on the front of the pole instead of inside
      // it.
      const Vec3 W = B + Vec3{0, 4.2f, 0} - fr.r * (0.18f * sigma);
      const float yaw = sigma > 0 ? fr.h + kPiF / 2 : fr.h - kPiF / 2;
      placeModel("Wreath", W, yaw, {1, 1, 1}, 1);
      placeModel("WreathLights", W, yaw, {1, 1, 1}, 1);
    }
    Lamp lamp;
    lamp.pos = A - Vec3{0, 0.5f, 0};
    lamp.reach = 40;
    lamp.colour = Vec3{1, 0.74f, 0.46f} * 170;
    lamp.alwaysOn = false;
    gfx.persistentLamps.push_back(lamp);
    // Flipped only after a lamp is placed, so lamps keep alternating sides across a gap at a loop.
    sigma = -sigma;
  }
  Material head = makeMaterial({1, 0.95f, 0.85f}, 0.4f, 0, wb.tex.white, 0, F_EMTEX);
  head.emissive[0] = 40;
  head.emissive[1] = 30;
  head.emissive[2] = 18;
  // Must follow the loop that fills wb.lampHeads. The poles share their batch with the stands and
  // stay in it.
  flushCells(wb.lampHeads, gfx, boxMeshId, head, false);
}

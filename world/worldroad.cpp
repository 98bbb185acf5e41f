// The flat parts of the world: snow ground, verges, road, kerbs, start line and the start gantry.
#include <cmath>

#include "world/build_state.h"

namespace {

// 3201 points parallel to the centre line; the last repeats the first so ribbons close the circuit.
std::vector<Vec3> offsetLine(float l, float y) {
  std::vector<Vec3> out;
  out.reserve(kTrackSamples + 1);
  for (int i = 0; i <= kTrackSamples; ++i) {
    const size_t k = size_t(i % kTrackSamples);
    const float h = track.heading[k];
    // At heading 0, l = 9 moves the point by 9 in x and leaves z alone.
    out.push_back({track.x[k] + l * std::cos(h), y, track.z[k] - l * std::sin(h)});
  }
  return out;
}

// offsetLine indexes both arrays without checks, so buildRoad leaves early unless each holds the
// full sample count.
bool trackBuilt() { return track.x.size() == size_t(kTrackSamples) && track.heading.size() == size_t(kTrackSamples); }

}  // namespace

void buildGround(Gfx& gfx) {
  double sx = 0, sz = 0;
  if (trackBuilt())
    for (int i = 0; i < kTrackSamples; ++i) {
      sx += track.x[size_t(i)];
      sz += track.z[size_t(i)];
    }
  // The sums are kept in double so that thousands of additions lose little precision. Without a
  // built track they stay 0 and the ground is centred on the origin.
  const float cx = float(sx * (1.0 / kTrackSamples)), cz = float(sz * (1.0 / kTrackSamples));
  Mesh m;
  for (int j = 0; j < 5; ++j)
    for (int k = 0; k < 5; ++k)
      m.addVertex({cx - 14000 + 7000.0f * float(k), 0, cz - 14000 + 7000.0f * float(j)}, {0, 1, 0}, 0, 0);
  // The first cell uses corners 0, 5, 6, 1; the others follow the same turn, so all face up.
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 4; ++c) m.addQuad(5 * r + c, 5 * (r + 1) + c, 5 * (r + 1) + c + 1, 5 * r + c + 1);
  // The vertices carry texture coordinates 0, 0, so the snow pattern depends on F_WORLDUV and its
  // scale.
  addSceneMesh(gfx, m, makeMaterial({1, 1, 1}, 0.7f, 0, wb.tex.snowGround, 1.0f / 11.0f, F_SNOW | F_WORLDUV), false);
}

void buildRoad(Gfx& gfx) {
  if (!trackBuilt()) return;
  const Material verge = makeMaterial({1, 1, 1}, 0.62f, 0, wb.tex.snowVerge, 1.0f / 6.0f, F_SNOW | F_WORLDUV);
  // Heights are stacked to avoid shared planes: ground 0, verge 0.012, road 0.03. The verge starts
  // at 8.5, under the road's edge at 9, so no gap opens between them.
  addRibbon(gfx, offsetLine(-16, 0.012f), offsetLine(-8.5f, 0.012f), 0, verge, false, 48);
  addRibbon(gfx, offsetLine(8.5f, 0.012f), offsetLine(16, 0.012f), 0, verge, false, 48);
  const Material road = makeMaterial({1, 1, 1}, 1.0f, 0, wb.tex.road, 0, F_ROAD);
  // Each sample advances v by spacing / 28, so the road image repeats once per 28 of track.
  addRibbon(gfx, offsetLine(-9, 0.03f), offsetLine(9, 0.03f), track.spacing / 28.0f, road, false, 48);
  const Material kerb = makeMaterial({1, 1, 1}, 0.55f, 0, wb.tex.kerb, 0, 0);
  // Kerb cross-section from the road outwards: it starts just above the road, peaks at 0.1 and
  // drops to 0.02, still over the verge. It covers the road's edge at 9.
  const float lat[4] = {8.25f, 8.65f, 9.05f, 9.3f}, ht[4] = {0.035f, 0.09f, 0.1f, 0.02f};
  for (float side : {-1.0f, 1.0f})
    for (int k = 0; k < 3; ++k)
      addRibbon(gfx, offsetLine(side * lat[k], ht[k]), offsetLine(side * lat[k + 1], ht[k + 1]), track.spacing / 6.0f, kerb,
                false, 48);
}

void buildStartLine(Gfx& gfx) {
  // Height 0.045 clears the road at 0.03.
  const TrackFrame fr = trackFrame(0, 0, 0.045f);
  const Vec3 P = fr.p, F = fr.f, R = fr.r;
  Mesh m;
  const Vec3 n{0, 1, 0};
  m.addVertex(P - R * 9 - F * 0.8f, n, 0, 0);
  // Twelve repeats over a width of 18 make each 1.5 wide against 1.6 deep, so the squares look
  // nearly square.
  m.addVertex(P + R * 9 - F * 0.8f, n, 12, 0);
  m.addVertex(P + R * 9 + F * 0.8f, n, 12, 1);
  m.addVertex(P - R * 9 + F * 0.8f, n, 0, 1);
  m.addQuad(0, 1, 2, 3);
  addSceneMesh(gfx, m, makeMaterial({1, 1, 1}, 0.6f, 0, wb.tex.checker, 0, 0), false);
}

void buildGantry(Gfx& gfx) {
  const TrackFrame fr = trackFrame(0, 0, 0);
  const Quat q = yawQuat(fr.h);
  Mesh pillars;
  // Inner faces stand at 9.9, outside the kerb's end at 9.3.
  for (float s : {-1.0f, 1.0f}) pillars.append(makeBox(1.2f, 10, 1.2f), Mat4::trs(fr.p + fr.r * (10.5f * s) + Vec3{0, 5, 0}, q, {1, 1, 1}));
  addSceneMesh(gfx, pillars, wb.darkSteel, true);
  Mesh banner;
  banner.append(makeBox(22, 2.2f, 0.5f), Mat4::trs(fr.p + Vec3{0, 9.4f, 0}, q, {1, 1, 1}));
  addSceneMesh(gfx, banner, makeMaterial({1, 1, 1}, 0.5f, 0, wb.tex.finish, 0, 0), true);
}

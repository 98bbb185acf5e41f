// Track builder: resamples the spline into 3200 equally spaced samples, then places loops, kickers,
// boost pads, nitro orbs and item-box rows. The draw order from the shared generator is fixed, since
// every later placement in the run depends on it.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/rng.h"
#include "sim/track.h"

// Building happens in place on this one object, and each stage reads what earlier ones left in it.
// The spline becomes evenly spaced samples, their curvature ranks the straightest stretches, and
// loops, kickers and extra pads claim those stretches in turn through one shared list of placed
// features. Orbs and item boxes then take random positions that keep clear of that list. Loops
// have to be stored before anything else gets an extended distance, because that distance counts
// the loops behind it.
Track track;

const TrackInfo trackCatalogue[3] = {
    {"Davezazur Ezizadi", "Season 1. Snowy pines, candy canes, ice rings. Fast sweepers.", 2},
    {"Zari Dide", "Downtown blocks, tight corners, neon after dark.", 2},
    {"Custom Track", "Your own layout from the track editor, dressed for winter.", 2},
};

namespace {

constexpr int kSplineSegments = 60000;
constexpr float kTwoPow24Inv = 5.9604645e-8f;  // 2^-24
constexpr float kTwoPow23Inv = 1.1920929e-7f;  // 2^-23

struct Candidate {
  float s, w;
};

struct Placed {
  float s, clearBehind, clearAhead;
};

// The second fmod is needed because fmod keeps the sign: from 900 to 100 on a 1000 m lap gives
// -800 first, then 200.
float fwdDist(float from, float to, float L) { return std::fmod(std::fmod(to - from, L) + L, L); }

float circDist(float a, float b, float L) {
  const float r = std::fmod(std::fabs(a - b), L);
  return std::min(r, L - r);
}

// Greedy: candidates are tried in the given order, and each accepted one is appended to placed, so
// later calls avoid it too. The result is sorted by distance, not by quality, and may hold fewer
// than n entries.
std::vector<float> placeFeatures(const std::vector<Candidate>& cands, std::vector<Placed>& placed, int n,
                                 float minFromStart, float offset, float clearBehind, float clearAhead, float L) {
  std::vector<float> out;
  for (const Candidate& c : cands) {
    if (static_cast<int>(out.size()) >= n) break;
    const float h = std::fmod(offset + c.s, L);
    const float ah = std::fmod(std::fabs(h), L);
    if (std::min(ah, L - ah) < minFromStart) continue;
    bool ok = true;
    for (const Placed& f : placed) {
      // Both directions are checked, and the larger of the two demands wins. With a loop (230
      // behind, 90 ahead) already placed, a kicker (110 behind, 330 ahead) must be 110 m past it
      // or 330 m before it.
      if (fwdDist(f.s, h, L) < std::max(f.clearAhead, clearBehind) ||
          fwdDist(h, f.s, L) < std::max(f.clearBehind, clearAhead)) {
        ok = false;
        break;
      }
    }
    if (!ok) continue;
    out.push_back(h);
    placed.push_back({h, clearBehind, clearAhead});
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Extended distance from the loops already placed (the public query needs a finished track).
float extOf(const Track& t, float s) {
  float e = s;
  for (const TrackLoop& lp : t.loops)
    if (lp.s < s) e += kLoopExtra;
  return e;
}

// A float holds 24 bits exactly, so the draw converts without rounding before it is scaled by
// 2^-24 or 2^-23.
uint32_t top24(uint32_t v) { return v >> 8; }

}  // namespace

void buildTrack(int id) {
  Track& t = track;
  const int idb = id == 1 ? 0 : id;
  t.trackId = idb;
  t.theme = (idb >= 0 && idb < 3) ? trackCatalogue[idb].theme : 2;
  t.loops.clear();
  t.kickers.clear();
  t.boostPads.clear();
  t.nitroOrbs.clear();
  t.itemBoxes.clear();

  // Dense spline and its arc-length table.
  const std::vector<CtrlPoint> cps = controlPoints(idb);
  std::vector<float> px, pz;
  sampleSpline(cps, kSplineSegments, px, pz);
  std::vector<float> len(kSplineSegments + 1);
  len[0] = 0;
  for (int k = 1; k <= kSplineSegments; ++k) {
    const float dx = px[k] - px[k - 1], dz = pz[k] - pz[k - 1];
    len[k] = len[k - 1] + std::sqrt(dx * dx + dz * dz);
  }
  const float L = len[kSplineSegments];
  t.length = L;
  // The factor is 1/3200, one over kTrackSamples.
  t.spacing = L * 3.125e-4f;

  // Equal-arc resampling.
  const int N = kTrackSamples;
  t.x.assign(N, 0);
  t.z.assign(N, 0);
  t.heading.assign(N, 0);
  t.curvature.assign(N, 0);
  // Targets only grow, so k never moves back and the whole resampling is a single pass over the
  // table.
  int k = 0;
  for (int i = 0; i < N; ++i) {
    const float h = t.spacing * static_cast<float>(i);
    while (k < kSplineSegments - 1 && h > len[k + 1]) ++k;
    const float f = (h - len[k]) / std::max(len[k + 1] - len[k], 1e-6f);
    t.x[i] = px[k] + (px[k + 1] - px[k]) * f;
    t.z[i] = pz[k] + (pz[k + 1] - pz[k]) * f;
  }
  for (int i = 0; i < N; ++i) {
    const int a = (i - 1 + N) % N, b = (i + 1) % N;
    // The previous point minus the next one: heading 0 runs towards -z, and a road running towards
    // +x has heading -pi/2. trackPoint relies on this convention for its sideways direction.
    t.heading[i] = std::atan2(t.x[a] - t.x[b], t.z[a] - t.z[b]);
  }
  std::vector<float> raw(N);
  for (int i = 0; i < N; ++i) {
    const int a = (i - 1 + N) % N, b = (i + 1) % N;
    // Wrapping the difference keeps the jump between -pi and pi from showing up as a huge
    // curvature.
    raw[i] = wrapAngle(t.heading[b] - t.heading[a]) / (2 * t.spacing);
  }
  for (int i = 0; i < N; ++i) {
    float sum = 0;
    // A mean over 25 neighbouring samples, 0.04 being 1/25, wrapping across the start line.
    for (int j = -12; j <= 12; ++j) sum += raw[(i + j + N) % N];
    t.curvature[i] = 0.04f * sum;
  }

  // Candidate windows: the straightest 240 m first, ties in ascending distance.
  const int W = static_cast<int>(std::lround(240.0f / t.spacing));
  std::vector<Candidate> cands;
  cands.reserve(N / 8);
  for (int j = 0; j < N; j += 8) {
    float w = 0;
    // A window is rated by its sharpest bend, reading every fourth sample, so one tight spot
    // spoils an otherwise straight stretch.
    for (int m = j; m < j + W; m += 4) w = std::max(w, std::fabs(t.curvature[m % N]));
    cands.push_back({t.spacing * static_cast<float>(j), w});
  }
  std::stable_sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) { return a.w < b.w; });

  std::vector<Placed> placed;
  // Loops choose first and so get the straightest windows. The positions come back in ascending
  // order, which is why the i-th loop has exactly i loops before it and its extended distance adds
  // i extras.
  const std::vector<float> loopS = placeFeatures(cands, placed, 4, 300, 110, 230, 90, L);
  for (size_t i = 0; i < loopS.size(); ++i)
    t.loops.push_back({loopS[i], loopS[i] + kLoopExtra * static_cast<float>(i)});

  const std::vector<float> kickS = placeFeatures(cands, placed, 7, 200, 40, 110, 330, L);
  for (size_t u = 0; u < kickS.size(); ++u) {
    Kicker kk;
    kk.s = kickS[u];
    kk.sExt = extOf(t, kk.s);
    kk.big = (u % 2 == 0) ? 1 : 0;
    kk.height = kk.big ? 5.0f : 3.4f;
    kk.length = kk.big ? 50.0f : 42.5f;
    kk.ringS = kk.sExt + kk.length + 70;
    // The lip slope, 2·height/length, is carried 70 m past the lip, less the 4.905 m fallen in one
    // second. A big ramp gives 5 + 14 - 4.905 = 14.095 m, and a small one 9.695 m.
    kk.ringHeight = kk.height * (1 + 140 / kk.length) - 4.905f;
    kk.ravine = 0;
    t.kickers.push_back(kk);
  }
  t.lapLength = L + kLoopExtra * static_cast<float>(t.loops.size());

  for (const TrackLoop& lp : t.loops)
    for (float d : {-170.0f, -100.0f})
      for (float lat : {-4.5f, 4.5f}) t.boostPads.push_back({std::fmod(L + lp.s + d, L), 0, lat});
  for (const Kicker& kk : t.kickers)
    for (float lat : {-4.5f, 4.5f}) t.boostPads.push_back({std::fmod(L + kk.s - 70, L), 0, lat});
  const std::vector<float> extraS = placeFeatures(cands, placed, 4, 120, 30, 60, 60, L);
  for (float s : extraS) {
    const uint32_t v = gameRng()();
    static const float kSides[3] = {-5, 0, 5};
    t.boostPads.push_back({s, 0, kSides[v % 3]});
  }
  for (BoostPad& p : t.boostPads) p.sExt = extOf(t, p.s);

  // Nitro orbs: a rejected position costs one draw, an accepted one two.
  for (int attempt = 0; attempt < 900 && t.nitroOrbs.size() < 26; ++attempt) {
    const uint32_t u = top24(gameRng()());
    const float s = L * static_cast<float>(u) * kTwoPow24Inv;
    if (std::min(s, L - s) < 60) continue;
    bool ok = true;
    for (const Placed& f : placed)
      if (circDist(s, f.s, L) < 70) {
        ok = false;
        break;
      }
    if (!ok) continue;
    const uint32_t u2 = top24(gameRng()());
    NitroOrb o;
    o.s = s;
    // Maps the draw onto -7 to 7; the middle value 2^23 gives 0.
    o.lateral = 7.0f * kTwoPow23Inv * static_cast<float>(u2) - 7.0f;
    o.sExt = extOf(t, s);
    t.nitroOrbs.push_back(o);
  }

  // Item-box rows, three boxes each; every attempt costs one draw.
  const int rows = std::max(3, static_cast<int>(std::floor(L / 650.0f)));
  std::vector<float> rowS;
  for (int attempt = 0; attempt < 900 && static_cast<int>(rowS.size()) < rows; ++attempt) {
    const uint32_t u = top24(gameRng()());
    const float s = L * static_cast<float>(u) * kTwoPow24Inv;
    if (std::min(s, L - s) < 120) continue;
    bool ok = true;
    for (const Placed& f : placed)
      if (circDist(s, f.s, L) < 90) ok = false;
    for (const NitroOrb& o : t.nitroOrbs)
      if (circDist(s, o.s, L) < 25) ok = false;
    for (float r : rowS)
      if (circDist(s, r, L) < 300) ok = false;
    if (!ok) continue;
    rowS.push_back(s);
    for (float lat : {-5.0f, 0.0f, 5.0f}) {
      ItemBox b;
      b.s = s;
      b.lateral = lat;
      b.sExt = extOf(t, s);
      t.itemBoxes.push_back(b);
    }
  }
}

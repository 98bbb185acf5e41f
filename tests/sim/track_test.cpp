// Track layouts, builder and queries, measured on the built-in circuit and small drawn layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/rng.h"
#include "sim/track.h"

namespace {

constexpr float kPi = 3.14159265f;

// Shortest distance between two positions on a closed lap of length L, so it is never more than L
// / 2. On a 4182.8 m lap, 10 and 4170 are 4160 m apart one way and 22.8 m across the start line;
// the result is 22.8.
float circ(float a, float b, float L) {
  const float r = std::fmod(std::fabs(a - b), L);
  return std::min(r, L - r);
}

// Builds with an explicit generator state and returns the state the build started from.
std::mt19937 buildFrom(int id, const std::mt19937& start) {
  // buildTrack draws from the shared game generator, so setting its state first makes the random
  // features repeatable. The start state is copied, which leaves the caller's engine free for a
  // replay.
  gameRng() = start;
  buildTrack(id);
  return start;
}

// Restores the drawn points when the test scope ends, including when a failed ASSERT returns
// early. It covers customPoints alone: whatever buildTrack wrote to the rest of the track stays.
struct CustomGuard {
  std::vector<CtrlPoint> saved = track.customPoints;
  ~CustomGuard() { track.customPoints = saved; }
};

}  // namespace

// Id 2 selects the drawn points once there are at least four of them; with fewer, and for an
// unknown id such as 7, the 13-point outline is used.
TEST(TrackLayout, ControlPointsPicksLayout) {
  CustomGuard g;
  EXPECT_EQ(controlPoints(0).size(), 13u);
  EXPECT_EQ(controlPoints(1).size(), 18u);
  EXPECT_EQ(controlPoints(7).size(), 13u);
  track.customPoints = {{0, 0}, {100, 0}, {50, 80}};
  EXPECT_EQ(controlPoints(2).size(), 13u);  // too few drawn points: the built-in outline
  track.customPoints.push_back({-20, 40});
  EXPECT_EQ(controlPoints(2).size(), 4u);
}

// The parameter runs from 0 to 1 over the whole closed curve, with control point i at i / n, so 1
// must come back to point 0.
TEST(TrackLayout, SplinePassesThroughControlPointsAndCloses) {
  const auto p = controlPoints(0);
  for (size_t i = 0; i < p.size(); ++i) {
    const CtrlPoint q = splinePoint(p, static_cast<float>(i) / static_cast<float>(p.size()));
    EXPECT_NEAR(q.x, p[i].x, 0.01f);
    EXPECT_NEAR(q.z, p[i].z, 0.01f);
  }
  const CtrlPoint end = splinePoint(p, 1.0f);
  EXPECT_NEAR(end.x, p[0].x, 1e-3f);
  EXPECT_NEAR(end.z, p[0].z, 1e-3f);
}

TEST(TrackLayout, RepeatedPointsStayFinite) {
  // Two pairs of identical neighbours give chords of zero length, where a division by chord length
  // would produce NaN.
  const std::vector<CtrlPoint> p = {{0, 0}, {0, 0}, {300, 0}, {300, 0}, {300, 300}, {0, 300}};
  for (int i = 0; i <= 100; ++i) {
    const CtrlPoint q = splinePoint(p, i / 100.0f);
    EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.z)) << i;
  }
}

// The preview accepts three points, one fewer than controlPoints needs to use a drawn layout. Its
// 901 entries are 900 segments plus a last point that repeats the first to close the outline.
TEST(TrackLayout, PreviewNeedsThreePoints) {
  CustomGuard g;
  track.customPoints = {{0, 0}, {100, 0}};
  EXPECT_TRUE(customPreview().empty());
  track.customPoints.push_back({50, 80});
  const auto pv = customPreview();
  ASSERT_EQ(pv.size(), 901u);
  EXPECT_NEAR(pv.front().x, pv.back().x, 1e-3f);
  EXPECT_NEAR(pv.front().z, pv.back().z, 1e-3f);
}

TEST(TrackLayout, BuiltInLayoutsValidate) {
  CustomGuard g;
  for (int layout : {0, 1}) {
    track.customPoints = controlPoints(layout);
    // A message left over from an earlier check must be cleared when the layout is accepted.
    std::string msg = "stale";
    EXPECT_TRUE(validateCustom(msg)) << layout << ": " << msg;
    EXPECT_TRUE(msg.empty());
  }
  // Their lengths, from the same 4000-segment table the check uses.
  for (auto [layout, want] : {std::pair{0, 4182.8f}, std::pair{1, 3278.5f}}) {
    std::vector<float> xs, zs;
    sampleSpline(controlPoints(layout), 4000, xs, zs);
    float D = 0;
    // Sums straight chords between neighbouring samples. The table has a closing entry at index
    // 4000, so the last chord ends back at the start.
    for (int k = 1; k <= 4000; ++k) D += std::hypot(xs[k] - xs[k - 1], zs[k] - zs[k - 1]);
    EXPECT_NEAR(D, want, 0.6f) << layout;
  }
}

// A long chord (more than 6 m per table step) used to repeat a sample and read as a 0 rad heading.
TEST(TrackLayout, LongChordLayoutIsAccepted) {
  CustomGuard g;
  // Five chords share 4000 steps, about 800 each, so the 4900 m side advances roughly 6.1 m per
  // step.
  track.customPoints = {{0, 0}, {4900, 0}, {5300, 400}, {2600, 900}, {-300, 400}};
  std::string msg;
  EXPECT_TRUE(validateCustom(msg)) << msg;
  std::vector<float> xs, zs;
  sampleSpline(track.customPoints, 4000, xs, zs);
  float D = 0;
  for (int k = 1; k <= 4000; ++k) D += std::hypot(xs[k] - xs[k - 1], zs[k] - zs[k - 1]);
  // About 156 m under the 12 km limit, so the layout is also a near miss for the length check.
  EXPECT_NEAR(D, 11844, 5);
}

// Each layout is built to trip one rule, and the exact message shows which rule fired. The order
// of the checks matters for layouts that would break several rules.
TEST(TrackLayout, EachRejectionMessage) {
  CustomGuard g;
  // Scaling every point scales the length by the same factor, so 899 / 4182.8 turns layout 0 into
  // an 899 m track.
  const auto scaled = [](int layout, float f) {
    auto p = controlPoints(layout);
    for (auto& q : p) q = {q.x * f, q.z * f};
    return p;
  };
  // A smooth figure of eight: x = 1000 cos a, z = 600 sin a cos a.
  const auto eight = [] {
    // Points 4 and 12 (a = 90° and 270°) both fall on the origin, which is where the two strands
    // cross.
    std::vector<CtrlPoint> p;
    for (int i = 0; i < 16; ++i) {
      const float a = 2 * kPi * i / 16;
      p.push_back({1000 * std::cos(a), 600 * std::sin(a) * std::cos(a)});
    }
    return p;
  };
  struct Case {
    std::vector<CtrlPoint> pts;
    const char* msg;
  };
  // Points that are not finite must end in a rejection. Every ordered comparison with NaN is
  // false, so a plain "length > limit" test would let such a layout through; 3e38 is close to the
  // largest float, and squaring it overflows to infinity.
  const Case cases[] = {
      {{{0, 0}, {400, 0}, {200, 300}}, "Place at least 4 points"},
      // Layout 0 is 4182.8 m long; the spline scales with its points.
      {scaled(0, 899.0f / 4182.8f), "Too short: make it at least 900 m"},
      {scaled(0, 12001.0f / 4182.8f), "Too long: keep it under 12 km"},
      // A hairpin: two points a few metres apart at the far end.
      {{{0, 0}, {600, 0}, {604, 6}, {600, 12}, {0, 12}, {-200, 6}}, "A corner is too tight: spread the points out"},
      // A figure of eight.
      {eight(), "The road crosses or touches itself"},
      // A corrupt file can hold points that are not numbers at all.
      {{{0, 0}, {500, 0}, {std::nanf(""), 300}, {0, 300}}, "Too long: keep it under 12 km"},
      {{{0, 0}, {500, 0}, {3e38f, 300}, {0, 300}}, "Too long: keep it under 12 km"},
  };
  for (const Case& c : cases) {
    track.customPoints = c.pts;
    std::string msg;
    EXPECT_FALSE(validateCustom(msg)) << c.msg;
    EXPECT_EQ(msg, c.msg);
  }
  // Just inside both length limits.
  for (float f : {901.0f / 4182.8f, 11990.0f / 4182.8f}) {
    track.customPoints = scaled(0, f);
    std::string msg;
    // The result is ignored on purpose: a scaled layout may still fail for another reason, such as
    // a tight corner, and here just the two length messages are ruled out.
    validateCustom(msg);
    EXPECT_NE(msg, "Too short: make it at least 900 m") << f;
    EXPECT_NE(msg, "Too long: keep it under 12 km") << f;
  }
}

// A dog bone: two neck straights `gap` apart joined at each end by a round lobe (gentle arcs only).
static std::vector<CtrlPoint> dogBone(float gap) {
  const float h = gap / 2, r1 = 80, R = 250, neck = 300, step = 30;
  // Each lobe is an outward arc of radius r1, a large arc of radius R and an inward arc of r1. The
  // large arc's centre sits at z = h + r1 - (r1 + R) · cos th, and setting that to 0 puts it on
  // the axis. For a gap of 27, cos th = 93.5 / 330, so th is about 1.28 rad.
  const float th = std::acos((h + r1) / (r1 + R));  // the lobe's arcs bring the path back to the axis
  std::vector<CtrlPoint> half;
  float x = -neck, z = h, head = 0;
  // Walks a straight or an arc in equal pieces of at most 30 m; turn is the signed curvature, 1 /
  // radius. Each point is stored before the step, so the end of one piece becomes the first point
  // of the next and no point is doubled.
  const auto walk = [&](float len, float turn) {
    const int n = std::max(1, static_cast<int>(std::ceil(len / step)));
    const float ds = len / n;
    for (int i = 0; i < n; ++i) {
      half.push_back({x, z});
      // The arc formula divides by turn, so a straight needs its own branch.
      if (turn == 0) {
        x += ds * std::cos(head);
        z += ds * std::sin(head);
      } else {
        const float nh = head + ds * turn;
        x += (std::sin(nh) - std::sin(head)) / turn;
        z -= (std::cos(nh) - std::cos(head)) / turn;
        head = nh;
      }
    }
  };
  walk(2 * neck, 0);
  walk(r1 * th, 1 / r1);
  // The large arc undoes both outer turns of th and adds the half turn, so the path ends heading
  // back along the axis direction at z = -h.
  walk(R * (kPi + 2 * th), -1 / R);
  walk(r1 * th, 1 / r1);
  std::vector<CtrlPoint> all = half;
  // The half ends at (neck, -h), which is the mirror image of its start (-neck, h), so the two
  // halves join without a gap.
  for (const CtrlPoint& p : half) all.push_back({-p.x, -p.z});  // the other lobe, point-mirrored
  return all;
}

TEST(TrackLayout, ParallelStretchesNeedAbout28Metres) {
  CustomGuard g;
  // The spline bends a little inwards where the neck meets the lobes, so the check sits between.
  for (auto [gap, ok] : {std::pair{27.0f, false}, std::pair{29.5f, true}, std::pair{60.0f, true}}) {
    track.customPoints = dogBone(gap);
    std::string msg;
    EXPECT_EQ(validateCustom(msg), ok) << gap << ": " << msg;
    if (!ok) {
      EXPECT_EQ(msg, "The road crosses or touches itself");
    }
  }
}

// Pins the figures of layout 0 and the order of its features. Boost pads are stored in groups: 4 ·
// 4 for the loops at 0 to 15, 7 · 2 for the kickers at 16 to 29, and four free ones at 30 to 33.
// Other tests rely on that index 30.
TEST(TrackBuild, DavezazurEzizadiFigures) {
  buildFrom(0, std::mt19937(1234567));
  EXPECT_EQ(track.trackId, 0);
  EXPECT_EQ(track.theme, 2u);
  EXPECT_NEAR(track.length, 4182.8f, 0.6f);
  EXPECT_NEAR(track.lapLength, 4465.6f, 0.6f);
  EXPECT_FLOAT_EQ(track.spacing, track.length / 3200);
  ASSERT_EQ(track.x.size(), 3200u);
  ASSERT_EQ(track.loops.size(), 4u);
  ASSERT_EQ(track.kickers.size(), 7u);
  EXPECT_EQ(track.boostPads.size(), 34u);
  EXPECT_FLOAT_EQ(track.lapLength, track.length + 4 * kLoopExtra);
  for (size_t i = 0; i < track.loops.size(); ++i) {
    // Extended distance includes the extra path of the loops already passed, so the third loop is
    // shifted by 2 · kLoopExtra.
    EXPECT_FLOAT_EQ(track.loops[i].sExt, track.loops[i].s + kLoopExtra * i);
    if (i) {
      EXPECT_GT(track.loops[i].s, track.loops[i - 1].s);
    }
    EXPECT_GE(circ(track.loops[i].s, 0, track.length), 300);
  }
  for (size_t u = 0; u < track.kickers.size(); ++u) {
    const Kicker& k = track.kickers[u];
    SCOPED_TRACE(u);
    if (u) {
      EXPECT_GT(k.s, track.kickers[u - 1].s);
    }
    EXPECT_GE(circ(k.s, 0, track.length), 200);
    // Big and small kickers alternate, starting with a big one.
    EXPECT_EQ(k.big, u % 2 == 0 ? 1 : 0);
    EXPECT_FLOAT_EQ(k.height, k.big ? 5.0f : 3.4f);
    EXPECT_FLOAT_EQ(k.length, k.big ? 50.0f : 42.5f);
    EXPECT_NEAR(k.ringHeight, k.big ? 14.095f : 9.695f, 1e-4f);
    EXPECT_FLOAT_EQ(k.ringS, k.sExt + k.length + 70);
    EXPECT_FLOAT_EQ(k.sExt, extendedDistance(k.s));
    EXPECT_EQ(k.ravine, 0);
  }
  // Loop pads (4 per loop, 170 m and 100 m before it), then kicker pads (2 each, 70 m before).
  const float L = track.length;
  for (size_t i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // Within a loop's four pads, the first two are the pair at 170 m and the last two the pair
      // at 100 m; odd indexes lie at +4.5.
      const BoostPad& p = track.boostPads[4 * i + j];
      EXPECT_NEAR(circ(p.s + (j < 2 ? 170.f : 100.f), track.loops[i].s, L), 0, 0.01f);
      EXPECT_FLOAT_EQ(p.lateral, j % 2 ? 4.5f : -4.5f);
    }
  for (size_t u = 0; u < 7; ++u)
    for (int j = 0; j < 2; ++j) {
      const BoostPad& p = track.boostPads[16 + 2 * u + j];
      EXPECT_NEAR(circ(p.s + 70, track.kickers[u].s, L), 0, 0.01f);
    }
  for (size_t i = 30; i < 34; ++i) {
    const float lat = track.boostPads[i].lateral;
    EXPECT_TRUE(lat == -5 || lat == 0 || lat == 5);
  }
  for (const BoostPad& p : track.boostPads) {
    EXPECT_GE(p.s, 0);
    EXPECT_LT(p.s, L);
    EXPECT_FLOAT_EQ(p.sExt, extendedDistance(p.s));
  }
}

TEST(TrackBuild, OrbsAndBoxesKeepTheirClearances) {
  buildFrom(0, std::mt19937(99));
  const float L = track.length;
  std::vector<float> placed;
  for (auto& l : track.loops) placed.push_back(l.s);
  for (auto& k : track.kickers) placed.push_back(k.s);
  // Just the four free pads count as obstacles here; the pads tied to loops and kickers are left
  // out of the clearance check.
  for (size_t i = 30; i < track.boostPads.size(); ++i) placed.push_back(track.boostPads[i].s);
  ASSERT_EQ(track.nitroOrbs.size(), 26u);
  for (const NitroOrb& o : track.nitroOrbs) {
    EXPECT_GE(circ(o.s, 0, L), 60);
    for (float p : placed) EXPECT_GE(circ(o.s, p, L), 70);
    EXPECT_GE(o.lateral, -7);
    EXPECT_LT(o.lateral, 7);
  }
  // 4182.8 / 650 is 6.4, so six rows of three boxes.
  ASSERT_EQ(track.itemBoxes.size(), 3u * 6u);  // floor(4182.8 / 650) rows
  for (size_t r = 0; r < track.itemBoxes.size(); r += 3) {
    const float s = track.itemBoxes[r].s;
    EXPECT_FLOAT_EQ(track.itemBoxes[r].lateral, -5);
    EXPECT_FLOAT_EQ(track.itemBoxes[r + 1].lateral, 0);
    EXPECT_FLOAT_EQ(track.itemBoxes[r + 2].lateral, 5);
    EXPECT_GE(circ(s, 0, L), 120);
    for (float p : placed) EXPECT_GE(circ(s, p, L), 90);
    for (const NitroOrb& o : track.nitroOrbs) EXPECT_GE(circ(s, o.s, L), 25);
    // Comparing with earlier rows is enough to cover each pair once.
    for (size_t q = 0; q < r; q += 3) EXPECT_GE(circ(s, track.itemBoxes[q].s, L), 300);
  }
}

// Replays the draws against a reference engine: pad sides, then orb attempts (one draw when rejected,
// two when accepted), then box-row attempts (one draw each). The build must end exactly where the
// reference does.
TEST(TrackBuild, DrawOrderMatchesReferenceEngine) {
  const std::mt19937 start(4242);
  buildFrom(0, start);
  std::mt19937 ref = start;
  const float L = track.length;
  // Dropping 8 bits leaves 24, which a float holds exactly, and 5.9604645e-8 is 2^-24, so the
  // result spans the lap from 0. A shifted value of 2^23 gives L / 2. The arithmetic must match
  // the build's bit for bit, because positions are compared with ==.
  const auto pos = [&](uint32_t v) { return L * static_cast<float>(v >> 8) * 5.9604645e-8f; };
  for (size_t i = 30; i < 34; ++i) {
    static const float sides[3] = {-5, 0, 5};
    EXPECT_EQ(track.boostPads[i].lateral, sides[ref() % 3]);
  }
  int draws = 0;
  size_t orb = 0;
  for (int attempt = 0; attempt < 900 && orb < 26; ++attempt) {
    const float s = pos(ref());
    ++draws;
    // A draw that equals the next stored orb was accepted, and just then is a second number used
    // for its lateral. Taking that number after a rejected draw would shift every later value.
    if (orb < track.nitroOrbs.size() && s == track.nitroOrbs[orb].s) {
      // 7 · 2^-23 times a 24-bit value runs from 0 to just under 14, so the lateral lies in [-7,
      // 7).
      const float lat = 7.0f * 1.1920929e-7f * static_cast<float>(ref() >> 8) - 7.0f;
      EXPECT_FLOAT_EQ(track.nitroOrbs[orb].lateral, lat);
      ++orb;
    }
  }
  EXPECT_EQ(orb, track.nitroOrbs.size());
  EXPECT_GE(draws, 26);
  size_t row = 0;
  const size_t rows = track.itemBoxes.size() / 3;
  // Stops after six rows or 900 attempts. If the build placed fewer than six, both sides have to
  // use up all 900 draws.
  for (int attempt = 0; attempt < 900 && row < 6; ++attempt) {
    const float s = pos(ref());
    if (row < rows && s == track.itemBoxes[3 * row].s) ++row;
  }
  EXPECT_EQ(row, rows);
  // Engine equality compares the full internal state, so a single extra or missing draw anywhere
  // in the build fails here.
  EXPECT_TRUE(ref == gameRng());
}

TEST(TrackBuild, SameStateSameFeaturesLaterBuildDiffers) {
  const std::mt19937 start(7);
  buildFrom(0, start);
  const auto orbs = track.nitroOrbs;
  const auto pads = track.boostPads;
  buildTrack(0);  // the generator has moved on
  bool differs = false;
  for (size_t i = 0; i < orbs.size() && i < track.nitroOrbs.size(); ++i) differs |= orbs[i].s != track.nitroOrbs[i].s;
  EXPECT_TRUE(differs);
  buildFrom(0, start);
  ASSERT_EQ(track.nitroOrbs.size(), orbs.size());
  for (size_t i = 0; i < orbs.size(); ++i) EXPECT_EQ(track.nitroOrbs[i].s, orbs[i].s);
  for (size_t i = 0; i < pads.size(); ++i) EXPECT_EQ(track.boostPads[i].lateral, pads[i].lateral);
}

// buildTrack does not follow controlPoints for id 1: it builds layout 0 and records trackId 0,
// although controlPoints(1) returns the 18-point outline.
TEST(TrackBuild, IdOneBuildsLayoutZero) {
  buildFrom(0, std::mt19937(1));
  const auto x0 = track.x;
  buildFrom(1, std::mt19937(1));
  EXPECT_EQ(track.trackId, 0);
  EXPECT_EQ(track.x, x0);
}

TEST(TrackBuild, ShortCustomTrackHasNoLoopsAndGivesUp) {
  CustomGuard g;
  track.customPoints = {{0, 0}, {28, 0}, {28, 20}, {0, 20}};  // under 120 m: no orb or row can fit
  const std::mt19937 start(5);
  buildFrom(2, start);
  EXPECT_EQ(track.trackId, 2);
  EXPECT_LT(track.length, 600);
  EXPECT_TRUE(track.loops.empty());
  EXPECT_FLOAT_EQ(track.lapLength, track.length);
  EXPECT_TRUE(track.kickers.empty());
  EXPECT_TRUE(track.boostPads.empty());
  EXPECT_TRUE(track.nitroOrbs.empty());
  EXPECT_TRUE(track.itemBoxes.empty());
  // Both scatter loops ran out: 900 orb attempts and 900 row attempts, one draw each.
  std::mt19937 ref = start;
  // On a lap under 120 m no position is 60 m from the start line, so all 1800 attempts are
  // rejected at the cost of one draw each. There are no pads, so no side draws are added.
  ref.discard(1800);
  EXPECT_TRUE(ref == gameRng());
}

TEST(TrackQuery, SampleWrapsAndInterpolatesAcrossTheSeam) {
  buildFrom(0, std::mt19937(1));
  const float L = track.length;
  const TrackSample a = trackSample(L);
  EXPECT_NEAR(a.x, track.x[0], 1e-2f);
  EXPECT_NEAR(a.z, track.z[0], 1e-2f);
  const TrackSample b = trackSample(-1);
  const TrackSample c = trackSample(L - 1);
  EXPECT_NEAR(b.x, c.x, 1e-2f);
  EXPECT_NEAR(b.z, c.z, 1e-2f);
  // Halfway between the last sample and the first.
  const TrackSample m = trackSample(L - track.spacing * 0.5f);
  // Past the last sample, interpolation must use sample 0 as the right-hand neighbour instead of
  // reading beyond the array.
  EXPECT_NEAR(m.x, (track.x[3199] + track.x[0]) / 2, 1e-2f);
  EXPECT_NEAR(wrapAngle(m.heading - track.heading[0]), wrapAngle(track.heading[3199] - track.heading[0]) / 2, 1e-3f);
  // A point 1 m along the travel direction (−sin h, −cos h) from the line.
  const TrackSample s0 = trackSample(0);
  // Position -1 lies 1 m behind the line, so the travel direction is applied with its sign
  // reversed.
  EXPECT_NEAR(b.x, s0.x + std::sin(s0.heading), 0.05f);
  EXPECT_NEAR(b.z, s0.z + std::cos(s0.heading), 0.05f);
  const TrackLatPoint p = trackPoint(0, 3);
  EXPECT_NEAR(p.x, s0.x + std::cos(s0.heading) * 3, 1e-3f);
  EXPECT_NEAR(p.z, s0.z - std::sin(s0.heading) * 3, 1e-3f);
}

// Wrapping an infinite distance with fmod yields NaN, and converting NaN to an array index is
// undefined behaviour, so such input has to be caught before the lookup.
TEST(TrackQuery, NonFiniteDistanceReadsTheStartLine) {
  buildFrom(0, std::mt19937(1));
  const TrackSample s0 = trackSample(0);
  for (float s : {std::nanf(""), INFINITY, -INFINITY}) {
    const TrackSample t = trackSample(s);
    EXPECT_EQ(t.x, s0.x) << s;
    EXPECT_EQ(t.z, s0.z) << s;
    EXPECT_EQ(t.heading, s0.heading) << s;
    EXPECT_EQ(t.curvature, s0.curvature) << s;
  }
}

TEST(TrackQuery, HeadingJumpInterpolatesTheShortWay) {
  // The test overwrites the shared track with a flat one at 1 m spacing, where distance equals
  // sample index. It uses EXPECT and no ASSERT, so the restore at the end is reached even after a
  // failure.
  Track saved = track;
  track.length = 3200;
  track.spacing = 1;
  track.x.assign(3200, 0);
  track.z.assign(3200, 0);
  track.curvature.assign(3200, 0);
  track.heading.assign(3200, 0);
  track.heading[10] = 3.1f;
  track.heading[11] = -3.1f;
  const float h = trackSample(10.5f).heading;
  // From 3.1 to -3.1 the short way is 2π - 6.2, about 0.083 rad across ±π, so halfway is about
  // 3.14. Plain averaging would give 0, pointing the opposite way.
  EXPECT_NEAR(h, 3.1f + (2 * kPi - 6.2f) / 2, 1e-4f);
  track = saved;
}

TEST(TrackQuery, GroundAndExtendedDistance) {
  buildFrom(0, std::mt19937(1));
  for (float s = 0; s < track.length; s += 7.3f) {
    bool inLoopSpan = false;
    // Inside a loop's ground span the two mappings are not inverses of each other, so those
    // positions are skipped, with 1 cm of margin for rounding.
    for (auto& l : track.loops) inLoopSpan |= s > l.s && s < l.s + kLoopGround + 0.01f;
    if (!inLoopSpan) {
      EXPECT_NEAR(groundDistance(extendedDistance(s)), s, 2e-3f) << s;
    }
  }
  // The second loop, so the extra length of an earlier loop has to be subtracted as well.
  const TrackLoop& l = track.loops[1];
  // On the loop, ground distance grows at kLoopGroundRate per metre ridden, and kLoopPath metres
  // of riding cover just kLoopGround metres of road. After the exit it advances one for one again.
  EXPECT_NEAR(groundDistance(l.sExt + 10), l.s + 10 * kLoopGroundRate, 1e-3f);
  EXPECT_NEAR(groundDistance(l.sExt + kLoopPath - 1e-3f), l.s + kLoopGround, 2e-3f);
  EXPECT_NEAR(groundDistance(l.sExt + kLoopPath + 5), l.s + kLoopGround + 5, 2e-3f);
  EXPECT_NEAR(groundDistance(track.lapLength + 12), 12, 1e-3f);
}

TEST(TrackQuery, LoopZoneAndPath) {
  buildFrom(0, std::mt19937(1));
  const TrackLoop& l = track.loops[2];
  struct Case {
    float off;
    bool found, inside;
  } cases[] = {{-45.5f, false, false}, {-44.5f, true, false}, {-0.1f, true, false}, {0.1f, true, true},
               {87.9f, true, true},    {88.1f, true, false},  {132.8f, true, false}, {133.1f, false, false}};
  for (const Case& c : cases) {
    LoopHit hit;
    EXPECT_EQ(findLoop(l.sExt + c.off, hit), c.found) << c.off;
    if (c.found) {
      EXPECT_EQ(hit.loop, &l);
      EXPECT_EQ(hit.inside, c.inside) << c.off;
      EXPECT_NEAR(hit.offset, c.off, 1e-3f);
    }
  }
  EXPECT_FLOAT_EQ(loopAngle(0), 0);
  EXPECT_NEAR(loopAngle(kLoopPath), 2 * kPi, 1e-4f);
  EXPECT_NEAR(loopForward(2 * kPi), kLoopGround, 1e-4f);
  // The top is at 28 m, twice the 14 m radius, which agrees with a path length of 2π · 14 = 87.96.
  EXPECT_NEAR(loopHeight(kPi), 28, 1e-4f);
  EXPECT_FLOAT_EQ(loopSideOffset(0), -7);
  EXPECT_NEAR(loopSideOffset(2 * kPi), 7, 1e-5f);
  const float lat = 4;
  // With blend 0 the loop has no pull on the rider's line, whether before, on or after it.
  for (float off = -60; off < 150; off += 3.7f) EXPECT_EQ(loopPathLateral(l.sExt + off, lat, 0), lat);
  EXPECT_NEAR(loopPathLateral(l.sExt - 45, lat, 1), lat, 1e-4f);
  // Full blend narrows the lateral to 45 % and adds the side offset: 4 becomes 1.8 - 7 = -5.2 at
  // the entry and 8.8 at the exit. At both zone edges it is back to 4, so the line does not jump.
  EXPECT_NEAR(loopPathLateral(l.sExt - 1e-3f, lat, 1), 0.45f * lat - 7, 1e-3f);
  EXPECT_NEAR(loopPathLateral(l.sExt + kLoopPath - 1e-3f, lat, 1), 0.45f * lat + 7, 1e-2f);
  EXPECT_NEAR(loopPathLateral(l.sExt + kLoopPath + 45, lat, 1), lat, 1e-4f);
}

TEST(TrackQuery, KickerRampAndBumps) {
  buildFrom(0, std::mt19937(1));
  const Kicker& k = track.kickers[0];
  EXPECT_EQ(kickerHeight(k.sExt - 0.01f), 0);
  // A quarter of the height at half the length means the ramp rises with the square of the
  // distance: 1.25 m for a 5 m kicker. Past the lip the height drops straight to 0.
  EXPECT_NEAR(kickerHeight(k.sExt + k.length / 2), k.height / 4, 1e-4f);
  EXPECT_NEAR(kickerHeight(k.sExt + k.length - 1e-3f), k.height, 1e-3f);
  EXPECT_EQ(kickerHeight(k.sExt + k.length + 0.01f), 0);
  const float s = 12.3f;
  // The surface has three bands by distance from the centre, tested on both sides of their limits:
  // up to 8.25, up to 9.3 and beyond. The middle band repeats every 0.6 m, since π / 5.2359877 =
  // 0.6, and -8.26 shows that the sign of the lateral is ignored when choosing it.
  EXPECT_NEAR(roadBump(s, 8.25f), 0.003f * std::sin(3.7f * s + 1.7f) + 0.005f * std::sin(1.3f * s) +
                                      0.0075f * std::sin(0.37f * s), 1e-6f);
  EXPECT_NEAR(roadBump(s, -8.26f), 0.03f * std::fabs(std::sin(5.2359877f * s)), 1e-6f);
  EXPECT_NEAR(roadBump(s, 9.3f), 0.03f * std::fabs(std::sin(5.2359877f * s)), 1e-6f);
  EXPECT_NEAR(roadBump(s, 9.31f), 0.04f * std::sin(2.3f * s + 9.31f) * std::sin(0.91f * s) +
                                      0.024f * std::sin(5.1f * s + 3 * 9.31f), 1e-6f);
}

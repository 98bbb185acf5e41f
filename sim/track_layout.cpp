// Built-in layouts, the closed centripetal Catmull-Rom spline, the editor preview and the check
// that decides whether a drawn layout can be raced.
#include <cmath>

#include "sim/track.h"

namespace {

// Layouts are closed rings of control points, and splinePoint turns such a ring and a parameter
// into a position on a smooth curve through all of them. sampleSpline runs it over the whole lap
// for the track builder and for validateCustom, while customPreview calls it directly. The drawn
// points are read from the global track. Validation measures the same curve that would be raced,
// not the straight lines between the points.
const CtrlPoint kLayout0[] = {{0, 0},     {420, -40}, {760, 80},  {880, 380},   {700, 640},  {420, 600}, {260, 820},
                              {-80, 860}, {-380, 700}, {-420, 420}, {-260, 240}, {-480, 40}, {-300, -160}};

const CtrlPoint kLayout1[] = {{0, 0},      {560, 0},     {640, -40},   {680, -120},  {680, -520}, {640, -600},
                              {560, -640}, {200, -640},  {120, -600},  {80, -520},   {80, -380},  {40, -300},
                              {-40, -260}, {-360, -260}, {-440, -220}, {-480, -140}, {-470, -40}, {-400, 0}};

}  // namespace

std::vector<CtrlPoint> controlPoints(int layout) {
  if (layout == 1) return std::vector<CtrlPoint>(std::begin(kLayout1), std::end(kLayout1));
  if (layout == 2 && track.customPoints.size() >= 4) return track.customPoints;
  return std::vector<CtrlPoint>(std::begin(kLayout0), std::end(kLayout0));
}

CtrlPoint splinePoint(const std::vector<CtrlPoint>& P, float t) {
  const int n = static_cast<int>(P.size());
  if (n == 0) return {};
  // The whole part of n·t picks the segment and the fraction is the place within it: 13 points at
  // t = 0.5 give 6.5, halfway between points 6 and 7.
  const float b = static_cast<float>(n) * t;
  const float fi = std::floor(b);
  const float u = b - fi;
  const int i = static_cast<int>(fi);
  const int k1 = ((i % n) + n) % n;
  const CtrlPoint& p0 = P[(k1 - 1 + n) % n];
  const CtrlPoint& p1 = P[k1];
  const CtrlPoint& p2 = P[(k1 + 1) % n];
  const CtrlPoint& p3 = P[(k1 + 2) % n];
  // Two square roots on the squared distance give the square root of the distance, the centripetal
  // spacing: points 16 m apart are 4 apart in knots.
  auto knot = [](const CtrlPoint& a, const CtrlPoint& c) {
    const float dx = c.x - a.x, dz = c.z - a.z;
    return std::sqrt(std::sqrt(dx * dx + dz * dz));
  };
  float d0 = knot(p0, p1), d1 = knot(p1, p2), d2 = knot(p2, p3);
  // Repeated points would divide by zero: fall back to the neighbouring interval.
  if (d1 < 1e-4f) d1 = 1;
  if (d0 < 1e-4f) d0 = d1;
  if (d2 < 1e-4f) d2 = d1;
  auto axis = [&](float a0, float a1, float a2, float a3) {
    // Tangents at p1 and p2, scaled to this segment's knot length, feed the cubic below. At u = 0
    // it gives p1 and at u = 1 p2, so neighbouring segments meet.
    const float m1 = ((a1 - a0) / d0 - (a2 - a0) / (d0 + d1) + (a2 - a1) / d1) * d1;
    const float m2 = ((a2 - a1) / d1 - (a3 - a1) / (d1 + d2) + (a3 - a2) / d2) * d1;
    return (((2 * a1 - 2 * a2 + m1 + m2) * u + (3 * a2 - 3 * a1 - 2 * m1 - m2)) * u + m1) * u + a1;
  };
  return {axis(p0.x, p1.x, p2.x, p3.x), axis(p0.z, p1.z, p2.z, p3.z)};
}

void sampleSpline(const std::vector<CtrlPoint>& pts, int n, std::vector<float>& xs, std::vector<float>& zs) {
  xs.resize(n + 1);
  zs.resize(n + 1);
  const float inv = 1.0f / static_cast<float>(n);
  for (int i = 0; i <= n; ++i) {
    const CtrlPoint p = splinePoint(pts, static_cast<float>(i) * inv);
    xs[i] = p.x;
    zs[i] = p.z;
  }
}

std::vector<CtrlPoint> customPreview() {
  std::vector<CtrlPoint> out;
  // Three points are enough to draw a preview, though validateCustom asks for four.
  if (track.customPoints.size() < 3) return out;
  out.reserve(901);
  const float inv = 1.0f / 900.0f;
  for (int i = 0; i <= 900; ++i) out.push_back(splinePoint(track.customPoints, static_cast<float>(i) * inv));
  return out;
}

// Stops at the first problem found, so message names just one. The length limits come before the
// walk because they bound it: 12 km at 6 m is at most 2000 points, which keeps the pairwise check
// at the end affordable.
bool validateCustom(std::string& message) {
  const std::vector<CtrlPoint>& pts = track.customPoints;
  if (pts.size() < 4) {
    message = "Place at least 4 points";
    return false;
  }
  constexpr int kSeg = 4000;
  std::vector<float> xs, zs;
  sampleSpline(pts, kSeg, xs, zs);
  std::vector<float> len(kSeg + 1);
  len[0] = 0;
  for (int k = 1; k <= kSeg; ++k) {
    const float dx = xs[k] - xs[k - 1], dz = zs[k] - zs[k - 1];
    len[k] = len[k - 1] + std::sqrt(dx * dx + dz * dz);
  }
  const float D = len[kSeg];
  if (D < 900) {
    message = "Too short: make it at least 900 m";
    return false;
  }
  // Written so that a non-finite length (a corrupt point) is refused here too.
  if (!(D <= 12000)) {
    message = "Too long: keep it under 12 km";
    return false;
  }
  // One point every 6 m of arc length. Interpolating along the chord (rather than snapping to the
  // next table entry) keeps two samples from landing on one point where a chord is longer than 6 m,
  // which would read as a zero-length chord with a bogus heading.
  std::vector<CtrlPoint> q;
  int k = 0;
  for (int step = 0;; ++step) {
    const float m = 6.0f * static_cast<float>(step);
    if (!(m < D)) break;
    while (k < kSeg && len[k] < m) ++k;
    // Happens for step 0 only, where no table entry lies before the target.
    if (k == 0) {
      q.push_back({xs[0], zs[0]});
      continue;
    }
    const float span = len[k] - len[k - 1];
    const float t = span > 0 ? (m - len[k - 1]) / span : 1.0f;
    q.push_back({xs[k - 1] + (xs[k] - xs[k - 1]) * t, zs[k - 1] + (zs[k] - zs[k - 1]) * t});
  }
  const int c = static_cast<int>(q.size());
  for (int i = 0; i < c; ++i) {
    const CtrlPoint& a = q[i];
    const CtrlPoint& b = q[(i + 1) % c];
    const CtrlPoint& e = q[(i + 2) % c];
    const float h1 = std::atan2(b.z - a.z, b.x - a.x);
    const float h2 = std::atan2(e.z - b.z, e.x - b.x);
    // A turn of 0.32 rad per 6 m is a radius of about 19 m. The negated comparison also refuses
    // NaN.
    if (!(std::fabs(wrapAngle(h2 - h1)) <= 0.32f)) {
      message = "A corner is too tight: spread the points out";
      return false;
    }
  }
  for (int j = 0; j < c; ++j) {
    for (int kk = j + 1; kk < c; ++kk) {
      const float u = 6.0f * static_cast<float>(kk - j);
      // Points less than 90 m apart along the road are naturally close together, so they are
      // skipped. D - u measures the other way round, which covers pairs on both sides of the start
      // line.
      if (std::fmin(u, D - u) < 90) continue;
      const float dx = q[kk].x - q[j].x, dz = q[kk].z - q[j].z;
      if (dx * dx + dz * dz < 28.0f * 28.0f) {
        message = "The road crosses or touches itself";
        return false;
      }
    }
  }
  message.clear();
  return true;
}

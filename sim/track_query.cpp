// Track queries: samples, lateral points, ground and extended distance, loop and kicker geometry.
#include <cmath>

#include "sim/track.h"

namespace {

// Two distances are in use: ground distance along the flat centre line, and extended distance,
// which also counts the path up and around each loop. The functions here convert between them and
// place a rider on the samples, a loop or a ramp. They rely on the loops being stored in ascending
// order.
constexpr float kPi = 3.14159265f;

float wrapInto(float v, float L) { return L > 0 ? std::fmod(std::fmod(v, L) + L, L) : 0.0f; }

}  // namespace

const TrackSample& trackSample(float s) {
  Track& t = track;
  TrackSample& out = t.sample;
  if (t.x.size() != kTrackSamples || !(t.spacing > 0)) {
    out = TrackSample{};
    return out;
  }
  // A non-finite distance (NaN, or infinity, whose remainder is NaN) reads the start line: converting it to
  // an index would be undefined.
  const float sw = std::isfinite(s) ? wrapInto(s, t.length) : 0.0f;
  const float c = sw / t.spacing;
  const float fc = std::floor(c);
  const int i = ((static_cast<int>(fc) % kTrackSamples) + kTrackSamples) % kTrackSamples;
  const int j = (i + 1) % kTrackSamples;
  const float f = c - fc;
  out.x = t.x[i] + (t.x[j] - t.x[i]) * f;
  out.z = t.z[i] + (t.z[j] - t.z[i]) * f;
  out.curvature = t.curvature[i] + (t.curvature[j] - t.curvature[i]) * f;
  // Interpolating the wrapped difference turns the short way round; the result can lie slightly
  // outside -pi to pi.
  out.heading = t.heading[i] + f * wrapAngle(t.heading[j] - t.heading[i]);
  return out;
}

const TrackLatPoint& trackPoint(float s, float lateral) {
  const TrackSample& sm = trackSample(s);
  track.latPoint.x = sm.x + std::cos(sm.heading) * lateral;
  track.latPoint.z = sm.z - std::sin(sm.heading) * lateral;
  return track.latPoint;
}

const TrackLatPoint& trackPointExt(float e, float lateral) { return trackPoint(groundDistance(e), lateral); }

float extendedDistance(float s) {
  float e = s;
  for (const TrackLoop& lp : track.loops)
    if (lp.s < s) e += kLoopExtra;
  return e;
}

// Inside a loop the ground advances at 11/56 of the path, and past it the whole extra is
// subtracted. With a loop at 1000 in both measures, 1087.9646 gives 1017.27876 from either
// formula, so there is no jump at the exit.
float groundDistance(float e) {
  const float ew = wrapInto(e, track.lapLength);
  float total = 0;
  for (const TrackLoop& lp : track.loops) {
    if (lp.sExt > ew) break;
    total += kLoopExtra;
    if (ew < lp.sExt + kLoopPath) return lp.s + (ew - lp.sExt) * kLoopGroundRate;
  }
  return ew - total;
}

bool findLoop(float e, LoopHit& hit) {
  const float ew = wrapInto(e, track.lapLength);
  for (TrackLoop& lp : track.loops) {
    const float o = ew - lp.sExt;
    if (o >= -kLoopZoneBefore && o < kLoopZoneAfter) {
      hit.loop = &lp;
      hit.offset = o;
      hit.inside = o >= 0 && o < kLoopPath;
      return true;
    }
  }
  return false;
}

// Five Newton steps solve 14·th + 5.5·sin(th) = d. The divisor stays at 8.5 or more, and the full
// path of 87.9646 gives 2·pi.
float loopAngle(float d) {
  float th = d / 14.0f;
  for (int i = 0; i < 5; ++i) th -= (14 * th + 5.5f * std::sin(th) - d) / (14 + 5.5f * std::cos(th));
  return th;
}

// A rider at -4 is eased to -8.8 at the entry, slides across to 5.2 at the exit, then eases back
// to -4. The sideways shift keeps the way in and the way out apart.
float loopPathLateral(float e, float l, float w) {
  LoopHit hit;
  if (w <= 0 || !findLoop(e, hit)) return l;
  const float k = 0.45f * l;
  const float o = hit.offset;
  if (o < 0) {
    const float g = clampf(o / 45.0f + 1, 0, 1);
    return l + (3 - 2 * g) * g * g * w * (k - 7 - l);
  }
  if (o < kLoopPath) return k - 7 + loopAngle(o) * 7 / kPi;
  const float g = clampf((o - kLoopPath) / 45.0f, 0, 1);
  return (k + 7) + (3 - 2 * g) * g * g * (l - (k + 7));
}

float kickerHeight(float e) {
  const float ew = wrapInto(e, track.lapLength);
  for (const Kicker& kk : track.kickers) {
    const float d = ew - kk.sExt;
    if (d >= 0 && d <= kk.length) {
      // Quadratic, so halfway up a 5 m ramp is 1.25 m. Past the lip the height is 0 at once, and
      // that drop is what triggers a takeoff in updateFeatures.
      const float r = d / kk.length;
      return kk.height * r * r;
    }
  }
  return 0;
}

float roadBump(float s, float l) {
  const float al = std::fabs(l);
  if (al > 9.3f) return 0.04f * std::sin(2.3f * s + l) * std::sin(0.91f * s) + 0.024f * std::sin(5.1f * s + 3 * l);
  // The edge strip has a ridge every 0.6 m.
  if (al > 8.25f) return 0.03f * std::fabs(std::sin(5.2359877f * s));
  return 0.003f * std::sin(3.7f * s + 1.7f) + 0.005f * std::sin(1.3f * s) + 0.0075f * std::sin(0.37f * s);
}

// Together with loopHeight this traces a curve of radius 14 + 5.5·cos(t), the same radius
// loopAngle integrates: 28 m high at the top and 17.28 m further on after a full turn.
float loopForward(float t) { return 2.75f * t + 1.375f * std::sin(2 * t) + 14 * std::sin(t); }

float loopHeight(float t) {
  const float s = std::sin(t);
  return 2.75f * s * s + 14 * (1 - std::cos(t));
}

float loopSideOffset(float t) { return t * 7 / kPi - 7; }

bool onThinIce(float, float) { return false; }

float lakeRate(float, float) { return 1.0f; }

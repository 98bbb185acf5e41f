// Small helpers shared by the scripted film shots (trailer and gameplay rows).
#pragma once

#include <cstddef>

#include "core/maths.h"
#include "sim/race.h"
#include "sim/track.h"

// The road point at extended distance d and lateral l (along the loop's path), at height y.
inline Vec3 groundPoint(float d, float l, float y) {
  const TrackLatPoint p = trackPointExt(d, loopPathLateral(d, l, 1));
  return {p.x, y, p.z};
}

// Eases the camera eye `e` toward `desired` by c per frame; from the shot's first frames it jumps there.
inline const Vec3& smoothEye(Vec3& e, const Vec3& desired, float c, float t) {
  if (t >= 0.02f)
    e = e + (desired - e) * c;
  else
    e = desired;
  return e;
}

// The first big kicker's extended start, else the first kicker's; 1000 on a track without kickers.
inline float flipKicker() {
  for (const Kicker& k : track.kickers)
    if (k.big) return k.sExt;
  return track.kickers.empty() ? 1000.0f : track.kickers[0].sExt;
}

// Alternates riders k to either side of the road.
inline float side(size_t k, float v) { return (k % 2) ? v : -v; }

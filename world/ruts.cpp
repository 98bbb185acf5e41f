// Tyre ruts: riders off the road plough one furrow per wheel into the snow. Points are laid here during
// the race update; the mesh is built from them every rendered frame (rutmesh.cpp).
#include <cmath>

#include "sim/race.h"

namespace {

constexpr size_t kMaxRutPoints = 5200;
constexpr float kWheelOffset[2] = {-0.68f, 0.68f};  // rear, front: metres along the heading
constexpr float kBaseWidth[2] = {0.19f, 0.15f};
constexpr float kMinSpacing = 0.32f;

bool laysRuts(const Rider& r) {
  if (track.theme != 2) return false;
  if (r.crashed || r.out || r.airborne || !(r.height < 0.25f)) return false;
  LoopHit hit;
  if (r.onLoop(hit)) return false;
  const float al = std::fabs(r.lateral);
  if (!(al > 9.15f) || !(r.speed > 0.5f)) return false;
  // A ramp that reaches the road's edge would have the furrow run up its face.
  if (al <= 9.25f && kickerHeight(r.dist) > 0) return false;
  return true;
}

}  // namespace

void Race::recordRuts(Rider* r) {
  if (!r) return;
  if (!laysRuts(*r)) {
    r->rutId[0] = r->rutId[1] = -1;
  } else {
    const float psi = r->headingOffset;
    for (int i = 0; i < 2; ++i) {
      const float a = kWheelOffset[i];
      const float s = r->dist + a * std::cos(psi);
      const float l = r->lateral - a * std::sin(psi);
      if (std::fabs(l) <= 9.1f) {
        r->rutId[i] = -1;
        continue;
      }
      const float lp = loopPathLateral(s, l, r->besideLoop ? 0.0f : r->loopBlend);
      const TrackSample c = trackSample(groundDistance(s));
      const Vec3 P{c.x + std::cos(c.heading) * lp, 0.026f + 0.002f * static_cast<float>(i),
                   c.z - std::sin(c.heading) * lp};
      const float th = c.heading + psi;
      const Vec3 side{-std::cos(th), 0, std::sin(th)};

      if (r->rutId[i] < 0) {
        rutCounter += 1;
        r->rutId[i] = rutCounter;
        r->rutLength[i] = 0;
      } else {
        const float d = (P - r->rutLastPoint[i]).length();
        if (d < kMinSpacing) continue;  // the gap grows until it is worth a new point
        r->rutLength[i] += d;
      }
      r->rutLastPoint[i] = P;

      RutSegment seg;
      seg.pos = P;
      seg.side = side;
      seg.width = kBaseWidth[i] + 0.12f * std::min(3 * std::fabs(psi), 1.0f);
      seg.along = r->rutLength[i];
      seg.time = realClock;
      seg.strength = std::min(1.0f, 0.75f + 0.25f * std::min(0.025f * r->speed, 1.0f) + 0.2f * r->brakeLevel);
      seg.rutId = r->rutId[i];
      ruts.push_back(seg);
    }
  }
  while (ruts.size() > kMaxRutPoints) ruts.pop_front();
}

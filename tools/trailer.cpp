// The eleven trailer shots: the table, the rider placements and the per-frame scripts (camera, scripted
// actions, events and slow motion). The race runs normally under the autopilot around them.
#include <algorithm>
#include <cmath>

#include "core/rng.h"
#include "render/gfx.h"
#include "sim/race.h"
#include "sim/track.h"
#include "tools/film.h"
#include "tools/shot_staging.h"

// A row's index is the shot number that setupTrailerShot() and trailerScript() switch on, so rows
// and cases must be moved together.
const TrailerShot trailerShots[kTrailerShots] = {
    {"sky reveal", 0, 1, false, 3.0f}, {"side nitro", 1, 1, false, 2.2f}, {"neon rain", 1, 2, false, 2.6f},
    {"loop", 0, 0, false, 3.2f},       {"ramp flip", 0, 1, false, 3.6f},  {"shockwave", 0, 1, false, 2.4f},
    {"duck", 0, 0, false, 3.6f},       {"helmet city", 1, 2, false, 1.8f}, {"wheelie", 0, 1, false, 2.0f},
    {"hero", 0, 1, false, 3.0f},       {"crash", 0, 0, false, 2.6f},
};

float filmFocusDistance = 0;
// The rider who gets shoved in shot 6 or crashed in shot 10. It stays null when the race has too
// few riders, so it is tested before use.
Rider* filmTarget = nullptr;
// Latches for one-time actions: a script sets one when it fires, and setupTrailerShot() clears
// both.
bool filmCueA = false, filmCueB = false;

namespace {

// Kept between frames. They need no reset in the setup, since smoothing jumps to the wanted eye
// while t is below 0.02.
Vec3 shotEye[kTrailerShots];  // the smoothed eye of the shots that smooth
float heroLateral = 0;        // shot 9's camera lateral

Vec3 lift(float h) { return {0, h, 0}; }

const Vec3& smoothEye(int shot, const Vec3& desired, float c, float t) {
  return ::smoothEye(shotEye[shot], desired, c, t);
}

}  // namespace

// Places riders in staggered pairs behind s0. With s0 = 2070 and spacing 5, the first three stand
// at 2065, 2063 and 2060, alternating sides, with up to 0.8 of sideways and 0.6 of speed variation
// either way.
void scatterRiders(const std::vector<Rider*>& riders, float s0, float speed, float spacing) {
  for (size_t i = 0; i < riders.size(); ++i) {
    // Drawn in separate statements so the order of the two draws is fixed; inside one argument
    // list the language would leave it open.
    const float u1 = rand01();
    const float u2 = rand01();
    const bool odd = i % 2;
    const float s = s0 - float(i / 2 + 1) * spacing - (odd ? 0.4f * spacing : 0.0f);
    const float l = (odd ? 3.2f : -3.2f) - 0.8f + 1.6f * u2;
    teleportRider(riders[i], s, l, speed - 0.6f + 1.2f * u1);
  }
}

void setupTrailerShot(int shot) {
  filmTarget = nullptr;
  filmFocusDistance = 0;
  // Parks everyone at a standstill 3 m apart first, so riders that the chosen shot does not place
  // are in a known spot.
  for (size_t i = 0; i < race.active.size(); ++i) teleportRider(race.active[i], 50 + 3 * float(i), 0, 0);
  Rider* p = race.player;
  const std::vector<Rider*> others = otherRiders();
  const size_t n = others.size();
  if (p) {
    switch (shot) {
      case 0:
        teleportRider(p, 2070, -1.5f, 58);
        scatterRiders(others, 2070, 57.5f, 5);
        filmFocusDistance = 2142;
        break;
      case 1:
        teleportRider(p, 3445, -2, 60);
        p->boostTimer = 3;
        scatterRiders(others, 3447, 61, 4.5f);
        // Overrides the scattered place of the first rider, putting it just ahead of the player
        // and slightly faster.
        if (n > 0) teleportRider(others[0], 3449, 3, 62);
        break;
      case 2:
        teleportRider(p, 1270, -1, 52);
        scatterRiders(others, 1270, 51.5f, 5);
        filmFocusDistance = 1328;
        gfx.wetLook = true;
        break;
      case 3: {
        const float L = firstLoopDistance();
        teleportRider(p, L - 22, 0, 60);
        for (size_t k = 0; k < n; ++k) teleportRider(others[k], L - 34 - 9 * float(k), side(k, 2.5f), 60);
        break;
      }
      case 4: {
        // Two riders follow closely into the jump; the others are put over 300 m behind at a lower
        // speed to keep them away from it.
        const float K = flipKicker();
        teleportRider(p, K - 8, 0, 70);
        for (size_t k = 0; k < n; ++k) {
          if (k == 0)
            teleportRider(others[k], K - 20, 4, 69);
          else if (k == 1)
            teleportRider(others[k], K - 30, -4, 69);
          else
            teleportRider(others[k], K - 300 - 12 * float(k), 0, 40);
        }
        break;
      }
      case 5: {
        // Offsets along and across the road from the player. There are seven, hence the cap in the
        // loop below.
        static const float place[7][2] = {{3, -3}, {-3, 3}, {5.5f, 3.5f}, {-4, -3.5f}, {1, 4.8f}, {-6.5f, 0.5f}, {7, -1}};
        teleportRider(p, 3150, 0, 50);
        p->protection = 0;
        for (size_t k = 0; k < n && k < 7; ++k) teleportRider(others[k], 3150 + place[k][0], place[k][1], 50);
        break;
      }
      case 6:
        teleportRider(p, 715, -1.6f, 40);
        for (size_t k = 0; k < n; ++k) {
          // The second of the other riders becomes the target, almost level with the player and at
          // the same speed, so it is within reach when the script shoves.
          if (k == 1) {
            filmTarget = others[k];
            teleportRider(others[k], 715.4f, 1, 40);
          } else {
            teleportRider(others[k], 699 - 6 * float(k), side(k, 3), 40);
          }
        }
        break;
      case 7:
        teleportRider(p, 3440, 0, 66);
        p->boostTimer = 3;
        // These riders start ahead and are 20 slower than the player, who therefore runs up
        // through them.
        for (size_t k = 0; k < n; ++k) teleportRider(others[k], 3458 + 14 * float(k), side(k, 3.2f), 46);
        gfx.wetLook = true;
        race.cameraMode = 2;
        break;
      case 8:
        teleportRider(p, 1480, -2, 44);
        p->wheelieTimer = 5;
        scatterRiders(others, 1480, 43, 7);
        filmFocusDistance = 1514;
        break;
      case 9:
        teleportRider(p, 4350, -1, 48);
        p->wheelieTimer = 0;
        scatterRiders(others, 4346, 47.5f, 4);
        filmFocusDistance = 4394;
        break;
      case 10:
        teleportRider(p, 1586, -2, 52);
        for (size_t k = 0; k < n; ++k) {
          if (k == 2) {
            filmTarget = others[k];
            teleportRider(others[k], 1600, 1.5f, 52);
          } else {
            teleportRider(others[k], 1578 - 5 * float(k), side(k, 3), 52);
          }
        }
        break;
      default:
        break;
    }
  }
  filmCueA = filmCueB = false;
}

// Returns the time factor of the frame, where 1 is full speed. Without a player, or with a shot
// number outside the table, it does nothing and returns 1.
float trailerScript(int shot, float t, float) {
  Rider* pl = race.player;
  if (!pl || shot < 0 || shot >= kTrailerShots) return 1;
  const Vec3 P = focusPoint(pl);
  Vec3 F, S;
  trackAxes(pl->dist, F, S);

  switch (shot) {
    case 0: {
      const float d = filmFocusDistance;
      const Vec3 pt = groundPoint(d, 9.2f, 0.5f);
      Vec3 Fd, Sd;
      trackAxes(d, Fd, Sd);
      Vec3 A = pt - Fd * 60 - Sd * 10;
      A.y = 38.5f;
      // Eases the aim from the point A to the player between t = 0.2 and t = 1.8. At t = 1, k and
      // m are both 0.5, so the aim is halfway and the third camera argument is 54.
      const float k = clampf((t - 0.2f) * 0.625f, 0, 1);
      const float m = k * k * (3 - 2 * k);
      setFilmCamera(pt + lift(0.5f), A + (P + lift(0.8f) - A) * m, 70 - 32 * m, 0);
      return 0.5f;
    }
    case 1:
      setFilmCamera(P - S * 2.4f + F * (1.6f - 0.9f * t) + lift(0.5f), P + F * 0.4f + lift(0.62f), 50, -0.04f);
      return 1;
    case 2: {
      const Vec3 desired = P + F * (8.5f - 2.2f * t) + S * (2.6f - 0.6f * t) + lift(0.55f);
      setFilmCamera(smoothEye(shot, desired, 0.3f, t), P - F * 2 + lift(0.75f), 44, 0.05f);
      return 0.5f;
    }
    case 3:
      return track.loops.empty() ? 1.0f : 0.6f;
    case 4: {
      // The trick is planned on the first frame in the air. The landing counts only after that, or
      // the run-up on the ground would pass for it.
      if (!filmCueA && pl->airborne) {
        filmCueA = true;
        pl->planTrick = true;
        pl->planFlips = 1;
        pl->planSpins = 0;
        pl->planSuperman = 1;
        pl->planGrab = 0;
        filmEvent(t, "launch");
      } else if (filmCueA && !filmCueB && !pl->airborne) {
        filmCueB = true;
        filmEvent(t, "land");
      }
      Vec3 desired = P - S * 13 + F * 3;
      // Above a height of 2 the eye climbs only 0.65 for each unit the rider climbs, so high jumps
      // are seen from below: at 10 the eye is at 8.4. It never goes under 1.
      desired.y = std::max(P.y + 1.2f - 0.35f * std::max(P.y - 2, 0.0f), 1.0f);
      setFilmCamera(smoothEye(shot, desired, 0.12f, t), P + lift(0.6f), 44, 0);
      if (pl->airborne) return 0.42f;
      return filmCueB ? 0.6f : 1.0f;
    }
    case 5:
      if (!filmCueA && t > 0.5f) {
        filmCueA = true;
        pl->item = ItemShockwave;
        race.useItem(pl);
        filmEvent(t, "shockwave");
      }
      setFilmCamera(P - F * (2 * t + 9) + S * 3 + lift(0.8f * t + 4.5f), P + F * 3, 52, 0);
      return filmCueA ? 0.35f : 0.6f;
    case 6: {
      if (!filmCueA && t > 0.45f) {
        filmCueA = true;
        race.shoveWait = 0;
        race.startShove(0);
        filmEvent(t, "shove");
      } else if (filmCueA && !filmCueB && filmTarget && filmTarget->crashed) {
        filmCueB = true;
        filmEvent(t, "quack");
      }
      const Vec3 Q = filmTarget ? focusPoint(filmTarget) : P;
      const float w = filmCueB ? 0.35f : 0.5f;
      const Vec3 desired = P + F * 5.2f + S * 0.4f + lift(1.25f);
      setFilmCamera(smoothEye(shot, desired, 0.25f, t), P + (Q - P) * w + lift(0.85f), 46, 0);
      // The change to deep slow motion falls at the same 0.45 as the shove above.
      if (t < 0.45f) return 0.9f;
      return t < 2.9f ? 0.16f : 0.5f;
    }
    case 7:
      // Sets no film camera; setupTrailerShot() has picked the race's own camera mode for this
      // shot.
      return 1;
    case 8: {
      // Renewed every frame so the wheelie cannot run out during the shot.
      pl->wheelieTimer = 5;
      const float d = filmFocusDistance;
      const Vec3 pt = groundPoint(d, -7.8f, 0);
      Vec3 Fd, Sd;
      trackAxes(d, Fd, Sd);
      setFilmCamera({pt.x + 2 * t * Fd.x, 0.45f, pt.z + 2 * t * Fd.z}, P + lift(0.8f), 34, 0.05f);
      return 0.5f;
    }
    case 9: {
      // Taken once at the start, so the camera holds its line across the road even when the rider
      // steers.
      if (t < 0.02f) heroLateral = pl->lateral + 1.9f;
      if (t > 0.3f) pl->wheelieTimer = 4;
      const float d = filmFocusDistance;
      const Vec3 pt = groundPoint(d, heroLateral, 0);
      Vec3 Fd, Sd;
      trackAxes(d, Fd, Sd);
      setFilmCamera({pt.x + 3 * t * Fd.x, 0.35f, pt.z + 3 * t * Fd.z}, P + lift(0.95f), 34, 0);
      return t < 1.2f ? 0.55f : 0.3f;
    }
    case 10: {
      if (!filmCueA && t > 0.55f && filmTarget) {
        filmCueA = true;
        filmTarget->protection = 0;
        race.crash(filmTarget, 1);
        filmEvent(t, "crash");
      }
      const Rider* v = filmTarget ? filmTarget : pl;
      const Vec3 Q = focusPoint(v);
      Vec3 Fv, Sv;
      trackAxes(v->dist, Fv, Sv);
      // After the crash the eye closes only 4% of the gap per frame instead of 30%, so it trails
      // behind the tumbling rider.
      const float c = v->crashed ? 0.04f : 0.3f;
      setFilmCamera(smoothEye(shot, Q - Fv * 6 - Sv * 4.5f + lift(1.6f), c, t), Q + lift(0.7f), 44, 0);
      return filmCueA ? 0.22f : 0.8f;
    }
  }
  return 1;
}

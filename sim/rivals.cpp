// Rival riding: corner speed, rubber band, lanes, overtaking, blocking, grudges, shoves, pole seeking,
// random wheelies and flying the trick planned at takeoff. Also drives the player on autopilot.
#include <algorithm>
#include <cmath>

#include "core/rng.h"
#include "sim/modes.h"
#include "sim/race.h"
#include "sim/riding_util.h"

using namespace riding;

namespace {

// Moves one rider by one step without player input. In the air it plays back the planned trick,
// advances and returns. On the ground it first settles a target speed and closes in on it, then
// picks a target lane, which overtaking may override, and derives sideways motion, heading and
// lean from that lane. Shoves come last: one under way is finished before another can start, and
// its outcome is judged when the swing ends.
bool inLoopZone(float e) {
  LoopHit hit;
  return findLoop(e, hit);
}

}  // namespace

void Race::updateAi(Rider* r, float dt) {
  if (!r || r->crashed || r->out) return;

  if (r->airborne) {
    if (r->planTrick) {
      const float pred = std::max(r->airTimePredicted, 1e-3f);
      const float prog = clampf(r->airTime / (0.9f * pred), 0, 1);
      // The curve starts and ends at zero turning rate and completes at 90 percent of the
      // predicted air time, leaving a margin before landing. Halfway through, one planned flip
      // stands at half a turn.
      const float m = kTwoPi * (3 * prog * prog - 2 * prog * prog * prog);
      r->flipAngle = static_cast<float>(r->planFlips) * m;
      r->spinAngle = static_cast<float>(r->planSpins) * m;
      // The sine peaks at mid-air and is back to zero by the predicted landing.
      r->supermanLevel = r->planSuperman ? std::sin(kPi * std::min(r->airTime / pred, 1.0f)) : 0.0f;
      if (r->planGrab != 0) {
        r->grabIndex = r->planGrab;
        r->grabLevel = std::sin(kPi * clampf(r->airTime / (0.85f * pred), 0, 1));
      }
    }
    r->dist += r->speed * r->distanceRate() * dt;
    r->throttleLevel *= 0.9f;
    r->brakeLevel *= 0.9f;
    return;
  }

  // Random wheelie.
  r->wheelieTimer -= dt;
  // A positive timer is the wheelie itself. The chance of 0.04 a second means one about every 25 s
  // of fast riding.
  if (r->wheelieTimer <= 0 && r->speed > 40 && !r->ridingLoop && rand01() < 0.04f * dt)
    r->wheelieTimer = randRange(1, 2.5f);
  r->wheelieLevel = ease(r->wheelieLevel, r->wheelieTimer > 0 && !r->ridingLoop ? 1.0f : 0.0f, 4, dt);

  // Corner speed from the sharpest curvature ahead.
  float kmax = 0;
  for (float ahead : {15.0f, 40.0f, 70.0f})
    kmax = std::max(kmax, std::fabs(trackSample(groundDistance(r->dist + ahead)).curvature));
  // A curvature of 0.02 allows about 39. The floor of 0.0008 avoids dividing by zero and caps
  // straights at about 194.
  const float cornerLimit = std::sqrt(30 / std::max(kmax, 0.0008f));

  // Rubber band to the player.
  Rider* pl = player;
  const float u = pl && pl != r ? pl->dist - r->dist : 0.0f;
  float g = 1;
  // With the player 35 ahead the factor is 1.1, and it stops at 1.16 from 56 on. With the player
  // 35 or more behind it stays at 0.9.
  if (phase == PhaseRacing && pl && pl->finishTime <= 0) g = u / 350 >= -0.1f ? 1 + std::min(u / 350, 0.16f) : 0.9f;
  // A grudge can raise the factor to 1.22, reached with the player 44 ahead.
  if (r->grudge && pl && u > 0 && !pl->out) g = std::max(g, 1 + clampf(0.005f * u, 0, 0.22f));

  float C = std::min(g * r->aiSpeed, cornerLimit);
  if (r->empTimer > 0) {
    r->boostTimer = 0;
    C *= 0.78f;
  }
  // Applied after the corner and EMP limits, so neither can slow a rider below its own pace in a
  // loop.
  if (r->ridingLoop || (inLoopZone(r->dist) && r->loopBlend > 0.5f)) C = std::max(C, r->aiSpeed);
  if (r->boostTimer > 0) C += 20;

  const float accel = r->bike ? r->bike->accel : 26.0f;
  if (r->speed < C) {
    // Limited to the remaining gap so the speed does not overshoot; an accel of 26 gives 18 a
    // second.
    r->speed += std::min(C - r->speed, (9.0f / 13.0f) * accel * dt);
    r->throttleLevel = ease(r->throttleLevel, 1, 8, dt);
    r->brakeLevel -= r->brakeLevel * std::min(10 * dt, 1.0f);
  } else {
    r->speed -= std::min(r->speed - C, 28 * dt);
    r->brakeLevel = ease(r->brakeLevel, clampf((r->speed - C) * 0.25f, 0, 1), 10, dt);
    r->throttleLevel -= r->throttleLevel * std::min(8 * dt, 1.0f);
  }
  r->speed = std::max(r->speed, 0.0f);

  // Lane decision.
  const bool chase = pl && pl != r && !pl->crashed && !pl->out;
  r->laneTimer -= dt;
  if (r->laneTimer <= 0) {
    r->laneTimer = 2 + 3 * rand01();
    if (r->grudge && chase && std::fabs(u) < 60) {
      if (rand01() < 0.9f) {
        const float side = rand01() < 0.5f ? -2.0f : 2.0f;
        r->targetLateral = pl->lateral + side;
        r->laneTimer = randRange(1, 2);
      }
    } else if (r->personality == 2 && chase && u > -30 && u < -2) {
      if (rand01() < 0.75f) {
        // The player is 2 to 30 behind here, so taking the same lane blocks the way.
        r->targetLateral = pl->lateral;
        r->laneTimer = randRange(0.8f, 1.5f);
      }
    } else if (r->aiAggression > 1 && std::fabs(u) < 45 && chase) {
      if (rand01() < 0.65f) {
        const float side = rand01() < 0.5f ? -2.0f : 2.0f;
        r->targetLateral = pl->lateral + side;
      }
    } else {
      r->targetLateral = 13 * rand01() - 6.5f;
    }
    // Runs after the lane choice and overrides it when a stocked stand lies 15 to 110 ahead.
    if (!r->hasPole && spec.items && !onlineRace && rand01() < 0.45f) {
      for (const PoleStand& s : poleStands) {
        if (s.emptyTimer > 0) continue;
        const float ahead = trackDelta(s.s - r->dist);
        if (ahead >= 15 && ahead <= 110) {
          r->targetLateral = 0.93f * s.lateral;
          r->laneTimer = randRange(2, 3);
          break;
        }
      }
    }
  }

  // Overtaking: pull out around a slower rider just ahead (not while a staged shot holds the lane).
  for (const Rider* o : active) {
    if (r->laneHeld) break;
    if (o == r || o->crashed || o->out) continue;
    const float ahead = o->dist - r->dist;
    // Checked on every step, not just when the lane timer runs out, so a slower rider ahead
    // replaces the lane chosen above.
    if (ahead >= 0 && ahead <= 11 && std::fabs(o->lateral - r->lateral) < 1.6f && o->speed < r->speed) {
      r->targetLateral = r->lateral < o->lateral ? r->lateral - 2.6f : r->lateral + 2.6f;
      break;
    }
  }

  r->targetLateral = clampf(r->targetLateral, -7.5f, 7.5f);
  // Sideways speed grows with the distance to the lane and tops out at 4.5, reached 3 away from
  // it.
  const float n = clampf(1.5f * (r->targetLateral - r->lateral), -4.5f, 4.5f);
  r->lateral += n * dt;
  if (r->wobbleTimer > 0) r->lateral += std::sin(8 * realClock + r->dist) * dt * 3 * r->wobbleTimer;
  r->lateral = clampf(r->lateral, -36, 36);

  // Positive heading means decreasing lateral, hence the minus sign. The speed floor of 5 keeps a
  // slow rider from turning sharply.
  r->headingOffset = ease(r->headingOffset, std::atan(clampf(-n / std::max(r->speed, 5.0f), -0.5f, 0.5f)), 5, dt);
  r->dist += r->speed * r->distanceRate() * dt;
  r->lean = ease(r->lean, 0.8f * r->headingOffset + clampf(-0.02f * n, -0.1f, 0.1f), 6, dt);

  // A shove under way lands at the end of its 0.6 s swing.
  r->shoveCooldown -= dt;
  if (r->shoveTimer > 0) {
    r->shoveTimer -= dt;
    r->shoveArmSide = r->shoveSide;
    r->shoveArm = clampf(1 - r->shoveTimer / 0.6f, 0, 1);
    if (r->shoveTimer <= 0) {
      r->shoveArm = 0;
      Rider* t = r->shoveTarget;
      r->shoveTarget = nullptr;
      // The target may have moved during the swing, so reach and side are tested again; one who
      // crossed to the other side is missed.
      const bool lands = t && !t->crashed && !t->out && std::fabs(t->dist - r->dist) <= 3.6f &&
                         std::fabs(t->lateral - r->lateral) <= 3.8f &&
                         signOrZero(t->lateral - r->lateral) == r->shoveSide;
      if (lands && onlineRace) {
        // Online only the server knocks riders down: the player's bike on autopilot reports its shove like the
        // player's own.
        if (r == pl && shoveHook) shoveHook(t, r->shoveSide < 0 ? -1 : 1);
      } else if (lands && crash(t, r->shoveSide)) {
        r->takedowns += 1;
        if (t == pl) {
          if (r->grudge) {
            r->grudge = false;
            banner("Revenge", r->name + " settled the score", 1);
            announce(r->name + " gets revenge!", 0.6f);
          } else {
            banner("Wiped out", r->name + " shoved you", 1);
          }
          flashColour = {1, 0.12f, 0.19f};
          flash = 0.45f;
          feed("", r->name, " took you out");
        } else {
          feed("", r->name, " took out " + t->name);
        }
      }
    }
    // Leaving here while a swing runs, or has just ended, keeps a new shove from starting in the
    // same step.
    return;
  }

  r->shoveArm = std::max(r->shoveArm - 4 * dt, 0.0f);
  if (r->shoveCooldown <= 0 && raceClock > 6 && phase == PhaseRacing) {
    for (Rider* c : active) {
      if (c == r || c->crashed || c->protection > 0 || c->out) continue;
      const float along = std::fabs(c->dist - r->dist);
      const float across = std::fabs(c->lateral - r->lateral);
      if (along > 2.6f || across < 0.6f || across > 3.1f) continue;
      const bool isPlayer = c == pl;
      const float e = r->grudge && isPlayer ? 2.5f : 1.0f;
      const float a = isPlayer ? 0.6f : 0.14f;
      // At aggression 1 the player in reach is shoved at about 0.6 a second, or 1.5 under a
      // grudge, and other riders at 0.14.
      if (rand01() < e * r->aiAggression * dt * a) {
        r->shoveTimer = 0.6f;
        r->shoveTarget = c;
        r->shoveSide = signOrZero(c->lateral - r->lateral);
        r->shoveCooldown = randRange(4, 9);
        break;
      }
    }
  }
}

// Track features under a rider: loops (ride, hit or pass beside), kicker ramps, takeoff, flight and
// landing with the trick score, boost pads, nitro orbs and ice rings.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/rng.h"
#include "sim/race.h"
#include "sim/riding_util.h"
#include "sim/tricks.h"

using namespace riding;

namespace {

// Each step, updateFeatures settles a rider's loop state first, because a rider inside a loop
// skips everything after it. Next come ramps and flight, where takeoff prepares a jump and land
// ends it, then boost pads, and for the player alone the orbs and rings. Rivals use the same
// physics, but plan their tricks at takeoff and are paid a fixed sum on landing, while the
// player's landing is judged from the angles and grabs reached. A crash can end the step at
// several points, so later stages must not assume the rider is still upright.
void hitLoopBanner(Race& race, Rider* r) {
  if (r != race.player) return;
  race.banner("Hit the loop!", "Keep left to ride onto it", 1);
  race.cameraKick = std::max(race.cameraKick, 0.5f);
}

void ringBurst(Race& race, const Ring& ring) {
  const Vec3 c{ring.x, ring.y, ring.z};
  const float R = ring.radius;
  for (int i = 0; i < 90; ++i) {
    ParticleDesc d;
    const float a = kTwoPi * rand01();
    const float rz = rand01(), rp = rand01(), rv = rand01(), rl = rand01(), rs = rand01();
    const Vec3 dir{std::cos(a), std::sin(a), 0.8f * rz - 0.4f};
    const float sp = 3 + 6 * rp;
    d.pos = c + dir * R;
    d.vel = dir * sp + Vec3{0, 3 * rv, 0};
    d.life = 0.6f + 0.7f * rl;
    d.size = 0.3f + 0.3f * rs;
    d.colour = {1.4f, 1.8f, 2.4f};
    d.gravity = -9;
    d.growth = -0.03f;
    d.drag = 0.4f;
    d.additive = true;
    d.alpha = 1;
    race.spawnParticle(d.pos, d.vel, d.life, d.size, d.colour, d.gravity, d.growth, d.drag, d.additive, d.alpha);
  }
  for (int i = 0; i < 40; ++i) {
    ParticleDesc d;
    const float a = kTwoPi * rand01();
    const float rk = rand01(), rz = rand01(), vx = rand01(), vy = rand01(), vz = rand01(), rl = rand01(),
                rs = rand01(), rr = rand01();
    // The radius factor runs from 0.6 to 1.2, so this second wave fills a band on both sides of
    // the rim, while the first starts on it.
    d.pos = c + Vec3{std::cos(a), std::sin(a), rz - 0.5f} * (R * (0.6f + 0.6f * rk));
    d.vel = {4 * vx - 2, 2 * vy, 4 * vz - 2};
    d.life = 0.4f + 0.5f * rl;
    d.size = 0.3f + 0.4f * rs;
    d.colour = {2, 2.4f, 3};
    d.drag = 0.5f;
    d.kind = 5;
    d.rotation = kTwoPi * rr;
    spawnMakingRoom(race, d);
  }
}

}  // namespace

void Race::updateFeatures(Rider* r, float dt) {
  if (!r || r->crashed || r->out) return;
  const bool isPl = r == player;
  // The player's own hands choose the loop by keeping left; when the rival driver rides the player's
  // bike (autopilot, after the finish) it takes loops the way rivals do.
  const bool handSteered = isPl && !autopilot && r->finishTime <= 0;
  const float L = track.lapLength;

  // Loop approach, entry, and passing beside.
  LoopHit hit;
  const bool zone = findLoop(r->dist, hit);
  if (!zone) {
    r->besideLoop = false;
    r->loopBlend = handSteered ? 0.0f : 1.0f;
  } else if (hit.offset < 0) {
    // The player earns the blend by staying between -12.6 and -1 during the 45 m approach; other
    // riders are always drawn in.
    const float target = !handSteered ? 1.0f : (r->lateral > -12.6f && r->lateral < -1) ? 1.0f : 0.0f;
    // Clears any leftover blend in the first metre of the zone, so only this approach counts.
    if (handSteered && hit.offset < -44) r->loopBlend = 0;
    r->loopBlend = ease(r->loopBlend, target, 2.5f, dt);
    r->besideLoop = false;
  } else if (hit.inside && !r->ridingLoop && !r->besideLoop) {
    // Decided once at the entry, since ridingLoop or besideLoop then blocks this branch. A blend
    // of at least half rides the loop, more than 13.2 m out passes beside it, and a protected
    // rider is let on. Anyone else hits it.
    if (r->loopBlend >= 0.5f) {
      r->loopBlend = 1;
    } else if (std::fabs(r->lateral) > 13.2f) {
      r->besideLoop = true;
    } else if (r->protection > 0) {
      r->loopBlend = 1;
    } else {
      r->loopBlend = 1;
      const bool crashed = crash(r, r->lateral > -7 ? 1.0f : -1.0f);
      if (crashed) hitLoopBanner(*this, r);
      return;
    }
  }
  // Passing beside starts beyond 13.2 m but only fails inside 12.6 m, which leaves 0.6 m of drift.
  // A protected rider is held at the edge instead of crashing.
  if (zone && hit.inside && r->besideLoop && std::fabs(r->lateral) < 12.6f) {
    if (r->protection <= 0) {
      r->besideLoop = false;
      const float side = r->lateral > 0 ? -1.0f : r->lateral < 0 ? 1.0f : -0.0f;
      if (crash(r, side)) hitLoopBanner(*this, r);
      return;
    }
    r->lateral = r->lateral < 0 ? -12.6f : 12.6f;
  }

  // Riding the loop.
  if (zone && hit.inside && !r->besideLoop) {
    // Runs on the first step in the loop only, and wipes flight and trick state so that none of it
    // carries over.
    if (!r->ridingLoop) {
      r->ridingLoop = true;
      r->airborne = false;
      r->height = 0;
      r->flipAngle = r->spinAngle = 0;
      r->supermanLevel = r->stoppieLevel = r->wheelieLevel = 0;
    }
    const float th = loopAngle(hit.offset);
    // Gravity along the path: it slows the climb over the first half and gives speed back on the
    // second.
    r->speed = std::max(r->speed - std::sin(th) * 7.84f * dt, 0.0f);
    r->lateral = clampf(r->lateral, -9, 9);
    r->headingOffset *= 0.9f;
    if (th > kPi / 2 && th < 3 * kPi / 2) {
      const float c = std::cos(th);
      // In the upper half, v²/radius must match gravity's pull towards the ground. At the top the
      // radius is 8.5, so a rider needs about 8.66 to stay on.
      if (r->speed * r->speed / (5.5f * c + 14) < -8.82f * c && r->protection <= 0) {
        const float draw = rand01();
        if (crash(r, draw >= 0.5f ? 1.0f : -1.0f) && isPl) banner("Fell off the loop", "Hit it faster", 1);
      }
    }
    // Leaving here also means the boost timers stand still during a loop.
    return;
  }

  if (r->ridingLoop) {
    r->ridingLoop = false;
    if (isPl)
      addPoints(r, 600, "Loop the loop");
    else
      r->points += 600;
  }

  // Ramp sides: the rider is kept off the ramp's flank.
  const float absLat = std::fabs(r->lateral);
  // Applies only where the ramp is over 0.5 m high. Riders between 9.25 and 9.7 m out would be
  // beside its edge, so they are moved out to 9.7.
  if (kickerHeight(r->dist) > 0.5f && !r->airborne && r->height < 0.3f && absLat > 9.25f && absLat < 9.7f) {
    r->lateral = r->lateral < 0 ? -9.7f : 9.7f;
    if (isPl) r->headingOffset *= 0.5f;
  }

  float ground = 0, slope = 0;
  if (std::fabs(r->lateral) <= 9.25f) {
    ground = kickerHeight(r->dist);
    for (const Kicker& k : track.kickers) {
      const float d = wrapForward(r->dist - k.sExt, L);
      if (d >= 0 && d <= k.length) {
        // The derivative of the ramp height: 0.2 at the lip of a 5 m ramp 50 m long.
        slope = 2 * k.height * d / (k.length * k.length);
        break;
      }
    }
  }

  if (!r->airborne) {
    // Height still holds the last step's ramp height, so past the lip it stands well above the
    // ground. The slope is already 0 by now, which is why the climb rate saved on the ramp is
    // used: 60 on a slope of 0.2 launches at 12. At a speed of 8 or less the rider just drops to
    // the road.
    if (r->height - ground > 0.25f && r->speed > 8) {
      r->airborne = true;
      r->vertSpeed = r->groundClimb;
      r->airTime = 0;
      takeoff(r);
    } else {
      r->height = ground;
      r->groundClimb = r->speed * slope;
      r->groundSlope = slope;
      if (slope != 0) r->speed = std::max(r->speed - slope * 9.81f / std::sqrt(slope * slope + 1) * dt, 0.0f);
    }
  }
  // Not an else branch: a rider who has just taken off already moves through the air in this step.
  if (r->airborne) {
    r->airTime += dt;
    r->vertSpeed -= 9.81f * dt;
    r->height += r->vertSpeed * dt;
    if (r->height <= ground) {
      r->height = ground;
      r->airborne = false;
      r->groundSlope = slope;
      land(r);
    }
  }
  // land() can end in a crash, and a fallen rider must not collect pads, orbs or rings.
  if (r->crashed) return;

  if (r->boostCooldown > 0) r->boostCooldown -= dt;
  if (r->boostTimer > 0) r->boostTimer -= dt;

  if (!r->airborne && r->boostCooldown <= 0) {
    for (const BoostPad& pad : track.boostPads) {
      const float d = wrapForward(pad.sExt - r->dist, L);
      // Testing both ends of the wrapped distance covers 4 m before and after the pad, even across
      // the lap line. The one-second cooldown keeps a pad from paying again on the next step.
      if ((d < 4 || d > L - 4) && std::fabs(pad.lateral - r->lateral) < 2.3f) {
        r->boostCooldown = 1;
        r->boostTimer = 1.6f;
        r->speed = std::min(r->speed + 16, 108.0f);
        if (isPl) {
          sfx(*this, SfxBoostPad, 1, 1, 0.04f);
          flashColour = {0.25f, 0.9f, 1};
          flash = 0.18f;
          popup("Boost pad", 0);
          shakePad(0.2f, 0.6f);
        }
        break;
      }
    }
  }

  if (!isPl) return;

  for (NitroOrb& o : track.nitroOrbs) {
    if (o.respawnTimer > 0) continue;
    const float d = wrapForward(o.sExt - r->dist, L);
    if (!((d < 2.5f || d > L - 2.5f) && std::fabs(o.lateral - r->lateral) < 1.7f && r->height < 2.5f)) continue;
    o.respawnTimer = 12;
    nitro = std::min(nitro + 0.25f, 1.0f);
    addPoints(r, 50, "Nitro orb");
    // Orbs taken within 2.5 s of each other climb a scale of semitones: the third in a row uses
    // entry 4, a pitch factor of 2^(4/12), about 1.26. After eight notes the scale starts again.
    orbChain = realClock - orbChainTime < 2.5f ? orbChain + 1 : 0;
    orbChainTime = realClock;
    static const int kScale[8] = {0, 2, 4, 7, 9, 12, 14, 16};
    sfx(*this, SfxNitroOrb, 1, std::exp2(static_cast<float>(kScale[orbChain % 8]) / 12.0f), 0);
  }

  for (const Ring& ring : track.rings) {
    if (ring.kicker < 0 || ring.kicker >= static_cast<int32_t>(track.kickers.size()) || !(L > 0)) continue;
    const Kicker& k = track.kickers[ring.kicker];
    // Moves the ring into the rider's current lap, since dist keeps growing over laps. The next
    // test covers the whole stretch travelled this step, so a fast rider cannot jump over the ring
    // between two steps.
    const float at = std::floor(r->dist / L) * L + k.ringS;
    if (!(r->dist - dt * r->speed < at && at <= r->dist)) continue;
    if (std::fabs(r->height - k.ringHeight) >= ring.radius - 0.6f || std::fabs(r->lateral) >= ring.radius - 0.6f)
      continue;
    nitro = std::min(nitro + 0.3f, 1.0f);
    addPoints(r, 500, "Ice ring");
    sfx(*this, SfxIceRing, 1, 1, 0.02f);
    flashColour = {0.55f, 0.85f, 1};
    flash = 0.22f;
    ringBurst(*this, ring);
  }
}

void Race::takeoff(Rider* r) {
  r->takeoffDist = r->dist;
  r->flipAngle = r->spinAngle = r->flipRate = r->spinRate = 0;
  r->supermanLevel = r->supermanTime = 0;
  r->stoppieLevel = r->wheelieLevel = 0;
  r->grabIndex = 0;
  r->grabLevel = 0;
  std::fill(std::begin(r->grabTime), std::end(r->grabTime), 0.0f);
  r->planGrab = 0;
  // The positive root of height + v·t - 4.905·t² = 0, landing on flat road: v = 12 from 5 m gives
  // about 2.8 s.
  r->airTimePredicted = (r->vertSpeed + std::sqrt(std::max(r->vertSpeed * r->vertSpeed + 19.62f * r->height, 0.0f))) / 9.81f;

  if (r == player) {
    const RaceInputs& in = input;
    const float axis = in.steerAxis;
    // Stores which controls are already held at the lip. A positive steering axis counts as left.
    r->airLatch[0] = in.throttle;
    r->airLatch[1] = in.brake;
    r->airLatch[2] = in.steerLeft || axis > 0.5f;
    r->airLatch[3] = in.steerRight || axis < -0.5f;
    r->airLatch[4] = in.superman;
    r->airLatch[5] = in.shoveLeft;
    r->airLatch[6] = in.shoveRight;
    r->airLatch[7] = in.cancan;
    popup("Air!", 0);
    return;
  }

  // One draw picks the plan: 35% flip, 20% spin, 20% superman, 13% flip with spin, and 12%
  // nothing.
  const float draw = rand01();
  r->planTrick = draw < 0.88f;
  r->planFlips = r->planSpins = r->planSuperman = 0;
  if (draw < 0.35f) {
    r->planFlips = 1;
  } else if (draw < 0.55f) {
    r->planSpins = 1;
  } else if (draw < 0.75f) {
    r->planSuperman = 1;
  } else if (draw < 0.88f) {
    r->planFlips = 1;
    r->planSpins = 1;
  }
  if (r->planTrick && r->personality == 3 && rand01() < 0.5f) r->planFlips = 2;
  if (r->planTrick && !r->planSuperman && rand01() < 0.45f) r->planGrab = static_cast<int32_t>(gameRng()() % 3) + 1;
  // A jump too short for a trick cancels the plan. Clearing planTrick is enough for land() to pay
  // nothing, even though the flip and spin counts stay set.
  if (r->airTimePredicted < 1.1f) {
    r->planTrick = false;
    r->planGrab = 0;
  }
}

void Race::land(Rider* r) {
  const float v = std::fabs(r->vertSpeed);
  r->frontSpringVel += v * 0.09f;
  r->rearSpringVel += v * 0.07f;
  r->climbValid = false;
  // Impacts up to 7 cost no speed, 12 costs 3%, and the loss stops at 8% from about 20.3.
  r->speed *= 1 - clampf((v - 7) * 0.006f, 0, 0.08f);

  const Vec3 at = trackWorld(r->dist, loopPathLateral(r->dist, r->lateral, r->loopBlend), 0);
  for (int i = 0; i < 14; ++i) {
    ParticleDesc d;
    const float px = rand01(), pz = rand01(), vx = rand01(), vz = rand01(), vu = rand01(), rr = rand01();
    d.pos = {at.x + 2 * px - 1, 0.3f, at.z + 2 * pz - 1};
    d.vel = {6 * vx - 3, 0.5f + 1.5f * vu, 6 * vz - 3};
    d.life = 1;
    d.size = 1.8f;
    d.growth = 2.5f;
    d.drag = 2;
    d.alpha = 0.5f;
    d.colour = {0.35f, 0.26f, 0.2f};
    d.rotation = kTwoPi * rr;
    spawnMakingRoom(*this, d);
  }

  if (r != player) {
    // Only personality 3 can fail a planned trick, 12% of the time; it then gets no points and
    // crashes.
    const bool bail = r->personality == 3 && r->planTrick && rand01() < 0.12f;
    if (r->planTrick && !bail) r->points += r->planGrab ? 1700 : 1200;
    r->flipAngle = r->spinAngle = 0;
    r->supermanLevel = 0;
    r->planTrick = false;
    r->grabIndex = 0;
    r->grabLevel = 0;
    if (bail) {
      const float side = rand01();
      if (crash(r, side >= 0.5f ? 1.0f : -1.0f)) feed("", r->name, " overcooked it");
    }
    return;
  }

  cameraKick = std::max(cameraKick, clampf(v / 30, 0.1f, 0.5f));
  shakePad(clampf(0.04f * v, 0.15f, 0.8f), clampf(0.025f * v, 0.05f, 0.4f));
  sfx(*this, SfxLand, 1.1f * clampf(v / 22, 0.15f, 0.9f), 1, 0.1f);

  // Copied before the rider's angles are reset below, since both the judging and the side of a
  // bail need the values from the moment of landing.
  TrickLanding l;
  l.flipAngle = r->flipAngle;
  l.spinAngle = r->spinAngle;
  l.supermanLevel = r->supermanLevel;
  l.supermanTime = r->supermanTime;
  l.grabLevel = r->grabLevel;
  std::copy(std::begin(r->grabTime), std::end(r->grabTime), std::begin(l.grabTime));
  l.airTime = r->airTime;
  l.assist = settings.assist;
  TrickScore score = judgeLanding(l);

  r->flipAngle = r->spinAngle = 0;
  r->supermanLevel = 0;
  r->grabIndex = 0;
  r->grabLevel = 0;
  // A bail loses the whole combo, not just this trick.
  if (!score.clean) {
    comboCount = 0;
    comboTimer = 0;
    crash(r, wrapAngle(l.spinAngle) > 0 ? -1.0f : 1.0f);
    crashBanner("Bailed!", score.grabBail ? "Let go of the grab before landing" : "Land it straight");
    return;
  }

  applyCombo(score, comboCount, comboTimer);
  lastLandTime = realClock;
  addPoints(r, score.points, score.text);
  if (score.tricks >= 1) {
    // 900 points refill 0.3 of the nitro; from 1500 points the gain stays at 0.5.
    nitro = std::min(nitro + std::min(static_cast<float>(score.points) / 3000, 0.5f), 1.0f);
    sfx(*this, SfxTrick, 1, 1, 0.02f);
    if (score.points >= 2500) {
      static const char* const lines[3] = {"Look at the height on that!", "Unreal trick! The crowd loves it!",
                                           "That's a highlight reel jump!"};
      announce(lines[gameRng()() % 3], 1);
    }
  }
}

// Player control: the held controls become speed, yaw, wheelies and stoppies on the ground, and
// flips, spins, grabs and the superman in the air.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/rng.h"
#include "sim/race.h"
#include "sim/riding_util.h"

using namespace riding;

namespace {

// Advances the player's rider by one step of dt from the held controls. An airborne rider takes
// its own branch, which turns flips, spins and grabs, leaves speed and yaw as they were, and
// returns early. On the ground the order is wheelie and stoppie, steering, speed, yaw, position,
// then particles and eased display levels. Each stage uses what the earlier ones have just stored:
// yaw reads this step's speed, and position reads this step's yaw. Smoothed steering and the nitro
// reserve live on the race, while most other state lives on the rider.
enum Latch { LatchThrottle, LatchBrake, LatchLeft, LatchRight, LatchSuperman, LatchGrab1, LatchGrab2, LatchGrab3 };

// A control held through the lip stays dead in the air until it is let go and pressed again.
bool latched(Rider& r, int latch, bool held) {
  // Releasing is the one thing that clears a latch here, so this has to run for each control on
  // every airborne step or a release goes unnoticed.
  if (!held) {
    r.airLatch[latch] = false;
    return false;
  }
  return !r.airLatch[latch];
}

// 0.55 rad is about 31.5 degrees off the track direction, where the forward share of the speed is
// still cos 0.55, about 0.85.
float clampYaw(float v) { return clampf(v, -0.55f, 0.55f); }

}  // namespace

std::string Race::boundKeyName(int action) const {
  if (action < 0 || action >= kActionCount) return "-";
  // The second binding counts only when the first is 0.
  const int code = settings.key[action][0] ? settings.key[action][0] : settings.key[action][1];
  return keyName(code);
}

void Race::updatePlayer(float dt) {
  Rider* p = player;
  if (!p || p->crashed || p->out) return;
  const RaceInputs& in = input;
  const float axis = in.steerAxis;
  const bool leftHeld = in.steerLeft || axis > 0.5f;
  const bool rightHeld = in.steerRight || axis < -0.5f;
  // Up to half deflection the axis is doubled, so 0.3 steers 0.6. Past half it counts as a held
  // key, so full steering is reached without a jump. The clamp below matters when a key and the
  // axis add up.
  const float analog = std::fabs(axis) <= 0.5f ? 2 * axis : 0.0f;
  const float steerInput = clampf((leftHeld ? 1.0f : 0.0f) - (rightHeld ? 1.0f : 0.0f) + analog, -1, 1);
  const float trickRate = p->bike ? p->bike->trickRate : 1.0f;

  if (p->airborne) {
    const bool thr = latched(*p, LatchThrottle, in.throttle);
    const bool brk = latched(*p, LatchBrake, in.brake);
    const bool left = latched(*p, LatchLeft, leftHeld);
    const bool right = latched(*p, LatchRight, rightHeld);
    const bool sup = latched(*p, LatchSuperman, in.superman);

    const float pitchIn = (brk ? 1.0f : 0.0f) - (thr ? 1.0f : 0.0f);
    const float spinIn = (left ? 1.0f : 0.0f) - (right ? 1.0f : 0.0f);
    // Capping the blend at 1 makes a long step land on the target rate instead of overshooting it.
    const float k = std::min(8 * dt, 1.0f);
    // At a trick rate of 1 the full 5.4 rad/s turns one flip in about 1.16 s, and the spin's 6
    // rad/s takes about 1.05 s.
    p->flipRate += (pitchIn * trickRate * 5.4f - p->flipRate) * k;
    p->spinRate += (spinIn * trickRate * 6.0f - p->spinRate) * k;
    p->flipAngle += p->flipRate * dt;
    p->spinAngle += p->spinRate * dt;

    // Near landing, with no live pitch or spin input, both angles are pulled to the nearest whole
    // turn: 5.5 rad goes on to 6.28, while 2.8 rad falls back to 0. A control that is still
    // latched counts as no input.
    if (settings.assist && p->airTimePredicted - p->airTime < 0.4f && pitchIn == 0 && spinIn == 0) {
      const float ka = std::min(7 * dt, 1.0f);
      const float flipGoal = std::round(p->flipAngle / kTwoPi) * kTwoPi;
      const float spinGoal = std::round(p->spinAngle / kTwoPi) * kTwoPi;
      p->flipAngle += (flipGoal - p->flipAngle) * ka;
      p->spinAngle += (spinGoal - p->spinAngle) * ka;
      p->flipRate *= 0.8f;
      p->spinRate *= 0.8f;
    }

    p->supermanLevel = ease(p->supermanLevel, sup ? 1.0f : 0.0f, 7, dt);
    if (p->supermanLevel > 0.6f) p->supermanTime += dt;

    // All three are evaluated before one is chosen, so a release is seen even for a grab that
    // loses the priority order.
    const bool g1 = latched(*p, LatchGrab1, in.shoveLeft);
    const bool g2 = latched(*p, LatchGrab2, in.shoveRight);
    const bool g3 = latched(*p, LatchGrab3, in.cancan);
    const int request = g1 ? 1 : g2 ? 2 : g3 ? 3 : 0;
    float target = 0;
    // A different grab must wait until the old one has eased below 0.15. Switching from 1 to 2 at
    // level 0.8 leaves the target at 0 first, and only then does the index change.
    if (request != 0 && (p->grabIndex == 0 || p->grabIndex == request || p->grabLevel < 0.15f)) {
      p->grabIndex = request;
      target = 1;
    }
    p->grabLevel = ease(p->grabLevel, target, 8, dt);
    if (p->grabIndex != 0 && p->grabLevel > 0.6f) p->grabTime[p->grabIndex] += dt;
    // The index outlives the request so the pose can fade out as the grab it belongs to.
    if (request == 0 && p->grabLevel < 0.02f) p->grabIndex = 0;

    const float psi = p->headingOffset;
    p->dist += std::cos(psi) * p->speed * dt;
    p->lateral = clampf(p->lateral - std::sin(psi) * p->speed * dt, -36, 36);

    steer *= 0.9f;
    p->lean *= 0.9f;
    // Clearing this in the air means nitro still held after landing counts as a fresh start and
    // plays its sound again.
    p->nitroOn = false;
    p->slipstream = false;
    p->throttleLevel = ease(p->throttleLevel, in.throttle ? 1.0f : 0.0f, 10, dt);
    p->brakeLevel -= p->brakeLevel * std::min(10 * dt, 1.0f);
    return;
  }

  // Wheelie: the lift creeps up under throttle until the bike loops out, unless brake dabs it down.
  if (in.wheelie && p->speed > 8) {
    p->wheelieLevel = ease(p->wheelieLevel, 1, 3, dt);
    // With throttle and brake together the lift falls by 0.325 a second, so a dab wins over the
    // throttle.
    p->wheelieLift += (in.throttle ? 0.075f : 0.012f) * dt;
    if (in.brake) p->wheelieLift -= 0.4f * dt;
  } else {
    p->wheelieLevel = ease(p->wheelieLevel, 0, 6, dt);
    p->wheelieLift -= 0.8f * dt;
  }
  p->wheelieLift = std::max(p->wheelieLift, 0.0f);

  // At full level this trips once the lift passes 0.48, about 6.4 s of throttle from zero.
  // Protection delays the crash but does not stop the lift from growing.
  if ((p->wheelieLift + 0.5f) * p->wheelieLevel > 0.98f && p->protection <= 0) {
    p->wheelieLift = 0;
    // Zeroed before the crash so a looped-out wheelie is not paid out later.
    p->wheelieTime = 0;
    const float r = rand01();
    crash(p, r >= 0.5f ? 1.0f : -1.0f);
    crashBanner("Looped out!", "Dab " + boundKeyName(ActBrake) + " to hold the wheelie down");
    return;
  }

  if (p->wheelieLevel > 0.6f) {
    p->wheelieTime += dt;
  } else if (p->wheelieTime > 0) {
    // Points are paid when the level drops back to 0.6 or less: 1.5 s earns 270, and 0.6 s or
    // shorter earns nothing.
    if (p->wheelieTime > 0.6f) {
      char text[48];
      std::snprintf(text, sizeof text, "Wheelie %.1fs", p->wheelieTime);
      addPoints(p, static_cast<int32_t>(std::lround(p->wheelieTime * 180)), text);
    }
    p->wheelieTime = 0;
  }

  const bool stoppie = in.superman && in.brake && p->speed > 12 && !in.wheelie;
  p->stoppieLevel = ease(p->stoppieLevel, stoppie ? 1.0f : 0.0f, stoppie ? 4.0f : 7.0f, dt);
  if (p->stoppieLevel > 0.6f) {
    p->stoppieTime += dt;
  } else if (p->stoppieTime > 0) {
    if (p->stoppieTime > 0.4f) addPoints(p, static_cast<int32_t>(std::lround(p->stoppieTime * 260)), "Stoppie");
    p->stoppieTime = 0;
  }

  const float absLat = std::fabs(p->lateral);
  // Where the kicker has height, the road edge reaches 0.05 further out, to 9.25.
  const bool offRoad = absLat > 9.2f && !(absLat <= 9.25f && kickerHeight(p->dist) > 0);
  steer = ease(steer, steerInput, offRoad ? 4.2f : 7.0f, dt);

  // Decided once, before the reserve is drained, so the speed cap, thrust, drain and sound agree
  // within the step.
  const bool nitroOn = in.nitro && nitro > 0.02f && in.throttle && p->empTimer <= 0;
  const float kappa = trackSample(groundDistance(p->dist)).curvature;
  const bool onEdge = absLat > 9;

  bool slip = false;
  for (const Rider* o : active) {
    if (o == p || o->crashed || o->out) continue;
    const float ahead = o->dist - p->dist;
    if (ahead > 3 && ahead < 30 && std::fabs(o->lateral - p->lateral) < 1.7f) {
      slip = true;
      break;
    }
  }

  const float top = p->bike ? p->bike->topSpeed : 77.0f;
  const float accel = p->bike ? p->bike->accel : 26.0f;
  float cap = top;
  if (nitroOn) cap += 20;
  if (slip) cap += 5;
  if (p->boostTimer > 0) cap += 22;
  if (p->empTimer > 0) cap -= 8;

  float v = p->speed;
  if (in.throttle && !in.brake) {
    // Thrust fades linearly to zero at the cap: with accel 26 and a cap of 77, a speed of 38.5
    // gains 13 a second.
    v += ((1 - v / cap) * (accel + (nitroOn ? 20.0f : 0.0f)) + (slip ? 3.0f : 0.0f)) * dt;
  } else {
    v -= (0.00075f * v * v + 1.4f) * dt;
    if (in.brake) v -= 16 * dt;
  }
  // When a bonus ends, the excess bleeds off instead of snapping: 20 over the cap loses speed at
  // 32 a second at first.
  if (v > cap) v -= (v - cap) * 1.6f * dt;
  p->speed = std::max(v, 0.0f);

  if (nitroOn)
    nitro = std::max(nitro - 0.3f * dt, 0.0f);
  else
    nitro = std::min(nitro + (slip ? 0.09f : 0.025f) * dt, 1.0f);

  const float handling = p->bike ? p->bike->handling : 1.0f;
  const float gripT = offRoad ? 0.56f : 0.7f, gripO = offRoad ? 0.92f : 1.15f;
  float psi = p->headingOffset;
  // Yaw is relative to the track, so the curvature term turns the road away under the bike and
  // steering has to cancel it. On the road at speed 40 with handling 1, full steer gives 0.5 * 0.7
  // + 1.15 = 1.5 rad/s. Below speed 6 the turn fades out, so a standing bike cannot pivot.
  psi += ((1 - std::min(0.0125f * p->speed, 1.0f)) * gripT + gripO) * handling * std::min(p->speed / 6, 1.0f) * dt *
             steer -
         p->speed * kappa * dt;
  // Without steering, yaw decays back toward the track direction.
  psi -= std::min(1.6f * dt, 1.0f) * psi;
  psi = clampYaw(psi);

  if (offRoad && p->speed > 8) {
    const float w = std::min(0.02f * p->speed, 1.0f);
    const float T = realClock;
    psi += (0.25f * std::sin(5.3f * T + 0.37f * p->dist) + 0.125f * std::sin(1.3f * p->dist + 11.7f * T)) * dt * w;
    // Multiplying by the absolute value squares the steering but keeps its sign.
    psi += std::fabs(steer) * steer * 0.2f * w * dt;
    psi = clampYaw(psi);
  }
  if (p->wobbleTimer > 0) psi = clampYaw(psi + std::sin(9 * realClock) * dt * 1.4f * p->wobbleTimer);
  p->headingOffset = psi;

  p->dist += p->speed * std::cos(psi) * p->distanceRate() * dt;
  p->lateral -= std::sin(psi) * p->speed * dt;
  if (std::fabs(p->lateral) > 36) {
    p->lateral = p->lateral > 0 ? 36.0f : -36.0f;
    p->speed *= 0.97f;
    p->headingOffset *= 0.5f;
  }

  // Spray, edge puffs and brake smoke.
  const float h = headingAt(p->dist);
  if (offRoad && p->speed > 6) {
    const float f = std::min(p->speed / 45, 1.0f);
    for (int t = 0; t < 2; ++t) {
      // The chance scales with dt, so the spray rate hardly depends on step length until the
      // chance reaches 1.
      if (rand01() >= 70 * dt * f) continue;
      ParticleDesc d;
      const float rl = rand01(), rs = rand01(), rx = rand01(), rz = rand01(), ru = rand01(), rlife = rand01(),
                  rsize = rand01();
      d.pos = trackWorld(p->dist - 0.8f, p->lateral + 0.3f * rl - 0.15f, 0.12f);
      const float k = (0.06f + 0.1f * rs) * p->speed;
      d.vel = {k * std::sin(h + psi) + 2.8f * rx - 1.4f + 2 * steer, (0.8f + 1.8f * ru) * (f + 0.5f),
               k * std::cos(h + psi) + 2.8f * rz - 1.4f};
      d.life = 0.55f + 0.5f * rlife;
      d.size = 0.6f + 0.7f * rsize;
      d.colour = {0.92f, 0.95f, 1};
      d.gravity = -0.25f;
      d.growth = 1.4f;
      d.drag = 1.2f;
      d.alpha = 0.45f;
      spawnParticle(d.pos, d.vel, d.life, d.size, d.colour, d.gravity, d.growth, d.drag, d.additive, d.alpha);
    }
  }
  if (onEdge && p->speed > 20 && !offRoad) {
    // Taking the maximum keeps a stronger kick already under way.
    cameraKick = std::max(cameraKick, 0.06f);
    if (rand01() < 30 * dt) {
      ParticleDesc d;
      const float rx = rand01(), rz = rand01(), ru = rand01();
      d.pos = trackWorld(p->dist - 0.7f, p->lateral, 0.3f);
      d.vel = {4 * rx - 2, 0.5f + 1.5f * ru, 4 * rz - 2};
      d.life = 1;
      d.size = 1.8f;
      d.colour = {0.9f, 0.93f, 1};
      d.growth = 2;
      d.drag = 1.5f;
      d.alpha = 0.5f;
      spawnParticle(d.pos, d.vel, d.life, d.size, d.colour, d.gravity, d.growth, d.drag, d.additive, d.alpha);
    }
  }
  if (in.brake && p->speed > 30 && rand01() < 20 * dt) {
    ParticleDesc d;
    const float rx = rand01(), rz = rand01(), ru = rand01();
    d.pos = trackWorld(p->dist - 0.7f, p->lateral, 0.2f);
    d.vel = {rx - 0.5f, 0.3f + 0.7f * ru, rz - 0.5f};
    d.life = 0.9f;
    d.size = 0.8f;
    d.colour = {0.25f, 0.24f, 0.25f};
    d.gravity = -0.2f;
    d.growth = 1.6f;
    d.drag = 1;
    d.alpha = 0.5f;
    spawnParticle(d.pos, d.vel, d.life, d.size, d.colour, d.gravity, d.growth, d.drag, d.additive, d.alpha);
  }

  // Compares with the previous step's flag, so it must run before the flag is overwritten.
  if (nitroOn && !p->nitroOn) sfx(*this, SfxNitroFire, 1, 1, 0.05f);
  p->nitroOn = nitroOn;
  p->slipstream = slip;

  p->throttleLevel = ease(p->throttleLevel, in.throttle && !in.brake ? 1.0f : 0.0f, 10, dt);
  p->brakeLevel = ease(p->brakeLevel, in.brake ? 1.0f : 0.0f, 12, dt);
  p->lean = ease(p->lean, (0.42f - 0.35f * clampf(p->speed / 70, 0, 1)) * steer - 0.25f * psi, 8, dt);
}

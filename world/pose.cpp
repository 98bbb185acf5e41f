// Rider pose animation: places the rig on the track or a loop, rolls, pitches and pivots it, runs the fork and
// swing-arm springs, and animates wheels, bars, lights, dashboard and (near the camera) the rider's body.
#include "world/pose.h"

#include <algorithm>
#include <cmath>

#include "sim/poles.h"
#include "sim/race.h"
#include "sim/track.h"

namespace {

constexpr float kPi = 3.14159265358979f;
const Vec3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

Quat q(const Vec3& axis, float a) { return Quat::axisAngle(axis, a); }
Quat conj(const Quat& r) { return {-r.x, -r.y, -r.z, r.w}; }
// The negated test also catches a NaN length, so a degenerate quaternion gives the default one
// instead of dividing by nothing.
Quat normalizeQ(const Quat& r) {
  const float l = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
  if (!(l > 1e-12f)) return {};
  return {r.x / l, r.y / l, r.z / l, r.w / l};
}
// Share of the remaining gap closed in one step. Rate 10 at dt 1/60 closes 0.167 of it; the cap at
// 1 makes a long frame land on the target instead of passing it.
float ease(float rate, float dt) { return std::min(rate * dt, 1.0f); }
// Nodes the model lacks have index -1, so callers test each index here before touching the local
// arrays.
bool valid(const RiderRig& rig, int n) { return rig.tpl && n >= 0 && n < int(rig.localT.size()); }

// Rotation of a proper orthonormal basis given by its columns.
Quat basisQuat(const Vec3& c0, const Vec3& c1, const Vec3& c2) {
  Mat4 m;
  m[0] = c0.x, m[1] = c0.y, m[2] = c0.z;
  m[4] = c1.x, m[5] = c1.y, m[6] = c1.z;
  m[8] = c2.x, m[9] = c2.y, m[10] = c2.z;
  return m.toQuat();
}

}  // namespace

// Updates the speed first and moves x with the new speed (semi-implicit Euler). The upper stop
// kills all speed, while the lower stop removes only the downward part. `peak` is only ever
// raised, so several springs can share one.
void springStep(float& x, float& v, float target, float bump, float lo, float hi, float k, float c, float h,
                float& peak) {
  v += ((target + bump - x) * k - v * c) * h;
  x += v * h;
  if (x > hi) {
    if (v > 0.6f) peak = std::max(peak, v);
    x = hi;
    v = 0;
  }
  if (x < lo) {
    x = lo;
    v = std::max(v, 0.0f);
  }
}

// Writes local transforms only; the world matrices follow when animateRider calls updateWorld, so
// this must run first in a frame.
void Race::placeRider(Rider* r, float dt) {
  RiderRig& rig = r->rig;
  if (!rig.tpl) return;
  const RigTemplate& t = *rig.tpl;
  LoopHit hit;
  if (!track.x.empty() && findLoop(r->dist, hit) && hit.inside && !r->besideLoop) {
    const float th = loopAngle(hit.offset);
    const TrackSample s = trackSample(hit.loop ? hit.loop->s : groundDistance(r->dist - hit.offset));
    const float h = s.heading;
    // Slides the bike across the loop as it goes round: -7 at angle 0, 0 at the top (π), +7 at 2π,
    // plus 45% of the rider's lateral offset.
    const float A = 0.45f * r->lateral + th * 7 / kPi - 7;
    const Vec3 base{s.x + std::cos(h) * A, 0, s.z - std::sin(h) * A};
    const Vec3 fwd{-std::sin(h), 0, -std::cos(h)};
    rig.localT[t.root] = base + fwd * loopForward(th) + Vec3{0, loopHeight(th) + 0.06f, 0};
    const float st = std::sin(th), ct = std::cos(th), sh = std::sin(h), ch = std::cos(h);
    // Columns are the bike's right, up and back. At angle π/2 back points straight down, so the
    // nose points up; at π the up column is (0,-1,0) and the bike hangs upside down.
    rig.localR[t.root] = basisQuat({ch, 0, -sh}, {st * sh, ct, st * ch}, {ct * sh, -st, ct * ch});
    // The basis already holds the climb angle, so pitch restarts from zero. Clearing yawValid
    // stops the first frame after the loop from deriving a turn rate from an old yaw.
    r->pitch = 0;
    r->placedOnLoop = true;
    r->yawValid = false;
    r->roll -= r->roll * ease(6, dt);
  } else {
    r->placedOnLoop = false;
    float yaw = r->headingOffset, x = 0, z = 0;
    if (!track.x.empty()) {
      yaw += trackSample(groundDistance(r->dist)).heading;
      const float w = loopPathLateral(r->dist, r->lateral, r->besideLoop ? 0.0f : r->loopBlend);
      const TrackLatPoint& p = trackPointExt(r->dist, w);
      x = p.x;
      z = p.z;
    }
    // In the air the nose follows 85% of the flight angle: 10 up at speed 20 gives 0.85 x 0.464 =
    // 0.39 rad. The floor of 1 on speed keeps a nearly stopped bike from pointing straight up or
    // down.
    const float pitchTarget = r->airborne ? 0.85f * std::atan2(r->vertSpeed, std::max(r->speed, 1.0f))
                                          : std::atan(r->groundSlope);
    r->pitch += (pitchTarget - r->pitch) * ease(10, dt);
    rig.localT[t.root] = {x, r->height, z};
    rig.localR[t.root] = q(Y, yaw) * q(X, r->pitch);
    // wrapAngle keeps a heading that crosses ±π from reading as almost a full turn; a tiny dt
    // would blow up the division, so it gives rate 0.
    const float rate = dt > 1e-4f && r->yawValid ? wrapAngle(yaw - r->prevYaw) / dt : 0.0f;
    r->yawValid = true;
    r->prevYaw = yaw;
    r->yawRate += (std::clamp(rate, -3.0f, 3.0f) - r->yawRate) * ease(8, dt);
    // Lean of a balanced turn, atan(turn rate x speed / 9.81). At 0.5 rad/s and 20 m/s that is
    // atan(1.02) = 0.8 rad; the clamp stops at about 60°.
    const float rollTarget =
        r->airborne ? 0.0f : std::clamp(std::atan(r->yawRate * r->speed * 0.101936795f), -1.05f, 1.05f);
    r->roll += (rollTarget - r->roll) * ease(7, dt);
  }
  rig.localR[t.tilt] = q(Z, r->roll);
  rig.localR[t.spin] = q(Y, r->spinAngle);

  // Pivot height e and offset f for the pitch rotation d. A wheelie turns about the rear wheel's
  // ground contact (+z is the rear), a stoppie about the front one, and a flip about a point 0.8
  // up.
  float e = 0.8f, f = 0, d = 0;
  if (r->airborne) {
    d = r->flipAngle;
  } else if (r->wheelieLevel > 0.01f) {
    e = 0, f = 0.7f, d = (r->wheelieLift + 0.5f) * r->wheelieLevel;
  } else if (r->stoppieLevel > 0.01f) {
    e = 0, f = -0.74f, d = -0.38f * r->stoppieLevel;
  }
  rig.localT[t.pitch] = {0, e, f};
  // Undoes the pivot offset, so with d at 0 the bike stays exactly where the root puts it.
  rig.localT[t.inner] = {0, -e, -f};
  rig.localR[t.pitch] = q(X, d);

  // While protected, riders other than the player blink, shown and hidden for 0.09 s in turn.
  rig.visible = r->protection <= 0 || r->isPlayer || (int64_t(std::floor(realClock * 11.111112f)) % 2 == 0);
  updateSprings(*this, r, dt);
}

void Race::placeInGarageBay(Rider* r) {
  // With dt 0 nothing is eased, but the pivot nodes and visibility are still set; the root and
  // tilt are then replaced below.
  placeRider(r, 0);
  RiderRig& rig = r->rig;
  if (!rig.tpl) return;
  const RigTemplate& t = *rig.tpl;
  // The bay is built at the origin; the bike leans 3.15° on its stand with the bars turned a little.
  rig.localT[t.root] = {};
  rig.localR[t.root] = {};
  rig.localR[t.tilt] = {0, 0, -0.027496533f, 0.9996219f};
  r->lean = 0.12f;  // the handlebar follows the lean when the rider is animated
}

void updateSprings(Race& race, Rider* r, float dt) {
  RiderRig& rig = r->rig;
  if (!valid(rig, rig.forkSlide)) return;
  const RigTemplate& t = *rig.tpl;
  // A crash puts the suspension back to rest and clears its speeds, so no old compression carries
  // over into the next ride.
  if (r->crashed) {
    r->frontSpring = r->rearSpring = r->frontSpringVel = r->rearSpringVel = 0;
    rig.localT[rig.forkSlide] = rig.restT[rig.forkSlide];
    if (valid(rig, rig.swing)) rig.localR[rig.swing] = rig.restR[rig.swing];
    rig.localT[t.model] = {};
    rig.localR[t.model] = {};
    return;
  }
  if (!(dt > 0)) return;
  // The spring step is explicit and diverges once 620·h² + 72·h exceeds 4. At 1/30 s the sum is
  // 3.1, at 1/20 s it would be 5.1, so long frames are cut short here.
  const float h = std::min(dt, 1.0f / 30);

  // A negative prevSpeed means there is no earlier speed to compare with, so the acceleration is
  // taken as 0.
  const float a = r->prevSpeed >= 0 ? std::clamp((r->speed - r->prevSpeed) / h, -40.0f, 40.0f) : 0.0f;
  r->prevSpeed = r->speed;
  r->accelSmooth += (a - r->accelSmooth) * ease(10, h);

  float load = 0;
  const bool onTrack = !track.x.empty();
  if (r->ridingLoop) {
    LoopHit hit;
    // Centripetal load v²/r, with r running from 19.5 at the bottom of the loop to 8.5 at the top.
    // At speed 20 that is 20.5 at the bottom, and 47 capped to 40 at the top.
    if (onTrack && findLoop(r->dist, hit) && hit.inside && !r->besideLoop)
      load = std::min(r->speed * r->speed / (14 + 5.5f * std::cos(loopAngle(hit.offset))), 40.0f);
    r->climbValid = false;
  } else if (r->airborne) {
    r->climbValid = false;
  } else {
    // The load on the ground is the change in climbing speed per second: at speed 20, a slope
    // going from 0 to 0.01 within 1/60 s gives 12. climbValid is cleared in loops and in the air,
    // so landing does not compare with a climb from before take-off.
    const float climb = r->speed * r->groundSlope;
    load = r->climbValid ? (climb - r->prevClimb) / h : 0.0f;
    r->prevClimb = climb;
    r->climbValid = true;
  }
  load = std::clamp(load, -15.0f, 40.0f);
  r->loadSmooth += (load - r->loadSmooth) * ease(15, h);

  const bool frontFree = r->airborne || r->wheelieLevel > 0.3f;
  const bool rearFree = r->airborne || r->stoppieLevel > 0.3f;
  // Weight shifts with acceleration: braking at -10 adds 0.024 to the front target and takes 0.016
  // from the rear. A lifted wheel instead droops to its lower stop.
  const float frontTarget = frontFree ? -0.04f : r->loadSmooth * 0.0028f - r->accelSmooth * 0.0024f;
  const float rearTarget = rearFree ? -0.03f : r->accelSmooth * 0.0016f + r->loadSmooth * 0.0028f;
  const float lat = r->ridingLoop ? 0.0f : r->lateral;
  const float frontBump = frontFree || !onTrack ? 0.0f : roadBump(r->dist, lat);
  // The rear wheel meets the same bump 1.44 further along; the pitch below divides by that
  // wheelbase (0.694 = 1/1.44).
  const float rearBump = rearFree || !onTrack ? 0.0f : roadBump(r->dist - 1.44f, lat);

  float peak = 0;
  springStep(r->frontSpring, r->frontSpringVel, frontTarget, frontBump, -0.04f, 0.12f, 620, 36, h, peak);
  springStep(r->rearSpring, r->rearSpringVel, rearTarget, rearBump, -0.03f, 0.1f, 620, 36, h, peak);

  rig.localT[rig.forkSlide] = rig.restT[rig.forkSlide] + Vec3{0, 1.09f * r->frontSpring, 0};
  if (valid(rig, rig.swing)) rig.localR[rig.swing] = rig.restR[rig.swing] * q(X, -1.754386f * r->rearSpring);
  // Body height over each axle: a bump lifts it and compression lowers it. The mean moves the
  // model, and the difference tips it, nose up when the front is higher.
  const float fh = frontBump - r->frontSpring, rh = rearBump - r->rearSpring;
  rig.localT[t.model] = {0, (fh + rh) / 2, 0};
  rig.localR[t.model] = q(X, (fh - rh) * 0.6944444f);

  if (r->isPlayer && !r->airborne && !r->ridingLoop) {
    if (peak > 0) race.cameraKick = std::max(race.cameraKick, std::clamp(0.12f * peak, 0.1f, 0.45f));
    const float al = std::fabs(r->lateral);
    // From 8.25 to 9.3 off centre the kerb shakes the camera and buzzes every 0.07 s; further out
    // there is only a stronger shake. Taking the maximum keeps a harder kick already under way.
    if (al >= 8.25f && al < 9.3f && r->speed > 12) {
      race.cameraKick = std::max(race.cameraKick, 0.07f);
      race.kerbTimer -= h;
      if (race.kerbTimer <= 0) {
        race.kerbTimer = 0.07f;
        if (race.audio) race.audio->noiseSweep(0.06f, 90, 420, 0.22f, 0);
      }
    } else if (al >= 9.3f && r->speed > 10) {
      race.cameraKick = std::max(race.cameraKick, 0.12f);
    }
  }
}

void Race::animateRider(Rider* r, float dt, bool fullBody) {
  RiderRig& rig = r->rig;
  if (!rig.tpl) return;
  r->wheelAngle = std::fmod(r->wheelAngle - dt * r->speed * 3.3333333f, 2 * kPi);
  if (r->wheelAngle < 0) r->wheelAngle += 2 * kPi;  // kept in [0, 2π)
  // The angle feeds into itself, so one bad speed would otherwise leave the wheels at NaN for
  // good.
  if (!std::isfinite(r->wheelAngle)) r->wheelAngle = 0;
  for (int w : {rig.wheelF, rig.wheelR})
    if (valid(rig, w)) rig.localR[w] = rig.restR[w] * q(X, r->wheelAngle);
  if (valid(rig, rig.steer)) rig.localR[rig.steer] = rig.restR[rig.steer] * q(Y, r->lean);
  if (valid(rig, rig.leverR)) rig.localR[rig.leverR] = rig.restR[rig.leverR] * q(Y, -0.3f * r->brakeLevel);

  const bool garage = phase == PhaseFrontEnd;
  rig.setInstruments(r->crashed || garage ? 0.0f : r->speed, settings.mph, r->gear, r->lean, realClock,
                     r->brakeLevel);
  // The short path still needs updateWorld, or placeRider's new root would not reach the world
  // matrices.
  if (r->crashed || !fullBody) {
    rig.updateWorld();
    return;
  }

  // The poses below multiply onto the current rotations, so joints must first return to rest or
  // the offsets would pile up every frame.
  for (int j : rig.skinJoints)
    if (valid(rig, j)) rig.localR[j] = rig.restR[j];
  const bool hasHips = valid(rig, rig.hips);
  Vec3 hips = rig.hipsRest;
  // The hips move against the roll, 0.16 sideways and 0.03 down per radian.
  hips -= rig.sideAxis * (r->roll * 0.16f) + rig.upAxis * (std::fabs(r->roll) * 0.03f);
  if (valid(rig, rig.spine2))
    rig.localR[rig.spine2] = q(rig.spineAxis, 0.75f * r->lean) * rig.localR[rig.spine2];
  if (garage && r->isPlayer) {
    hips += rig.sideAxis * 0.055f;
    if (valid(rig, rig.spine2)) {
      const Vec3 fv = rig.forwardAxis * -0.094857164f;
      // This is a turn of -0.19 rad about the forward axis, written directly as a quaternion.
      const Quat q0{fv.x, fv.y, fv.z, 0.99549f};
      rig.localR[rig.spine2] = q0 * q(rig.sideAxis, 0.19f + 0.021f * std::sin(1.9f * bayClock)) * rig.localR[rig.spine2];
    }
    if (valid(rig, rig.head)) rig.localR[rig.head] = q(Y, 0.055f * std::sin(bayClock) - 0.58f) * rig.localR[rig.head];
  }
  if (r->grabIndex == 3 && r->grabLevel > 0.01f) {
    const float F = r->grabLevel;
    hips += (rig.upAxis * 0.12f + rig.sideAxis * 0.1f) * F;
    // legs[0] is the right leg, as init fills the right side first.
    const LegChain& leg = rig.legs[0];
    if (valid(rig, leg.thigh))
      rig.localR[leg.thigh] = q(leg.hinge, -0.7f * F) * q(rig.upAxis, 0.9f * F) * rig.localR[leg.thigh];
  }
  if (r->supermanLevel > 0.01f) {
    const float F = r->supermanLevel;
    hips += (rig.upAxis * 0.32f + rig.forwardAxis * 0.3f) * F;
    for (const LegChain& leg : rig.legs)
      if (valid(rig, leg.thigh)) rig.localR[leg.thigh] = q(leg.hinge, -1.25f * F) * rig.localR[leg.thigh];
  }
  if (hasHips) rig.localT[rig.hips] = hips;
  // solveLimb reads shoulder and grip world transforms, so the body pose must be propagated before
  // the arms are solved.
  rig.updateWorld();
  solveLimb(*this, r, rig.arms[0]);
  solveLimb(*this, r, rig.arms[1]);

  for (const FingerJoint& fj : rig.fingers)
    if (valid(rig, fj.node)) rig.localR[fj.node] = rig.restR[fj.node] * q(fj.axis, -fj.factor * r->brakeLevel);
  // solveLimb updated the right hand before the fingers curled, so its subtree is computed once
  // more.
  rig.updateNode(rig.arms[0].hand);
}

// Chooses a wrist target, finds the elbow with the law of cosines, then aims the upper arm, the
// forearm and the hand in that order. An arm with a missing node is left as it is.
void solveLimb(Race& race, Rider* r, const ArmChain& arm) {
  RiderRig& rig = r->rig;
  if (!valid(rig, arm.upperArm) || !valid(rig, arm.forearm) || !valid(rig, arm.hand) || !valid(rig, arm.gripPoint))
    return;
  const Mat4& M = rig.worldM[rig.tpl->model];
  const float s = arm.side;
  const bool right = s > 0;

  Vec3 T = rig.worldM[arm.gripPoint].transformPoint(arm.handOffset);
  Quat TR = rig.worldR[arm.gripPoint] * arm.handRotation;
  // Opening the throttle turns the wrist position and rotation together about the grip, up to 0.32
  // rad, so the hand stays on it.
  if (right && r->throttleLevel > 0) {
    const Vec3 axis = normalize(rig.worldR[arm.gripPoint].rotate(arm.gripAxis));
    const Vec3 pivot = rig.worldM[arm.gripPoint].transformPoint(arm.gripPos);
    const Quat tw = q(axis, 0.32f * r->throttleLevel);
    T = pivot + tw.rotate(T - pivot);
    TR = tw * TR;
  }
  const float u = r->grabLevel;
  if (u > 0.01f && (r->grabIndex == 2 || (r->grabIndex == 1 && right))) {
    const Vec3 g = r->grabIndex == 2 ? M.transformPoint({0.72f * s, 1.78f, 0.1f}) : M.transformPoint({0.2f * s, 0.98f, 0.66f});
    T = lerpVec3(T, g, u);
  }
  if (race.phase == PhaseFrontEnd && right) T = M.transformPoint({0.184f, 0.966f, -0.054f});
  // The order sets priority: a pole replaces the grip or grab target, and a shove then blends away
  // from whatever was chosen.
  if (r->hasPole && right && race.phase != PhaseFrontEnd) T = M.transformPoint(poleKeyframe(*r).grip);
  if (r->shoveArmSide == s && r->shoveArm > 0) T = lerpVec3(T, M.transformPoint({0.88f * s, 1.12f, -0.28f}), r->shoveArm);

  const Vec3 S = rig.worldPos(arm.upperArm);
  const float a = arm.upperLength, b = arm.foreLength;
  const float D = (T - S).length();
  // Stops 0.002 short of full stretch, so the elbow keeps a slight bend and the triangle stays
  // solvable when the target is out of reach.
  const float E = D < 0.05f ? 0.05f : std::min(D, a + b - 0.002f);
  const Vec3 n = (T - S) * (1.0f / std::max(D, 1e-5f));
  // Angle at the shoulder: with both bones 0.3 long and the target 0.3 away, cosA is 0.5 and the
  // elbow sits 60° off the line.
  const float cosA = a * E > 0 ? std::clamp((E * E + a * a - b * b) / (2 * a * E), -1.0f, 1.0f) : 1.0f;
  const float sinA = std::sqrt(std::max(0.0f, 1 - cosA * cosA));
  Vec3 p = M.transformPoint(arm.elbowHint) - S;
  // Removing the part along the reach leaves the side to which the elbow bends; if the hint lies
  // on that line, it bends straight down.
  p -= n * dot(p, n);
  if (p.lengthSq() < 1e-8f) p = {0, -1, 0};
  const Vec3 elbow = S + n * (a * cosA) + normalize(p) * (a * sinA);

  rig.aimBone(arm.upperArm, arm.foreAxis, S, elbow);
  // Aiming the upper arm has just moved the forearm, so its position is read afresh.
  rig.aimBone(arm.forearm, arm.handAxis, rig.worldPos(arm.forearm), T);
  rig.localR[arm.hand] = normalizeQ(conj(rig.worldR[arm.forearm]) * TR);
  rig.updateNode(arm.hand);
}

// Coming off the bike: the crash itself, the tumble of bike and rider, respawn and lives.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/rng.h"
#include "sim/race.h"
#include "sim/riding_util.h"
#include "sim/rig_nodes.h"

using namespace riding;

namespace {

constexpr float kRespawnPlayer = 1.03f;
constexpr float kRespawnRival = 1.33f;
constexpr float kProtection = 3.25f;

Quat yaw(float a) { return Quat::axisAngle({0, 1, 0}, a); }

float horizontalLength(const Vec3& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// Each draw has its own statement, which fixes their order; C++ leaves the order of evaluation
// among a call's arguments open.
void snowPuff(Race& race, const Vec3& at, float spread, float life, float size, const Vec3& colour, float growth) {
  const float rx = rand01();
  const float rz = rand01();
  const float ru = rand01();
  const Vec3 vel{2 * spread * rx - spread, 0.5f + 1.5f * ru, 2 * spread * rz - spread};
  race.spawnParticle(at, vel, life, size, colour, 0, growth, 2, false, 0.5f);
}

void spark(Race& race, const Vec3& pos, const Vec3& vel, float life, float size) {
  race.spawnSpark(pos, vel, life, size, 0.2f);  // shatter chance
}

}  // namespace

// Starts a crash: places the bike, detaches the rider, gives both their launch velocities and sets
// `crashed`, after which tumble moves them until respawn. Returns true only when a crash really
// began, so a rider who is down, protected or out is left untouched.
bool Race::crash(Rider* r, float side) {
  // An eliminated rider is no longer racing and cannot be knocked down again.
  if (!r || r->crashed || r->protection > 0 || r->out) return false;
  // Minus zero compares as >= 0, so the sign bit is tested too; it counts as -1, as does NaN.
  side = side >= 0 && !std::signbit(side) ? 1.0f : -1.0f;

  const float theta = headingAt(r->dist) + r->headingOffset;
  const float v = r->speed;
  // Only upward speed is carried into the bike's launch; a falling rider adds nothing.
  const float climb = r->airborne ? std::max(r->vertSpeed, 0.0f) : 0.0f;
  const Vec3 forward{-std::sin(theta), 0, -std::cos(theta)};
  const Vec3 sideways{std::cos(theta), 0, -std::sin(theta)};
  r->crashForward = forward;
  r->crashSide = sideways;

  // The bike starts where the rider was (up on the loop's shape, the rig's own placement); its yaw is
  // the travel direction.
  r->crashYaw = std::atan2(-std::sin(theta), -std::cos(theta));
  const float lat = loopPathLateral(r->dist, r->lateral, r->loopBlend);
  const Vec3 at = r->placedOnLoop ? rigRootPosition(r->rig) : trackWorld(r->dist, lat, std::max(r->height, 0.0f));
  rigSetRoot(r->rig, at, yaw(r->crashYaw));
  rigCrashPose(r->rig);

  r->airborne = false;
  r->ridingLoop = false;
  r->flipAngle = r->spinAngle = 0;
  r->supermanLevel = 0;
  r->wheelieLift = 0;
  r->stoppieLevel = 0;
  r->wheelieLevel = 0;

  rigDetachRider(r->rig);
  r->crashed = true;

  // Worked out from the speed before the crash, since `speed` is zeroed below: 60 gives 42.6,
  // while anything under about 32 gives 23 and anything over about 70 gives 50.
  r->respawnSpeed = clampf(0.71f * v, 23, 50);
  r->tumbleTime = 0;
  r->tumbleSide = side;

  const float spinDraw = rand01();
  const float spinSign = rand01();
  r->bikeVel = forward * (0.85f * v) + sideways * (7 * side);
  r->bikeVel.y = 2.8f + climb;
  r->tumbleSpin = (spinSign < 0.5f ? -1.0f : 1.0f) * (2 + 3 * spinDraw);

  const float up = rand01();
  // The rider keeps more forward speed than the bike (0.95 against 0.85) and leaves with a
  // different upward speed, so the two part.
  r->bodyVel = forward * (0.95f * v) + sideways * (5 * side);
  r->bodyVel.y = 4.4f + 1.3f * up;
  const float s1 = rand01();
  const float s2 = rand01();
  const float s3 = rand01();
  r->bodySpin = {22 * s1 - 11, 12 * s2 - 6, 22 * s3 - 11};

  if (r == player) crashCam = true;

  const Vec3 bike = rigRootPosition(r->rig);
  crashBurst(bike, v, r->colourLinear, forward);
  r->sparkGlow = 1.3f;
  r->sparkPos = {bike.x, 0.04f, bike.z};
  r->sparkAccum = 0;

  // Loudness falls with distance from the camera: full up to 27, half at 72, and never below 0.08.
  const float d = (bike - camEye).length();
  sfx(*this, SfxCrash, clampf(1.3f - d / 90, 0.08f, 1), 1, 0.08f);
  if (d < 55) {
    // Taking the larger value keeps a longer slow motion or stronger kick that is already running.
    if (settings.slowmo) slowMoTimer = std::max(slowMoTimer, 0.19f);
    cameraKick = std::max(cameraKick, 0.19f);
  }

  if (r == player) {
    shakePad(0.35f, 0.28f);
    banner("Nice dismount!", "Back in a second", 0);
  } else if (d < 120) {
    shakePad(0.25f, 0.1f);
  }

  r->grabIndex = 0;
  r->grabLevel = 0;
  std::fill(std::begin(r->grabTime), std::end(r->grabTime), 0.0f);
  r->wobbleTimer = 0;
  // A carried pole breaks into three pieces that inherit half the rider's horizontal velocity. The
  // flag is cleared first, so it breaks once.
  if (r->hasPole) {
    r->hasPole = false;
    r->swingTime = -1;
    const Vec3 at = rigDetachedPosition(r->rig) + Vec3{0, 1, 0};
    const Vec3 colours[3] = {{0.9f, 0.05f, 0.03f}, {0.95f, 0.93f, 0.88f}, {0.9f, 0.05f, 0.03f}};
    for (const Vec3& c : colours) {
      DebrisChunk ch;
      const float a = rand01(), b = rand01(), e = rand01();
      ch.pos = at;
      ch.vel = {6 * a - 3 + 0.5f * r->bodyVel.x, 3 + 4 * b, 6 * e - 3 + 0.5f * r->bodyVel.z};
      const float w1 = rand01(), w2 = rand01(), w3 = rand01();
      ch.angVel = {16 * w1 - 8, 16 * w2 - 8, 16 * w3 - 8};
      ch.life = 2.5f;
      ch.colour = c;
      debris.push_back(ch);
    }
  }

  // Only the count changes here; a rider without lives still tumbles and is eliminated when
  // respawn is reached. This banner replaces the dismount one, and is skipped at zero lives.
  if (spec.mode == ModeLastRider && phase == PhaseRacing) {
    r->lives -= 1;
    if (r == player && r->lives >= 1)
      banner("Crashed", std::to_string(r->lives) + (r->lives == 1 ? " life left" : " lives left"), 1);
  }

  r->speed = 0;
  r->shoveTimer = 0;
  r->shoveArm = 0;
  r->brakeLevel = 0;
  return true;
}

// The test compares the title text that crash sets, so the two strings must stay the same.
void Race::crashBanner(const std::string& title, const std::string& sub) {
  // Shown over the crash's own "Nice dismount!" (set first, so the reason and its hint stay on screen),
  // but never over the lives count of Last Rider Standing.
  if (spec.mode == ModeLastRider && phase == PhaseRacing && bannerTitle == "Crashed") return;
  banner(title, sub, 1);
}

// Advances one frame of a crash: bike first, then its sparks and smoke, then the detached rider,
// and at the end the check for respawn. Bike and rider move independently, each with its own
// gravity and bounce.
void Race::tumble(Rider* r, float dt) {
  if (!r || !r->crashed) return;
  r->tumbleTime += dt;

  Vec3 B = rigRootPosition(r->rig);
  r->bikeVel.y -= 20 * dt;
  B += r->bikeVel * dt;
  if (B.y <= 0) {
    B.y = 0;
    if (r->bikeVel.y < -4)
      for (int i = 0; i < 10; ++i) snowPuff(*this, {B.x, 0.3f, B.z}, 3, 1.2f, 2, {0.3f, 0.22f, 0.18f}, 3);
    // A quarter of the fall speed comes back as bounce: landing at -8 leaves +2.
    r->bikeVel.y *= -0.25f;
  }
  // Sliding brakes far harder than flying: after one second about 29% of the horizontal speed is
  // left on the ground, 86% in the air.
  const float drag = std::exp((B.y < 0.05f ? -1.25f : -0.15f) * dt);
  r->bikeVel.x *= drag;
  r->bikeVel.z *= drag;

  r->crashYaw += r->tumbleSpin * dt;
  r->tumbleSpin *= std::exp(-1.1f * dt);
  rigSetRoot(r->rig, B, yaw(r->crashYaw));
  // Eases the roll towards -1.32 radians times the side, about 76 degrees, which lays the bike
  // down.
  r->roll -= (r->roll + 1.32f * r->tumbleSide) * (1 - std::exp(-7 * dt));
  rigSetTiltRoll(r->rig, r->roll);

  const float s = horizontalLength(r->bikeVel);
  r->speed = 0.5f * s;
  r->sparkGlow = std::max(r->sparkGlow - 3 * dt, 0.0f);

  // The lower limit on s also protects the divisions by s below.
  if (s > 2.5f && B.y < 0.2f) {
    const float k = r->tumbleSide != 0 ? -r->tumbleSide : 1.0f;
    const Vec3 across{-r->bikeVel.z / s, 0, r->bikeVel.x / s};
    Vec3 contact = B + across * (0.32f * k);
    contact.y = 0.04f;
    // Sparks grow with the square of the speed, and fractions carry over to the next frame: at 30
    // and 60 frames a second, 900 * 0.3 / 60 = 4.5 are due per frame.
    r->sparkAccum += s * s * dt * 0.3f;
    for (int n = 0; r->sparkAccum >= 1 && n < 40; ++n) {
      r->sparkAccum -= 1;
      const float ra = rand01(), rb = rand01(), rc = rand01(), rd = rand01(), re = rand01(), rf = rand01();
      const float rg = rand01(), rh = rand01();
      const Vec3 pos = contact + r->bikeVel * ((1.2f * ra - 0.7f) / s);
      Vec3 vel = r->bikeVel * (0.5f + 0.52f * rb) + Vec3{-r->bikeVel.z, 0, r->bikeVel.x} * (0.28f * rc - 0.14f);
      vel.y += 0.2f + 1.4f * rd + 0.4f * s * re * rf;
      spark(*this, pos, vel, 0.22f + 0.53f * rg, 0.009f + 0.009f * rh);
    }
    // After 40 sparks in one frame the whole ones still due are dropped, so no backlog builds up.
    if (r->sparkAccum >= 1) r->sparkAccum = std::fmod(r->sparkAccum, 1.0f);
    r->sparkGlow = std::max(r->sparkGlow, std::min(s / 22, 1.0f));
    r->sparkPos = contact;
    // Scaling the chance by dt gives about ten puffs a second at usual frame rates.
    if (rand01() < 10 * dt) {
      const float a = rand01(), b = rand01(), c = rand01(), e = rand01(), f = rand01();
      spawnParticle(contact + Vec3{0, 0.12f, 0}, r->bikeVel * 0.3f + Vec3{1.2f * a - 0.6f, 0.3f + 0.5f * b, 1.2f * c - 0.6f},
                    0.9f + 0.5f * e, 0.8f + 0.4f * f, {0.42f, 0.41f, 0.4f}, -0.2f, 3, 1.6f, false, 0.18f);
    }
  }

  // The detached rider flies, bounces and slides to a stop.
  Vec3 R = rigDetachedPosition(r->rig);
  r->bodyVel.y -= 22 * dt;
  R += r->bodyVel * dt;
  // 0.32 is the lowest the body's centre may go. Each contact also takes 28% off slide and spin,
  // and the drag below acts until the body is above 0.45.
  if (R.y < 0.32f) {
    R.y = 0.32f;
    if (r->bodyVel.y < -4)
      for (int i = 0; i < 8; ++i) snowPuff(*this, {R.x, 0.05f, R.z}, 2, 1, 1.6f, {0.35f, 0.26f, 0.2f}, 2.5f);
    r->bodyVel.y *= -0.42f;
    r->bodyVel.x *= 0.72f;
    r->bodyVel.z *= 0.72f;
    r->bodySpin *= 0.72f;
  }
  if (R.y < 0.45f) {
    const float k = std::exp(-1.8f * dt);
    r->bodyVel.x *= k;
    r->bodyVel.z *= k;
  }
  rigSetDetachedPosition(r->rig, R);
  const Vec3 a = rigTumbleAngles(r->rig) + r->bodySpin * dt;
  rigSetTumbleAngles(r->rig, a);
  rigSetDetachedRotation(r->rig, Quat::axisAngle({1, 0, 0}, a.x) * Quat::axisAngle({0, 1, 0}, a.y) *
                                     Quat::axisAngle({0, 0, 1}, a.z));
  rigFlailLimbs(r->rig, std::min(r->bodyVel.length() / 9, 1.0f), r->tumbleTime);

  // A remote rider keeps tumbling here past the wait; respawn is not called for it from this
  // place.
  const float wait = r->isPlayer ? kRespawnPlayer : kRespawnRival;
  if (r->tumbleTime > wait && !r->remote) respawn(r);
}

// Puts a rider back on the track ahead of where the crash happened, or eliminates one who has no
// lives left in Last Rider Standing. The ragdoll is cleared first, so the rig is whole again
// before the riding state is reset.
void Race::respawn(Rider* r) {
  if (!r) return;
  if (spec.mode == ModeLastRider && phase == PhaseRacing && r->lives < 1) {
    eliminate(r, "out of lives");
    return;
  }
  clearRagdoll(r);
  r->protection = kProtection;

  // Moves on by 0.78 of the respawn speed, at least 5: a speed of 50 gives 39.
  r->dist += std::max(0.78f * r->respawnSpeed, 5.0f);
  LoopHit hit;
  // A spot within a loop's path is moved to 50 past its end, so nobody restarts partway round.
  if (findLoop(r->dist, hit) && hit.offset < kLoopPath) r->dist += kLoopPath - hit.offset + 50;

  r->lateral = clampf(r->lateral, -6, 6);
  r->speed = r->respawnSpeed;
  r->headingOffset = 0;
  r->roll = 0;
  // Starts at the surface height of any kicker at the new spot.
  r->height = kickerHeight(r->dist);
  r->groundClimb = 0;
  r->vertSpeed = 0;
  r->airborne = false;
  r->ridingLoop = false;
  r->pitch = 0;
  r->flipAngle = r->spinAngle = r->flipRate = r->spinRate = 0;
  r->supermanLevel = 0;
  r->stoppieLevel = 0;
  r->wheelieLevel = 0;
  r->yawValid = false;

  if (r == player) {
    crashCam = false;
    nitro = std::max(nitro, 0.4f);
    flashColour = {0.16f, 0.5f, 0.63f};
    flash = 0.09f;
  }
}

// Can be called for a rider who is not down: it then ends the crash view if it is the player and
// returns before touching the rig.
void Race::clearRagdoll(Rider* r) {
  if (!r) return;
  // Whatever ends a tumble (respawn, reset, restart, elimination) also ends the crash view.
  if (r == player) crashCam = false;
  if (!r->rig.detached && !r->crashed) return;
  rigRestoreRider(r->rig);
  r->roll = 0;
  r->crashed = false;
}

// Clears the protection first because crash would refuse a protected rider; one who is out is
// still refused there.
void Race::crashPlayer() {
  if (!player || player->crashed) return;
  player->protection = 0;
  crash(player, 1);
}

// Protection is dropped so that the reported hit takes effect; a rider already down simply goes on
// with the current tumble. Unlike in crash, a plain zero counts as -1.
void Race::onlineHit(Rider* r, float side) {
  if (!r || r->out) return;
  // The side comes from the network: anything but a positive number counts as −1.
  const float s = side > 0 ? 1.0f : -1.0f;
  r->protection = 0;
  crash(r, s);
}

// Living effects around the bikes and the ice rings: exhaust backfires and their pop, fire and nitro
// flames from the pipes, snow thrown up behind fast riders, and the mist, glints and snow around rings.
// Every draw comes from the shared generator in a fixed order.
#include <cmath>

#include "core/rng.h"
#include "sim/race.h"
#include "sim/rig_nodes.h"
#include "world/effects.h"

namespace {

constexpr float kTwoPi = 6.28318530717959f;

// Offsets and angles are in the bike's model frame, where an untilted outlet points along +z. A
// negative tilt about x raises it: -0.493 rad aims the outlet about 28 degrees upward.
const ExhaustPipe kPipesS[1] = {{{0.2165f, 0.422f, 0.661f}, -0.493f, 0}};
const ExhaustPipe kPipesG[2] = {{{0.065f, 0.8614f, 0.8849f}, -0.14f, 0}, {{-0.065f, 0.8614f, 0.8849f}, -0.14f, 0}};
const ExhaustPipe kPipesOther[1] = {{{0.192f, 0.592f, 0.672f}, -0.529f, 0.117f}};

// Without a renderer the race's own eye position stands in, so the distance limits below still
// work.
Vec3 cameraPos(const Race& race) { return race.gfx ? race.gfx->camPos : race.camEye; }

// The rider's direction of travel on the track plus its climb while airborne.
float travelHeading(const Rider& r) { return trackSample(groundDistance(r.dist)).heading + r.headingOffset; }

// Heading 0 travels towards -z. The vertical speed counts only while airborne, so a value left
// over from a jump cannot lift the effects of a grounded bike.
Vec3 travelVelocity(const Rider& r) {
  const float th = travelHeading(r);
  return Vec3{-std::sin(th), 0, -std::cos(th)} * r.speed + Vec3{0, r.airborne ? r.vertSpeed : 0.0f, 0};
}

// n = floor(r + rate * dt): a fractional rate carries over on average without any state.
int countFor(float rate, float dt) {
  // At 40 per second and dt 1/60 the product is 0.667, so about two frames in three give one
  // particle. The draw is made even when the result is 0, which keeps the sequence of the shared
  // generator fixed.
  const float r = rand01();
  return static_cast<int>(std::floor(r + rate * dt));
}

}  // namespace

int exhaustPipeTable(char bikeLetter, const ExhaustPipe*& pipes) {
  if (bikeLetter == 'S') {
    pipes = kPipesS;
    return 1;
  }
  if (bikeLetter == 'G') {
    pipes = kPipesG;
    return 2;
  }
  pipes = kPipesOther;
  return 1;
}

Quat pipeRotation(const ExhaustPipe& p) {
  return Quat::axisAngle({0, 1, 0}, p.turn) * Quat::axisAngle({1, 0, 0}, p.tilt);
}

int exhaustPipes(const Rider& r, Vec3 pos[2], Vec3 dir[2]) {
  const ExhaustPipe* pipes = nullptr;
  const int n = exhaustPipeTable(r.rig.bikeLetter, pipes);
  const Mat4 M = rigModelWorld(r.rig);
  for (int i = 0; i < n; ++i) {
    pos[i] = M.transformPoint(pipes[i].offset);
    // Normalizing takes out any scale in the model matrix, so the speeds later multiplied by this
    // direction keep their size.
    dir[i] = normalize(M.transformDir(pipeRotation(pipes[i]).rotate({0, 0, 1})));
  }
  return n;
}

void Race::emitEffects(float dt) {
  // Written as a negation so that a NaN dt returns too, before any draw is made.
  if (!(dt > 0)) return;
  const Vec3 cam = cameraPos(*this);

  for (Rider* r : active) {
    if (r->out || r->crashed || !r->active) {
      r->backfireFlash = 0;
      continue;
    }
    // Counted down before the distance test, so the flash of a far rider still runs out, and
    // before the trigger, so a new backfire starts at the full 0.12 s.
    if (r->backfireFlash > 0) r->backfireFlash -= dt;

    const bool gearUp = r->gearTimer > 0;
    const float camDist = (riderRoot(r) - cam).length();
    // The previous values are stored on this early exit too. Otherwise a rider coming into range,
    // or flames being switched on, would compare against an old frame and could set off a false
    // backfire.
    if (camDist > 140 || !settings.flames) {
      r->lastThrottle = r->throttleLevel;
      r->lastGearUp = gearUp;
      continue;
    }

    Vec3 P[2], D[2];
    const int pipes = exhaustPipes(*r, P, D);
    const Vec3 V = travelVelocity(*r);

    // Backfire on a gear change under throttle, or on lifting off hard at speed.
    const bool trigger = (gearUp && !r->lastGearUp && r->throttleLevel > 0.5f) ||
                         (r->lastThrottle > 0.7f && r->throttleLevel < 0.25f && r->speed > 25);
    // The draw happens only on a trigger; about 15 in 100 triggers stay silent and dark.
    if (trigger && rand01() < 0.85f) {
      r->backfireFlash = 0.12f;
      for (int k = 0; k < pipes; ++k) {
        for (int i = 0; i < 26; ++i) {
          // Each draw gets its own statement because C++ leaves the evaluation order of function
          // arguments open; drawing inside the call could change the sequence between builds.
          const float growth = randRange(0.2f, 0.4f);
          const float size = randRange(0.1f, 0.18f);
          const float life = randRange(0.05f, 0.11f);
          const float s = randRange(3, 9);
          const float jz = randRange(-1.2f, 1.2f);
          const float jy = randRange(-0.4f, 1.2f);
          const float jx = randRange(-1.2f, 1.2f);
          const float o = randRange(0, 0.25f);
          // Adding V makes the flame ride along with the bike. At speed 30 a particle without it
          // would be left about 3 units behind within 0.1 s.
          spawnParticleAt(1, P[k] + D[k] * o, D[k] * s + V + Vec3{jx, jy, jz}, life, size, growth, {1.2f, 1, 1}, 1,
                          0.3f, 1);
        }
      }
      for (int k = 0; k < pipes; ++k) {
        const float life = randRange(0.5f, 0.9f);
        // Smoke takes only 85% of the bike's velocity, so it trails away. spawnParticleAt negates
        // the lift of 0.5 into a gravity of -0.5, which makes it rise.
        spawnParticleAt(2, P[k] + D[k] * 0.4f, D[k] * 3 + V * 0.85f, life, 0.2f, 0.8f, {0.3f, 0.29f, 0.28f}, 0.5f,
                        1.5f, 0.22f);
      }
      // Full volume up to 12 units from the camera, silent from 72: at 42 units w is 1.2 - 0.7 =
      // 0.5, or 0.3 for another rider.
      float w = clampf(1.2f - camDist / 60, 0, 1);
      if (!r->isPlayer) w *= 0.6f;
      const float gap = r->isPlayer ? 0.16f : 0.45f;
      // lastBackfireSound is shared by all riders, so one bike's pop also holds back the others;
      // the player needs the shorter gap.
      if (w > 0.02f && realClock - lastBackfireSound > gap) {
        bool sound = r->isPlayer;
        if (!sound && camDist < 30) sound = rand01() < 0.3f;
        if (sound) {
          // Stamped even without an audio object, so the gap test, and the draw that depends on
          // it, go the same way with or without sound.
          lastBackfireSound = realClock;
          if (audio) audio->playSfx(SfxBackfire, w, 1, 0.18f);
        }
      }
    }

    // Nitro flames: a fixed number per second, spread along this frame's travel so the stream stays whole.
    if (r->nitroOn || r->boostTimer > 0) {
      const Vec3 path = V * dt;
      for (int k = 0; k < pipes; ++k) {
        // At dt 1/60 this gives 7 particles per pipe.
        const int n = countFor(420, dt);
        for (int i = 0; i < n; ++i) {
          const float m = rand01();
          const float t = rand01();
          // Going back a random part of the frame's path fills the space the pipe has just
          // crossed. At speed 60 and dt 1/60 that is one unit, which would otherwise show as
          // separate clumps.
          const Vec3 start = P[k] - path * m + D[k] * (0.1f * t);
          // Of 7 particles, numbers 0, 3 and 6 become short, bright ones close to the outlet; the
          // others live longer and grow more.
          if (i % 3 == 0) {
            const float life = 0.035f + 0.02f * rand01();
            const float size = 0.09f + 0.04f * rand01();
            const float sp = 2 + 2 * rand01();
            const float jx = 0.24f * rand01() - 0.12f;
            const float jy = 0.18f * rand01() - 0.06f;
            const float jz = 0.24f * rand01() - 0.12f;
            spawnParticleAt(3, start, D[k] * sp + V + Vec3{jx, jy, jz}, life, size, 0.08f, {1.5f, 1, 1}, 0, 0.1f, 1);
          } else {
            const float life = 0.07f + 0.06f * rand01();
            const float size = 0.1f + 0.05f * rand01();
            const float growth = 0.18f + 0.14f * rand01();
            const float sp = 4 + 5 * rand01();
            const float jx = 0.6f * rand01() - 0.3f;
            const float jy = 0.45f * rand01() - 0.15f;
            const float jz = 0.6f * rand01() - 0.3f;
            spawnParticleAt(1, start + D[k] * 0.1f, D[k] * sp + V + Vec3{jx, jy, jz}, life, size, growth, {1, 1, 1},
                            2, 0.15f, 1);
          }
        }
        // A chance per frame, 0.3 at dt 1/60, giving about 18 puffs a second and at most one per
        // pipe and frame.
        if (rand01() < 18 * dt) {
          const float life = 0.4f + 0.3f * rand01();
          spawnParticleAt(2, P[k] + D[k] * 0.6f, D[k] * 4 + V * 0.9f, life, 0.25f, 1.1f, {0.42f, 0.41f, 0.4f}, 0.45f,
                          1.5f, 0.1f);
        }
      }
    }

    // Stored last, since the trigger above needs the values of the previous frame.
    r->lastThrottle = r->throttleLevel;
    r->lastGearUp = gearUp;
  }

  // Ice rings: frost mist, glints and swirling snow, thinning out with distance.
  for (const Ring& ring : track.rings) {
    const Vec3 c{ring.x, ring.y, ring.z};
    const float d = (c - cam).length();
    if (!(d < 280)) continue;
    // At 120 units the band is 0.55, so mist drops from 40 to 22 particles a second.
    const float band = d < 90 ? 1.0f : (d < 170 ? 0.55f : 0.3f);
    // The ring's circle is laid out in the xy plane and then turned about the vertical to the
    // ring's heading.
    const Quat frame = Quat::axisAngle({0, 1, 0}, ring.heading);
    const float R = ring.radius;

    const int mist = countFor(40 * band, dt);
    for (int i = 0; i < mist; ++i) {
      const float a = kTwoPi * rand01();
      const float rad = R + 0.5f * rand01() - 0.2f;
      const float out = 0.1f + 0.3f * rand01();
      const float vy = 0.6f * rand01() - 0.9f;
      const float life = 2.5f + 1.5f * rand01();
      const float size = 0.7f + 0.5f * rand01();
      const float growth = 1.6f + rand01();
      const Vec3 radial = frame.rotate({std::cos(a), std::sin(a), 0});
      // The negative lift becomes a positive gravity, so the mist sinks while it drifts outward.
      spawnParticleAt(4, c + radial * rad, radial * out + Vec3{0.225f, vy, 0.1f}, life, size, growth,
                      {0.92f, 0.97f, 1.06f}, -0.25f, 0.6f, 0.3f);
    }

    const int glints = countFor(70 * band, dt);
    for (int i = 0; i < glints; ++i) {
      const float a = kTwoPi * rand01();
      const float rx = R + 2.2f * rand01() - 0.6f;
      const float ry = R + 2.2f * rand01() - 0.6f;
      const float z = 2.4f * rand01() - 1.2f;
      const float vx = 0.6f * rand01() - 0.3f;
      const float vy = 0.5f * rand01() - 0.2f;
      const float vz = 0.6f * rand01() - 0.3f;
      const float life = 0.5f + 0.6f * rand01();
      const float size = 0.12f + 0.18f * rand01();
      spawnParticleAt(5, c + frame.rotate({std::cos(a) * rx, std::sin(a) * ry, z}), {vx, vy, vz}, life, size, 0,
                      {1.6f, 2, 2.6f}, 0, 0.5f, 1);
    }

    const int snow = countFor(160 * band, dt);
    for (int i = 0; i < snow; ++i) {
      const float a = kTwoPi * rand01();
      const float rad = R + 0.8f * rand01() - 0.3f;
      const float along = 3 + 2 * rand01();
      const float inward = 0.5f + rand01();
      const float vy = 0.6f * rand01() - 0.3f;
      const float life = 0.9f + 0.7f * rand01();
      const float size = 0.15f + 0.15f * rand01();
      const Vec3 radial = frame.rotate({std::cos(a), std::sin(a), 0});
      const Vec3 tangent = frame.rotate({-std::sin(a), std::cos(a), 0});
      // The tangent is the radial direction a quarter turn on, so the snow circles the ring while
      // the inward part tightens its path. Unlike spawnParticleAt, this call takes gravity
      // directly and caps the list by dropping the oldest particles.
      spawnParticle(c + radial * rad, tangent * along - radial * inward + Vec3{0, vy, 0}, life, size,
                    {1.7f, 1.8f, 1.95f}, 0.6f, 0, 0.3f, false, 0.9f);
    }
  }
}

void Race::snowSpray(float dt) {
  const Vec3 cam = cameraPos(*this);
  for (Rider* r : active) {
    if (r->crashed || r->out || r->airborne || !r->active || r->speed < 12) continue;
    const Vec3 root = riderRoot(r);
    if (!((root - cam).length() <= 70)) continue;
    const float th = travelHeading(*r);
    const float c = std::cos(th), s = std::sin(th);
    const Vec3 back{s, 0, c};
    // The amount grows with speed: at 40 and dt 1/60 the product is 0.6, so six frames in ten
    // throw one particle.
    const int n = static_cast<int>(std::floor(0.9f * r->speed * dt + rand01()));
    for (int i = 0; i < n; ++i) {
      const float size = 0.5f + 0.4f * rand01();
      const float life = 0.35f + 0.35f * rand01();
      const float side = 3 * rand01() - 1.5f;
      const float up = 0.8f + 1.8f * rand01();
      const float side2 = 3 * rand01() - 1.5f;
      const float j = 0.4f * rand01() - 0.2f;
      // (c, 0, -s) lies across the direction of travel. Its x and z parts use separate draws, so
      // the spray scatters instead of staying on one line, and 12% of the speed carries it
      // backwards.
      const Vec3 vel{c * side + s * 0.12f * r->speed, up, -s * side2 + c * 0.12f * r->speed};
      spawnParticle(root + back * 1.15f + Vec3{j, 0.25f, 0}, vel, life, size, {0.7f, 0.72f, 0.76f}, 2, 2.4f, 2.2f,
                    false, 0.28f);
    }
  }
}
